// Dual calls on files, folders, modules and version resources.
#include <algorithm>
#include <cstring>
#include <cwchar>

#include "platform/paths.h"
#include "platform/sys.h"
#include "platform/sys_internal.h"
#include "platform/system_library.h"

using sys_detail::FArg;
using sys_detail::kNarrowSize;
using sys_detail::WidenN;

namespace {

// Results of the 8-bit calls with a fixed buffer: the 9x side asks for at
// most this many bytes.
constexpr DWORD kResultSize = 260;
// Fits accepts a result only when it is below the size asked for, so with this size a path of up
// to 260 bytes can come back, one more than with kResultSize.
constexpr DWORD kDirectorySize = 261;

// Guard for conversion F. It has to run before get() is used, because a text that did not fit
// still leaves its first 259 characters in the buffer. A null text counts as fitting and goes on
// to the system call as null.
bool TooLong(const FArg& arg) {
    if (arg.fits()) return false;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return true;
}

// Guard for conversion C. Only a text that was given but could not be copied is refused; a null
// argument passes, because null has a meaning of its own for several calls. A failed conversion is
// reported with the same error as a failed allocation.
bool NoCopy(const AnsiText& arg) {
    if (!arg.failed()) return false;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return true;
}

// A result of `result` characters (without terminator) is copied back only
// when it is complete in the 8-bit buffer and fits the caller's buffer.
bool Fits(DWORD result, DWORD asked, DWORD callerLength) { return result != 0 && result < asked && result < callerLength; }

// Called only after a find call has succeeded, so that a failed call leaves the caller's record as
// it was. The fields have to be copied one by one because the name arrays differ in character
// size, and the two records therefore differ in layout.
void CopyFindData(const WIN32_FIND_DATAA& a, WIN32_FIND_DATAW* w) {
    w->dwFileAttributes = a.dwFileAttributes;
    w->ftCreationTime = a.ftCreationTime;
    w->ftLastAccessTime = a.ftLastAccessTime;
    w->ftLastWriteTime = a.ftLastWriteTime;
    w->nFileSizeHigh = a.nFileSizeHigh;
    w->nFileSizeLow = a.nFileSizeLow;
    w->dwReserved0 = a.dwReserved0;
    w->dwReserved1 = a.dwReserved1;
    WidenF(a.cFileName, w->cFileName, MAX_PATH);
    // The 8-bit array has 14 bytes, as many as the wide one has characters, so its own size is the
    // limit for reading.
    WidenN(a.cAlternateFileName, sizeof(a.cAlternateFileName), w->cAlternateFileName, 14);
}

}  // namespace

// The wide side hands the arguments over untouched. On the other side the name is converted, then
// checked, then passed; the converted bytes live inside the FArg, which must therefore stay in
// scope until the A call has returned.
HANDLE SysCreateFile(const WCHAR* name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                     DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (IsUnicodePlatform()) return CreateFileW(name, access, share, security, disposition, flags, templateFile);
    FArg a(name);
    // CreateFile reports failure with INVALID_HANDLE_VALUE, not null, so one test by the caller
    // covers both sides.
    if (TooLong(a)) return INVALID_HANDLE_VALUE;
    return CreateFileA(a.get(), access, share, security, disposition, flags, templateFile);
}

BOOL SysCopyFile(const WCHAR* existing, const WCHAR* newName, BOOL failIfExists) {
    if (IsUnicodePlatform()) return CopyFileW(existing, newName, failIfExists);
    FArg a(existing);
    FArg b(newName);
    if (TooLong(a) || TooLong(b)) return FALSE;
    return CopyFileA(a.get(), b.get(), failIfExists);
}

BOOL SysMoveFile(const WCHAR* existing, const WCHAR* newName) {
    if (IsUnicodePlatform()) return MoveFileW(existing, newName);
    FArg a(existing);
    FArg b(newName);
    if (TooLong(a) || TooLong(b)) return FALSE;
    return MoveFileA(a.get(), b.get());
}

void SysDeleteFile(const WCHAR* name) {
    if (IsUnicodePlatform()) {
        DeleteFileW(name);
        return;
    }
    FArg a(name);
    // With no result to return, a refused name shows only in the last error, and the file stays
    // where it is.
    if (TooLong(a)) return;
    DeleteFileA(a.get());
}

// A null `newName` is a valid request: AnsiText does not mark it as failed, so it reaches the
// system as null.
BOOL SysMoveFileEx(const WCHAR* existing, const WCHAR* newName, DWORD flags) {
    if (IsUnicodePlatform()) return MoveFileExW(existing, newName, flags);
    AnsiText a(existing);
    AnsiText b(newName);
    // A lost new name would turn the move into a deletion at restart.
    if (NoCopy(a) || NoCopy(b)) return FALSE;
    return MoveFileExA(a.get(), b.get(), flags);
}

