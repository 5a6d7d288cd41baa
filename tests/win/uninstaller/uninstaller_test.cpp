// The removal on the real system, on both families: logs made by the
// runtime's own writer (install/uninstall_log.h) are undone by the
// uninstaller's engine, and what is left in the folders, the registry and
// the profile files is read back with the system's own calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "test_files.h"
#include "format/language_format.h"
#include "format/uninstall_log_format.h"
#include "install/uninstall_log.h"
#include "options/folders.h"
#include "platform/file_io.h"
#include "platform/sys.h"
#include "uninstaller/removal_plan.h"
#include "uninstaller/remover.h"

namespace {

// The key that holds PendingFileRenameOperations, the list of moves and deletions Windows carries
// out at the next start. QueuedMoves reads it and DropQueuedMoves rewrites it.
constexpr WCHAR kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr WCHAR kSharedDlls[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// OpenLog creates the log under this name and RemoveAgain reads it back from the same name in the
// destination, so the two must stay in step.
constexpr WCHAR kLogName[] = L"Uninstall0001.DAT";

// The cut is made one past the last backslash, so the result keeps its separator and a file name
// can be appended as it is: C:\t\x.exe gives C:\t\.
std::wstring ProgramFolder() {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

// Each byte becomes one character, which is right for ASCII text such as the values of
// SERVER_TRACE_DLL and RUN_PROBE_EXE.
std::wstring Widen(const char* text) { return std::wstring(text, text + strlen(text)); }

// Characters from 0x80 up become '?', so two different names can look alike in a message. The
// result is meant for reading, or for comparing text known to be ASCII.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// --- The machine's state, read back ------------------------------------------

bool KeyExists(HKEY root, const std::wstring& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

bool ValueExists(HKEY root, const std::wstring& key, const std::wstring& name) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    // With no buffer for type or data the query only asks whether the value is there, so a value
    // of any type or size counts as found.
    const bool found = RegQueryValueExW(h, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(h);
    return found;
}

// The names of a key's values and subkeys, values first ("=name"), sorted.
std::vector<std::wstring> KeyContents(HKEY root, const std::wstring& key) {
    // The "=" mark keeps a value and a subkey of the same name apart: a value V is listed as "=V",
    // a subkey V as "V". A key that cannot be opened gives an empty list, the same as a key with
    // nothing in it.
    std::vector<std::wstring> out;
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return out;
    WCHAR name[256];
    for (DWORD i = 0;; ++i) {
        // The length is read as the buffer's size and written as the name's length, so it is set
        // again before each call; otherwise a short name would make the next, longer one fail and
        // end the loop early.
        DWORD length = 256;
        if (RegEnumValueW(h, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        out.push_back(L"=" + std::wstring(name));
    }
    for (DWORD i = 0;; ++i) {
        DWORD length = 256;
        if (RegEnumKeyExW(h, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        out.push_back(name);
    }
    RegCloseKey(h);
    std::sort(out.begin(), out.end());
    return out;
}

// Works from the deepest key up, because on the NT family RegDeleteKeyW refuses a key that still
// has subkeys. A key that does not exist is passed over, so TearDown can call this for keys a test
// did not make.
void DeleteTree(HKEY root, const std::wstring& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return;
    WCHAR name[256];
    DWORD length = 256;
    // The index stays 0: the recursion deletes the subkey just named and the next one moves into
    // its place. Counting upwards would skip every second subkey.
    while (RegEnumKeyExW(h, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        DeleteTree(root, key + L"\\" + name);
        length = 256;
    }
    RegCloseKey(h);
    RegDeleteKeyW(root, key.c_str());
}

// Returns 0 both for a count of zero and for a missing value; only `present` tells them apart, and
// the shared file rows depend on that difference.
DWORD SharedCount(const std::wstring& path, bool* present) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    HKEY h = nullptr;
    *present = false;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_READ, &h) != ERROR_SUCCESS) return 0;
    *present = RegQueryValueExW(h, path.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) ==
               ERROR_SUCCESS;
    RegCloseKey(h);
    return value;
}

void SetSharedCount(const std::wstring& path, DWORD count) {
    HKEY h = nullptr;
    // RegCreateKeyW opens the key if it exists and makes it if not. An ASSERT that fails here
    // leaves only this helper, and the calling test goes on. The value set here is taken away
    // again by TearDown only if the path was also given to SharedFile.
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, kSharedDlls, &h), ERROR_SUCCESS);
    RegSetValueExW(h, path.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof(count));
    RegCloseKey(h);
}

// The restart queue as pairs (from, to); an empty "to" is a deletion.
std::vector<std::pair<std::wstring, std::wstring>> QueuedMoves() {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &h) != ERROR_SUCCESS) return out;
    DWORD size = 0;
    std::vector<WCHAR> data;
    if (RegQueryValueExW(h, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        // The first query gives the size in bytes, and the two extra zero characters guarantee
        // that the last text ends inside the buffer even if the stored data lacks its terminators.
        data.resize(size / sizeof(WCHAR) + 2, 0);
        RegQueryValueExW(h, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &size);
    }
    RegCloseKey(h);
    std::vector<std::wstring> texts;
    // Splits at each zero and keeps empty texts, since an empty second text is what marks a
    // deletion. For one deletion of F the stored F,0,0,0 is padded to six characters and gives F
    // and three empty texts. They form the pairs (F, "") and ("", ""), and the last loop drops the
    // second one.
    for (size_t at = 0; at + 1 < data.size();) {
        std::wstring text(data.data() + at);
        at += text.size() + 1;
        texts.push_back(text);
    }
    // A double terminator ends the list: the last pair may be cut by it.
    while (!texts.empty() && texts.size() % 2 != 0) texts.pop_back();
    // Pairs go by position, so an empty text in the middle must not be skipped: every later source
    // would become a target.
    for (size_t i = 0; i + 1 < texts.size(); i += 2) out.emplace_back(texts[i], texts[i + 1]);
    while (!out.empty() && out.back().first.empty()) out.pop_back();
    return out;
}

// Takes the test's own entries out of the restart queue again.
void DropQueuedMoves(const std::wstring& part) {
    // The list belongs to the whole machine, so entries of other programs are written back in
    // their order and with their targets unchanged. Only pairs whose source path contains `part`
    // go.
    auto moves = QueuedMoves();
    std::wstring data;
    bool dropped = false;
    for (const auto& move : moves) {
        if (move.first.find(part) != std::wstring::npos) {
            dropped = true;
            continue;
        }
        data += move.first + L'\0' + move.second + L'\0';
    }
    // With nothing of the test's own in the list the registry is not written at all.
    if (!dropped) return;
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return;
    // When no entry is left the value itself is removed, instead of staying behind as an empty
    // list.
    if (data.empty()) {
        RegDeleteValueW(h, L"PendingFileRenameOperations");
    } else {
        // Each text already carries its own zero; this further one ends the list. The size passed
        // on counts characters and not texts, so the empty targets inside the data are kept.
        data += L'\0';
        RegSetValueExW(h, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size() * sizeof(WCHAR)));
    }
    RegCloseKey(h);
}

std::wstring Profile(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
    WCHAR value[256] = {};
    GetPrivateProfileStringW(section, key, L"<none>", value, 256, file.c_str());
    return value;
}

// --- The log and the removal --------------------------------------------------

class Recorder final : public RemovalObserver {
public:
    // Keeps the names in the order they are reported, which lets a test check the order of the
    // removal and not only its outcome. The two numbers are not recorded.
    void Step(const WCHAR* what, size_t, size_t) override { Steps.push_back(what); }
    bool RemoveSharedFile(const WCHAR* path) override {
        Questions.push_back(path);
        return Yes.count(path) != 0;
    }
    // Has to be filled before the removal starts. The lookup is exact, case included, so the path
    // must be spelled as it was logged; a path not in here is answered with no.
    std::set<std::wstring> Yes;  // the shared files to say yes for
    std::vector<std::wstring> Steps;
    std::vector<std::wstring> Questions;
};

using Left = std::vector<std::pair<std::wstring, LeftReason>>;

// Turns the result into sorted pairs so that it can be compared with == against Sorted(expected),
// whatever order the removal left things in. The cast relies on wchar_t having 16 bits, as it does
// on Windows.
Left LeftOf(const RemovalResult& result) {
    Left out;
    for (const LeftItem& item : result.Left)
        out.emplace_back(std::wstring(reinterpret_cast<const wchar_t*>(item.What.c_str())), item.Reason);
    std::sort(out.begin(), out.end());
    return out;
}

Left Sorted(Left left) {
    std::sort(left.begin(), left.end());
    return left;
}

std::string Show(const Left& left) {
    std::string out;
    // The reason is printed as its number, so a failed comparison shows what was left and why.
    for (const auto& [what, reason] : left) out += Narrow(what) + " (" + std::to_string(static_cast<int>(reason)) + ")\n";
    return out;
}

class Removal : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        // The process id and the serial give each test a name of its own, for example
        // UninstNt1234_1. It is used for the folder, both product keys and the uninstall entry,
        // and TearDown finds the test's queued moves by it.
        name_ = std::wstring(L"Uninst") + (IsUnicodePlatform() ? L"Nt" : L"9x") +
                std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++serial);
        WCHAR temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = std::wstring(temp) + name_ + L"\\";
        dest_ = root_ + L"dest\\";
        other_ = root_ + L"other\\";
        CreateDirectoryW(root_.c_str(), nullptr);
        CreateDirectoryW(dest_.c_str(), nullptr);
        CreateDirectoryW(other_.c_str(), nullptr);
        // Relative to a root, so the same name serves under HKEY_CURRENT_USER and
        // HKEY_LOCAL_MACHINE; TearDown clears both.
        key_ = L"Software\\" + name_;
        SetSystemFolderVariables();
    }

    void TearDown() override {
        log_.Close();
        // Must come before RemoveTree: the handles opened by Hold do not share deletion, so those
        // files could not be deleted while they are open.
        for (HANDLE h : handles_) CloseHandle(h);
        // Without this the next restart would still act on the paths queued by the test.
        DropQueuedMoves(name_);
        RemoveTree(root_);
        DeleteTree(HKEY_CURRENT_USER, key_);
        DeleteTree(HKEY_LOCAL_MACHINE, key_);
        DeleteTree(HKEY_LOCAL_MACHINE, EntryKey());
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_ALL_ACCESS, &h) == ERROR_SUCCESS) {
            // The counts lie in a key shared with other software, so only the values for the
            // test's own paths are deleted and the key itself is left alone.
            for (const std::wstring& path : counted_) RegDeleteValueW(h, path.c_str());
            RegCloseKey(h);
        }
    }

    std::wstring EntryKey() const { return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name_; }

    // The log in the destination, through the runtime's writer; the
    // application record comes first, as the order of the records does not
    // matter to it.
    void OpenLog(bool noSelfRegistration = false, const LanguageTable* copies = nullptr,
                 const std::wstring& extensionFolder = L"") {
        // Logging calls such as File, Value or Ini need this to have run. Closing is left to
        // Remove, or to a test that calls CloseUninstallLog itself before RemoveAgain.
        UninstallLogSetup setup;
        setup.Destination = dest_.c_str();
        setup.NoSelfRegistration = noSelfRegistration;
        setup.Primary = copies;
        setup.Fallback = copies;
        // A local copy, because the setup only holds a pointer: the text has to live until
        // OpenUninstallLog has returned.
        const std::wstring extension = extensionFolder.empty() ? other_ : extensionFolder;
        setup.ExtensionFolder = extension.c_str();
        WCHAR name[MAX_PATH];
        wcscpy(name, kLogName);
        ASSERT_TRUE(OpenUninstallLog(log_, name, setup));
        LogApplication(log_, name_.c_str(), dest_.c_str(), 0, 1);
    }

    void File(const std::wstring& path) { LogInstalledFile(log_, path.c_str()); }
    void SharedFile(const std::wstring& path) {
        // Remembered for TearDown, which removes the count of each path noted here. Logging does
        // not set a count; a test that wants one calls SetSharedCount.
        counted_.push_back(path);
        LogSharedFile(log_, path.c_str());
    }
    void Folder(const std::wstring& path) { LogDirectory(log_, path.c_str()); }
    // In these tests `root` 1 stands for HKEY_CURRENT_USER and 2 for HKEY_LOCAL_MACHINE, matching
    // the keys that Write fills. With `remove` 0 the record is logged, but the value is expected
    // to survive. This only logs; the value itself is made by Write.
    void Value(int root, const std::wstring& key, const std::wstring& name, int remove = 1) {
        RegistryEntry entry{};
        entry.RootKey = static_cast<int8_t>(root);
        Copy(entry.KeyPath, key);
        Copy(entry.ValueName, name);
        entry.IsString = 1;
        entry.RemoveOnUninstall = remove;
        LogRegistryValue(log_, entry);
    }
    // Location 0 is used for a file in the destination and 1 for one in the Windows folder. As
    // with Value, nothing is written to the file itself, and `remove` 0 asks for the line to be
    // kept.
    void Ini(int location, const std::wstring& file, const wchar_t* section, const wchar_t* key, int remove = 1) {
        IniEntry entry{};
        entry.Location = location;
        Copy(entry.FileName, file);
        Copy(entry.Section, section);
        Copy(entry.Key, key);
        Copy(entry.Value, L"v");
        entry.RemoveOnUninstall = remove;
        LogIniEntry(log_, entry);
    }

    template <size_t N>
    static void Copy(char16_t (&field)[N], const std::wstring& text) {
        // The whole field is written, so the characters behind the text are zero and not left
        // over. The text must be shorter than N, as one of N or more characters would fill the
        // field without a terminator.
        for (size_t i = 0; i < N; ++i) field[i] = i < text.size() ? static_cast<char16_t>(text[i]) : u'\0';
    }

    // Writes a registry value as the installation did.
    void Write(HKEY root, const std::wstring& key, const std::wstring& name) {
        ASSERT_EQ(SysRegWriteValue(root, key.c_str(), 1, name.c_str(), L"data"), 1) << Narrow(key);
    }

    // Opens `path` as a program that uses it would: no one may delete it.
    void Hold(const std::wstring& path) {
        // Sharing read and write but not deletion is what makes the file "in use": others can
        // still open it, yet a delete fails until the handle is closed. The handle stays open
        // until TearDown, so the file is held during the whole removal.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << Narrow(path);
        handles_.push_back(h);
    }

    // Closes the log and undoes it as the uninstaller does.
    RemovalResult Remove(Recorder& recorder) {
        // The log is read back from disk next, so it has to be closed first. EXPECT is used here
        // and in RemoveAgain because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(CloseUninstallLog(log_));
        return RemoveAgain(recorder);
    }

    // Undoes whatever the log file holds now.
    RemovalResult RemoveAgain(Recorder& recorder) {
        // Reads the file afresh on each call, so a second run works from what the first one wrote
        // back and not from anything kept in memory.
        const std::wstring path = dest_ + kLogName;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(ReadFileBytes(path.c_str(), bytes));
        UninstallLogContent log;
        EXPECT_TRUE(ParseUninstallLog(bytes, log));
        RemovalPlan plan;
        EXPECT_EQ(PlanRemoval(log, plan), LogRefusal::None);
        return RemoveInstallation(log, plan, path.c_str(), recorder);
    }

    std::wstring name_;
    std::wstring root_;
    std::wstring dest_;
    std::wstring other_;  // a folder beside the destination
    std::wstring key_;
    UninstallLog log_;
    std::vector<HANDLE> handles_;
    std::vector<std::wstring> counted_;
};

