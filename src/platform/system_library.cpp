#include "platform/system_library.h"

#include "platform/paths.h"
#include "platform/sys.h"

namespace {

// Search flags of LoadLibraryEx and SetDefaultDllDirectories, which exist
// wherever kernel32 exports SetDefaultDllDirectories.
constexpr DWORD kSearchDllLoadDir = 0x00000100;  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
constexpr DWORD kSearchSystem32 = 0x00000800;    // LOAD_LIBRARY_SEARCH_SYSTEM32

FARPROC KernelProc(const char* name) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel != nullptr ? GetProcAddress(kernel, name) : nullptr;
}

bool HasSearchFlags() { return KernelProc("SetDefaultDllDirectories") != nullptr; }

}  // namespace

HMODULE LoadSystemLibrary(const char* fileName) {
    // The 8-bit calls exist on both families; system paths are plain ASCII.
    char path[MAX_PATH];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    size_t used = n;
    if (path[used - 1] != '\\') path[used++] = '\\';
    size_t nameLength = lstrlenA(fileName);
    if (used + nameLength >= MAX_PATH) return nullptr;
    lstrcpyA(path + used, fileName);
    return LoadLibraryA(path);
}

void RestrictLibrarySearch() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    using SetDllDirectoryFn = BOOL(WINAPI*)(LPCWSTR);
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(KernelProc("SetDefaultDllDirectories")));
    if (setDefault != nullptr) setDefault(kSearchSystem32);
    auto setDirectory =
        reinterpret_cast<SetDllDirectoryFn>(reinterpret_cast<void*>(KernelProc("SetDllDirectoryW")));
    if (setDirectory != nullptr) setDirectory(L"");
}

HMODULE LoadLibraryBeside(const WCHAR* path) {
    if (path == nullptr || !ReachesSystemWhole(path)) return nullptr;
    // The default search set (LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) would add
    // the program's folder, which is the download folder of the package.
    DWORD flags = HasSearchFlags() ? kSearchDllLoadDir | kSearchSystem32 : LOAD_WITH_ALTERED_SEARCH_PATH;
    return SysLoadLibraryEx(path, flags);
}