DWORD SysGetFileAttributes(const WCHAR* name) {
    if (IsUnicodePlatform()) return GetFileAttributesW(name);
    AnsiText a(name);
    // Returning 0 here would look like a valid set of attributes with no bit set;
    // INVALID_FILE_ATTRIBUTES is the call's own failure value.
    if (NoCopy(a)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesA(a.get());
}

BOOL SysSetFileAttributes(const WCHAR* name, DWORD attributes) {
    if (IsUnicodePlatform()) return SetFileAttributesW(name, attributes);
    AnsiText a(name);
    if (NoCopy(a)) return FALSE;
    return SetFileAttributesA(a.get(), attributes);
}

HANDLE SysFindFirstFile(const WCHAR* pattern, WIN32_FIND_DATAW* data) {
    if (IsUnicodePlatform()) return FindFirstFileW(pattern, data);
    FArg a(pattern);
    if (TooLong(a)) return INVALID_HANDLE_VALUE;
    // The system fills a local record first, and the caller's record is written only once the
    // handle is known to be valid.
    WIN32_FIND_DATAA found = {};
    HANDLE find = FindFirstFileA(a.get(), &found);
    if (find != INVALID_HANDLE_VALUE) CopyFindData(found, data);
    return find;
}

// `find` comes from SysFindFirstFile. The end of the listing is also a FALSE result, and the
// system's last error (ERROR_NO_MORE_FILES) tells it from a real failure.
BOOL SysFindNextFile(HANDLE find, WIN32_FIND_DATAW* data) {
    if (IsUnicodePlatform()) return FindNextFileW(find, data);
    WIN32_FIND_DATAA found = {};
    if (!FindNextFileA(find, &found)) return FALSE;
    CopyFindData(found, data);
    return TRUE;
}

DWORD SysSearchPath(const WCHAR* path, const WCHAR* fileName, const WCHAR* extension, DWORD bufferLength,
                    WCHAR* buffer, WCHAR** filePart) {
    if (IsUnicodePlatform()) return SearchPathW(path, fileName, extension, bufferLength, buffer, filePart);
    // Cleared before the first possible return, so that a refused argument, a failed search or a
    // result that does not fit cannot leave an old pointer with the caller.
    if (filePart != nullptr) *filePart = nullptr;
    AnsiText p(path);
    AnsiText n(fileName);
    AnsiText e(extension);
    if (NoCopy(p) || NoCopy(n) || NoCopy(e)) return 0;
    char result[kResultSize] = {};
    // The system points this into `result`, a local buffer, so it has to be carried over as an
    // offset. For "C:\A\b.exe" the offset is 5, and the caller gets `buffer` + 5. It may stay
    // null, which the test below allows for.
    char* part = nullptr;
    DWORD r = SearchPathA(p.get(), n.get(), e.get(), kResultSize, result, &part);
    if (Fits(r, kResultSize, bufferLength)) {
        WidenN(result, r, buffer, bufferLength);
        // F keeps one character per byte, so the byte index is the index.
        if (filePart != nullptr && part != nullptr && part >= result && part < result + r)
            *filePart = buffer + (part - result);
    }
    // The count is returned even when nothing was copied. With a `bufferLength` of 20, a result of
    // 19 characters is copied, but one of 20 is not, since its terminator would have no room.
    return r;
}

DWORD SysGetShortPathName(const WCHAR* longPath, WCHAR* shortPath, DWORD length) {
    if (IsUnicodePlatform()) return GetShortPathNameW(longPath, shortPath, length);
    AnsiText a(longPath);
    if (NoCopy(a)) return 0;
    char result[kResultSize] = {};
    DWORD r = GetShortPathNameA(a.get(), result, kResultSize);
    // The caller's buffer is untouched when the test fails, so its content may be used only after
    // the returned count has been compared with `length`.
    if (Fits(r, kResultSize, length)) WidenN(result, r, shortPath, length);
    return r;
}

DWORD SysGetTempPath(DWORD length, WCHAR* buffer) {
    if (IsUnicodePlatform()) return GetTempPathW(length, buffer);
    char result[kResultSize] = {};
    DWORD r = GetTempPathA(kResultSize, result);
    if (Fits(r, kResultSize, length)) WidenN(result, r, buffer, length);
    return r;
}

UINT SysGetTempFileName(const WCHAR* folder, const WCHAR* prefix, UINT unique, WCHAR* tempFileName) {
    if (IsUnicodePlatform()) return GetTempFileNameW(folder, prefix, unique, tempFileName);
    FArg f(folder);
    FArg p(prefix);
    if (TooLong(f) || TooLong(p)) return 0;
    // GetTempFileName takes no buffer size and expects room for MAX_PATH characters, so this
    // buffer must not be made smaller.
    char result[MAX_PATH] = {};
    UINT r = GetTempFileNameA(f.get(), p.get(), unique, result);
    // Here `r` is the number used in the file name, not a length. The whole buffer size is given
    // instead, and the terminator ends the text.
    if (r != 0) WidenN(result, MAX_PATH, tempFileName, MAX_PATH);
    return r;
}

BOOL SysSetCurrentDirectory(const WCHAR* path) {
    if (IsUnicodePlatform()) return SetCurrentDirectoryW(path);
    FArg a(path);
    if (TooLong(a)) return FALSE;
    return SetCurrentDirectoryA(a.get());
}

DWORD SysGetCurrentDirectory(DWORD length, WCHAR* buffer) {
    if (IsUnicodePlatform()) return GetCurrentDirectoryW(length, buffer);
    char result[kDirectorySize] = {};
    // Asking for no more than the caller can hold keeps the answer in the caller's terms: with a
    // `length` of 100 and a folder of 120 bytes, the system returns the size needed and Fits
    // refuses the copy.
    DWORD asked = std::min(length, kDirectorySize);
    DWORD r = GetCurrentDirectoryA(asked, result);
    if (Fits(r, asked, length)) WidenN(result, r, buffer, length);
    return r;
}

UINT SysGetWindowsDirectory(WCHAR* buffer, UINT length) {
    if (IsUnicodePlatform()) return GetWindowsDirectoryW(buffer, length);
    char result[kDirectorySize] = {};
    UINT asked = std::min<UINT>(length, kDirectorySize);
    UINT r = GetWindowsDirectoryA(result, asked);
    // When the folder does not fit, the system returns the size it needs, which is not below
    // `asked`, and nothing is copied. A `length` of 0 makes `asked` 0, so the test cannot hold and
    // `buffer` is not touched.
    if (r < asked) WidenN(result, r, buffer, length);
    return r;
}

UINT SysGetSystemDirectory(WCHAR* buffer, UINT length) {
    if (IsUnicodePlatform()) return GetSystemDirectoryW(buffer, length);
    char result[kDirectorySize] = {};
    UINT asked = std::min<UINT>(length, kDirectorySize);
    UINT r = GetSystemDirectoryA(result, asked);
    if (r < asked) WidenN(result, r, buffer, length);
    return r;
}

UINT SysGetSystemWow64Directory(WCHAR* buffer, UINT length) {
    // Looked up: the systems before XP do not have it.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // The function type and the ending of the looked-up name must change together: W with LPWSTR,
    // A with LPSTR. The compiler cannot check a name given as text against the type.
    if (IsUnicodePlatform()) {
        auto call = SystemProc<UINT(WINAPI*)(LPWSTR, UINT)>(kernel, "GetSystemWow64DirectoryW");
        return call != nullptr ? call(buffer, length) : 0;
    }
    auto call = SystemProc<UINT(WINAPI*)(LPSTR, UINT)>(kernel, "GetSystemWow64DirectoryA");
    if (call == nullptr) return 0;
    char result[kDirectorySize] = {};
    UINT asked = std::min<UINT>(length, kDirectorySize);
    UINT r = call(result, asked);
    if (r < asked) WidenN(result, r, buffer, length);
    return r;
}

DWORD SysGetModuleFileName(HMODULE module, WCHAR* buffer, DWORD length) {
    if (IsUnicodePlatform()) return GetModuleFileNameW(module, buffer, length);
    char result[kDirectorySize] = {};
    DWORD asked = std::min(length, kDirectorySize);
    // A name that is too long returns `asked` itself, not a needed size. Fits would reject that
    // result, so the copy below depends only on a nonzero count and a cut name still reaches the
    // caller.
    DWORD r = GetModuleFileNameA(module, result, asked);
    // Older systems leave a cut name without its terminator; WidenN stops
    // at the count as well.
    if (r != 0) WidenN(result, r, buffer, length);
    return r;
}

HMODULE SysLoadLibrary(const WCHAR* name) {
    if (IsUnicodePlatform()) return LoadLibraryW(name);
    FArg a(name);
    if (TooLong(a)) return nullptr;
    return LoadLibraryA(a.get());
}

HMODULE SysLoadLibraryEx(const WCHAR* name, DWORD flags) {
    if (IsUnicodePlatform()) return LoadLibraryExW(name, nullptr, flags);
    FArg a(name);
    if (TooLong(a)) return nullptr;
    return LoadLibraryExA(a.get(), nullptr, flags);
}

namespace {

// version.dll is not one of the libraries Windows always takes from the
// system folder, so it is not imported: a copy beside the program would be
// loaded before the program runs. It stays loaded once found.
HMODULE VersionLibrary() {
    // Initialised once, on the first call. A failed load is remembered too: the null stays for the
    // rest of the run and is not tried again.
    static HMODULE library = LoadSystemLibrary("version.dll");
    return library;
}

// `Fn` has to match the exported function exactly, including WINAPI: a wrong calling convention
// would upset the stack of a 32-bit program.
template <typename Fn>
Fn VersionProc(const char* name) {
    return SystemProc<Fn>(VersionLibrary(), name);
}

}  // namespace

// First of three steps: the size returned here is the `length` for SysGetFileVersionInfo, and the
// block which that call fills is then read with SysVerQueryValue. A result of 0 also covers a
// function that could not be found.
DWORD SysGetFileVersionInfoSize(const WCHAR* name, DWORD* handle) {
    if (IsUnicodePlatform()) {
        auto fn = VersionProc<DWORD(WINAPI*)(LPCWSTR, LPDWORD)>("GetFileVersionInfoSizeW");
        return fn != nullptr ? fn(name, handle) : 0;
    }
    FArg a(name);
    if (TooLong(a)) return 0;
    auto fn = VersionProc<DWORD(WINAPI*)(LPCSTR, LPDWORD)>("GetFileVersionInfoSizeA");
    return fn != nullptr ? fn(a.get(), handle) : 0;
}

// `data` must have room for `length` bytes. The block belongs to the side that filled it; the
// platform test is the same in SysVerQueryValue, so it is read by the matching form.
BOOL SysGetFileVersionInfo(const WCHAR* name, DWORD handle, DWORD length, void* data) {
    if (IsUnicodePlatform()) {
        auto fn = VersionProc<BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID)>("GetFileVersionInfoW");
        return fn != nullptr ? fn(name, handle, length, data) : FALSE;
    }
    FArg a(name);
    if (TooLong(a)) return FALSE;
    auto fn = VersionProc<BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID)>("GetFileVersionInfoA");
    return fn != nullptr ? fn(a.get(), handle, length, data) : FALSE;
}