// --- Files ----------------------------------------------------------------------

TEST_F(Removal, FilesAreDeletedOrQueuedOrLeftAsTheyAre) {
    enum class State { Plain, ReadOnly, HiddenSystem, Missing, Folder, Held };
    struct Row {
        const wchar_t* name;
        State state;
        // `remains` is whether the path still exists afterwards, `left` whether the result reports
        // it. `reason` is looked at only when `left` is true; in the other rows it is just a
        // filler.
        bool remains;
        bool left;
        LeftReason reason;
    };
    // A file that is already missing counts as done and is not reported, and neither the read-only
    // nor the hidden and system attributes stop a deletion. A folder that now bears the file's
    // name is reported but not removed.
    const Row rows[] = {
        {L"plain.txt", State::Plain, false, false, LeftReason::Failed},
        {L"readonly.txt", State::ReadOnly, false, false, LeftReason::Failed},
        {L"hidden.sys", State::HiddenSystem, false, false, LeftReason::Failed},
        {L"missing.txt", State::Missing, false, false, LeftReason::Failed},
        {L"now a folder", State::Folder, true, true, LeftReason::IsFolder},
        {L"in use.dat", State::Held, true, true, LeftReason::InUse},
    };
    OpenLog();
    Left expected;
    for (const Row& row : rows) {
        const std::wstring path = dest_ + row.name;
        switch (row.state) {
        case State::Folder: CreateDirectoryW(path.c_str(), nullptr); break;
        case State::Missing: break;
        default: ASSERT_TRUE(WriteWhole(path, "content"));
        }
        if (row.state == State::ReadOnly) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
        if (row.state == State::HiddenSystem)
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        if (row.state == State::Held) Hold(path);
        File(path);
        if (row.left) expected.emplace_back(path, row.reason);
    }
    // Names the log does not give as plain full paths are not acted on: a
    // file of that name in the current folder stays.
    ASSERT_TRUE(WriteWhole(other_ + L"relative.txt", "keep"));
    // Makes the bare name "relative.txt" resolve to the file just written, so a removal that acted
    // on it would really delete that file. The second name reaches the same file through "..".
    ASSERT_TRUE(SetCurrentDirectoryW(other_.c_str()));
    File(L"relative.txt");
    File(dest_ + L"..\\other\\relative.txt");
    expected.emplace_back(L"relative.txt", LeftReason::BadName);
    expected.emplace_back(dest_ + L"..\\other\\relative.txt", LeftReason::BadName);
    // On the 9x family a name with a character above U+00FF would reach
    // another file.
    const std::wstring wide = dest_ + L"\x03A9mega.txt";
    ASSERT_TRUE(WriteWhole(wide, "wide"));
    File(wide);
    if (!IsUnicodePlatform()) expected.emplace_back(wide, LeftReason::BadName);
    // The destination holds what was left.
    expected.emplace_back(dest_.substr(0, dest_.size() - 1), LeftReason::NotEmpty);

    Recorder recorder;
    RemovalResult result = Remove(recorder);
    WCHAR temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Windows does not remove a folder that is a process's current one, so the test steps out of
    // it before TearDown deletes the tree.
    SetCurrentDirectoryW(temp);
    EXPECT_EQ(LeftOf(result), Sorted(expected)) << Show(LeftOf(result));
    // Items that were left and a failed removal are separate things: several entries are reported
    // here, yet the removal as a whole did not fail.
    EXPECT_FALSE(result.Failed);
    EXPECT_TRUE(result.RestartNeeded);
    for (const Row& row : rows) EXPECT_EQ(Exists(dest_ + row.name), row.remains) << Narrow(row.name);
    EXPECT_FALSE(Exists(dest_ + L"missing.txt"));
    EXPECT_TRUE(Exists(other_ + L"relative.txt"));
    EXPECT_EQ(Exists(wide), !IsUnicodePlatform());
    // The file in use is deleted when Windows restarts.
    const auto moves = QueuedMoves();
    const std::wstring held = L"\\??\\" + dest_ + L"in use.dat";
    EXPECT_TRUE(std::any_of(moves.begin(), moves.end(), [&](const auto& m) {
        return _wcsicmp(m.first.c_str(), held.c_str()) == 0 && m.second.empty();
    }));
    EXPECT_TRUE(recorder.Questions.empty());
}

