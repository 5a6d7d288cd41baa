/* A self-registering library that imports from sibling_helper.dll, as a
   control that ships its own helper DLL does. The loader must find the
   helper before DllMain runs, so a trace at all shows that it was found.
   Its DllRegisterServer writes "sibling.txt" in its own folder: the full
   path the helper was loaded from. */
#include <windows.h>

#include <string.h>

__declspec(dllimport) DWORD SiblingPath(char* path, DWORD size);

static HINSTANCE self;

/* The path of `name` in this library's own folder, in `path` (MAX_PATH +
   16 bytes); 0 when it cannot be formed. */
static int BesideSelf(const char* name, char* path) {
    DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    char* slash;
    if (n == 0 || n >= MAX_PATH) return 0;
    path[n] = 0;
    slash = strrchr(path, '\\');
    if (slash == NULL) return 0;
    strcpy(slash + 1, name);
    return 1;
}

static void WriteBesideSelf(const char* name, const char* text, DWORD length) {
    char path[MAX_PATH + 16];
    HANDLE file;
    DWORD written = 0;
    if (!BesideSelf(name, path)) return;
    file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    WriteFile(file, text, length, &written, NULL);
    CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
        WriteBesideSelf("trace.txt", "L", 1);
    } else if (reason == DLL_PROCESS_DETACH) {
        WriteBesideSelf("trace.txt", "U", 1);
    }
    return TRUE;
}

__declspec(dllexport) HRESULT WINAPI DllRegisterServer(void) {
    char sibling[MAX_PATH];
    DWORD n = SiblingPath(sibling, MAX_PATH);
    WriteBesideSelf("sibling.txt", sibling, n);
    WriteBesideSelf("trace.txt", "R", 1);
    return S_OK;
}