// On success `*buffer` points into `block`, so it must not be freed and is valid only as long as
// the block is. Only the name of the query is converted; what the pointer leads to is passed on as
// the system gives it.
BOOL SysVerQueryValue(const void* block, const WCHAR* subBlock, void** buffer, UINT* length) {
    if (IsUnicodePlatform()) {
        auto fn = VersionProc<BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT)>("VerQueryValueW");
        return fn != nullptr ? fn(block, subBlock, buffer, length) : FALSE;
    }
    FArg a(subBlock);
    if (TooLong(a)) return FALSE;
    auto fn = VersionProc<BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT)>("VerQueryValueA");
    return fn != nullptr ? fn(block, a.get(), buffer, length) : FALSE;
}

BOOL SysWriteProfileString(const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* file) {
    if (IsUnicodePlatform()) return WritePrivateProfileStringW(section, key, value, file);
    AnsiText s(section);
    AnsiText k(key);
    AnsiText v(value);
    AnsiText f(file);
    // A null key or value deletes the section or the key: a lost copy must
    // not be read that way.
    if (NoCopy(s) || NoCopy(k) || NoCopy(v) || NoCopy(f)) return FALSE;
    return WritePrivateProfileStringA(s.get(), k.get(), v.get(), f.get());
}

bool SysGetDiskFreeSpace(const WCHAR* folder, uint64_t& available) {
    // Set first, so that a false result comes with 0 on each path.
    available = 0;
    // Receives the first of the call's three numbers, the bytes available to the calling user,
    // which a quota can make smaller than the free space of the volume. The other two are not
    // asked for.
    ULARGE_INTEGER free{};
    // Looked up: the first Windows 95 has only the form that counts
    // clusters, which cannot name more than 2 GB.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    BOOL got = FALSE;
    if (IsUnicodePlatform()) {
        auto call = SystemProc<BOOL(WINAPI*)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER)>(
            kernel, "GetDiskFreeSpaceExW");
        if (call == nullptr) return false;
        got = call(folder, &free, nullptr, nullptr);
    } else {
        AnsiText f(folder);
        if (NoCopy(f)) return false;
        auto call = SystemProc<BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER)>(
            kernel, "GetDiskFreeSpaceExA");
        if (call == nullptr) return false;
        got = call(f.get(), &free, nullptr, nullptr);
    }
    if (got) available = free.QuadPart;
    return got != FALSE;
}

