/* Shows the system's classic open-file dialog (the one GetOpenFileName
 * gives with a hook and without OFN_EXPLORER: a directory list box and a
 * drive combo box, both owner-drawn with their strings) in the folder
 * named first on its command line, and writes the path chosen to the file
 * named second (UTF-8, empty when the dialog was cancelled). Exit code 0
 * when a file was chosen, 1 when cancelled, 2 on a wrong command line.
 * The tests of the automation helper drive this dialog. */
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

static UINT_PTR CALLBACK Hook(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    (void)dialog;
    (void)message;
    (void)wparam;
    (void)lparam;
    return 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == NULL || argc != 3) return 2;

    WCHAR chosen[MAX_PATH * 2] = L"";
    OPENFILENAMEW request;
    ZeroMemory(&request, sizeof request);
    request.lStructSize = sizeof request;
    request.lpstrFilter = L"All files (*.*)\0*.*\0Text files (*.txt)\0*.txt\0";
    request.lpstrFile = chosen;
    request.nMaxFile = sizeof chosen / sizeof chosen[0];
    request.lpstrInitialDir = argv[1];
    request.Flags = OFN_ENABLEHOOK | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_FILEMUSTEXIST;
    request.lpfnHook = Hook;
    request.lpstrTitle = L"Pick a file";
    BOOL picked = GetOpenFileNameW(&request);
    if (!picked) chosen[0] = L'\0';

    HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return 2;
    char text[MAX_PATH * 8];
    int length = WideCharToMultiByte(CP_UTF8, 0, chosen, -1, text, sizeof text, NULL, NULL);
    DWORD written = 0;
    if (length > 1) WriteFile(file, text, (DWORD)length - 1, &written, NULL);
    CloseHandle(file);
    LocalFree(argv);
    return picked ? 0 : 1;
}
