/*
 * Answers questions about the running Windows and the process in it, and turns system and code
 * page texts into wide ones. SystemFolderForOthers builds on RunsUnderWow64; the other functions
 * stand alone and can be called in whatever order. Nothing is remembered between calls, so each
 * one asks the system again. Results go into the caller's buffer or a new string, except for
 * WideProgramArguments, which points into the process's own command line.
 */
#include "platform/system_info.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/sys.h"
#include "platform/system_library.h"

bool RunsUnderWow64() {
#ifdef _WIN64
    return false;
#else
    // Looked up: IsWow64Process came with XP SP2; a system without it runs
    // no 64-bit code.
    auto isWow64 = SystemProc<BOOL(WINAPI*)(HANDLE, PBOOL)>(GetModuleHandleA("kernel32.dll"), "IsWow64Process");
    BOOL wow64 = FALSE;
    return isWow64 != nullptr && isWow64(GetCurrentProcess(), &wow64) && wow64;
#endif
}

UINT SystemFolderForOthers(WCHAR* buffer, UINT length) {
    if (RunsUnderWow64()) {
        const UINT n = SysGetSystemWow64Directory(buffer, length);
        // A result of `length` or more is the size needed, with nothing usable in the buffer. The
        // plain system folder is then asked instead, and its answer tells the caller about the
        // size.
        if (n != 0 && n < length) return n;
    }
    return SysGetSystemDirectory(buffer, length);
}

const WCHAR kSharedDllsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

bool IsAdministrator() {
    if (!IsUnicodePlatform()) return true;
    // Opened only as a test: one refused right fails the whole call, so an account that may merely
    // read the service list gets false.
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
    if (manager == nullptr) return false;
    CloseServiceHandle(manager);
    return true;
}

void SystemErrorText(DWORD error, WCHAR* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return;
    out[0] = 0;
    constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // At most 32767 characters are offered to the system, so a capacity of 40000 gives a room of
    // 32767.
    const auto room = static_cast<DWORD>(capacity > 0x7FFF ? 0x7FFF : capacity);
    DWORD length = 0;
    if (IsUnicodePlatform()) {
        length = FormatMessageW(kFlags, nullptr, error, 0, out, room, nullptr);
    } else {
        // The 9x family has the 8-bit form only.
        char text[512] = {};
        if (FormatMessageA(kFlags, nullptr, error, 0, text, sizeof(text), nullptr) != 0) {
            // The length -1 makes `n` count the terminator: "Access is denied." with its line
            // break gives 20, so `length` is 19, and the trimming below leaves 17.
            int n = MultiByteToWideChar(CP_ACP, 0, text, -1, out, static_cast<int>(room));
            length = n > 0 ? static_cast<DWORD>(n - 1) : 0;
            if (n <= 0) out[0] = 0;
        }
    }
    if (length >= capacity) length = static_cast<DWORD>(capacity - 1);
    out[length] = 0;
    while (length > 0 && (out[length - 1] == L'\r' || out[length - 1] == L'\n' || out[length - 1] == L' '))
        out[--length] = 0;
    // Also reached when the text did not fit the buffer. _snwprintf writes no terminator when it
    // cuts, hence the one set last.
    if (length == 0) _snwprintf(out, capacity, L"Windows error %lu", static_cast<unsigned long>(error));
    out[capacity - 1] = 0;
}

const WCHAR* WideProgramArguments() {
    if (!IsUnicodePlatform()) return nullptr;
    const WCHAR* line = GetCommandLineW();
    if (line == nullptr) return nullptr;
    // The program's name ends at its closing quote, or at the first blank.
    if (*line == L'"') {
        ++line;
        while (*line != 0 && *line != L'"') ++line;
        if (*line == L'"') ++line;
    } else {
        while (*line != 0 && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    // Without arguments this points at the line's terminator: an empty text, not null. For "C:\My
    // App\setup.exe" in quotes followed by /s it points at /s.
    return line;
}

std::u16string FromCodePage(const char* text) {
    if (text == nullptr) return {};
    // The first call only measures, terminator included: "abc" gives 4, so the string is made with
    // 3 characters.
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return {};
    // The call writes the terminator too, into the place the text keeps
    // for it.
    std::u16string out(static_cast<size_t>(n - 1), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<WCHAR*>(out.data()), n);
    return out;
}
