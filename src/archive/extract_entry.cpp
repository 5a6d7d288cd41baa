#include "archive/extract_entry.h"

#include <cstddef>
#include <cstdlib>
#include <cwchar>
#include <iterator>

#include "archive/placement_report.h"
#include "archive/placement_sink.h"
#include "archive/replace_rule.h"
#include "archive/self_register.h"
#include "format/text16.h"
#include "package/archive_decoder.h"
#include "platform/file_io.h"
#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/restart_queue.h"
#include "platform/rollback.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "ui/progress_dialogs.h"

namespace {

void* AllocateBuffer(size_t size) { return std::malloc(size); }
void FreeBuffer(void* buffer) { std::free(buffer); }

HANDLE CreateTemporary(const WCHAR* path, DWORD attributes) {
    // No one else may write it while it is ours; the version rule reads it
    // once it is closed.
    return SysCreateFile(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW, attributes, nullptr);
}

BOOL WriteTemporary(HANDLE file, const void* data, DWORD size, DWORD* written) {
    return WriteFile(file, data, size, written, nullptr);
}

BOOL SetTemporaryTimes(HANDLE file, const FILETIME* created, const FILETIME* accessed, const FILETIME* written) {
    return SetFileTime(file, created, accessed, written);
}

BOOL CopyOverTarget(const WCHAR* temporary, const WCHAR* target) { return SysCopyFile(temporary, target, FALSE); }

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

// The attributes a new file can be created with: the entry's, when they
// are what a file created with them has (the system adds "archive" to
// every new file). Else 0: the file is created plain and its attributes
// are set once it is in place.
constexpr DWORD kCreatableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
DWORD CreationAttributes(uint32_t attributes) {
    if ((attributes & FILE_ATTRIBUTE_ARCHIVE) == 0 || (attributes & ~(kCreatableAttributes | FILE_ATTRIBUTE_ARCHIVE)) != 0)
        return 0;
    return attributes;
}

// A temporary file of the placement while it is being written: its name
// and the handle that writes it.
struct TemporaryFile {
    WCHAR Path[MAX_PATH] = {};
    UniqueFile File;
};

// A name "PNTxxxx.TMP" beside the target, so that the file reaches its
// place by a rename on one volume (a move queued for the restart cannot
// cross volumes either), created new and open; where the folder leaves no
// room for such a name, the system's temporary folder.
bool CreateTemporaryFile(const WCHAR* targetFolder, DWORD attributes, const PlacementCalls& calls,
                         TemporaryFile& temp) {
    static unsigned next = GetTickCount() ^ (GetCurrentProcessId() << 4);
    for (unsigned tries = 0; tries < 0x10000; ++tries) {
        WCHAR name[16];
        const unsigned number = next++ & 0xFFFF;
        static constexpr WCHAR kHex[] = L"0123456789ABCDEF";
        WCHAR digits[5] = {kHex[number >> 12], kHex[(number >> 8) & 15], kHex[(number >> 4) & 15], kHex[number & 15], 0};
        if (!JoinText(name, {L"PNT", digits, L".TMP"})) return false;
        if (!JoinPath(temp.Path, targetFolder, name)) break;
        temp.File.reset(calls.CreateTemporary(temp.Path, attributes));
        if (temp.File) return true;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            temp.Path[0] = 0;
            return false;
        }
    }
    // No name of that form fits or is free: the temporary folder, whose
    // file the system makes (it is opened again, created new, below). Its
    // failure is the temporary folder's (no error of the target's).
    if (!MakeTempFileName(temp.Path)) {
        temp.Path[0] = 0;
        SetLastError(ERROR_SUCCESS);
        return false;
    }
    SysDeleteFile(temp.Path);
    temp.File.reset(calls.CreateTemporary(temp.Path, attributes));
    if (!temp.File) {
        temp.Path[0] = 0;
        SetLastError(ERROR_SUCCESS);
    }
    return static_cast<bool>(temp.File);
}