// --- Registry values ------------------------------------------------------------------

// The log names a folder in the case of the package ("\u00dcber"); the
// disk holds it in another ("\u00fcber", made by an earlier version). For
// the file system the two are one name, and so they are for the removal:
// the file is deleted, not left as if a link led elsewhere.
TEST_F(Removal, NamesDifferingOnlyInTheCaseOfAnyLetterAreOne) {
    OpenLog();
    ASSERT_TRUE(CreateDirectoryW((dest_ + L"\u00fcber").c_str(), nullptr));
    ASSERT_TRUE(WriteWhole(dest_ + L"\u00fcber\\a.txt", "a"));
    Folder(dest_ + L"\u00dcber");
    File(dest_ + L"\u00dcber\\a.txt");
    Recorder recorder;
    const RemovalResult result = Remove(recorder);
    EXPECT_FALSE(result.Failed);
    EXPECT_TRUE(result.Left.empty()) << Show(LeftOf(result));
    EXPECT_FALSE(Exists(dest_ + L"\u00fcber\\a.txt"));
    // The destination can only go once the subfolder has gone, so this also shows that the folder
    // record matched in spite of its case.
    EXPECT_FALSE(Exists(dest_));
}

TEST_F(Removal, RegistryValuesAndTheKeysTheyLeaveEmpty) {
    OpenLog();
    const std::wstring k = key_;
    Write(HKEY_CURRENT_USER, k + L"\\Alone", L"V");  // its key and the product key go
    Write(HKEY_CURRENT_USER, k + L"\\Shared", L"V");
    Write(HKEY_CURRENT_USER, k + L"\\Shared", L"NotLogged");  // keeps its key
    Write(HKEY_CURRENT_USER, k + L"\\Parent", L"V");
    Write(HKEY_CURRENT_USER, k + L"\\Parent\\Child\\Deeper", L"Other");  // keeps the parent
    Write(HKEY_CURRENT_USER, k + L"\\Kept", L"V");                       // its record says keep
    Write(HKEY_LOCAL_MACHINE, k + L"\\Machine\\Deep", L"V");
    HKEY emptied = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, (k + L"\\Emptied").c_str(), &emptied), ERROR_SUCCESS);
    // A key that holds nothing and whose logged value was never written. It is still expected to
    // go, which is why "Emptied" is missing from the contents checked below.
    RegCloseKey(emptied);
    Value(1, k + L"\\Alone", L"V");
    Value(1, k + L"\\Shared", L"V");
    Value(1, k + L"\\Parent", L"V");
    Value(1, k + L"\\Kept", L"V", 0);
    Value(1, k + L"\\Emptied", L"NeverWritten");
    Value(2, k + L"\\Machine\\Deep", L"V");
    Value(4, k + L"\\Unresolved", L"V");  // a root the writer resolves first

    Recorder recorder;
    RemovalResult result = Remove(recorder);
    EXPECT_EQ(LeftOf(result), Sorted({{L"?\\" + k + L"\\Unresolved\\V", LeftReason::BadName}}))
        << Show(LeftOf(result));
    EXPECT_FALSE(result.Failed);
    // The product key stays because three subkeys remain in it: Kept for its value, Shared for a
    // value that was not logged, and Parent for its child. Alone and Emptied are gone.
    EXPECT_EQ(KeyContents(HKEY_CURRENT_USER, k), (std::vector<std::wstring>{L"Kept", L"Parent", L"Shared"}));
    EXPECT_EQ(KeyContents(HKEY_CURRENT_USER, k + L"\\Shared"), (std::vector<std::wstring>{L"=NotLogged"}));
    EXPECT_EQ(KeyContents(HKEY_CURRENT_USER, k + L"\\Parent"), (std::vector<std::wstring>{L"Child"}));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, k + L"\\Kept", L"V"));
    // Below the machine's root every key it emptied went, up to the
    // shared "Software".
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, k));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software"));
}

