/* The helper library that sibling_user.dll imports: it tells the importer
   which file it was loaded from. */
#include <windows.h>

static HINSTANCE self;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

/* cdecl, so that the import library and the export agree on the name on
   i686 as well. Writes the full path of this library into `path`
   (`size` bytes); 0 when it does not fit. */
__declspec(dllexport) DWORD SiblingPath(char* path, DWORD size) {
    DWORD n = GetModuleFileNameA(self, path, size);
    if (n == 0 || n >= size) return 0;
    return n;
}
