#include <windows.h>

#include "language/texts.h"
#include "platform/sys.h"
#include "state/run_state.h"
#include "ui/resource.h"
#include "ui/window_placement.h"
#include "ui/wizard.h"

// The abort question lives alone in its file: a test program that answers
// it itself links its own answer and never this one.

namespace {

bool Wide() { return IsUnicodePlatform(); }

INT_PTR CALLBACK AbortDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CenterOnScreen(dialog);
        LocalizeWindow(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_ABORT_EXIT:
            ExtensionEnterState(PNEX_STATE_ABANDONED);
            EndDialog(dialog, 1);
            return TRUE;
        case IDC_WIZARD_BACK:
            EndDialog(dialog, 0);
            return TRUE;
        default:
            // Escape (2) and the close box do nothing here.
            return FALSE;
        }
    default:
        return FALSE;
    }
}

}  // namespace

bool ConfirmAbort(HWND owner) {
    INT_PTR result = Wide() ? DialogBoxParamW(AppInstance, L"ABORTDLG", owner, AbortDialogProc, 0)
                            : DialogBoxParamA(AppInstance, "ABORTDLG", owner, AbortDialogProc, 0);
    // A dialog that cannot be shown leaves setup.
    return result != 0;
}