// The system's answer is used where GetVolumePathNameW exists; otherwise the root is worked out
// from the text of the path alone, without touching the disk. A path that is neither a drive path
// nor a network path then gives false and an empty root.
bool SysGetVolumeRoot(const WCHAR* path, WCHAR (&root)[MAX_PATH]) {
    root[0] = 0;
    // Looked up: the systems before Windows 2000 do not have it.
    if (IsUnicodePlatform()) {
        auto call = SystemProc<BOOL(WINAPI*)(LPCWSTR, LPWSTR, DWORD)>(GetModuleHandleA("kernel32.dll"),
                                                                      "GetVolumePathNameW");
        // Once the function exists its answer is final: a failure is returned and does not fall
        // through to the text rules, which know nothing of mounted folders.
        if (call != nullptr) return call(path, root, MAX_PATH) != FALSE && root[0] != 0;
    }
    // Without mounted folders (the 9x family, NT 4): the drive, or the
    // share of a network path.
    if (path[0] != 0 && path[1] == L':') {
        // Only the first character is taken from the path, so "D:\Data\x" gives "D:\".
        const WCHAR drive[] = {path[0], L':', L'\\', 0};
        return JoinText(root, {drive});
    }
    if (path[0] != L'\\' || path[1] != L'\\') return false;
    // The search starts behind the two leading backslashes. In "\\server\share\dir" it finds the
    // backslash at index 8, the one before the share name; a path with a server alone has none and
    // is refused.
    const WCHAR* share = std::wcschr(path + 2, L'\\');
    if (share == nullptr) return false;
    const WCHAR* end = std::wcschr(share + 1, L'\\');
    // The text up to the end of the share, 14 characters for "\\server\share" whether or not a
    // folder follows.
    const size_t length = end != nullptr ? static_cast<size_t>(end - path) : std::wcslen(path);
    // Two more characters are needed, the backslash and the terminator, so the longest text
    // accepted is 258 characters.
    if (length + 2 > MAX_PATH) return false;
    std::wmemcpy(root, path, length);
    root[length] = L'\\';
    root[length + 1] = 0;
    return true;
}

