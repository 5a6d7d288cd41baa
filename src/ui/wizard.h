// The wizard: the included pages one after another, each a modeless dialog
// owned by the background window with a message loop of its own, and what
// every page shares: the page protocol, the abort confirmation, the calls
// into the extension around each page.
#pragma once

#include <windows.h>

#include <cstddef>

#include "pnex.h"

class BackgroundWindow;

// One entry of the page table: the dialog template's name and the page's
// dialog procedure. The extension sees the entry of the page about to open.
using WizardPage = PNEX_WIZARD_PAGE;

// The outcome of one page.
enum PageResult : int {
    PageCancel = 0,  // the user confirmed leaving setup
    PageNext = 1,
    PageBack = 2,
    PageError = 3,   // the page's dialog could not be made
};

// The number of pages the wizard knows, in their fixed order.
constexpr size_t kWizardPageCount = 9;

// Fills `pages` with the pages the options include, in wizard order, and
// returns how many, each with its own dialog procedure (ui/pages.h).
size_t IncludedPages(WizardPage (&pages)[kWizardPageCount]);

// Shows the background window, then runs the included pages until the
// last one is passed with Next (true; also when no page is included), the
// user leaves setup, a page cannot be made (reported), or the extension
// asks to stop between pages (false).
bool RunWizard(BackgroundWindow& background);

// Makes the page's dialog, owned by the background window and recorded as
// its current page while it runs, and runs its message loop. PageError
// when the dialog cannot be made.
int RunPage(WizardPage& page, BackgroundWindow& background);

// Runs the message loop of a modeless page until a quit message comes and
// returns its code.
WPARAM PageMessageLoop(HWND dialog);

// Asks with ABORTDLG, modal to `owner` (may be null), whether setup is to
// be left. True when the user chose to leave, and when the dialog cannot
// be shown.
bool ConfirmAbort(HWND owner);

void EnableControl(HWND dialog, int id, bool enable);
void ShowControl(HWND dialog, int id, bool show);

// The behaviour every page shares; a page's own procedure does its work
// and hands the rest to these.
// On WM_INITDIALOG: centres the page, resolves its "$$" texts, puts the
// page bitmaps into controls 100 and 99, puts the focus on Next (or leaves
// it to the dialog manager, which gives it to the first control of the tab
// order) and tells the extension the page is open. Returns what
// WM_INITDIALOG returns: FALSE when the focus was set.
INT_PTR InitPage(HWND dialog, bool focusNext = true);
// Ends the page with `code` (a PageResult): tells the extension, posts the
// quit message and destroys the dialog.
void EndPage(HWND dialog, int code);
// Cancel: asks ConfirmAbort with the page as owner and ends the page with
// PageCancel when the user leaves; stays otherwise.
void CancelPage(HWND dialog);

// The commands every page shares: Next (1002) runs `next`, the page's own
// check and store, which ends the page when it may; Back (1004) ends the
// page; Cancel (1003) asks ConfirmAbort. FALSE (not handled) for any other
// command.
INT_PTR PageCommand(HWND dialog, WPARAM wParam, void (*next)(HWND dialog));
// A Next with nothing to check or store.
void NextPage(HWND dialog);

// The common page procedure: InitPage; Next (1002) and Back (1004) end
// the page; Cancel (1003) and the close box ask ConfirmAbort.
INT_PTR CALLBACK CommonPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
