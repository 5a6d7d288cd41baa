/*
 * Runs the chosen pages one at a time and turns each page's outcome into a move. RunWizard packs a
 * list from the options, then RunPage creates each dialog and waits in PageMessageLoop. A page
 * ends through EndPage, whose quit message carries a PageResult; that code travels back through
 * the loop and RunPage to RunWizard, which steps on, back or out. The extension is called before a
 * page is made, once it is set up and when it closes.
 */
#include "ui/wizard.h"

#include <cstring>
#include <iterator>

#include "language/texts.h"
#include "platform/sys.h"
#include "state/run_state.h"
#include "ui/background_window.h"
#include "ui/pages.h"
#include "ui/resource.h"
#include "ui/window_calls.h"
#include "ui/window_placement.h"

namespace {

// One row joins a template with its procedure and the option that includes it; a flag of 0 leaves
// the page out.
struct PageSlot {
    const char* Template;
    int32_t SetupOptions::*Flag;
    DLGPROC Procedure;
};

// The wizard's order. The profile page is never offered on the 9x family
// (the driver clears its flag there).
constexpr PageSlot kPageTable[kWizardPageCount] = {
    {"WELCOMEDLG", &SetupOptions::UseWelcomeDlg, WelcomePageProc},
    {"LICENSEDLG", &SetupOptions::UseLicenseDlg, LicensePageProc},
    {"READMEDLG", &SetupOptions::UseReadmeDlg, ReadmePageProc},
    {"USERINFODLG", &SetupOptions::UseUserInfoDlg, UserInfoPageProc},
    {"PROFILESELDLG", &SetupOptions::UseProfileSelDlg, ProfilePageProc},
    {"CHOOSEDESTDLG", &SetupOptions::UseChooseDestDlg, DestinationPageProc},
    {"CHOOSESETUPTYPEDLG", &SetupOptions::UseSetupTypeDlg, SetupTypePageProc},
    {"PROGMANDLG", &SetupOptions::UseProgManDlg, ProgramGroupPageProc},
    {"STARTCOPYDLG", &SetupOptions::UseStartCopyDlg, SummaryPageProc},
};

bool Wide() { return IsUnicodePlatform(); }

HWND CreatePageDialog(const WizardPage& page, HWND owner) {
    auto procedure = reinterpret_cast<DLGPROC>(page.DialogProcedure);
    if (!Wide()) return CreateDialogParamA(AppInstance, page.TemplateName, owner, procedure, 0);
    // Template names are plain ASCII.
    WCHAR name[std::size(WizardPage{}.TemplateName)];
    // The copy stops one short of the array, which keeps room for the terminator.
    size_t n = 0;
    for (; page.TemplateName[n] != 0 && n + 1 < std::size(name); ++n)
        name[n] = static_cast<unsigned char>(page.TemplateName[n]);
    name[n] = 0;
    return CreateDialogParamW(AppInstance, name, owner, procedure, 0);
}

}  // namespace

// Packs the included pages without gaps. With only UseWelcomeDlg and UseStartCopyDlg set it
// returns 2, and Next on entry 0 leads straight to STARTCOPYDLG.
size_t IncludedPages(WizardPage (&pages)[kWizardPageCount]) {
    size_t count = 0;
    for (const PageSlot& slot : kPageTable) {
        if (Options.Main.*slot.Flag == 0) continue;
        WizardPage& page = pages[count++];
        std::memset(&page, 0, sizeof(page));
        // TemplateName must have room for the longest name in the table, CHOOSESETUPTYPEDLG: 19
        // bytes with its terminator.
        std::strcpy(page.TemplateName, slot.Template);
        page.DialogProcedure = reinterpret_cast<void*>(slot.Procedure);
    }
    return count;
}

bool RunWizard(BackgroundWindow& background) {
    WizardPage pages[kWizardPageCount];
    const size_t count = IncludedPages(pages);
    background.Show();
    size_t position = 0;
    while (position < count) {
        WizardPage& page = pages[position];
        // The extension gets the stored entry before RunPage reads it, so a change made there
        // would count now and on a later return to the page.
        ExtensionDlgOpening(&page);
        switch (RunPage(page, background)) {
        case PageCancel:
            return false;
        case PageNext:
            ++position;
            break;
        case PageBack:
            // On the first page nothing moves: the same page comes again.
            if (position > 0) --position;
            break;
        case PageError:
            ShowTextMessageWithDetail(nullptr, "ErrorText|DialogError", L"\nSetup failed !\n[RunDialogs]",
                                      kSetupCaption, MB_ICONWARNING);
            return false;
        default:
            // Any other code runs the same page again.
            break;
        }
        // Runs before AbortRequested is read, so a stop requested by a handler dispatched here is
        // seen before the next page opens.
        DispatchThreadMessages();
        if (AbortRequested != 0) return false;
    }
    return true;
}

