// Dual calls of the shell, of windows and dialogs, GDI and the user name.
#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "platform/handle.h"
#include "platform/sys.h"
#include "platform/sys_internal.h"

using sys_detail::FArg;
using sys_detail::WidenN;

namespace {

constexpr int kDialogTextSize = 260;
constexpr DWORD kUserNameSize = 264;
constexpr size_t kIdListPathSize = 264;

// Looks up a wide entry of the shell library at run time; the 9x shell
// does not export it.
template <typename Fn>
Fn ShellEntry(const UniqueModule& shell, const char* name) {
    if (!shell) return nullptr;
    FARPROC proc = GetProcAddress(shell.get(), name);
    // Through a neutral function type: FARPROC matches no real signature.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

HINSTANCE SysShellExecute(HWND window, const WCHAR* verb, const WCHAR* file, const WCHAR* parameters,
                          const WCHAR* folder, INT show) {
    if (IsUnicodePlatform()) return ShellExecuteW(window, verb, file, parameters, folder, show);
    AnsiText v(verb);
    AnsiText f(file);
    AnsiText p(parameters);
    AnsiText d(folder);
    if (v.failed() || f.failed() || p.failed() || d.failed()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        // ShellExecute reports failure by a value of 32 or less. SE_ERR_OOM is 8, so the usual
        // test on the result sees a failed call.
        return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_OOM));
    }
    return ShellExecuteA(window, v.get(), f.get(), p.get(), d.get(), show);
}