TEST_F(Removal, TheUninstallEntryGoesLastAndItsSharedParentStays) {
    OpenLog();
    ASSERT_TRUE(WriteWhole(dest_ + L"a.txt", "a"));
    File(dest_ + L"a.txt");
    for (const wchar_t* name : {L"DisplayName", L"UninstallString"}) {
        Write(HKEY_LOCAL_MACHINE, EntryKey(), name);
        Value(2, EntryKey(), name);
    }
    Write(HKEY_CURRENT_USER, key_ + L"\\1.0", L"UninstFile");
    Value(1, key_ + L"\\1.0", L"UninstFile");
    ASSERT_TRUE(WriteWhole(dest_ + L"b.txt", "b"));
    File(dest_ + L"b.txt");

    Recorder recorder;
    RemovalResult result = Remove(recorder);
    EXPECT_TRUE(result.Left.empty()) << Show(LeftOf(result));
    const std::wstring entry = L"HKLM\\" + EntryKey() + L"\\";
    // Files and values go in reverse log order: b.txt, UninstFile, a.txt. Then come the log and
    // the folder that held it, and only then the entry's values, again reversed, although they
    // were logged between the two files. As long as something is still to be done, the entry is
    // there to start the removal again.
    EXPECT_EQ(recorder.Steps,
              (std::vector<std::wstring>{dest_ + L"b.txt", L"HKCU\\" + key_ + L"\\1.0\\UninstFile", dest_ + L"a.txt",
                                         dest_ + kLogName, dest_, entry + L"UninstallString", entry + L"DisplayName"}));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EntryKey()));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
    EXPECT_FALSE(Exists(dest_));
}

