#include "app/extension.h"

#include <cstddef>

#include "app/setup_app.h"
#include "options/variables.h"
#include "platform/paths.h"
#include "platform/sys.h"
#include "platform/system_library.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/background_window.h"
#include "ui/wizard.h"

namespace {

// The record handed to PNEX_Init is read by code built elsewhere, against
// include/pnex.h alone: its layout is part of the contract. Four pointers
// in this order, 4 bytes each on 32-bit Windows and 8 on 64-bit Windows.
#if defined(_WIN64)
static_assert(sizeof(void*) == 8);
static_assert(sizeof(PNEX_INTERFACE) == 32, "PNEX_INTERFACE is four 8-byte fields on 64-bit Windows");
static_assert(offsetof(PNEX_INTERFACE, Version) == 0);
static_assert(offsetof(PNEX_INTERFACE, SetVariable) == 8);
static_assert(offsetof(PNEX_INTERFACE, GetVariable) == 16);
static_assert(offsetof(PNEX_INTERFACE, AbortSetup) == 24);
// The page record of PNEX_DlgOpening: the name buffer, then the procedure
// at the next pointer boundary.
static_assert(sizeof(PNEX_WIZARD_PAGE) == 272);
static_assert(offsetof(PNEX_WIZARD_PAGE, DialogProcedure) == 264);
#else
static_assert(sizeof(void*) == 4);
static_assert(sizeof(PNEX_INTERFACE) == 16, "PNEX_INTERFACE is four 4-byte fields on 32-bit Windows");
static_assert(offsetof(PNEX_INTERFACE, Version) == 0);
static_assert(offsetof(PNEX_INTERFACE, SetVariable) == 4);
static_assert(offsetof(PNEX_INTERFACE, GetVariable) == 8);
static_assert(offsetof(PNEX_INTERFACE, AbortSetup) == 12);
static_assert(sizeof(PNEX_WIZARD_PAGE) == 264);
static_assert(offsetof(PNEX_WIZARD_PAGE, DialogProcedure) == 260);
#endif
// Values cross as UTF-16 whatever the compiler calls the type.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

constexpr WCHAR kExtensionFileName[] = L"PNEX.DLL";

// The run whose extension is loaded. AbortSetup has no other way to reach
// the background window, and may be called before it exists (from
// PNEX_Init) or after it is gone.
SetupApp* RunningApp = nullptr;

// The functions of the record. They are called from the extension's code
// with the record's calling convention.

int PNEX_CALL SetVariableFromExtension(const char* name, const wchar_t* value) {
    return SetVariable(name, AsU16(value));
}

const wchar_t* PNEX_CALL GetVariableFromExtension(const char* name) { return AsW(GetVariable(name)); }

int PNEX_CALL AbortSetupFromExtension(int silent) {
    if (silent == 0) {
        HWND owner = nullptr;
        // The question belongs to the page on screen, so that the page
        // cannot be used while it is asked; between pages, to the
        // background window.
        if (RunningApp != nullptr && RunningApp->MainWindow != nullptr) {
            owner = RunningApp->MainWindow->CurrentPage();
            if (owner == nullptr) owner = RunningApp->MainWindow->Window();
        }
        if (!ConfirmAbort(owner)) return 0;
    }
    // When the user confirmed, the dialog has reported 199 already: the
    // extension hears it twice, as include/pnex.h tells its authors.
    ExtensionEnterState(PNEX_STATE_ABANDONED);
    AbortRequested = 1;
    return 1;
}

// The one record of the run. It must outlive every call into the
// extension, which may keep its address.
PNEX_INTERFACE ExtensionInterface = {};

// The package folder's PNEX.DLL: the folder beside SETUP.EXE, or for a
// single-file installer the private folder its package was unpacked into,
// never the folder the download lies in (anyone may have dropped a DLL
// there). False when there is no package folder or the path does not fit:
// there is then nothing to load, and no search is made instead.
bool ExtensionPath(WCHAR (&path)[MAX_PATH]) {
    const char16_t* folder = GetVariable("SETUPDIR");
    if (folder == nullptr || folder[0] == 0) return false;
    return JoinPath(path, AsW(folder), kExtensionFileName);
}

}  // namespace

bool LoadExtension(SetupApp& app) {
    RunningApp = &app;
    Extension = ExtensionEntryPoints{};
    WCHAR path[MAX_PATH];
    // LoadLibraryBeside takes the full path only, resolves the library's
    // own imports in its folder and the system folder, and on the 9x
    // family refuses a path that would reach the system cut short.
    if (ExtensionPath(path)) app.ExtensionLibrary.reset(LoadLibraryBeside(path));
    HMODULE library = app.ExtensionLibrary.get();
    if (library == nullptr) return true;

    Extension.Init = SystemProc<PNEX_InitFn>(library, "PNEX_Init");
    Extension.EnterState = SystemProc<PNEX_EnterStateFn>(library, "PNEX_EnterState");
    Extension.DlgOpening = SystemProc<PNEX_DlgOpeningFn>(library, "PNEX_DlgOpening");
    Extension.DlgOpened = SystemProc<PNEX_DlgOpenedFn>(library, "PNEX_DlgOpened");
    Extension.DlgClosing = SystemProc<PNEX_DlgClosingFn>(library, "PNEX_DlgClosing");
    Extension.Unload = SystemProc<PNEX_UnloadFn>(library, "PNEX_Unload");
    if (Extension.Init == nullptr) return true;

    ExtensionInterface.Version = PNEX_INTERFACE_VERSION;
    ExtensionInterface.SetVariable = SetVariableFromExtension;
    ExtensionInterface.GetVariable = GetVariableFromExtension;
    ExtensionInterface.AbortSetup = AbortSetupFromExtension;
    return Extension.Init(&ExtensionInterface) != 0;
}

void UnloadExtension(SetupApp& app) {
    if (Extension.Unload != nullptr) Extension.Unload();
    // Nothing may call into the library once it is freed.
    Extension = ExtensionEntryPoints{};
    app.ExtensionLibrary.reset();
    if (RunningApp == &app) RunningApp = nullptr;
}
