#include "platform/system_library.h"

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
