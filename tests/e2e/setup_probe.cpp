// SETUP.EXE as it is, for the end-to-end scenarios, with two differences:
// the restart of Windows is written down instead of asked for (Wine would
// close every program of the prefix), in "restart.txt" beside the program
// (the flags of the request, in hexadecimal); and the program refuses to run
// (exit code 3) when Windows is not of the family its command line names
// ("family=nt" or "family=9x"), so a scenario for the 9x family provably
// takes the ANSI side. Everything else is SETUP.EXE's own code.
#include <windows.h>

#include <string>

#include <cstdio>
#include <cwchar>

#include "app/setup_app.h"
#include "platform/sys.h"

namespace {

BOOL WINAPI RecordRestart(UINT flags, DWORD reason) {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    WCHAR* slash = wcsrchr(path, L'\\');
    if (slash == nullptr) return FALSE;
    wcscpy(slash + 1, L"restart.txt");
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    char text[64];
    int n = std::snprintf(text, sizeof(text), "flags=%X reason=%lX\r\n", flags, static_cast<unsigned long>(reason));
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(n), &written, nullptr);
    CloseHandle(file);
    return TRUE;
}

// "family=nt" or "family=9x" anywhere on the command line.
bool WrongFamily() {
    const WCHAR* line = GetCommandLineW();
    if (wcsstr(line, L"family=9x") != nullptr) return IsUnicodePlatform();
    if (wcsstr(line, L"family=nt") != nullptr) return !IsUnicodePlatform();
    return false;
}

// The arguments SETUP.EXE would see: the line without the program's name
// and without the family word.
std::wstring SetupArguments() {
    std::wstring line = GetCommandLineW();
    size_t at = 0;
    if (!line.empty() && line[0] == L'"') {
        at = line.find(L'"', 1);
        at = at == std::wstring::npos ? line.size() : at + 1;
    } else {
        at = line.find(L' ');
        if (at == std::wstring::npos) at = line.size();
    }
    std::wstring rest = line.substr(at);
    for (const wchar_t* word : {L"family=9x", L"family=nt"}) {
        size_t found = rest.find(word);
        if (found != std::wstring::npos) rest.erase(found, wcslen(word));
    }
    return rest;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    if (WrongFamily()) return 3;
    SetupPhases phases = DefaultPhases();
    phases.ExitWindows = RecordRestart;
    const std::wstring arguments = SetupArguments();
    phases.Arguments = arguments.c_str();
    return RunSetupProgram(instance, commandLine, phases);
}