uint32_t SysGetClusterSize(const WCHAR* root) {
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    BOOL got = FALSE;
    if (IsUnicodePlatform()) {
        got = GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters);
    } else {
        AnsiText r(root);
        // A failed copy leaves `got` FALSE, so it ends in the default size like a failed system
        // call.
        if (!NoCopy(r)) got = GetDiskFreeSpaceA(r.get(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters);
    }
    // Widened before multiplying, so that the product of two 32-bit numbers cannot wrap and pass
    // the range check by accident.
    const uint64_t size = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
    // 8 sectors of 512 bytes give 4096, 64 give 32768. Zero and sizes above 0x10000000 are
    // replaced by 4096, so the result is never 0 and a caller can divide by it.
    return got && size != 0 && size <= 0x10000000 ? static_cast<uint32_t>(size) : 4096;
}

DWORD SysGetProfileString(const WCHAR* section, const WCHAR* key, WCHAR* out, DWORD capacity, const WCHAR* file) {
    if (capacity == 0) return 0;
    // Terminated before the conversions, so that a refused argument leaves an empty text and not
    // the old content.
    out[0] = 0;
    if (IsUnicodePlatform()) return GetPrivateProfileStringW(section, key, L"", out, capacity, file);
    AnsiText s(section);
    AnsiText k(key);
    AnsiText f(file);
    if (NoCopy(s) || NoCopy(k) || NoCopy(f)) return 0;
    // A double-byte code page takes up to two bytes a character.
    char text[2 * 1040] = {};
    // The count leaves out the final terminator. With a null section or key the result is a list
    // of names separated by null characters, which is why the conversion goes by this count and
    // does not stop at the first null.
    const DWORD length = GetPrivateProfileStringA(s.get(), k.get(), "", text, sizeof(text), f.get());
    const int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), out, static_cast<int>(capacity - 1));
    const DWORD widened = n > 0 ? static_cast<DWORD>(n) : 0;
    // MultiByteToWideChar adds no terminator when it is given a byte count, so it is written here.
    // An empty value or a failed conversion gives 0 and leaves an empty text.
    out[widened] = 0;
    return widened;
}
