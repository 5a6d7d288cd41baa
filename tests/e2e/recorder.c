/* Writes down how it was started: one line with its own name and its
 * whole command line, appended to "recorded.txt" in its own folder, and
 * the folder it was started in, appended to "recorded-in.txt" there. The
 * end-to-end scenarios give it to the installer as a program to run after
 * the installation, from the finish page and as the uninstaller of an
 * earlier version. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    WCHAR* slash = path + n;
    while (slash > path && *slash != L'\\') --slash;
    lstrcpyW(slash + 1, L"recorded.txt");
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const WCHAR* line = GetCommandLineW();
    char text[4096];
    int length = WideCharToMultiByte(CP_UTF8, 0, line, -1, text, sizeof(text) - 2, NULL, NULL);
    if (length <= 0) length = 1;
    text[length - 1] = '\r';
    text[length] = '\n';
    DWORD written = 0;
    WriteFile(file, text, (DWORD)length + 1, &written, NULL);
    CloseHandle(file);

    WCHAR current[MAX_PATH];
    DWORD currentLength = GetCurrentDirectoryW(MAX_PATH, current);
    if (currentLength == 0 || currentLength >= MAX_PATH) return 1;
    lstrcpyW(slash + 1, L"recorded-in.txt");
    file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return 1;
    length = WideCharToMultiByte(CP_UTF8, 0, current, -1, text, sizeof(text) - 2, NULL, NULL);
    if (length <= 0) length = 1;
    text[length - 1] = '\r';
    text[length] = '\n';
    WriteFile(file, text, (DWORD)length + 1, &written, NULL);
    CloseHandle(file);
    return 0;
}
