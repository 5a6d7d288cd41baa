/*
 * Deletes a file or folder through one open handle, so that the item checked is the item deleted
 * even if the name is pointed elsewhere in between. DeleteThroughHandle opens the name, checks for
 * a link, the kind and the real path, clears a read-only mark and then sets the delete
 * disposition. The system functions it needs are looked up once and shared. CanDeleteThroughHandle
 * must have returned true first, because the deletion calls them without a test of its own.
 */
#include "uninstaller/handle_delete.h"

#include "platform/handle.h"
#include "platform/sys.h"
#include "platform/system_library.h"
#include "platform/trust.h"
#include "platform/wide.h"
#include "uninstaller/removal_plan.h"

namespace {

// The parts of ntdll's interface the deletion needs.
struct IoStatus {
    union {
        LONG Status;
        void* Pointer;
    };
    ULONG_PTR Information;
};
// Layout and size must match what NtSetInformationFile expects for the class number passed with
// it.
struct BasicInformation {
    LARGE_INTEGER CreationTime;  // 0: unchanged, as the other three
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    ULONG FileAttributes;
};
struct DispositionInformation {
    BOOLEAN DeleteFile;
};
constexpr int kFileBasicInformation = 4;
constexpr int kFileDispositionInformation = 13;

using FinalPathFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
using SetInformationFn = LONG(NTAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
using StatusToErrorFn = ULONG(NTAPI*)(LONG);

struct Calls {
    FinalPathFn FinalPath = nullptr;
    SetInformationFn SetInformation = nullptr;
    StatusToErrorFn StatusToError = nullptr;
};

// The lookups run once, on the first call, and later calls share the result.
const Calls& SystemCalls() {
    static const Calls calls = [] {
        Calls c;
        // Both libraries are in every process of the NT family (and of Wine);
        // nothing is loaded.
        c.FinalPath = SystemProc<FinalPathFn>(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleW");
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        c.SetInformation = SystemProc<SetInformationFn>(ntdll, "NtSetInformationFile");
        c.StatusToError = SystemProc<StatusToErrorFn>(ntdll, "RtlNtStatusToDosError");
        return c;
    }();
    return calls;
}

std::u16string FinalPathOf(HANDLE handle) {
    const Calls& calls = SystemCalls();
    if (calls.FinalPath == nullptr) return {};
    WCHAR buffer[1024];
    const DWORD length = calls.FinalPath(handle, buffer, 1024, 0);
    // On success the length leaves out the terminator; a buffer that is too small gives the needed
    // size instead, so 1024 and above count as failure.
    if (length == 0 || length >= 1024) return {};
    std::u16string path(AsU16(buffer), length);
    // The longer prefix is tried first because the shorter one matches it too:
    // \\?\UNC\server\share becomes \\server\share, and \\?\C:\Temp becomes C:\Temp.
    if (path.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + path.substr(8);
    if (path.rfind(u"\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

// Opened as the name itself: a reparse point is not followed where the
// system can help it, and a folder opens too.
HANDLE OpenName(const WCHAR* path, DWORD access) {
    return SysCreateFile(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool SetAttributes(HANDLE handle, ULONG attributes) {
    BasicInformation basic = {};
    // A zero would leave them as they are.
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    IoStatus io = {};
    return SystemCalls().SetInformation(handle, &io, &basic, sizeof(basic), kFileBasicInformation) >= 0;
}

}  // namespace

bool CanDeleteThroughHandle() {
    const Calls& calls = SystemCalls();
    return calls.FinalPath != nullptr && calls.SetInformation != nullptr && calls.StatusToError != nullptr;
}

std::u16string FinalPath(const WCHAR* path) {
    UniqueFile handle(OpenName(path, FILE_READ_ATTRIBUTES));
    if (!handle) return {};
    return FinalPathOf(handle.get());
}

// The error code goes with Gone and Refused; it stays 0 for the other results.
HandleDeletion DeleteThroughHandle(const WCHAR* path, bool folder, const std::u16string& expected, DWORD& error) {
    error = 0;
    UniqueFile handle(OpenName(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES));
    if (!handle) {
        error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? HandleDeletion::Gone
                                                                              : HandleDeletion::Refused;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(handle.get(), &info)) {
        error = GetLastError();
        return HandleDeletion::Refused;
    }
    // The handle is on the link itself, so this flag speaks only for the last name in the path.
    // The path comparison below catches a link in a folder higher up.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return HandleDeletion::Link;
    if (((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder) return HandleDeletion::WrongKind;
    // Compared as the file system compares names: the log may spell a
    // letter in another case than the folder on disk ("Über", "über").
    if (!expected.empty() && !SamePath(FinalPathOf(handle.get()), expected, SameNameForFileSystem)) return HandleDeletion::Link;

    const Calls& calls = SystemCalls();
    const bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    // Windows refuses to delete a read-only item. If that was its only attribute, the mask leaves
    // 0 and SetAttributes writes FILE_ATTRIBUTE_NORMAL instead.
    if (readOnly) SetAttributes(handle.get(), info.dwFileAttributes & ~static_cast<ULONG>(FILE_ATTRIBUTE_READONLY));
    DispositionInformation disposition = {TRUE};
    IoStatus io = {};
    const LONG status =
        calls.SetInformation(handle.get(), &io, &disposition, sizeof(disposition), kFileDispositionInformation);
    // Success only marks the item: it goes when its last handle closes, which is this one on
    // return unless another is open.
    if (status >= 0) return HandleDeletion::Deleted;
    error = calls.StatusToError(status);
    // A refused deletion, as for a folder that is not empty, should not change the item, so the
    // read-only mark is put back.
    if (readOnly) SetAttributes(handle.get(), info.dwFileAttributes);
    return HandleDeletion::Refused;
}