// Streams the entry's content through `buffer` into the open `file` and
// gives it the entry's times through the same handle, so that the version
// and date rule sees the entry's time and the placed file carries it. The
// caller removes the file after a failure.
PlacementStatus WriteContent(HANDLE file, ArchiveFileData& content, const ArchiveEntry& entry, uint8_t* buffer,
                             const PlacementCalls& calls) {
    while (content.Remaining() != 0) {
        uint32_t piece = content.Remaining() < kCopyBufferSize ? content.Remaining() : kCopyBufferSize;
        if (!content.Read(buffer, piece)) return PlacementStatus::DataUnreadable;
        DWORD written = 0;
        if (!calls.WriteTemporary(file, buffer, piece, &written)) return PlacementStatus::TempWriteFailed;
        if (written != piece) {
            // A short write that says nothing: the disk is full.
            SetLastError(ERROR_DISK_FULL);
            return PlacementStatus::TempWriteFailed;
        }
    }
    FILETIME created = AsFileTime(entry.CreationTime);
    FILETIME accessed = AsFileTime(entry.LastAccessTime);
    FILETIME written = AsFileTime(entry.LastWriteTime);
    // A file that kept the time of its making would win or lose the date
    // rule by accident.
    if (!calls.SetTemporaryTimes(file, &created, &accessed, &written)) return PlacementStatus::TempTimeFailed;
    return PlacementStatus::Placed;
}

// The same into a new temporary file beside the target; on a failure the
// file is gone again. `error` is the system's reason of a file beside the
// target that could not be made or written (a full disk, a refused
// write), 0 for one in the temporary folder or another failure.
PlacementStatus WriteTemporaryFile(ArchiveFileData& content, const ArchiveEntry& entry, uint8_t* buffer,
                                   const WCHAR* targetFolder, DWORD attributes, const PlacementCalls& calls,
                                   TemporaryFile& temp, DWORD& error) {
    error = 0;
    if (!CreateTemporaryFile(targetFolder, attributes, calls, temp)) {
        error = GetLastError();
        return PlacementStatus::NoTempFile;
    }
    const PlacementStatus status = WriteContent(temp.File.get(), content, entry, buffer, calls);
    if (status != PlacementStatus::Placed) {
        const size_t folderLength = std::wcslen(targetFolder);
        if (status == PlacementStatus::TempWriteFailed && std::wcsncmp(temp.Path, targetFolder, folderLength) == 0)
            error = GetLastError();
        temp.File.reset();
        DeleteTemporary(temp.Path);
    }
    return status;
}

enum class NewFile {
    Placed,   // the file is in place
    Failed,   // writing it failed; nothing is left (the status says why)
    NotNew,   // something has the name, or it cannot be had this way: nothing was read or written
};

// Where the system can mark a file for deletion through its handle, a
// file new to its folder is written straight into its place: created new
// (so nothing that was there is touched) and, when it takes more than one
// write, marked while it is written, so that a run that dies half-way
// leaves no half file under its real name, which a later run would keep
// for its newer date. One name lookup per file instead of three for a
// temporary file and its rename, each of which searches the folder under
// Wine.
NewFile WriteNewTarget(const WCHAR* target, ArchiveFileData& content, const ArchiveEntry& entry, uint8_t* buffer,
                       const PlacementCalls& calls, PlacementStatus& status, DWORD& error) {
    if (!CanMarkForDeletion()) return NewFile::NotNew;
    UniqueFile file(calls.CreateTemporary(target, FILE_ATTRIBUTE_NORMAL));
    if (!file) return NewFile::NotNew;
    // A file written in one piece is marked only as long as the marking
    // itself would take: it goes without (two calls to the Wine server
    // fewer, an eighth of the time of a small file).
    const bool marked = entry.Size > kCopyBufferSize;
    if (marked && !MarkForDeletion(file.get(), true)) {
        file.reset();
        SysDeleteFile(target);
        return NewFile::NotNew;
    }
    status = WriteContent(file.get(), content, entry, buffer, calls);
    if (marked && status == PlacementStatus::Placed && !MarkForDeletion(file.get(), false))
        status = PlacementStatus::TempWriteFailed;
    error = status == PlacementStatus::TempWriteFailed ? GetLastError() : 0;
    // Still marked, it goes with its handle; unmarked, it is removed here.
    file.reset();
    if (!marked && status != PlacementStatus::Placed) SysDeleteFile(target);
    if (status != PlacementStatus::Placed) return NewFile::Failed;
    // Created plain, it has what the system gives a new file: the archive
    // bit.
    if (entry.Attributes != FILE_ATTRIBUTE_ARCHIVE) SysSetFileAttributes(target, entry.Attributes);
    return NewFile::Placed;
}

