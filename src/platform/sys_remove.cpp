// Dual calls that remove what an installation put on the system.
#include "platform/handle.h"
#include "platform/sys.h"
#include "platform/sys_internal.h"

using sys_detail::FArg;

namespace {

// True means the system call must be skipped. No call has run to set an error, so this sets the
// reason that a plain FALSE leaves behind.
bool TooLong(const FArg& arg) {
    if (arg.fits()) return false;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return true;
}

// RegOpenKeyEx's "not found" for a missing key and a missing parent alike.
LONG Missing(LONG status) { return status == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : status; }

}  // namespace

BOOL SysDeleteFileChecked(const WCHAR* name) {
    if (IsUnicodePlatform()) return DeleteFileW(name);
    FArg a(name);
    if (TooLong(a)) return FALSE;
    return DeleteFileA(a.get());
}

BOOL SysRemoveDirectory(const WCHAR* path) {
    if (IsUnicodePlatform()) return RemoveDirectoryW(path);
    FArg a(path);
    if (TooLong(a)) return FALSE;
    return RemoveDirectoryA(a.get());
}

// The null key name asks for the names of the section's keys, and the empty default makes a
// missing file or section give 0. A list cut at the buffer's end reports 62, the size less 2.
DWORD SysProfileKeyListLength(const WCHAR* section, const WCHAR* file) {
    // Only whether there is a key matters: a list cut at the buffer's end
    // still has a length.
    constexpr DWORD kListSize = 64;
    if (IsUnicodePlatform()) {
        WCHAR list[kListSize];
        return GetPrivateProfileStringW(section, nullptr, L"", list, kListSize, file);
    }
    AnsiText s(section);
    AnsiText f(file);
    // Nothing was read, so the answer leans towards "has keys": a 0 would tell the caller that the
    // section is empty.
    if (s.failed() || f.failed()) return kListSize;
    char list[kListSize];
    return GetPrivateProfileStringA(s.get(), nullptr, "", list, kListSize, f.get());
}

// An empty path opens the root itself, so a value directly in it can be removed;
// SysRegRemoveEmptyKey refuses such a path.
LONG SysRegRemoveValue(HKEY root, const WCHAR* keyPath, const WCHAR* valueName) {
    if (keyPath == nullptr) return ERROR_INVALID_PARAMETER;
    UniqueKey key;
    if (IsUnicodePlatform()) {
        LONG opened = RegOpenKeyExW(root, keyPath, 0, KEY_SET_VALUE, key.put());
        if (opened != ERROR_SUCCESS) return Missing(opened);
        return Missing(RegDeleteValueW(key.get(), valueName));
    }
    FArg k(keyPath);
    FArg n(valueName);
    if (!k.fits() || !n.fits()) return ERROR_FILENAME_EXCED_RANGE;
    LONG opened = RegOpenKeyExA(root, k.get(), 0, KEY_SET_VALUE, key.put());
    if (opened != ERROR_SUCCESS) return Missing(opened);
    return Missing(RegDeleteValueA(key.get(), n.get()));
}

LONG SysRegRemoveEmptyKey(HKEY root, const WCHAR* keyPath) {
    // An empty path names the root itself, which is never removed.
    if (keyPath == nullptr || keyPath[0] == 0) return ERROR_INVALID_PARAMETER;
    const bool wide = IsUnicodePlatform();
    FArg k(wide ? nullptr : keyPath);
    if (!wide && !k.fits()) return ERROR_FILENAME_EXCED_RANGE;
    UniqueKey key;
    LONG opened = wide ? RegOpenKeyExW(root, keyPath, 0, KEY_READ, key.put())
                       : RegOpenKeyExA(root, k.get(), 0, KEY_READ, key.put());
    if (opened != ERROR_SUCCESS) return Missing(opened);
    // Both counts start at 1 so that one the query leaves untouched cannot pass for empty.
    DWORD subkeys = 1;
    DWORD values = 1;
    LONG queried = RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                    nullptr, nullptr, nullptr, nullptr);
    // Closed before the delete, because NT only marks a key for deletion while a handle to it is
    // open.
    key.reset();
    // A failed query counts as not empty, so a key of unknown content stays. RegDeleteKey itself
    // would take the values along, and on the 9x family the subkeys too.
    if (queried != ERROR_SUCCESS || subkeys != 0 || values != 0) return ERROR_DIR_NOT_EMPTY;
    return Missing(wide ? RegDeleteKeyW(root, keyPath) : RegDeleteKeyA(root, k.get()));
}
