#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "state/run_state.h"
#include "package/archive_catalog.h"
#include "archive/extract_entry.h"
#include "archive/replace_rule.h"
#include "copy_test_util.h"
#include "install/uninstall_log.h"
#include "message_box_watcher.h"
#include "options/options_reader.h"

using namespace copy_test;
using archive_test::Exists;
using archive_test::PrivateTempFolder;
using archive_test::ReadBytes;
using archive_test::WriteBytes;

namespace {

// Contents of the files the version rule is tried on.
enum class Kind { Missing, Plain, NoVersion, V1000, V1002, V1005, V2000 };

Bytes ContentOf(Kind kind) {
    const wchar_t* dll = nullptr;
    switch (kind) {
        case Kind::Missing: return {};
        case Kind::Plain: return Bytes{'p', 'l', 'a', 'i', 'n'};
        case Kind::NoVersion: dll = L"version_none.dll"; break;
        case Kind::V1000: dll = L"version_1_0_0_0.dll"; break;
        case Kind::V1002: dll = L"version_1_0_0_2.dll"; break;
        case Kind::V1005: dll = L"version_1_0_0_5.dll"; break;
        case Kind::V2000: dll = L"version_2_0_0_0.dll"; break;
    }
    Bytes bytes;
    EXPECT_TRUE(ReadBytes(ProgramFolder() + dll, bytes));
    return bytes;
}

bool SetWriteTime(const std::wstring& path, FILETIME time) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = SetFileTime(file, &time, &time, &time) != 0;
    CloseHandle(file);
    return ok;
}

bool MakeFile(const std::wstring& path, Kind kind, FILETIME time) {
    if (kind == Kind::Missing) return true;
    return WriteBytes(path, ContentOf(kind)) && SetWriteTime(path, time);
}

const FILETIME kOld = TimeOf(2001, 1, 1);
const FILETIME kNew = TimeOf(2005, 6, 1);

// Calls of placement that fail the way the real system fails only now
// and then.
void* NoBuffer(size_t) { return nullptr; }
BOOL HalfWrites(HANDLE file, const void* data, DWORD size, DWORD* written) {
    // A disk that is full takes only part of what it is given.
    return WriteFile(file, data, size / 2, written, nullptr);
}
HANDLE NoTemporary(const WCHAR*, DWORD) {
    // A folder the user may read but not write.
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}
BOOL NoTimes(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}
BOOL NoDelayedMove(const WCHAR*, const WCHAR*) { return FALSE; }

class Placement : public CopyTest {
protected:
    // Opens an archive whose "NORMAL" group holds `entry` with `content`
    // and reads the entry, leaving the cursor on its data.
    bool Prepare(ArchiveEntry& entry, const Bytes& content) {
        Bytes dat = MakeArchive([&](ArchiveWriter& w) {
            return w.BeginGroup(0, u"NORMAL") && w.AddFile(entry, content) && w.EndGroup();
        });
        return OpenCatalog(dat_, dat) && Catalog.SeekGroup(L"NORMAL") && Catalog.ReadEntry(entry);
    }

    // ExtractEntry on the entry the cursor stands behind, with the data the
    // entry's Size promises from there on.
    bool Extract(ArchiveEntry& entry, int systemFlag = 0, const PlacementCalls& calls = DefaultPlacementCalls()) {
        ArchiveFileData content(Catalog.Reader(), Catalog.Position(), entry.Size);
        bool handled =
            ExtractEntry(window_.Handle(), RunContext(log_.Log(), calls), target_.c_str(), systemFlag, entry, content);
        // The walk goes on behind the whole data.
        Catalog.Reader().SetPosition(Catalog.Position() + entry.StoredSize);
        return handled;
    }

    bool Place(ArchiveEntry entry, const Bytes& content, int systemFlag = 0,
               const PlacementCalls& calls = DefaultPlacementCalls()) {
        return Prepare(entry, content) && Extract(entry, systemFlag, calls);
    }

    std::wstring Target(const wchar_t* name) const { return target_ + name; }
    // Temporary files of placement: beside the target, or in the system's
    // temporary folder.
    int TempFiles() const { return temp_.Count(L"PNT*.TMP") + temp_.Count(L"target\\PNT*.TMP"); }
};

}  // namespace