// --- INI lines ---------------------------------------------------------------------------

TEST_F(Removal, IniLinesAndTheSectionsAndFilesTheyLeaveEmpty) {
    WCHAR windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring inWindows = std::wstring(windows) + L"\\" + name_ + L".ini";
    ASSERT_TRUE(WriteWhole(dest_ + L"two sections.ini", "[S]\r\nK=v\r\n[T]\r\nX=2\r\n"));
    ASSERT_TRUE(WriteWhole(dest_ + L"two keys.ini", "[S]\r\nK=v\r\nL=2\r\n"));
    ASSERT_TRUE(WriteWhole(dest_ + L"only.ini", "[S]\r\nK=v\r\n"));
    ASSERT_TRUE(WriteWhole(dest_ + L"kept.ini", "[S]\r\nK=v\r\n"));
    ASSERT_TRUE(WriteWhole(inWindows, "[S]\r\nK=v\r\n"));
    OpenLog();
    Ini(0, L"two sections.ini", L"S", L"K");
    Ini(0, L"two keys.ini", L"S", L"K");
    Ini(0, L"only.ini", L"S", L"K");
    Ini(0, L"kept.ini", L"S", L"K", 0);
    Ini(0, L"missing.ini", L"S", L"K");
    Ini(1, name_ + L".ini", L"S", L"K");

    Recorder recorder;
    RemovalResult result = Remove(recorder);
    // The destination is left because three of its files still have content: the two with other
    // lines in them and the one whose record says keep. The record for the missing file is not
    // reported.
    EXPECT_EQ(LeftOf(result), Sorted({{dest_.substr(0, dest_.size() - 1), LeftReason::NotEmpty}}))
        << Show(LeftOf(result));
    EXPECT_EQ(Profile(dest_ + L"two sections.ini", L"S", L"K"), L"<none>");
    EXPECT_EQ(Profile(dest_ + L"two sections.ini", L"T", L"X"), L"2");
    WCHAR sections[64] = {};
    // Without a section name the call returns the section names, each ended by a zero. S stood
    // before T in the file, so if S were still there the text would start with it.
    GetPrivateProfileStringW(nullptr, nullptr, L"", sections, 64, (dest_ + L"two sections.ini").c_str());
    EXPECT_EQ(std::wstring(sections), L"T");
    EXPECT_EQ(Profile(dest_ + L"two keys.ini", L"S", L"K"), L"<none>");
    EXPECT_EQ(Profile(dest_ + L"two keys.ini", L"S", L"L"), L"2");
    EXPECT_EQ(Profile(dest_ + L"kept.ini", L"S", L"K"), L"v");
    // A file left with nothing in it goes; the line's removal never makes one.
    EXPECT_FALSE(Exists(dest_ + L"only.ini"));
    EXPECT_FALSE(Exists(dest_ + L"missing.ini"));
    EXPECT_FALSE(Exists(inWindows));
}

