#include <windows.h>

#include <cstdlib>

#include "app/setup_app.h"
#include "archive/archive_catalog.h"
#include "options/options_reader.h"

namespace {

// Setup programs are run from download folders where anyone may have left a
// DLL named like a system one. Keep the current folder and the program's
// folder out of the search for libraries loaded by name.
void RestrictLibrarySearch() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return;
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    using SetDllDirectoryFn = BOOL(WINAPI*)(LPCWSTR);
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault != nullptr) setDefault(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
    auto setDirectory =
        reinterpret_cast<SetDllDirectoryFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryW")));
    if (setDirectory != nullptr) setDirectory(L"");
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    RestrictLibrarySearch();
    // At process exit the options are released first, then the archive is
    // closed and its temporary unpacked copy deleted (atexit runs in
    // reverse order).
    std::atexit(CloseProcessCatalog);
    std::atexit(FreeOptions);
    SetupApp app;
    return app.Run(instance, commandLine);
}
