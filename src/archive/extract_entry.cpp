#include "archive/extract_entry.h"

#include <commctrl.h>

#include <cstddef>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <memory>

#include "archive/placement_sink.h"
#include "archive/self_register.h"
#include "language/texts.h"
#include "package/archive_decoder.h"
#include "platform/handle.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/progress_dialogs.h"

namespace {

bool g_refuseDelayedMove = false;
bool g_failCopyBuffer = false;
bool g_shortenTempFileWrites = false;
bool g_failTempFileReopen = false;

void Report(const char* key, const WCHAR* detail) {
    ShowTextMessageWithDetail(nullptr, key, detail, kSetupCaption, MB_ICONWARNING);
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

FILETIME AsFileTime(const FileTime& t) {
    FILETIME f;
    f.dwLowDateTime = t.Low;
    f.dwHighDateTime = t.High;
    return f;
}

// Copies the entry's StoredSize data bytes from the catalogue into `file`,
// keeping the first Size of them. False with `readFailed` set when the
// archive could not deliver the bytes, clear when the write failed.
bool CopyData(HANDLE file, const ArchiveEntry& entry, uint8_t* buffer, bool& readFailed) {
    ArchiveCatalog& catalog = Catalog;
    uint32_t stored = entry.StoredSize;
    uint32_t toWrite = entry.Size;
    while (stored != 0) {
        uint32_t chunk = stored < kCopyBufferSize ? stored : kCopyBufferSize;
        if (!catalog.ReadData(buffer, chunk)) {
            readFailed = true;
            return false;
        }
        stored -= chunk;
        // Bytes beyond Size are padding of the archive and are dropped.
        DWORD part = toWrite < chunk ? toWrite : chunk;
        if (part != 0) {
            DWORD written = 0;
            DWORD ask = g_shortenTempFileWrites ? part / 2 : part;
            if (!WriteFile(file, buffer, ask, &written, nullptr) || written != part) {
                readFailed = false;
                return false;
            }
            toWrite -= part;
        }
    }
    return true;
}

bool FileLastWriteTime(const WCHAR* path, FILETIME& time) {
    UniqueFile file(SysCreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && GetFileTime(file.get(), nullptr, nullptr, &time);
}

// Hands the file to the system for the next restart: a delayed move where
// the system has one and allows it, else the "Rename" section of
// WININIT.INI, which the 9x family works through at its next start.
void QueueForRestart(const WCHAR* temporary, const WCHAR* target) {
    if (!g_refuseDelayedMove &&
        SysMoveFileEx(temporary, target, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
        return;
    }
    WCHAR wininit[MAX_PATH + 16];
    UINT length = SysGetWindowsDirectory(wininit, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    if (length > 0 && wininit[length - 1] == L'\\') wininit[--length] = L'\0';
    wcscpy(wininit + length, L"\\WININIT.INI");
    SysWriteProfileString(L"Rename", target, temporary, wininit);
    if (RestartNeeded == 0) RestartNeeded = 1;
}

}  // namespace

void RefuseDelayedMoveForTest(bool refuse) { g_refuseDelayedMove = refuse; }
void FailCopyBufferForTest(bool fail) { g_failCopyBuffer = fail; }
void ShortenTempFileWritesForTest(bool shorten) { g_shortenTempFileWrites = shorten; }
void FailTempFileReopenForTest(bool fail) { g_failTempFileReopen = fail; }

bool ReadFileVersion(const WCHAR* path, FileVersion& version) {
    version = {};
    DWORD handle = 0;
    DWORD size = SysGetFileVersionInfoSize(path, &handle);
    if (size == 0) return false;
    std::unique_ptr<void, FreeDeleter> block(std::malloc(size));
    if (!block || !SysGetFileVersionInfo(path, handle, size, block.get())) return false;
    void* root = nullptr;
    UINT rootLength = 0;
    if (!SysVerQueryValue(block.get(), L"\\", &root, &rootLength)) return false;
    // A block too short for a half leaves that half at 0.
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(root);
    if (root != nullptr && rootLength >= offsetof(VS_FIXEDFILEINFO, dwFileVersionLS) + sizeof(DWORD)) {
        version.Ms = info->dwFileVersionMS;
        version.Ls = info->dwFileVersionLS;
    } else if (root != nullptr && rootLength >= offsetof(VS_FIXEDFILEINFO, dwFileVersionMS) + sizeof(DWORD)) {
        version.Ms = info->dwFileVersionMS;
    }
    return true;
}

bool ShouldReplace(const WCHAR* newFile, const WCHAR* target) {
    if (SysGetFileAttributes(target) == INVALID_FILE_ATTRIBUTES) return true;
    FileVersion newVersion;
    FileVersion oldVersion;
    if (ReadFileVersion(newFile, newVersion)) {
        if (!ReadFileVersion(target, oldVersion)) return true;
        if (newVersion.Ms != oldVersion.Ms) return newVersion.Ms > oldVersion.Ms;
        return newVersion.Ls >= oldVersion.Ls;
    }
    // Without a version the date decides, even against a versioned target.
    FILETIME newTime;
    FILETIME oldTime;
    if (!FileLastWriteTime(target, oldTime) || !FileLastWriteTime(newFile, newTime)) return false;
    return CompareFileTime(&oldTime, &newTime) < 0;
}

bool ExtractEntry(HWND progressWindow, PlacementSink& log, const WCHAR* targetFolder, int systemFlag,
                  ArchiveEntry& entry) {
    // The data pass through one bounded buffer rather than one as large as
    // the file, so the largest file the format allows needs no more memory
    // than the smallest.
    std::unique_ptr<uint8_t, FreeDeleter> buffer(
        g_failCopyBuffer ? nullptr : static_cast<uint8_t*>(std::malloc(kCopyBufferSize)));
    if (!buffer) {
        Report("ErrorText|BrokenDat", L"\n[Type 3]");
        return false;
    }
    // Fewer stored bytes than content bytes would fill the file with
    // whatever follows in the archive.
    if (entry.StoredSize < entry.Size) {
        Report("ErrorText|BrokenDat", L"\n[Type 4]");
        return false;
    }

    WCHAR target[MAX_PATH];
    size_t nameLength = 0;
    while (nameLength < std::size(entry.Name) && entry.Name[nameLength] != u'\0') ++nameLength;
    size_t at = wcslen(targetFolder);
    if (at < MAX_PATH - 1) {
        wcscpy(target, targetFolder);
        AddBackslash(target);
        at = wcslen(target);
    }
    if (at + nameLength >= MAX_PATH) {
        // A target that does not fit a path cannot be placed; the folder
        // it would go into is as good as one that cannot be made.
        ShowTextMessage(nullptr, "ErrorText|CreateDirErr", kSetupCaption, MB_ICONWARNING);
        return false;
    }
    std::wmemcpy(target + at, AsW(entry.Name), nameLength);
    target[at + nameLength] = L'\0';

    WCHAR temporary[MAX_PATH] = {};
    if (!MakeTempFileName(temporary)) {
        Report("ErrorText|TempFileErr", L"\n[Type 1]");
        return false;
    }
    {
        UniqueFile file(SysCreateFile(temporary, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            SysDeleteFile(temporary);
            Report("ErrorText|TempFileErr", L"\n[Type 1]");
            return false;
        }
        bool readFailed = false;
        if (!CopyData(file.get(), entry, buffer.get(), readFailed)) {
            file.reset();
            SysDeleteFile(temporary);
            if (readFailed) {
                Report("ErrorText|BrokenDat", L"\n[Type 4]");
            } else {
                Report("ErrorText|TempFileErr", L"\n[Type 2]");
            }
            return false;
        }
    }
    buffer.reset();

    {
        UniqueFile file(g_failTempFileReopen ? INVALID_HANDLE_VALUE
                                             : SysCreateFile(temporary, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            ShowTextMessage(nullptr, "ErrorText|TempFileTimeErr", kSetupCaption, MB_ICONWARNING);
            SysDeleteFile(temporary);
            return false;
        }
        FILETIME created = AsFileTime(entry.CreationTime);
        FILETIME accessed = AsFileTime(entry.LastAccessTime);
        FILETIME written = AsFileTime(entry.LastWriteTime);
        SetFileTime(file.get(), &created, &accessed, &written);
    }
    SysSetFileAttributes(temporary, entry.Attributes);

    bool replace = ShouldReplace(temporary, target) || (systemFlag == 0 && Options.Main.OverwriteMode == 1);
    if (!replace) {
        SysSetFileAttributes(temporary, FILE_ATTRIBUTE_ARCHIVE);
        SysDeleteFile(temporary);
    } else {
        if (SysGetFileAttributes(target) != INVALID_FILE_ATTRIBUTES) {
            SysSetFileAttributes(target, FILE_ATTRIBUTE_NORMAL);
        }
        if (SysCopyFile(temporary, target, FALSE)) {
            // Not every CopyFile carries the source's attributes over
            // (Wine's drops read-only and hidden); the target must end up
            // with the entry's.
            SysSetFileAttributes(target, entry.Attributes);
            SysSetFileAttributes(temporary, FILE_ATTRIBUTE_ARCHIVE);
            SysDeleteFile(temporary);
        } else {
            // The target is in use. A queued file must not stay read-only
            // or system: the move at start-up would leave it hard to update.
            entry.Attributes &= ~static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
            SysSetFileAttributes(temporary, entry.Attributes);
            QueueForRestart(temporary, target);
        }
    }

    if (entry.NoUninstall == 0) {
        bool noSelfRegistration = Options.Main.NoSelfRegistration != 0;
        if (systemFlag != 0) {
            RegisterSharedFile(log, target, noSelfRegistration);
        } else {
            RegisterInstalledFile(log, target, noSelfRegistration);
        }
    }

    BytesCopied += entry.Size;
    // The bar counts in units of 256 bytes.
    SetProgressBar(progressWindow, BytesToCopy >> 8, BytesCopied >> 8);
    return true;
}