TEST(FileVersion, ReadsTheFixedVersionOfALibrary) {
    std::wstring folder = ProgramFolder();
    FileVersion v;
    ASSERT_TRUE(ReadFileVersion((folder + L"version_1_0_0_5.dll").c_str(), v));
    EXPECT_EQ(v.Ms, 0x00010000u);
    EXPECT_EQ(v.Ls, 0x00000005u);
    ASSERT_TRUE(ReadFileVersion((folder + L"version_2_0_0_0.dll").c_str(), v));
    EXPECT_EQ(v.Ms, 0x00020000u);
    EXPECT_EQ(v.Ls, 0u);
    EXPECT_FALSE(ReadFileVersion((folder + L"version_none.dll").c_str(), v));
}

TEST(ShouldReplace, FollowsTheVersionAndDateRule) {
    PrivateTempFolder temp;
    struct Case {
        const char* what;
        Kind newKind;
        FILETIME newTime;
        Kind oldKind;
        FILETIME oldTime;
        bool replace;
    };
    const Case cases[] = {
        {"target missing", Kind::Plain, kOld, Kind::Missing, kOld, true},
        {"target missing, versioned new", Kind::V1000, kOld, Kind::Missing, kOld, true},
        {"versioned new, unversioned target", Kind::V1000, kOld, Kind::NoVersion, kNew, true},
        {"versioned new, plain target", Kind::V1000, kOld, Kind::Plain, kNew, true},
        {"same version", Kind::V1000, kOld, Kind::V1000, kNew, true},
        {"higher low half", Kind::V1005, kOld, Kind::V1002, kNew, true},
        {"lower low half", Kind::V1002, kNew, Kind::V1005, kOld, false},
        {"higher high half, lower low half", Kind::V2000, kOld, Kind::V1005, kNew, true},
        {"lower high half", Kind::V1005, kNew, Kind::V2000, kOld, false},
        {"unversioned new, older target", Kind::Plain, kNew, Kind::Plain, kOld, true},
        {"unversioned new, same time", Kind::Plain, kNew, Kind::Plain, kNew, false},
        {"unversioned new, newer target", Kind::Plain, kOld, Kind::Plain, kNew, false},
        {"date decides against a versioned target", Kind::NoVersion, kNew, Kind::V2000, kOld, true},
        {"date keeps a versioned target", Kind::Plain, kOld, Kind::V1000, kNew, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring n = temp.File(L"new.bin");
        std::wstring t = temp.File(L"old.bin");
        DeleteFileW(t.c_str());
        ASSERT_TRUE(MakeFile(n, c.newKind, c.newTime));
        ASSERT_TRUE(MakeFile(t, c.oldKind, c.oldTime));
        EXPECT_EQ(ShouldReplace(n.c_str(), t.c_str()), c.replace);
    }
    DeleteFileW(temp.File(L"new.bin").c_str());
    DeleteFileW(temp.File(L"old.bin").c_str());
}

TEST(ShouldReplace, KeepsATargetThatCannotBeOpenedForTheDateTest) {
    PrivateTempFolder temp;
    std::wstring n = temp.File(L"new.bin");
    std::wstring t = temp.File(L"old.bin");
    ASSERT_TRUE(MakeFile(n, Kind::Plain, kNew));
    ASSERT_TRUE(MakeFile(t, Kind::Plain, kOld));
    HANDLE held = CreateFileW(t.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ShouldReplace(n.c_str(), t.c_str()));
    CloseHandle(held);
    EXPECT_TRUE(ShouldReplace(n.c_str(), t.c_str()));
    DeleteFileW(n.c_str());
    DeleteFileW(t.c_str());
}

TEST_F(Placement, ReplacesOrKeepsByRuleGroupAndOverwriteMode) {
    struct Case {
        const char* what;
        Kind newKind;
        Kind oldKind;
        FILETIME oldTime;
        int systemFlag;
        int overwriteMode;
        bool replaced;
    };
    // The archive's file always carries kNew.
    const Case cases[] = {
        {"missing target, normal group", Kind::Plain, Kind::Missing, kOld, 0, 0, true},
        {"missing target, system group", Kind::Plain, Kind::Missing, kOld, 1, 0, true},
        {"same version", Kind::V1002, Kind::V1002, kNew, 0, 0, true},
        {"older version kept", Kind::V1002, Kind::V1005, kOld, 0, 0, false},
        {"older version overwritten", Kind::V1002, Kind::V1005, kOld, 0, 1, true},
        {"older version kept in system group", Kind::V1002, Kind::V1005, kOld, 1, 1, false},
        {"same time kept", Kind::Plain, Kind::NoVersion, kNew, 0, 0, false},
        {"same time overwritten", Kind::Plain, Kind::NoVersion, kNew, 0, 1, true},
        {"older target replaced", Kind::Plain, Kind::NoVersion, kOld, 0, 0, true},
        {"overwrite mode 2 is no overwrite", Kind::Plain, Kind::NoVersion, kNew, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring t = Target(L"file.bin");
        DeleteFileW(t.c_str());
        ASSERT_TRUE(MakeFile(t, c.oldKind, c.oldTime));
        Options.Main.OverwriteMode = c.overwriteMode;
        Bytes content = ContentOf(c.newKind);
        ASSERT_TRUE(Place(Entry(u"file.bin", FILE_ATTRIBUTE_ARCHIVE, kNew), content, c.systemFlag));
        Bytes now;
        ASSERT_TRUE(ReadBytes(t, now));
        EXPECT_EQ(now, c.replaced ? content : ContentOf(c.oldKind));
        EXPECT_EQ(TempFiles(), 0);
        if (c.systemFlag != 0) {
            HKEY key;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0,
                              KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                RegDeleteValueW(key, t.c_str());
                RegCloseKey(key);
            }
        }
    }
}

TEST_F(Placement, GivesThePlacedFileTheEntrysTimesAndAttributes) {
    struct Case {
        const char* what;
        bool existing;
        DWORD attributes;
    };
    const Case cases[] = {
        {"read-only over a read-only file", true, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
        {"new, read-only", false, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
        {"new, hidden and system", false, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"new, archive", false, FILE_ATTRIBUTE_ARCHIVE},
        // No archive bit: not what a new file is created with.
        {"new, read-only without archive", false, FILE_ATTRIBUTE_READONLY},
        {"new, normal", false, FILE_ATTRIBUTE_NORMAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring t = Target(L"ro.txt");
        SetFileAttributesW(t.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(t.c_str());
        if (c.existing) {
            ASSERT_TRUE(MakeFile(t, Kind::Plain, kOld));
            ASSERT_TRUE(SetFileAttributesW(t.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        Bytes content{'n', 'e', 'w'};
        ASSERT_TRUE(Place(Entry(u"ro.txt", c.attributes, kNew), content));
        Bytes now;
        ASSERT_TRUE(ReadBytes(t, now));
        EXPECT_EQ(now, content);
        // What the system makes of these attributes on a file of its own
        // (Wine shows every file with the archive bit).
        std::wstring scratch = temp_.File(L"scratch.txt");
        ASSERT_TRUE(WriteText(scratch, "s"));
        ASSERT_TRUE(SetFileAttributesW(scratch.c_str(), c.attributes));
        EXPECT_EQ(GetFileAttributesW(t.c_str()), GetFileAttributesW(scratch.c_str()));
        SetFileAttributesW(scratch.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(scratch.c_str());
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExW(t.c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &kNew), 0);
        EXPECT_EQ(TempFiles(), 0);
        SetFileAttributesW(t.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST_F(Placement, CopiesEmptyPaddedAndLargeFilesExactly) {
    // Empty, more than one buffer, and a hand-built entry whose stored
    // bytes run past its size.
    Bytes large = archive_test::NoiseData(3 * kCopyBufferSize + 17, 7);
    ASSERT_TRUE(Place(Entry(u"empty.txt", FILE_ATTRIBUTE_ARCHIVE, kNew), {}));
    ASSERT_TRUE(Place(Entry(u"large.bin", FILE_ATTRIBUTE_ARCHIVE, kNew), large));
    Bytes now;
    ASSERT_TRUE(ReadBytes(Target(L"empty.txt"), now));
    EXPECT_TRUE(now.empty());
    ASSERT_TRUE(ReadBytes(Target(L"large.bin"), now));
    EXPECT_EQ(now, large);

    archive_test::DatBuilder builder;
    builder.BeginGroup(0, u"NORMAL");
    builder.File(u"padded.txt", Bytes{'a', 'b', 'c'}, 5);
    builder.File(u"after.txt", Bytes{'x'});
    builder.Terminator();
    ASSERT_TRUE(OpenCatalog(dat_, builder.Finish()));
    ASSERT_TRUE(Catalog.SeekGroup(L"NORMAL"));
    for (int i = 0; i < 2; ++i) {
        ArchiveEntry e;
        ASSERT_TRUE(Catalog.ReadEntry(e));
        ASSERT_TRUE(Extract(e));
    }
    ASSERT_TRUE(ReadBytes(Target(L"padded.txt"), now));
    EXPECT_EQ(now, (Bytes{'a', 'b', 'c'}));
    ASSERT_TRUE(ReadBytes(Target(L"after.txt"), now));
    EXPECT_EQ(now, (Bytes{'x'}));
    EXPECT_EQ(BytesCopied, 3 * kCopyBufferSize + 17 + 3 + 1);
}

// A file waiting for the next restart is not in place until then: the
// restart is needed (a restart mode other than 0 and 1 keeps the offer
// off).
TEST_F(Placement, QueuesATargetInUseForTheNextRestart) {
    struct Case {
        int before;
        int after;
    };
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}}) {
        SCOPED_TRACE(c.before);
        RestartNeeded = c.before;
        std::wstring t = Target(L"busy.bin");
        ASSERT_TRUE(MakeFile(t, Kind::Plain, kOld));
        // Another user of the file that lets nobody write or delete it.
        HANDLE held = CreateFileW(t.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        Bytes content{'n', 'e', 'w'};
        ASSERT_TRUE(Place(Entry(u"busy.bin", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
                                kNew),
                          content));
        CloseHandle(held);
        EXPECT_EQ(RestartNeeded, c.after);
        EXPECT_EQ(ReadText(t), L"plain");

        // The prepared file waits beside the target (a move at the restart
        // stays on one volume), writable, and the system holds the move.
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((target_ + L"PNT*.TMP").c_str(), &found);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        FindClose(find);
        std::wstring queued = target_ + found.cFileName;
        EXPECT_EQ(ReadText(queued), L"new");
        EXPECT_EQ(GetFileAttributesW(queued.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));

        HKEY key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0,
                                KEY_QUERY_VALUE, &key),
                  ERROR_SUCCESS);
        std::vector<WCHAR> pending(1 << 16);
        DWORD size = static_cast<DWORD>(pending.size() * sizeof(WCHAR));
        LONG rc = RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(pending.data()), &size);
        RegCloseKey(key);
        ASSERT_EQ(rc, ERROR_SUCCESS);
        std::wstring all(pending.data(), size / sizeof(WCHAR));
        auto lower = [](std::wstring s) {
            CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
            return s;
        };
        EXPECT_NE(lower(all).find(lower(queued)), std::wstring::npos);
        DeleteFileW(queued.c_str());
        DeleteFileW(t.c_str());
    }
}

TEST_F(Placement, FallsBackToWininitWhenTheDelayedMoveIsRefused) {
    WCHAR windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring wininit = std::wstring(windows) + L"\\WININIT.INI";
    PlacementCalls calls = DefaultPlacementCalls();
    calls.MoveAtRestart = NoDelayedMove;
    struct Case {
        int before;
        int after;
    };
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}}) {
        SCOPED_TRACE(c.before);
        RestartNeeded = c.before;
        std::wstring t = Target(L"locked.bin");
        ASSERT_TRUE(MakeFile(t, Kind::Plain, kOld));
        HANDLE held = CreateFileW(t.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(Place(Entry(u"locked.bin", FILE_ATTRIBUTE_ARCHIVE, kNew), Bytes{'n'}, 0, calls));
        CloseHandle(held);
        EXPECT_EQ(RestartNeeded, c.after);

        WCHAR value[MAX_PATH] = {};
        GetPrivateProfileStringW(L"Rename", t.c_str(), L"", value, MAX_PATH, wininit.c_str());
        std::wstring queued = value;
        EXPECT_EQ(queued.rfind(target_ + L"PNT", 0), 0u) << "queued as " << testing::PrintToString(queued);
        EXPECT_EQ(ReadText(queued), L"n");
        WritePrivateProfileStringW(L"Rename", t.c_str(), nullptr, wininit.c_str());
        DeleteFileW(queued.c_str());
        DeleteFileW(t.c_str());
    }
}

// A file in use that neither the delayed move nor WININIT.INI can take is
// not placed: the user learns which file, and nothing counts it as placed
// or waiting.
TEST_F(Placement, AFileNeitherPlacedNorQueuedIsReported) {
    WCHAR windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring wininit = std::wstring(windows) + L"\\WININIT.INI";
    const std::wstring aside = wininit + L".kept";
    // A folder in WININIT.INI's place: no line can go into it.
    const bool moved = MoveFileW(wininit.c_str(), aside.c_str()) != 0;
    ASSERT_TRUE(CreateDirectoryW(wininit.c_str(), nullptr));
    PlacementCalls calls = DefaultPlacementCalls();
    calls.MoveAtRestart = NoDelayedMove;
    {
        const char16_t appName[] = u"Demo";
        std::copy(std::begin(appName), std::end(appName), Options.Main.AppName);
        std::wstring t = Target(L"held.dll");
        ASSERT_TRUE(MakeFile(t, Kind::Plain, kOld));
        HANDLE held = CreateFileW(t.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        window_.Messages().clear();
        MessageBoxWatcher watcher;
        EXPECT_FALSE(Place(Entry(u"held.dll", FILE_ATTRIBUTE_ARCHIVE, kNew), Bytes{'n'}, 0, calls));
        auto boxes = watcher.Stop();
        CloseHandle(held);
        EXPECT_TRUE(OneSetupWarning(boxes, L"Demo is not complete.\n\n" + t +
                                               L"\nis in use and could not be replaced, now or at the next restart "
                                               L"of Windows. Close the program that uses it and run Setup again."));
        EXPECT_EQ(RestartNeeded, 0);
        EXPECT_EQ(ReadText(t), L"plain");
        EXPECT_EQ(TempFiles(), 0);
        EXPECT_EQ(BytesCopied, 0u);
        EXPECT_TRUE(window_.Messages().empty());
        EXPECT_TRUE(log_.Records().empty());
        DeleteFileW(t.c_str());
    }
    RemoveDirectoryW(wininit.c_str());
    if (moved) MoveFileW(aside.c_str(), wininit.c_str());
}

// The system's own words for `error`, as FormatMessage gives them, without
// the line break at the end.
std::wstring SystemWords(DWORD error) {
    WCHAR text[512] = {};
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             512, nullptr);
    std::wstring words(text, n);
    while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' '))
        words.pop_back();
    return words;
}

// Copies that fail as a full disk or a refused write fail: the failure
// the real system gives only now and then.
BOOL DiskFull(const WCHAR*, const WCHAR*) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}
BOOL WriteRefused(const WCHAR*, const WCHAR*) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Only a target in use waits for the restart; any other failure to write
// the target would fail then as well: it is reported now, and nothing is
// queued or left behind. The file that was there keeps its bytes and its
// attributes.
TEST_F(Placement, ACopyFailureOtherThanInUseIsReportedAndNotQueued) {
    const char16_t appName[] = u"Demo";
    std::copy(std::begin(appName), std::end(appName), Options.Main.AppName);
    WCHAR windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring wininit = std::wstring(windows) + L"\\WININIT.INI";
    struct Case {
        const char* what;
        BOOL (*copy)(const WCHAR*, const WCHAR*);  // null: the folder is in the way, no copy is tried
        std::wstring reason;
    };
    const Case cases[] = {
        {"a folder of the file's name is in the way", nullptr, L"A folder of this name is in the way of the file."},
        {"the disk is full", DiskFull, SystemWords(ERROR_DISK_FULL)},
        {"the target may not be written", WriteRefused, SystemWords(ERROR_ACCESS_DENIED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring t = Target(L"clash.txt");
        PlacementCalls calls = DefaultPlacementCalls();
        DWORD before = 0;
        if (c.copy == nullptr) {
            ASSERT_TRUE(CreateDirectoryW(t.c_str(), nullptr));
            ASSERT_TRUE(WriteText(t + L"\\inside.txt", "kept"));
            before = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN;
        } else {
            // Older than the archive's file: the rule lets it be replaced.
            ASSERT_TRUE(MakeFile(t, Kind::Plain, kOld));
            before = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
            calls.CopyOverTarget = c.copy;
        }
        ASSERT_TRUE(SetFileAttributesW(t.c_str(), before));
        const std::wstring pendingBefore = PendingRenames();
        MessageBoxWatcher watcher;
        EXPECT_FALSE(Place(Entry(u"clash.txt", FILE_ATTRIBUTE_ARCHIVE, kNew), Bytes{'n'}, 0, calls));
        auto boxes = watcher.Stop();
        EXPECT_TRUE(OneSetupWarning(boxes, L"Demo is not complete.\n\n" + t + L"\n" + c.reason));
        // What was there is left as it was.
        EXPECT_EQ(GetFileAttributesW(t.c_str()), before);
        EXPECT_EQ(ReadText(c.copy == nullptr ? t + L"\\inside.txt" : t), c.copy == nullptr ? L"kept" : L"plain");
        // Neither restart queue holds it.
        EXPECT_EQ(PendingRenames(), pendingBefore);
        WCHAR queued[MAX_PATH] = {};
        GetPrivateProfileStringW(L"Rename", t.c_str(), L"", queued, MAX_PATH, wininit.c_str());
        EXPECT_STREQ(queued, L"");
        EXPECT_EQ(RestartNeeded, 0);
        EXPECT_EQ(TempFiles(), 0);
        EXPECT_EQ(BytesCopied, 0u);
        EXPECT_TRUE(log_.Records().empty());
        SetFileAttributesW(t.c_str(), c.copy == nullptr ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL);
        if (c.copy == nullptr) {
            DeleteFileW((t + L"\\inside.txt").c_str());
            RemoveDirectoryW(t.c_str());
        } else {
            DeleteFileW(t.c_str());
        }
    }
}

TEST_F(Placement, RegistersForUninstallUnlessTheEntrySaysNot) {
    auto entry = Entry(u"kept.txt", FILE_ATTRIBUTE_ARCHIVE, kNew);
    ASSERT_TRUE(Place(entry, Bytes{'1'}));
    entry = Entry(u"skipped.txt", FILE_ATTRIBUTE_ARCHIVE, kNew);
    entry.NoUninstall = 1;
    ASSERT_TRUE(Place(entry, Bytes{'2'}));
    // An existing file left in place is still registered.
    ASSERT_TRUE(MakeFile(Target(L"newer.txt"), Kind::Plain, TimeOf(2020, 1, 1)));
    ASSERT_TRUE(Place(Entry(u"newer.txt", FILE_ATTRIBUTE_ARCHIVE, kNew), Bytes{'3'}));
    EXPECT_EQ(ReadText(Target(L"newer.txt")), L"plain");
    EXPECT_TRUE(Exists(Target(L"skipped.txt")));

    auto records = log_.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Kind, 3);
    EXPECT_EQ(records[0].Path, Target(L"kept.txt"));
    EXPECT_EQ(records[1].Kind, 3);
    EXPECT_EQ(records[1].Path, Target(L"newer.txt"));
}

// The bar counts in units of 256 bytes; a total beyond 16 bits in those
// units is halved, with the position, until it fits, so the bar shows the
// share copied of any total. A file that does not add a thousandth of the
// total leaves the bar as it is (each new position repaints it at once).
TEST_F(Placement, CountsProgressInUnitsOf256Bytes) {
    struct Case {
        const char* what;
        uint32_t toCopy, copiedBefore;
        bool moves;
        WORD range;
        WPARAM position;
    } cases[] = {
        // A thousandth of 16,776,960 bytes is 16,776.96: 15,736,200 + 768
        // passes 938 of them.
        {"16 MiB less 256 bytes, into the 938th thousandth", 0x00FFFF00, 15736200, true, 0xFFFF, 0xF020},
        {"16 MiB less 256 bytes, within the 937th thousandth", 0x00FFFF00, 0x00F00000, false, 0, 0},
        {"40 MiB, half copied", 40u << 20, (20u << 20) - 0x300, true, 40960, 20480},
        {"4 GiB less one byte, half copied", 0xFFFFFFFF, 0x7FFFFD00, true, 0xFFFF, 0x8000},
        {"the last file of the total", 0x1000, 0x1000 - 0x300, true, 0x10, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BytesToCopy = c.toCopy;
        BytesCopied = c.copiedBefore;
        window_.Messages().clear();
        ASSERT_TRUE(Place(Entry(u"p.bin", FILE_ATTRIBUTE_ARCHIVE, kNew), Bytes(0x300, 'p')));
        EXPECT_EQ(BytesCopied, c.copiedBefore + 0x300);
        auto& messages = window_.Messages();
        if (!c.moves) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].Code, static_cast<UINT>(PBM_SETRANGE));
        EXPECT_EQ(messages[0].W, 0u);
        EXPECT_EQ(messages[0].L, MAKELPARAM(0, c.range));
        EXPECT_EQ(messages[1].Code, static_cast<UINT>(PBM_SETPOS));
        EXPECT_EQ(messages[1].W, c.position);
    }
}

TEST_F(Placement, ReportsWhatStopsAFileAndLeavesNothingHalfWay) {
    // The file being replaced: whatever stops the new one must leave it be;
    // and where there was none, none must appear.
    std::wstring t = Target(L"bad.bin");
    struct Case {
        const char* what;
        int fault;
        std::wstring text;
    };
    // A file beside its target that cannot be made or written is the
    // target's folder's or drive's trouble, told with the target and the
    // system's words (Wine's: Windows says "Access is denied." and "There
    // is not enough space on the disk."), never the temporary folder's.
    const Case cases[] = {
        {"no copy buffer", 0, L"Broken archive\n[Type 3]"},
        {"data that cannot be read", 1, L"Broken archive\n[Type 4]"},
        {"no temporary file beside the target", 3, L" is not complete.\n\n" + t + L"\nAccess denied."},
        {"temporary file's disk full", 4, L" is not complete.\n\n" + t + L"\nDisk full."},
        {"temporary file's times refused", 6, L"No file times"},
    };
    // A new file of one write and one of several (a full disk cuts it off
    // part-way) are written differently.
    struct Variant {
        const char* what;
        bool existing;
        size_t size;
    };
    for (Variant v : {Variant{"replacing a file", true, kCopyBufferSize + 100},
                      Variant{"a file new to its folder, several writes", false, kCopyBufferSize + 100},
                      Variant{"a file new to its folder, one write", false, 100}}) {
        SCOPED_TRACE(v.what);
        const bool existing = v.existing;
        DeleteFileW(t.c_str());
        if (existing) {
            ASSERT_TRUE(MakeFile(t, Kind::Plain, kOld));
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ArchiveEntry entry = Entry(u"bad.bin", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, kNew);
            ASSERT_TRUE(Prepare(entry, Bytes(v.size, 'b')));
            PlacementCalls calls = DefaultPlacementCalls();
            if (c.fault == 0) calls.AllocateBuffer = NoBuffer;
            // A medium that is gone: the data the entry promises cannot be read.
            if (c.fault == 1) entry.StoredSize = entry.Size = 0x10000000;
            if (c.fault == 3) calls.CreateTemporary = NoTemporary;
            if (c.fault == 4) calls.WriteTemporary = HalfWrites;
            if (c.fault == 6) calls.SetTemporaryTimes = NoTimes;
            window_.Messages().clear();
            MessageBoxWatcher watcher;
            EXPECT_FALSE(Extract(entry, 0, calls));
            auto boxes = watcher.Stop();
            EXPECT_TRUE(OneSetupWarning(boxes, c.text));
            if (existing) {
                EXPECT_EQ(ReadText(t), L"plain");
                EXPECT_EQ(GetFileAttributesW(t.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
            } else {
                EXPECT_EQ(GetFileAttributesW(t.c_str()), INVALID_FILE_ATTRIBUTES);
            }
            EXPECT_EQ(TempFiles(), 0);
            EXPECT_EQ(BytesCopied, 0u);
            EXPECT_TRUE(window_.Messages().empty());
        }
    }
    // Nothing was registered for uninstall.
    EXPECT_TRUE(log_.Records().empty());
}
