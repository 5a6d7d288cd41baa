#include "ui/progress_dialogs.h"

#include <commctrl.h>

#include <cstdint>

#include "language/texts.h"
#include "platform/sys.h"
#include "state/run_state.h"
#include "ui/resource.h"
#include "ui/window_placement.h"

namespace {

// While the splash picture occupies the middle of the screen, the prepare
// dialog sits around the point at three quarters of the screen's width
// and height so that both stay visible.
void PlaceBesideSplash(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    int width = r.right - r.left;
    int height = r.bottom - r.top;
    int x = GetSystemMetrics(SM_CXSCREEN) * 3 / 4 - width / 2;
    int y = GetSystemMetrics(SM_CYSCREEN) * 3 / 4 - height / 2;
    MoveWindow(window, x, y, width, height, TRUE);
}

INT_PTR CALLBACK PrepareDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    if (Options.Main.ShowSplash != 0) {
        PlaceBesideSplash(dialog);
    } else {
        CenterOnScreen(dialog);
    }
    WCHAR text[1024];
    FormatWith(text, LookupText("PrepareDlg|PleaseWait"), Options.Main.AppName);
    // Through the window-text call, as every localized text: on the 9x
    // family it converts in the ANSI code page and takes any length.
    SysSetWindowText(GetDlgItem(dialog, IDC_PROGRESS_TEXT1), text);
    LocalizeWindow(dialog);
    // Focus counts as set: the dialog only shows progress and must not
    // take the keyboard from anything.
    return FALSE;
}

INT_PTR CALLBACK CopyingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CenterOnScreen(dialog);
        LocalizeWindow(dialog);
        return TRUE;
    case WM_COMMAND:
        // The hidden button cannot be reached by the user. A modeless
        // dialog is not ended with EndDialog: hiding it keeps the handle
        // valid for the installation phase, which destroys it.
        if (LOWORD(wParam) == IDC_COPYING_CANCEL) {
            ShowWindow(dialog, SW_HIDE);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

HWND CreateProgressDialog(const char* name, const WCHAR* wideName, HWND owner, DLGPROC proc) {
    HWND dialog = IsUnicodePlatform() ? CreateDialogParamW(AppInstance, wideName, owner, proc, 0)
                                      : CreateDialogParamA(AppInstance, name, owner, proc, 0);
    if (dialog == nullptr) return nullptr;
    ShowWindow(dialog, SW_SHOW);
    // The work that follows runs without a message loop; paint now so the
    // dialog is not an empty frame until the first messages get through.
    UpdateWindow(dialog);
    return dialog;
}

}  // namespace

HWND OpenPrepareDialog() {
    return CreateProgressDialog("PREPAREDLG", L"PREPAREDLG", nullptr, PrepareDialogProc);
}

bool OpenCopyingDialog(HWND owner, HWND* dialog) {
    if (dialog == nullptr) return false;
    *dialog = CreateProgressDialog("COPYINGDLG", L"COPYINGDLG", owner, CopyingDialogProc);
    return *dialog != nullptr;
}

void CloseCopyingDialog(HWND* dialog) {
    if (dialog == nullptr || *dialog == nullptr) return;
    DestroyWindow(*dialog);
    *dialog = nullptr;
}