// --- Shared files -----------------------------------------------------------------------------

TEST_F(Removal, SharedFilesFollowTheirCountAndTheAnswer) {
    struct Row {
        const wchar_t* name;
        int countBefore;  // -1: no count
        bool yes;
        bool asked;
        int countAfter;   // -1: no count
        bool remains;
        const char* trace;
        bool left;
        LeftReason reason;
    };
    // "others" goes from 3 to 2: somebody else still needs the file, so no question is asked and
    // it stays. From 1, from 0 or with no count at all the question is asked, and afterwards no
    // count is left whatever the answer. Only a yes unregisters and deletes the file.
    const Row rows[] = {
        {L"others", 3, false, false, 2, true, "", true, LeftReason::Shared},
        {L"last yes", 1, true, true, -1, false, "U", false, LeftReason::Failed},
        {L"last no", 1, false, true, -1, true, "", true, LeftReason::Kept},
        {L"uncounted yes", -1, true, true, -1, false, "U", false, LeftReason::Failed},
        {L"at zero no", 0, false, true, -1, true, "", true, LeftReason::Kept},
    };
    const std::wstring library = ProgramFolder() + Widen(SERVER_TRACE_DLL);
    OpenLog();
    Left expected;
    for (const Row& row : rows) {
        // The library writes its trace beside itself under its own name, so a folder for each row
        // keeps the traces apart although every copy is called shared.dll.
        const std::wstring folder = other_ + row.name + L"\\";
        CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring path = folder + L"shared.dll";
        ASSERT_TRUE(CopyFileW(library.c_str(), path.c_str(), FALSE));
        if (row.countBefore >= 0) SetSharedCount(path, static_cast<DWORD>(row.countBefore));
        SharedFile(path);
        if (row.left) expected.emplace_back(path, row.reason);
    }
    Recorder recorder;
    for (const Row& row : rows)
        if (row.yes) recorder.Yes.insert(other_ + row.name + L"\\shared.dll");
    RemovalResult result = Remove(recorder);
    EXPECT_EQ(LeftOf(result), Sorted(expected)) << Show(LeftOf(result));
    std::vector<std::wstring> asked;
    for (const Row& row : rows) {
        const std::wstring folder = other_ + row.name + L"\\";
        if (row.asked) asked.push_back(folder + L"shared.dll");
        bool present = false;
        const DWORD count = SharedCount(folder + L"shared.dll", &present);
        // A missing count is mapped to -1 here, so that it cannot pass for a count of 0.
        EXPECT_EQ(present ? static_cast<int>(count) : -1, row.countAfter) << Narrow(row.name);
        EXPECT_EQ(Exists(folder + L"shared.dll"), row.remains) << Narrow(row.name);
        // The trace outlives the library it came from. "U" means it was unregistered exactly once
        // and not registered; the empty text is expected where the file was kept.
        const std::vector<uint8_t> trace = ReadAll(folder + L"shared.dll.trace");
        EXPECT_EQ(std::string(trace.begin(), trace.end()), row.trace) << Narrow(row.name);
    }
    // Asked in reverse log order.
    std::reverse(asked.begin(), asked.end());
    EXPECT_EQ(recorder.Questions, asked);
}

TEST_F(Removal, NoUnregistrationWhenTheInstallationRegisteredNothing) {
    const std::wstring path = other_ + L"shared.dll";
    ASSERT_TRUE(CopyFileW((ProgramFolder() + Widen(SERVER_TRACE_DLL)).c_str(), path.c_str(), FALSE));
    SetSharedCount(path, 1);
    // The log is marked as made without self-registration. Otherwise this is the "last yes" case
    // above, which leaves a "U", so the missing trace file below is due to that mark alone.
    OpenLog(true);
    SharedFile(path);
    Recorder recorder;
    recorder.Yes.insert(path);
    RemovalResult result = Remove(recorder);
    EXPECT_TRUE(result.Left.empty()) << Show(LeftOf(result));
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(path + L".trace"));
}

// --- Folders and the log's own files -------------------------------------------------------------

