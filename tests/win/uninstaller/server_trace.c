/* A library for the uninstaller tests: the file of its own name with
   ".trace" added gets an R for every DllRegisterServer and a U for every
   DllUnregisterServer, so that copies of it in one folder keep apart. */
#include <windows.h>

#include <string.h>

static HINSTANCE self;

static void Trace(char letter) {
    char path[MAX_PATH + 16];
    DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    HANDLE file;
    DWORD written = 0;
    if (n == 0 || n >= MAX_PATH) return;
    strcpy(path + n, ".trace");
    file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    WriteFile(file, &letter, 1, &written, NULL);
    CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

__declspec(dllexport) HRESULT WINAPI DllRegisterServer(void) {
    Trace('R');
    return S_OK;
}

__declspec(dllexport) HRESULT WINAPI DllUnregisterServer(void) {
    Trace('U');
    return S_OK;
}