int RunPage(WizardPage& page, BackgroundWindow& background) {
    HWND dialog = CreatePageDialog(page, background.Window());
    background.SetCurrentPage(dialog);
    if (dialog == nullptr) return PageError;
    auto result = static_cast<int>(PageMessageLoop(dialog));
    // A quit message that did not come from the page itself leaves the
    // page open: it must not stay on screen beside the next one, and the
    // extension hears of its end as of any other.
    if (IsWindow(dialog)) {
        ExtensionDlgClosing(dialog);
        DestroyWindow(dialog);
    }
    // The page is gone: closing the background must not send to it.
    background.SetCurrentPage(nullptr);
    return result;
}

WPARAM PageMessageLoop(HWND dialog) {
    MSG msg;
    auto get = Wide() ? GetMessageW : GetMessageA;
    auto isDialog = Wide() ? IsDialogMessageW : IsDialogMessageA;
    auto dispatch = Wide() ? DispatchMessageW : DispatchMessageA;
    for (;;) {
        BOOL got = get(&msg, nullptr, 0, 0);
        if (got == 0) return msg.wParam;
        // GetMessage failed. If the page still exists, RunPage closes it.
        if (got == -1) return PageCancel;
        // The page can be gone while other messages still come ahead of the quit message, hence
        // IsWindow. What IsDialogMessage has handled, such as Tab or Enter, must not be dispatched
        // again.
        if (IsWindow(dialog) && isDialog(dialog, &msg)) continue;
        TranslateMessage(&msg);
        dispatch(&msg);
    }
}

void EnableControl(HWND dialog, int id, bool enable) { EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE); }

void ShowControl(HWND dialog, int id, bool show) { ShowWindow(GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE); }

INT_PTR InitPage(HWND dialog, bool focusNext) {
    CenterOnScreen(dialog);
    LocalizeWindow(dialog);
    auto send = Wide() ? SendDlgItemMessageW : SendDlgItemMessageA;
    if (DialogBitmap != nullptr)
        send(dialog, IDC_PAGE_BITMAP, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(DialogBitmap));
    if (BarBitmap != nullptr)
        send(dialog, IDC_PAGE_BAR, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(BarBitmap));
    if (focusNext) SetFocus(GetDlgItem(dialog, IDC_WIZARD_NEXT));
    // Told last, when texts, pictures and any focus on Next are in place.
    ExtensionDlgOpened(dialog);
    return focusNext ? FALSE : TRUE;
}

// The extension is told while the window still exists. PostQuitMessage does not leave the
// function, so DestroyWindow still runs; RunPage then finds no window and does not report the
// closing a second time.
void EndPage(HWND dialog, int code) {
    ExtensionDlgClosing(dialog);
    PostQuitMessage(code);
    DestroyWindow(dialog);
}

void CancelPage(HWND dialog) {
    if (ConfirmAbort(dialog)) EndPage(dialog, PageCancel);
}

void NextPage(HWND dialog) { EndPage(dialog, PageNext); }

// Escape arrives as command 2, not as Cancel (1003), so it falls to the default and leaves the
// page open.
INT_PTR PageCommand(HWND dialog, WPARAM wParam, void (*next)(HWND dialog)) {
    switch (LOWORD(wParam)) {
    case IDC_WIZARD_NEXT:
        next(dialog);
        return TRUE;
    case IDC_WIZARD_BACK:
        EndPage(dialog, PageBack);
        return TRUE;
    case IDC_WIZARD_CANCEL:
        CancelPage(dialog);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK CommonPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return InitPage(dialog);
    case WM_CLOSE:
        CancelPage(dialog);
        return TRUE;
    case WM_COMMAND:
        return PageCommand(dialog, wParam, NextPage);
    default:
        return FALSE;
    }
}