TEST_F(Removal, FoldersGoDeepestFirstAndOnlyWhenEmpty) {
    OpenLog();
    // The walk names a folder before what is in it when it meets it first.
    Folder(dest_ + L"a");
    ASSERT_TRUE(CreateDirectoryW((dest_ + L"a").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((dest_ + L"a\\b").c_str(), nullptr));
    ASSERT_TRUE(WriteWhole(dest_ + L"a\\b\\x.txt", "x"));
    File(dest_ + L"a\\b\\x.txt");
    // Logged after the file inside it and with a backslash at the end. Plain reverse log order
    // would try this folder while x.txt is still in it, so the folders have to wait until the
    // files are gone.
    Folder(dest_ + L"a\\b\\");
    ASSERT_TRUE(CreateDirectoryW((dest_ + L"user").c_str(), nullptr));
    ASSERT_TRUE(WriteWhole(dest_ + L"user\\mine.txt", "the user's"));
    Folder(dest_ + L"user");
    // A folder outside the destination that the log names.
    ASSERT_TRUE(CreateDirectoryW((other_ + L"group").c_str(), nullptr));
    Folder(other_ + L"group");

    Recorder recorder;
    RemovalResult result = Remove(recorder);
    // The user's file keeps its folder, and that folder keeps the destination; both are reported,
    // while the file itself is not, since the log does not name it.
    EXPECT_EQ(LeftOf(result), Sorted({{dest_ + L"user", LeftReason::NotEmpty},
                                      {dest_.substr(0, dest_.size() - 1), LeftReason::NotEmpty}}))
        << Show(LeftOf(result));
    EXPECT_FALSE(Exists(dest_ + L"a"));
    EXPECT_FALSE(Exists(other_ + L"group"));
    EXPECT_TRUE(Exists(dest_ + L"user\\mine.txt"));
    EXPECT_FALSE(Exists(dest_ + kLogName));
}

TEST_F(Removal, FoldersThatHoldOnlyQueuedFilesAreQueuedAfterThem) {
    OpenLog();
    ASSERT_TRUE(CreateDirectoryW((dest_ + L"busy").c_str(), nullptr));
    ASSERT_TRUE(WriteWhole(dest_ + L"busy\\held.dll", "x"));
    File(dest_ + L"busy\\held.dll");
    Folder(dest_ + L"busy");
    Hold(dest_ + L"busy\\held.dll");

    Recorder recorder;
    RemovalResult result = Remove(recorder);
    const std::wstring destination = dest_.substr(0, dest_.size() - 1);
    // The folders are reported as InUse and not as NotEmpty: what they still hold is itself
    // queued, so they can go at the restart too.
    EXPECT_EQ(LeftOf(result), Sorted({{dest_ + L"busy\\held.dll", LeftReason::InUse},
                                      {dest_ + L"busy", LeftReason::InUse},
                                      {destination, LeftReason::InUse}}))
        << Show(LeftOf(result));
    EXPECT_TRUE(result.RestartNeeded);
    std::vector<std::wstring> ours;
    for (const auto& move : QueuedMoves()) {
        // The queue may hold entries of other programs; only paths with this test's name are
        // compared.
        if (move.first.find(name_) == std::wstring::npos) continue;
        EXPECT_TRUE(move.second.empty());
        ours.push_back(move.first);
    }
    // The file before its folder, the folder before the destination.
    EXPECT_EQ(ours, (std::vector<std::wstring>{L"\\??\\" + dest_ + L"busy\\held.dll", L"\\??\\" + dest_ + L"busy",
                                                L"\\??\\" + destination}));
}

TEST_F(Removal, TheLogAndItsCompanionsGoUnlessAnotherLogNeedsThem) {
    LanguageTable table;
    table.NarrowInfo1 = "English";
    // Given as both the primary and the fallback table, this one table accounts for the two UILANG
    // files; the extension's folder is passed for UIEXT.DAT.
    table.Entries.push_back({"Uninstall|Caption", u"Uninstall"});
    const std::wstring extension = root_ + L"package\\";
    CreateDirectoryW(extension.c_str(), nullptr);
    ASSERT_TRUE(WriteWhole(extension + L"PNEX.DLL", "MZ extension"));
    for (bool another : {false, true}) {
        SCOPED_TRACE(another ? "another log" : "alone");
        // The first pass ends with the destination deleted, so each pass makes it anew.
        CreateDirectoryW(dest_.c_str(), nullptr);
        OpenLog(false, &table, extension);
        for (const wchar_t* name : {L"UILANG1.UDB", L"UILANG2.UDB", L"UIEXT.DAT"})
            ASSERT_TRUE(Exists(dest_ + name)) << Narrow(name);
        if (another) {
            ASSERT_TRUE(WriteWhole(dest_ + L"UninstallFFFF.DAT", "QZ another installation's"));
        }
        Recorder recorder;
        Remove(recorder);
        EXPECT_FALSE(Exists(dest_ + kLogName));
        for (const wchar_t* name : {L"UILANG1.UDB", L"UILANG2.UDB", L"UIEXT.DAT"})
            EXPECT_EQ(Exists(dest_ + name), another) << Narrow(name);
        // With another log present the folder still holds that log and the companions, so it
        // stays; alone, nothing is left in it and it goes.
        EXPECT_EQ(Exists(dest_), another);
        RemoveTree(dest_);
    }
}

// --- The program run first --------------------------------------------------------------------------

TEST_F(Removal, TheLogsProgramRunsFirstAndIsWaitedFor) {
    OpenLog();
    ASSERT_TRUE(WriteWhole(dest_ + L"a.txt", "a"));
    File(dest_ + L"a.txt");
    const std::wstring probe = ProgramFolder() + Widen(RUN_PROBE_EXE);
    const std::wstring out = other_ + L"ran.txt";
    // The probe's "OUT|CHECK" form: it writes its report to ran.txt and looks for a.txt. No third
    // part is given, so it ends by itself after a short sleep.
    const std::wstring params = out + L"|" + dest_ + L"a.txt";
    LogUninstallRun(log_, probe.c_str(), params.c_str());

    Recorder recorder;
    RemovalResult result = Remove(recorder);
    EXPECT_TRUE(result.Left.empty()) << Show(LeftOf(result));
    ASSERT_FALSE(recorder.Steps.empty());
    EXPECT_EQ(recorder.Steps.front(), probe);
    // Its output is there when the removal ends: it was waited for; and
    // the file was still there when it started.
    const std::vector<uint8_t> ran = ReadAll(out);
    // The first line is the argument as the probe received it, which shows that it was passed on
    // unchanged. The probe writes only after its sleep, so without waiting the report could still
    // be missing here.
    EXPECT_EQ(std::string(ran.begin(), ran.end()), Narrow(params) + "\npresent\n");
    EXPECT_FALSE(Exists(dest_ + L"a.txt"));
}

// --- A removal that cannot finish ---------------------------------------------------------------------

TEST_F(Removal, AFailureKeepsWhatRemainsForTheNextRunWhichFinishesIt) {
    OpenLog();
    ASSERT_TRUE(WriteWhole(dest_ + L"a.txt", "a"));
    File(dest_ + L"a.txt");
    const std::wstring shared = other_ + L"shared.dat";
    ASSERT_TRUE(WriteWhole(shared, "s"));
    // Two users are counted, so giving one back leaves 1. The file stays either way, and the count
    // shows how often it was given back.
    SetSharedCount(shared, 2);
    SharedFile(shared);
    // The profile file the log names is a folder now: the line cannot be
    // removed, and nothing about that changes by itself.
    ASSERT_TRUE(CreateDirectoryW((dest_ + L"cfg.ini").c_str(), nullptr));
    Ini(0, L"cfg.ini", L"S", L"K");
    Write(HKEY_LOCAL_MACHINE, EntryKey(), L"DisplayName");
    Value(2, EntryKey(), L"DisplayName");

    Recorder recorder;
    RemovalResult first = Remove(recorder);
    EXPECT_TRUE(first.Failed);
    EXPECT_FALSE(Exists(dest_ + L"a.txt"));
    bool present = false;
    EXPECT_EQ(SharedCount(shared, &present), 1u);
    // The uninstall entry stays, so the removal can be started again, and
    // the log holds what is still to be done: the application record, the
    // INI line and the entry's value.
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, EntryKey(), L"DisplayName"));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes((dest_ + kLogName).c_str(), bytes));
    UninstallLogContent rewritten;
    ASSERT_TRUE(ParseUninstallLog(bytes, rewritten));
    std::vector<int> kinds;
    for (const LogRecord& record : rewritten.Records) kinds.push_back(static_cast<int>(record.Kind));
    // The records for a.txt and the shared file are gone from the rewritten log, because their
    // work is done; those that remain keep their order.
    EXPECT_EQ(kinds, (std::vector<int>{2, 8, 7}));
    EXPECT_EQ(rewritten.Header.Flags, kLogFlagsBase);

    // Once the cause is gone, a second run finishes, and the shared file's
    // count is not given back twice.
    ASSERT_TRUE(RemoveDirectoryW((dest_ + L"cfg.ini").c_str()));
    Recorder again;
    RemovalResult second = RemoveAgain(again);
    EXPECT_FALSE(second.Failed) << Show(LeftOf(second));
    EXPECT_TRUE(second.Left.empty()) << Show(LeftOf(second));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EntryKey()));
    // Still 1 and not 0 or missing: the second run found no record of the shared file in the
    // rewritten log.
    EXPECT_EQ(SharedCount(shared, &present), 1u);
    EXPECT_TRUE(present);
    EXPECT_FALSE(Exists(dest_));
}

