#include "archive/extract_entry.h"

#include <cstddef>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <memory>

#include "archive/placement_sink.h"
#include "archive/self_register.h"
#include "format/text16.h"
#include "language/texts.h"
#include "package/archive_decoder.h"
#include "platform/handle.h"
#include "platform/run_log.h"
#include "platform/paths.h"
#include "platform/sys.h"
#include "platform/system_info.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/progress_dialogs.h"

namespace {

void* AllocateBuffer(size_t size) { return std::malloc(size); }
void FreeBuffer(void* buffer) { std::free(buffer); }

BOOL WriteTemporary(HANDLE file, const void* data, DWORD size, DWORD* written) {
    return WriteFile(file, data, size, written, nullptr);
}

HANDLE ReopenTemporary(const WCHAR* path) {
    return SysCreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL MoveAtRestart(const WCHAR* from, const WCHAR* to) {
    return SysMoveFileEx(from, to, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
}

// The copy buffer, released with the calls that made it.
class CopyBuffer {
public:
    explicit CopyBuffer(const PlacementCalls& calls)
        : calls_(calls), data_(static_cast<uint8_t*>(calls.AllocateBuffer(kCopyBufferSize))) {}
    ~CopyBuffer() {
        if (data_ != nullptr) calls_.FreeBuffer(data_);
    }
    CopyBuffer(const CopyBuffer&) = delete;
    CopyBuffer& operator=(const CopyBuffer&) = delete;
    uint8_t* Data() const { return data_; }

private:
    const PlacementCalls& calls_;
    uint8_t* data_;
};

FILETIME AsFileTime(const FileTime& t) {
    FILETIME f;
    f.dwLowDateTime = t.Low;
    f.dwHighDateTime = t.High;
    return f;
}

bool FileLastWriteTime(const WCHAR* path, FILETIME& time) {
    UniqueFile file(SysCreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && GetFileTime(file.get(), nullptr, nullptr, &time);
}

bool Exists(const WCHAR* path) { return SysGetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

// Removes a temporary file of the placement, whatever attributes it got.
void DeleteTemporary(const WCHAR* temporary) {
    SysSetFileAttributes(temporary, FILE_ATTRIBUTE_ARCHIVE);
    SysDeleteFile(temporary);
}

// The target folder, a backslash, the entry's name.
bool FormTarget(const WCHAR* targetFolder, const ArchiveEntry& entry, WCHAR (&target)[MAX_PATH]) {
    WCHAR name[std::size(ArchiveEntry{}.Name) + 1];
    return JoinText(AsU16(name), std::size(name), {FieldText(entry.Name)}) && JoinPath(target, targetFolder, name);
}

// Streams the entry's content through `buffer` into a new temporary file.
// On a failure the file is gone again.
PlacementStatus WriteTemporaryFile(ArchiveFileData& content, uint8_t* buffer, const PlacementCalls& calls,
                                   WCHAR (&temporary)[MAX_PATH]) {
    if (!MakeTempFileName(temporary)) return PlacementStatus::NoTempFile;
    UniqueFile file(SysCreateFile(temporary, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        SysDeleteFile(temporary);
        return PlacementStatus::NoTempFile;
    }
    PlacementStatus status = PlacementStatus::Placed;
    while (content.Remaining() != 0) {
        uint32_t piece = content.Remaining() < kCopyBufferSize ? content.Remaining() : kCopyBufferSize;
        if (!content.Read(buffer, piece)) {
            status = PlacementStatus::DataUnreadable;
            break;
        }
        DWORD written = 0;
        if (!calls.WriteTemporary(file.get(), buffer, piece, &written) || written != piece) {
            status = PlacementStatus::TempWriteFailed;
            break;
        }
    }
    if (status != PlacementStatus::Placed) {
        file.reset();
        SysDeleteFile(temporary);
    }
    return status;
}

// Gives the temporary file the entry's times and attributes, so that the
// version and date rule sees the entry's time and the copy carries both.
PlacementStatus StampTemporaryFile(const WCHAR* temporary, const ArchiveEntry& entry, const PlacementCalls& calls) {
    {
        UniqueFile file(calls.ReopenTemporary(temporary));
        FILETIME created = AsFileTime(entry.CreationTime);
        FILETIME accessed = AsFileTime(entry.LastAccessTime);
        FILETIME written = AsFileTime(entry.LastWriteTime);
        // A file that kept the time of its making would win or lose the
        // date rule by accident.
        if (!file || !SetFileTime(file.get(), &created, &accessed, &written)) {
            file.reset();
            SysDeleteFile(temporary);
            return PlacementStatus::TempTimeFailed;
        }
    }
    SysSetFileAttributes(temporary, entry.Attributes);
    return PlacementStatus::Placed;
}

bool WininitPath(WCHAR (&path)[MAX_PATH]) {
    WCHAR windows[MAX_PATH];
    UINT length = SysGetWindowsDirectory(windows, MAX_PATH);
    return length != 0 && length < MAX_PATH && JoinPath(path, windows, L"WININIT.INI");
}

// Hands the temporary file to the system for the next restart: a delayed
// move where the system has one and allows it, else the "Rename" section
// of WININIT.INI, which the 9x family works through at its next start.
// Either way the user must restart before the file is in place.
PlacementStatus QueueForRestart(const WCHAR* temporary, const WCHAR* target, ArchiveEntry& entry,
                                const PlacementCalls& calls) {
    // A queued file must not stay read-only or system: the move at start-up
    // would leave it hard to update.
    entry.Attributes &= ~static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
    SysSetFileAttributes(temporary, entry.Attributes);
    bool queued = calls.MoveAtRestart(temporary, target) != FALSE;
    if (!queued) {
        WCHAR wininit[MAX_PATH];
        queued = WininitPath(wininit) && SysWriteProfileString(L"Rename", target, temporary, wininit);
    }
    if (!queued) {
        DeleteTemporary(temporary);
        return PlacementStatus::NotQueued;
    }
    if (RestartNeeded == 0) RestartNeeded = 1;
    return PlacementStatus::Queued;
}

// The copy failed because another program holds the target: what a
// restart cures. Anything else (no right to write, a full disk, a name
// the file system refuses) would fail at the restart as well.
bool IsInUse(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
}

// Replaces the target by the temporary file now, or at the next restart
// when the target is in use.
PlacementResult ReplaceTarget(const WCHAR* temporary, const WCHAR* target, ArchiveEntry& entry,
                              const PlacementCalls& calls) {
    DWORD attributes = SysGetFileAttributes(target);
    if (attributes != INVALID_FILE_ATTRIBUTES) SysSetFileAttributes(target, FILE_ATTRIBUTE_NORMAL);
    if (!SysCopyFile(temporary, target, FALSE)) {
        DWORD error = GetLastError();
        if (attributes != INVALID_FILE_ATTRIBUTES && IsInUse(error))
            return {QueueForRestart(temporary, target, entry, calls), 0};
        // The target keeps what it had, attributes included.
        if (attributes != INVALID_FILE_ATTRIBUTES) SysSetFileAttributes(target, attributes);
        DeleteTemporary(temporary);
        return {PlacementStatus::CopyFailed, error};
    }
    // Not every CopyFile carries the source's attributes over (Wine's drops
    // read-only and hidden); the target must end up with the entry's.
    SysSetFileAttributes(target, entry.Attributes);
    DeleteTemporary(temporary);
    return {PlacementStatus::Placed, 0};
}

}  // namespace

void ReportNotPlaced(const WCHAR* path, const WCHAR* reason) {
    WCHAR text[512] = {};
    if (!FormatText(text, "ErrorText|Aborted", Options.Main.AppName)) return;
    WCHAR message[2048];
    if (!JoinText(message, {text, L"\n\n", path, L"\n", reason})) JoinText(message, {text});
    RunMessageBox(nullptr, message, kSetupCaption, MB_ICONWARNING);
}

PlacementCalls DefaultPlacementCalls() {
    PlacementCalls calls;
    calls.AllocateBuffer = AllocateBuffer;
    calls.FreeBuffer = FreeBuffer;
    calls.WriteTemporary = WriteTemporary;
    calls.ReopenTemporary = ReopenTemporary;
    calls.MoveAtRestart = MoveAtRestart;
    return calls;
}

bool IsHandled(PlacementResult result) {
    return result.Status == PlacementStatus::Placed || result.Status == PlacementStatus::Queued ||
           result.Status == PlacementStatus::Kept;
}

bool ReadFileVersion(const WCHAR* path, FileVersion& version) {
    version = {};
    DWORD handle = 0;
    DWORD size = SysGetFileVersionInfoSize(path, &handle);
    if (size == 0) return false;
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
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
    if (!Exists(target)) return true;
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

namespace {

// "1.2.3.4", or "none" for a file without a version.
void VersionText(const WCHAR* path, WCHAR (&text)[48]) {
    FileVersion version;
    if (!ReadFileVersion(path, version)) {
        lstrcpyW(text, L"none");
        return;
    }
    const unsigned parts[] = {version.Ms >> 16, version.Ms & 0xFFFF, version.Ls >> 16, version.Ls & 0xFFFF};
    text[0] = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) lstrcatW(text, L".");
        lstrcatW(text, LogNumber(parts[i]));
    }
}

// What was decided for one file, for the installation log.
void LogDecision(const WCHAR* target, const WCHAR* temporary, bool existed, PlacementStatus status) {
    if (!RunLogOpen()) return;
    switch (status) {
    case PlacementStatus::Placed:
        LogLine({L"file ", target, existed ? L": replaced" : L": new"});
        break;
    case PlacementStatus::Queued:
        LogLine({L"file ", target, L": in use; replaced when Windows restarts"});
        break;
    case PlacementStatus::Kept: {
        WCHAR installed[48];
        WCHAR package[48];
        VersionText(target, installed);
        VersionText(temporary, package);
        LogLine({L"file ", target, L": kept, the installed file is as new or newer (installed version ", installed,
                 L", package version ", package, L")"});
        break;
    }
    default:
        break;
    }
}

}  // namespace

PlacementResult PlaceEntry(HWND progressWindow, PlacementSink& log, const WCHAR* targetFolder, int systemFlag,
                           ArchiveEntry& entry, ArchiveFileData& content, const PlacementCalls& calls) {
    // The data pass through one bounded buffer rather than one as large as
    // the file, so the largest file the format allows needs no more memory
    // than the smallest.
    CopyBuffer buffer(calls);
    if (buffer.Data() == nullptr) return {PlacementStatus::NoBuffer, 0};

    WCHAR target[MAX_PATH];
    if (!FormTarget(targetFolder, entry, target)) return {PlacementStatus::TargetTooLong, 0};
    // Neither the rule nor a copy can put a file where a folder is.
    DWORD existing = SysGetFileAttributes(target);
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {PlacementStatus::TargetIsFolder, 0};

    WCHAR temporary[MAX_PATH] = {};
    PlacementStatus status = WriteTemporaryFile(content, buffer.Data(), calls, temporary);
    if (status == PlacementStatus::Placed) status = StampTemporaryFile(temporary, entry, calls);
    if (status != PlacementStatus::Placed) return {status, 0};

    PlacementResult result;
    const bool existed = existing != INVALID_FILE_ATTRIBUTES;
    if (ShouldReplace(temporary, target) || (systemFlag == 0 && Options.Main.OverwriteMode == 1)) {
        result = ReplaceTarget(temporary, target, entry, calls);
        if (!IsHandled(result)) return result;
        LogDecision(target, temporary, existed, result.Status);
    } else {
        LogDecision(target, temporary, existed, PlacementStatus::Kept);
        DeleteTemporary(temporary);
        result.Status = PlacementStatus::Kept;
    }

    if (entry.NoUninstall == 0) {
        bool noSelfRegistration = Options.Main.NoSelfRegistration != 0;
        if (systemFlag != 0) {
            RegisterSharedFile(log, target, noSelfRegistration);
        } else {
            RegisterInstalledFile(log, target, noSelfRegistration);
        }
    }

    const uint64_t copiedBefore = BytesCopied;
    BytesCopied += entry.Size;
    // The bar counts in units of 256 bytes, and moves when the share
    // copied has grown by a thousandth.
    if (ProgressThousandths(BytesToCopy, copiedBefore) != ProgressThousandths(BytesToCopy, BytesCopied)) {
        SetProgressBar(progressWindow, BytesToCopy >> 8, BytesCopied >> 8);
    }
    return result;
}

void ReportPlacementFailure(PlacementResult result, const WCHAR* targetFolder, const ArchiveEntry& entry) {
    auto report = [](const char* key, const WCHAR* detail) {
        ShowTextMessageWithDetail(nullptr, key, detail, kSetupCaption, MB_ICONWARNING);
    };
    // The target as the user knows it, also when it is too long to be one.
    WCHAR name[std::size(ArchiveEntry{}.Name) + 1];
    JoinText(AsU16(name), std::size(name), {FieldText(entry.Name)});
    WCHAR target[MAX_PATH + std::size(name) + 1];
    const WCHAR* folder = targetFolder != nullptr ? targetFolder : L"";
    const size_t folderLength = std::wcslen(folder);
    const bool separator = folderLength != 0 && folder[folderLength - 1] != L'\\';
    JoinText(target, {folderLength < MAX_PATH ? folder : L"", separator ? L"\\" : L"", name});

    switch (result.Status) {
    case PlacementStatus::Placed:
    case PlacementStatus::Queued:
    case PlacementStatus::Kept:
        return;
    case PlacementStatus::NoBuffer:
        return report("ErrorText|BrokenDat", L"\n[Type 3]");
    case PlacementStatus::DataUnreadable:
        return report("ErrorText|BrokenDat", L"\n[Type 4]");
    case PlacementStatus::NoTempFile:
        return report("ErrorText|TempFileErr", L"\n[Type 1]");
    case PlacementStatus::TempWriteFailed:
        return report("ErrorText|TempFileErr", L"\n[Type 2]");
    case PlacementStatus::TempTimeFailed:
        ShowTextMessage(nullptr, "ErrorText|TempFileTimeErr", kSetupCaption, MB_ICONWARNING);
        return;
    case PlacementStatus::TargetTooLong:
        return ReportNotPlaced(target, L"The file's name is too long for this folder: a path holds at most 259 "
                                           L"characters. Choose a shorter destination folder.");
    case PlacementStatus::TargetIsFolder:
        return ReportNotPlaced(target, L"A folder of this name is in the way of the file.");
    case PlacementStatus::CopyFailed: {
        WCHAR reason[300];
        SystemErrorText(result.SystemError, reason, std::size(reason));
        return ReportNotPlaced(target, reason);
    }
    case PlacementStatus::NotQueued:
        return ReportNotPlaced(target, L"is in use and could not be replaced, now or at the next restart of "
                                           L"Windows. Close the program that uses it and run Setup again.");
    }
}

bool ExtractEntry(HWND progressWindow, PlacementSink& log, const WCHAR* targetFolder, int systemFlag,
                  ArchiveEntry& entry, ArchiveFileData& content, const PlacementCalls& calls) {
    PlacementResult result = PlaceEntry(progressWindow, log, targetFolder, systemFlag, entry, content, calls);
    ReportPlacementFailure(result, targetFolder, entry);
    return IsHandled(result);
}