BOOL SysShellExecuteEx(SHELLEXECUTEINFOW* info) {
    if (IsUnicodePlatform()) {
        using Fn = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
        // The looked-up address lies inside this library, so the module has to stay loaded until
        // the call returns.
        UniqueModule shell(LoadLibraryA("Shell32.dll"));
        Fn call = ShellEntry<Fn>(shell, "ShellExecuteExW");
        if (call == nullptr) return FALSE;
        return call(info);
    }
    AnsiText verb(info->lpVerb);
    AnsiText file(info->lpFile);
    AnsiText parameters(info->lpParameters);
    AnsiText folder(info->lpDirectory);
    AnsiText cls(info->lpClass);
    if (verb.failed() || file.failed() || parameters.failed() || folder.failed() || cls.failed()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // The structure only points into the five converted texts, which therefore have to live until
    // ShellExecuteExA returns. Its cbSize is that of the 8-bit structure, not the caller's value.
    SHELLEXECUTEINFOA a = {};
    a.cbSize = sizeof(a);
    a.fMask = info->fMask;
    a.hwnd = info->hwnd;
    a.lpVerb = verb.get();
    a.lpFile = file.get();
    a.lpParameters = parameters.get();
    a.lpDirectory = folder.get();
    a.nShow = info->nShow;
    a.hInstApp = info->hInstApp;
    a.lpIDList = info->lpIDList;
    a.lpClass = cls.get();
    a.hkeyClass = info->hkeyClass;
    a.dwHotKey = info->dwHotKey;
    // hIcon shares its place with hMonitor, so this copy carries whichever of the two the mask
    // selects.
    a.hIcon = info->hIcon;
    a.hProcess = info->hProcess;
    BOOL result = ShellExecuteExA(&a);
    // Copied back after a failure too, since hInstApp then holds the error code. With
    // SEE_MASK_NOCLOSEPROCESS in the mask, hProcess is the caller's to close.
    info->hProcess = a.hProcess;
    info->hInstApp = a.hInstApp;
    return result;
}

// The new process inherits no handles and gets this process's environment. On success both handles
// in `process` are the caller's to close.
BOOL SysCreateProcess(const WCHAR* application, const WCHAR* commandLine, const WCHAR* folder, DWORD flags,
                      PROCESS_INFORMATION* process) {
    if (IsUnicodePlatform()) {
        // CreateProcessW may write into the command line: give it a copy.
        size_t length = commandLine != nullptr ? std::wcslen(commandLine) : 0;
        // The extra character is for the terminator: "a.exe /s" has 8 characters and takes 18
        // bytes. A null command line becomes an empty text here.
        auto* line = static_cast<WCHAR*>(std::malloc((length + 1) * sizeof(WCHAR)));
        if (line == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        if (commandLine != nullptr) std::wmemcpy(line, commandLine, length);
        line[length] = 0;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        BOOL result = CreateProcessW(application, line, nullptr, nullptr, FALSE, flags, nullptr, folder, &startup,
                                     process);
        std::free(line);
        return result;
    }
    AnsiText a(application);
    AnsiText c(commandLine);
    AnsiText f(folder);
    if (a.failed() || c.failed() || f.failed()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    return CreateProcessA(a.get(), const_cast<char*>(c.get()), nullptr, nullptr, FALSE, flags, nullptr, f.get(),
                          &startup, process);
}

BOOL SysGetPathFromIdList(LPCITEMIDLIST list, WCHAR* path) {
    if (IsUnicodePlatform()) {
        using Fn = BOOL(WINAPI*)(LPCITEMIDLIST, WCHAR*);
        UniqueModule shell(LoadLibraryA("Shell32.dll"));
        Fn call = ShellEntry<Fn>(shell, "SHGetPathFromIDListW");
        if (call == nullptr) return FALSE;
        return call(list, path);
    }
    // Zeroed because the conversion below runs even when the call fails. On both families `path`
    // must have room for MAX_PATH characters.
    char result[kIdListPathSize] = {};
    BOOL r = SHGetPathFromIDListA(list, result);
    WidenN(result, kIdListPathSize, path, MAX_PATH);
    return r;
}

BOOL SysSetDlgItemText(HWND dialog, int id, const WCHAR* text) {
    if (IsUnicodePlatform()) return SetDlgItemTextW(dialog, id, text);
    // The terminator takes one of the 260 places, so 259 characters is the longest text accepted.
    // A longer one is refused, not cut.
    if (text != nullptr && std::wcslen(text) >= static_cast<size_t>(kDialogTextSize)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    FArg a(text);
    return SetDlgItemTextA(dialog, id, a.get());
}

UINT SysGetDlgItemText(HWND dialog, int id, WCHAR* text, int capacity) {
    if (IsUnicodePlatform()) return GetDlgItemTextW(dialog, id, text, capacity);
    // Without this test a capacity of -1 would become a huge size_t in the conversion below. The
    // caller's text is left as it was.
    if (capacity <= 0) return 0;
    char result[kDialogTextSize] = {};
    // The smaller limit wins: a capacity of 10 reads at most 9 bytes and the terminator, a
    // capacity of 1000 at most 259.
    UINT r = GetDlgItemTextA(dialog, id, result, std::min(capacity, kDialogTextSize));
    // An empty or missing control reads as an empty text, as on the wide
    // side, never as what the caller's buffer held before.
    WidenN(result, r, text, static_cast<size_t>(capacity));
    return r;
}

BOOL SysSetWindowText(HWND window, const WCHAR* text) {
    if (IsUnicodePlatform()) return SetWindowTextW(window, text);
    AnsiText a(text);
    if (a.get() == nullptr) return FALSE;
    return SetWindowTextA(window, a.get());
}

BOOL SysTextOut(HDC dc, int x, int y, const WCHAR* text, int count) {
    if (IsUnicodePlatform()) return TextOutW(dc, x, y, text, count);
    // This converts up to the terminator, so on the 9x family the text needs one even when `count`
    // covers only its beginning.
    AnsiText a(text);
    if (a.failed()) return FALSE;
    // TextOutA counts bytes: on a double-byte code page the characters'
    // own count would draw only part of the text.
    int bytes = count;
    // With a count of 3 over two double-byte characters and one single-byte character, `bytes`
    // becomes 5. A count of 0 stays out of here, since WideCharToMultiByte fails for a length of 0
    // and an empty draw would be reported as an error.
    if (text != nullptr && count > 0) {
        bytes = WideCharToMultiByte(CP_ACP, 0, text, count, nullptr, 0, nullptr, nullptr);
        if (bytes <= 0) return FALSE;
    }
    return TextOutA(dc, x, y, a.get(), bytes);
}

HANDLE SysLoadImage(HINSTANCE instance, const WCHAR* name, UINT type, int cx, int cy, UINT flags) {
    if (IsUnicodePlatform()) return LoadImageW(instance, name, type, cx, cy, flags);
    FArg a(name);
    if (!a.fits()) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    return LoadImageA(instance, a.get(), type, cx, cy, flags);
}

BOOL SysGetUserName(WCHAR* buffer, DWORD* length) {
    if (IsUnicodePlatform()) return GetUserNameW(buffer, length);
    char result[kUserNameSize] = {};
    DWORD capacity = *length;
    // The local buffer bounds the request: a length of 1000 asks for 264, a length of 20 for 20.
    // `capacity` keeps the caller's own figure, because the call overwrites `asked` with the size
    // used or, when the buffer is too small, the size needed. The caller's buffer is filled only
    // on success.
    DWORD asked = std::min(capacity, kUserNameSize);
    BOOL r = GetUserNameA(result, &asked);
    if (r) WidenN(result, kUserNameSize, buffer, capacity);
    *length = asked;
    return r;
}