// A log that cannot be written while the removal runs (another program
// holds it) cannot lose the shared file's record: its count is then not
// given back at all, and the next run, which can write the log, gives it
// back once.
TEST_F(Removal, ALogThatCannotBeRewrittenGivesNoCountBack) {
    OpenLog();
    ASSERT_TRUE(WriteWhole(dest_ + L"a.txt", "a"));
    File(dest_ + L"a.txt");
    const std::wstring shared = other_ + L"shared.dat";
    ASSERT_TRUE(WriteWhole(shared, "s"));
    SetSharedCount(shared, 2);
    SharedFile(shared);
    Write(HKEY_LOCAL_MACHINE, EntryKey(), L"DisplayName");
    Value(2, EntryKey(), L"DisplayName");
    // Closed here and not through Remove, because the log has to be opened again and held before
    // the removal starts.
    ASSERT_TRUE(CloseUninstallLog(log_));

    // Shares reading only: the removal can still read and parse the log, but opening it for
    // writing or deleting fails while this handle is open.
    HANDLE held = CreateFileW((dest_ + kLogName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Recorder recorder;
    RemovalResult first = RemoveAgain(recorder);
    // Released before the second run, which needs to write the log and finally delete it.
    CloseHandle(held);
    EXPECT_TRUE(first.Failed);
    bool present = false;
    // Still the full count: the shared file's record could not be struck from the log, so lowering
    // the count now would lower it again on the next run, from 2 to 1 and then to nothing.
    EXPECT_EQ(SharedCount(shared, &present), 2u);
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, EntryKey(), L"DisplayName"));

    Recorder again;
    RemovalResult second = RemoveAgain(again);
    EXPECT_FALSE(second.Failed) << Show(LeftOf(second));
    EXPECT_EQ(SharedCount(shared, &present), 1u);
    EXPECT_TRUE(present);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EntryKey()));
    EXPECT_FALSE(Exists(dest_));
}

}  // namespace
