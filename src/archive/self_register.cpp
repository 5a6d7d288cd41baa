#include "archive/self_register.h"

#include <objbase.h>

#include <cstdint>
#include <cwchar>

#include "archive/placement_sink.h"
#include "platform/rollback.h"
#include "platform/handle.h"
#include "platform/run_log.h"
#include "platform/paths.h"
#include "platform/sys.h"
#include "platform/system_info.h"
#include "platform/system_library.h"
#include "platform/wide.h"
#include "format/text16.h"


namespace {

bool Contains(const WCHAR* text, const WCHAR* part) { return std::wcsstr(text, part) != nullptr; }

// The path in lower case (ASCII letters only); `path` is shorter than
// MAX_PATH.
void LowerCopy(const WCHAR* path, WCHAR (&lower)[MAX_PATH]) {
    size_t length = std::wcslen(path);
    for (size_t i = 0; i <= length; ++i) {
        WCHAR c = path[i];
        lower[i] = c >= L'A' && c <= L'Z' ? static_cast<WCHAR>(c - L'A' + L'a') : c;
    }
}

void SelfRegisterIfLibrary(const WCHAR* path, bool noSelfRegistration) {
    if (noSelfRegistration || path == nullptr || !IsSelfRegisteringName(path)) return;
    WCHAR lower[MAX_PATH];
    LowerCopy(path, lower);
    JournalSelfRegistered(lower);
    SelfRegister(lower);
}

// Calls one of the library's two registration exports.
void CallServerExport(const WCHAR* path, const char* exportName, const WCHAR* what) {
    if (path == nullptr) return;
    ComScope com;
    if (!com.Initialised()) return;
    // Freed after the error mode is back, and before COM goes.
    UniqueModule library;
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS);
    {
        ScopeExit restoreMode([previousMode] { SetErrorMode(previousMode); });
        // A plain load would search the system folder only (start-up
        // restricts the search), so a control whose helper DLL sits beside
        // it would not load.
        library.reset(LoadLibraryBeside(path));
        if (library) {
            using ServerFn = HRESULT(STDAPICALLTYPE*)();
            auto server = reinterpret_cast<ServerFn>(
                reinterpret_cast<void*>(GetProcAddress(library.get(), exportName)));
            // What the library reports is its own affair: a failed
            // registration does not undo the installed file, nor a failed
            // unregistration keep it.
            if (server != nullptr) {
                const HRESULT result = server();
                LogLine({what, path, L": ", SUCCEEDED(result) ? L"done" : L"failed, ",
                         SUCCEEDED(result) ? L"" : LogNumber::Hex(static_cast<unsigned long>(result)).Text()});
            }
        }
    }
}

}  // namespace

bool RegisterInstalledFile(PlacementSink& records, const WCHAR* path, bool noSelfRegistration) {
    records.FilePlaced(path);
    SelfRegisterIfLibrary(path, noSelfRegistration);
    return true;
}

bool RegisterSharedFile(PlacementSink& records, const WCHAR* path, bool noSelfRegistration) {
    records.SharedFilePlaced(path);
    AddSharedReference(path);
    SelfRegisterIfLibrary(path, noSelfRegistration);
    return true;
}

void AddSharedReference(const WCHAR* path) {
    // On the 9x family the count would go to the value of a shorter name.
    if (path == nullptr || path[0] == 0 || !ReachesSystemWhole(path)) return;
    DWORD count = SysRegReadDword(HKEY_LOCAL_MACHINE, kSharedDllsKey, path);
    // The registry writer takes the number as decimal text and stores its
    // 32 bits: printing it signed keeps every count exact, 0xFFFFFFFF too.
    char16_t number[kDecimalSize];
    FormatDecimal(static_cast<int32_t>(count + 1), number);
    JournalBeforeSharedCount(path);
    SysRegWriteValue(HKEY_LOCAL_MACHINE, kSharedDllsKey, 0, path, AsW(number));
    JournalRegistryWritten(HKEY_LOCAL_MACHINE, kSharedDllsKey, path);
    LogLine({L"shared file ", path, L": SharedDLLs count ", AsW(number)});
}

bool IsSelfRegisteringName(const WCHAR* path) {
    // A cut copy would load some other file.
    if (path == nullptr || std::wcslen(path) >= MAX_PATH) return false;
    WCHAR lower[MAX_PATH];
    LowerCopy(path, lower);
    // A plain substring test, as the packages built for this installer
    // expect: a file inside a folder named "x.dll" is registered as well.
    return Contains(lower, L".ocx") || Contains(lower, L".dll");
}

DWORD ReleaseSharedReference(const WCHAR* path) {
    if (path == nullptr || path[0] == 0 || !ReachesSystemWhole(path)) return 1;
    const DWORD count = SysRegValueType(HKEY_LOCAL_MACHINE, kSharedDllsKey, path) == REG_NONE
                            ? 1
                            : SysRegReadDword(HKEY_LOCAL_MACHINE, kSharedDllsKey, path);
    if (count > 1) {
        char16_t number[kDecimalSize];
        FormatDecimal(static_cast<int32_t>(count - 1), number);
        SysRegWriteValue(HKEY_LOCAL_MACHINE, kSharedDllsKey, 0, path, AsW(number));
        LogLine({L"shared file ", path, L": SharedDLLs count ", AsW(number)});
        return count - 1;
    }
    SysRegRemoveValue(HKEY_LOCAL_MACHINE, kSharedDllsKey, path);
    LogLine({L"shared file ", path, L": no program counts it any more; its SharedDLLs count is removed"});
    return 0;
}

void SelfRegister(const WCHAR* path) { CallServerExport(path, "DllRegisterServer", L"self-registration of "); }

void SelfUnregister(const WCHAR* path) { CallServerExport(path, "DllUnregisterServer", L"unregistration of "); }
