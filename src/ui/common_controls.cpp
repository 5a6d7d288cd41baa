/*
 * Asks for the requested classes through the newer entry point, and falls back to the older one
 * when that is absent or reports failure, ending silently if neither works.
 */
#include "ui/common_controls.h"

#include <commctrl.h>

#include "platform/system_library.h"

void StartCommonControls(DWORD classes) {
    HMODULE comctl = LoadSystemLibrary("comctl32.dll");
    using InitExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    using InitFn = void(WINAPI*)();
    INITCOMMONCONTROLSEX icc = {};
    icc.dwSize = sizeof(icc);
    icc.dwICC = classes;
    auto initEx = SystemProc<InitExFn>(comctl, "InitCommonControlsEx");
    if (initEx != nullptr && initEx(&icc)) return;
    auto init = SystemProc<InitFn>(comctl, "InitCommonControls");
    if (init != nullptr) init();
}
