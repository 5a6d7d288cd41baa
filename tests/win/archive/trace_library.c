/* A library for the self-registration tests: it appends one letter per
   event to "trace.txt" in its own folder. */
#include <windows.h>
#include <objbase.h>

#include <string.h>

static HINSTANCE self;

static void Trace(char letter) {
    char path[MAX_PATH + 16];
    DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    char* slash;
    HANDLE file;
    DWORD written = 0;
    if (n == 0 || n >= MAX_PATH) return;
    path[n] = 0;
    slash = strrchr(path, '\\');
    if (slash == NULL) return;
    strcpy(slash + 1, "trace.txt");
    file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    WriteFile(file, &letter, 1, &written, NULL);
    CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
        Trace('L');
    } else if (reason == DLL_PROCESS_DETACH) {
        Trace('U');
    }
    return TRUE;
}

#ifdef TRACE_WITH_REGISTER
__declspec(dllexport) HRESULT WINAPI DllRegisterServer(void) {
    /* Already initialised on this thread by the caller: S_FALSE. */
    HRESULT hr = CoInitialize(NULL);
    UINT mode;
    Trace(hr == S_FALSE ? 'C' : 'c');
    if (SUCCEEDED(hr)) CoUninitialize();
    mode = SetErrorMode(0);
    SetErrorMode(mode);
    Trace((mode & SEM_FAILCRITICALERRORS) ? 'E' : 'e');
    Trace('R');
    return S_OK;
}
#else
/* Something exported, so that the library is a normal one. */
__declspec(dllexport) int TraceNothing(void) { return 0; }
#endif