// A file new to its folder takes its name from the temporary file: through
// the handle that wrote it where the system can, else by name. False when
// a file of that name came in meanwhile or the rename is refused; the
// temporary file is then closed, still there.
bool TakeTargetName(TemporaryFile& temp, const WCHAR* target) {
    if (RenameOpenFile(temp.File.get(), target)) {
        temp.File.reset();
        return true;
    }
    temp.File.reset();
    return SysMoveFile(temp.Path, target) != FALSE;
}

// Hands the temporary file to the system for the next restart: a delayed
// move where the system has one and allows it, else the "Rename" section
// of WININIT.INI, which the 9x family works through at its next start.
// Either way the user must restart before the file is in place.
PlacementStatus QueueForRestart(const PlacementContext& context, const WCHAR* temporary, const WCHAR* target,
                                ArchiveEntry& entry) {
    // A queued file must not stay read-only or system: the move at start-up
    // would leave it hard to update.
    entry.Attributes &= ~static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
    SysSetFileAttributes(temporary, entry.Attributes);
    const bool queued =
        context.Calls.MoveAtRestart(temporary, target) != FALSE || QueueReplacementInWininit(target, temporary);
    if (!queued) {
        DeleteTemporary(temporary);
        return PlacementStatus::NotQueued;
    }
    JournalFileQueued(target, temporary);
    // A restart "when needed" is needed now; the other modes stay.
    if (AsMode<RestartOffer>(context.RestartNeeded) == RestartOffer::WhenNeeded)
        context.RestartNeeded = ModeNumber(RestartOffer::Offer);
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
PlacementResult ReplaceTarget(const PlacementContext& context, const WCHAR* temporary, const WCHAR* target,
                              ArchiveEntry& entry) {
    DWORD attributes = SysGetFileAttributes(target);
    // What is replaced is kept until the installation has ended well. A
    // file in use cannot be read for that: it is replaced at the restart,
    // which an undoing of the installation calls off.
    if (attributes != INVALID_FILE_ATTRIBUTES && !JournalBeforeReplace(target)) {
        DWORD error = GetLastError();
        if (IsInUse(error)) return {QueueForRestart(context, temporary, target, entry), 0};
        DeleteTemporary(temporary);
        return {PlacementStatus::NoBackup, error};
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) SysSetFileAttributes(target, FILE_ATTRIBUTE_NORMAL);
    if (!context.Calls.CopyOverTarget(temporary, target)) {
        DWORD error = GetLastError();
        if (attributes != INVALID_FILE_ATTRIBUTES && IsInUse(error))
            return {QueueForRestart(context, temporary, target, entry), 0};
        // The target keeps what it had, attributes included.
        if (attributes != INVALID_FILE_ATTRIBUTES) SysSetFileAttributes(target, attributes);
        DeleteTemporary(temporary);
        return {PlacementStatus::CopyFailed, error};
    }
    // Not every CopyFile carries the source's attributes over (Wine's drops
    // read-only and hidden); the target must end up with the entry's.
    SysSetFileAttributes(target, entry.Attributes);
    DeleteTemporary(temporary);
    JournalFileWritten(target);
    return {PlacementStatus::Placed, 0};
}

}  // namespace

PlacementCalls DefaultPlacementCalls() {
    PlacementCalls calls;
    calls.AllocateBuffer = AllocateBuffer;
    calls.FreeBuffer = FreeBuffer;
    calls.CreateTemporary = CreateTemporary;
    calls.WriteTemporary = WriteTemporary;
    calls.SetTemporaryTimes = SetTemporaryTimes;
    calls.CopyOverTarget = CopyOverTarget;
    calls.MoveAtRestart = MoveAtRestart;
    return calls;
}

bool IsHandled(PlacementResult result) {
    return result.Status == PlacementStatus::Placed || result.Status == PlacementStatus::Queued ||
           result.Status == PlacementStatus::Kept;
}

