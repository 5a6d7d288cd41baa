/* A stand-in for the programs the setup driver starts (the programs run
 * after the installation, an earlier version's uninstaller), copied under
 * whatever name a test needs.
 *
 * Every start appends one line to the file named by the environment
 * variable SETUP_TEST_RECORD, which the test sets and the started program
 * inherits: its own path, its current folder, its whole command line and
 * the arguments after the program's name, separated by "|", in UTF-8.
 *
 * With the arguments "ping THREAD" it then sends the registered message
 * "SetupDriverTestPing" to every top-level window of that thread (the test
 * program's), with SendMessage: it returns only once each window has
 * answered, as a program that broadcasts to every window does.
 *
 * It ends with the exit code the environment variable SETUP_TEST_EXIT
 * names (0 without it). */
#include <windows.h>

#include <stdlib.h>
#include <wchar.h>

static const wchar_t* SkipProgramName(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line != 0 && *line != L'"') ++line;
        if (*line == L'"') ++line;
    } else {
        while (*line != 0 && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

static void Append(HANDLE file, const wchar_t* text) {
    char bytes[4 * MAX_PATH * 3];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, (int)sizeof(bytes), NULL, NULL);
    DWORD written = 0;
    if (n > 1) WriteFile(file, bytes, (DWORD)(n - 1), &written, NULL);
}

static void RecordStart(const wchar_t* arguments) {
    wchar_t record[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"SETUP_TEST_RECORD", record, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    HANDLE file = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    wchar_t module[MAX_PATH] = {0};
    GetModuleFileNameW(NULL, module, MAX_PATH);
    wchar_t folder[MAX_PATH] = {0};
    GetCurrentDirectoryW(MAX_PATH, folder);
    Append(file, module);
    Append(file, L"|");
    Append(file, folder);
    Append(file, L"|");
    Append(file, GetCommandLineW());
    Append(file, L"|");
    Append(file, arguments);
    Append(file, L"\n");
    CloseHandle(file);
}

static BOOL CALLBACK Ping(HWND window, LPARAM message) {
    SendMessageW(window, (UINT)message, 0, 0);
    return TRUE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    const wchar_t* arguments = SkipProgramName(GetCommandLineW());
    RecordStart(arguments);
    if (wcsncmp(arguments, L"ping ", 5) == 0) {
        DWORD thread = (DWORD)wcstoul(arguments + 5, NULL, 10);
        UINT message = RegisterWindowMessageW(L"SetupDriverTestPing");
        EnumThreadWindows(thread, Ping, (LPARAM)message);
    }
    wchar_t exitCode[16];
    DWORD n = GetEnvironmentVariableW(L"SETUP_TEST_EXIT", exitCode, 16);
    return n != 0 && n < 16 ? (int)wcstol(exitCode, NULL, 10) : 0;
}