namespace {

// A file that replaces another, or one new to its folder where the system
// cannot mark files for deletion: its data go to a temporary file beside
// the target first. A new file then takes the target's name; over an
// existing one the version and date rule decides, and the copy replaces it
// now or at the next restart.
PlacementResult PlaceOverOrBeside(const PlacementContext& context, const WCHAR* target, const WCHAR* targetFolder,
                                  int systemFlag, ArchiveEntry& entry, ArchiveFileData& content, uint8_t* buffer) {
    const PlacementCalls& calls = context.Calls;
    // Neither the rule nor a copy can put a file where a folder is.
    DWORD existing = SysGetFileAttributes(target);
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {PlacementStatus::TargetIsFolder, 0};

    bool existed = existing != INVALID_FILE_ATTRIBUTES;
    // A file new to its folder is created with its attributes where it
    // can be; one that replaces another gets them once the copy is done.
    const DWORD creationAttributes = existed ? 0 : CreationAttributes(entry.Attributes);
    TemporaryFile temp;
    DWORD error = 0;
    PlacementStatus status = WriteTemporaryFile(content, entry, buffer, targetFolder,
                                                creationAttributes != 0 ? creationAttributes : FILE_ATTRIBUTE_NORMAL,
                                                calls, temp, error);
    if (status != PlacementStatus::Placed) return {status, error};
    const WCHAR* temporary = temp.Path;

    PlacementResult result;
    if (!existed && TakeTargetName(temp, target)) {
        // Nothing was there: no rule to ask, nothing to copy.
        JournalFileCreated(target);
        JournalFileWritten(target);
        if (creationAttributes == 0) SysSetFileAttributes(target, entry.Attributes);
        LogPlacementDecision(target, temporary, false, PlacementStatus::Placed);
    } else {
        temp.File.reset();
        // A file that came in meanwhile is an existing one.
        if (!existed) existed = Exists(target);
        if (MayReplace(temporary, target, systemFlag, context.Overwriting)) {
            result = ReplaceTarget(context, temporary, target, entry);
            if (!IsHandled(result)) return result;
            LogPlacementDecision(target, temporary, existed, result.Status);
        } else {
            LogPlacementDecision(target, temporary, existed, PlacementStatus::Kept);
            DeleteTemporary(temporary);
            result.Status = PlacementStatus::Kept;
        }
    }
    return result;
}

}  // namespace

PlacementResult PlaceEntry(const PlacementContext& context, const WCHAR* targetFolder, int systemFlag,
                           ArchiveEntry& entry, ArchiveFileData& content) {
    const PlacementCalls& calls = context.Calls;
    // The data pass through one bounded buffer rather than one as large as
    // the file, so the largest file the format allows needs no more memory
    // than the smallest.
    CopyBuffer buffer(calls);
    if (buffer.Data() == nullptr) return {PlacementStatus::NoBuffer, 0};

    WCHAR target[MAX_PATH];
    if (!FormTarget(targetFolder, entry, target)) return {PlacementStatus::TargetTooLong, 0};
    PlacementResult result;
    PlacementStatus status = PlacementStatus::Placed;
    DWORD error = 0;
    switch (WriteNewTarget(target, content, entry, buffer.Data(), calls, status, error)) {
    case NewFile::Placed:
        JournalFileCreated(target);
        JournalFileWritten(target);
        LogPlacementDecision(target, nullptr, false, PlacementStatus::Placed);
        break;
    case NewFile::Failed:
        return {status, error};
    case NewFile::NotNew:
        result = PlaceOverOrBeside(context, target, targetFolder, systemFlag, entry, content, buffer.Data());
        if (!IsHandled(result)) return result;
        break;
    }

    if (entry.NoUninstall == 0) {
        if (systemFlag != 0) {
            RegisterSharedFile(context.Records, target, context.NoSelfRegistration);
        } else {
            RegisterInstalledFile(context.Records, target, context.NoSelfRegistration);
        }
    }
    context.BytesCopied += entry.Size;
    return result;
}

bool ExtractEntry(HWND progressWindow, const PlacementContext& context, const WCHAR* targetFolder, int systemFlag,
                  ArchiveEntry& entry, ArchiveFileData& content) {
    const uint64_t copiedBefore = context.BytesCopied;
    const PlacementResult result = PlaceEntry(context, targetFolder, systemFlag, entry, content);
    if (!IsHandled(result)) {
        ReportPlacementFailure(result, context.AppName, targetFolder, entry);
        return false;
    }
    // The bar counts in units of 256 bytes, and moves when the share
    // copied has grown by a thousandth.
    const uint32_t total = context.BytesToCopy;
    if (ProgressThousandths(total, copiedBefore) != ProgressThousandths(total, context.BytesCopied))
        SetProgressBar(progressWindow, total >> 8, context.BytesCopied >> 8);
    return true;
}
