// The welcome page and its About box.
#include <windows.h>

#include <iterator>

#include "language/texts.h"
#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/page_rules.h"
#include "ui/pages.h"
#include "ui/resource.h"
#include "ui/window_placement.h"
#include "ui/wizard.h"

const WCHAR kToolLine[] = L"Setup Runtime  V2.41";
const WCHAR kLegalNotice[] = L"(C) 2026 The Setup Runtime developers";
const WCHAR kToolHomePage[] = L"https://setup-runtime.example.org/";

namespace {

bool Wide() { return IsUnicodePlatform(); }

// A link shorter than this is a placeholder ("n/a"): drawn plainly and
// never opened.
constexpr int kShortestLink = 4;

constexpr int kLinkSize = MAX_PATH + 8;

// Returns the length in characters and leaves the text terminated; a text that cannot be read or
// converted gives 0 and an empty string.
int ItemText(HWND item, WCHAR (&text)[kLinkSize]) {
    text[0] = 0;
    if (Wide()) return GetWindowTextW(item, text, kLinkSize);
    // Twice the wide size, because a character can take two bytes in a double-byte code page.
    char narrow[2 * kLinkSize] = {};
    GetWindowTextA(item, narrow, static_cast<int>(std::size(narrow)));
    // The converter's own count includes the terminator, so the length is measured afresh.
    return MultiByteToWideChar(CP_ACP, 0, narrow, -1, text, static_cast<int>(std::size(text))) > 0
               ? lstrlenW(text)
               : (text[0] = 0);
}

void SetItem(HWND dialog, int id, const WCHAR* text) { SetLongItemText(dialog, id, text); }

// An empty option shows as "n/a". Its 3 characters are below kShortestLink, so DrawLink paints it
// plainly and OpenLink ignores it.
void SetItemOr(HWND dialog, int id, const char16_t* text) {
    SetItem(dialog, id, text[0] != 0 ? AsW(text) : L"n/a");
}

// The link font: an underlined fixed-pitch face, 11 pixels high at
// 96 dots per inch and as much larger as the screen's scaling.
HFONT CreateLinkFont(HDC dc) {
    // A positive height is the height of the character cell. At 120 dots per inch the result is
    // 13.75, which MulDiv rounds to 14.
    int height = MulDiv(11, GetDeviceCaps(dc, LOGPIXELSY), 96);
    if (Wide())
        return CreateFontW(height, 0, 0, 0, 500, FALSE, TRUE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_MODERN | FIXED_PITCH, L"Courier New");
    return CreateFontA(height, 0, 0, 0, 500, FALSE, TRUE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_MODERN | FIXED_PITCH, "Courier New");
}

void DrawLink(const DRAWITEMSTRUCT& item) {
    WCHAR text[kLinkSize];
    int length = ItemText(item.hwndItem, text);
    // The whole item is painted over first, which also removes an old focus rectangle:
    // DrawFocusRect draws by inverting and would not clear it.
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    SetTextAlign(item.hDC, TA_LEFT | TA_TOP);
    SetBkMode(item.hDC, TRANSPARENT);
    if (length < kShortestLink) {
        SysTextOut(item.hDC, item.rcItem.left, 0, text, length);
    } else {
        UniqueGdi font(CreateLinkFont(item.hDC));
        // If the font cannot be made, the link is still drawn in blue, in the font the device
        // context already has.
        HGDIOBJ old = font ? SelectObject(item.hDC, font.get()) : nullptr;
        COLORREF colour = SetTextColor(item.hDC, RGB(0, 0, 255));
        SysTextOut(item.hDC, item.rcItem.left, 0, text, length);
        SetTextColor(item.hDC, colour);
        // The font must be out of the device context before it goes.
        if (font) SelectObject(item.hDC, old);
    }
    // A link reached with Tab shows where the keyboard is.
    if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(item.hDC, &item.rcItem);
}

// Works from the text shown in the control, and both tests must pass before the shell gets it.
void OpenLink(HWND dialog, int id) {
    WCHAR text[kLinkSize];
    if (ItemText(GetDlgItem(dialog, id), text) < kShortestLink) return;
    // The options may hold anything here; the shell would start a program
    // or open a file as readily as a web page.
    if (!IsOpenableLink(AsU16(text))) return;
    SysShellExecute(dialog, nullptr, text, nullptr, nullptr, SW_SHOWNORMAL);
}

// The icons beside the links are the small ones: the large ones would
// cover each other at the lines' distance.
struct SmallIcon {
    int Id;
    const char* Name;
};
// One table serves loading and destroying, so the two stay in step. A repeated resource name still
// gives two separate icons, because LoadImage without LR_SHARED makes a new one on each call.
constexpr SmallIcon kSmallIcons[] = {{IDC_ABOUT_HOME_ICON, "HOMEPAGEICON"},
                                     {IDC_ABOUT_EMAIL_ICON, "EMAILICON"},
                                     {IDC_ABOUT_PHONE_ICON, "PHONEICON"},
                                     {IDC_ABOUT_TOOL_ICON, "HOMEPAGEICON"}};

void SetSmallIcons(HWND dialog) {
    const int cx = GetSystemMetrics(SM_CXSMICON);
    const int cy = GetSystemMetrics(SM_CYSMICON);
    for (const SmallIcon& icon : kSmallIcons) {
        HANDLE image = LoadImageA(AppInstance, icon.Name, IMAGE_ICON, cx, cy, 0);
        // A missing icon resource leaves the control as the template made it.
        if (image == nullptr) continue;
        HWND control = GetDlgItem(dialog, icon.Id);
        // SWP_NOMOVE makes the zero position count for nothing; only the size changes.
        SetWindowPos(control, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The control returns the icon it held and does not destroy it, so that falls to this
        // code.
        auto old = reinterpret_cast<HICON>(SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(image), 0));
        if (old != nullptr) DestroyIcon(old);
    }
}

void DestroySmallIcons(HWND dialog) {
    for (const SmallIcon& icon : kSmallIcons) {
        auto image = reinterpret_cast<HICON>(SendDlgItemMessageW(dialog, icon.Id, STM_GETICON, 0, 0));
        if (image != nullptr) DestroyIcon(image);
    }
}

void InitAboutBox(HWND dialog) {
    const SetupOptions& options = Options.Main;
    CenterOnScreen(dialog);
    SetSmallIcons(dialog);
    SetItem(dialog, IDC_ABOUT_LEGAL, kLegalNotice);
    // Texts set after this call are shown as given, without passing through the localisation.
    LocalizeWindow(dialog);
    SetItem(dialog, IDC_ABOUT_TOOL_LINE, kToolLine);
    SetItem(dialog, IDC_ABOUT_PUBLISHER, AsW(options.Publisher));
    WCHAR app[MAX_PATH];
    JoinText(app, {AsW(options.AppName), L"  V", AsW(options.AppVersion)});
    SetItem(dialog, IDC_ABOUT_APP, app);
    SetItemOr(dialog, IDC_ABOUT_PHONE, options.HelpTelephone);
    SetItemOr(dialog, IDC_ABOUT_HOME_PAGE, options.UrlInfoAbout);
    WCHAR mail[MAX_PATH];
    // A failed join ends in "n/a" as well, so an address that could not be put together does not
    // become a link.
    if (options.ContactEmail[0] != 0 && JoinText(mail, {L"mailto:", AsW(options.ContactEmail)}))
        SetItem(dialog, IDC_ABOUT_EMAIL, mail);
    else
        SetItem(dialog, IDC_ABOUT_EMAIL, L"n/a");
    SetItem(dialog, IDC_ABOUT_TOOL_LINK, kToolHomePage);
    ShowControl(dialog, IDC_PAGE_BITMAP, false);
}

INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitAboutBox(dialog);
        return TRUE;
    case WM_DRAWITEM:
        // Whichever owner-drawn control of the box asks, it is painted as a link. The structure is
        // valid only while this message is handled.
        DrawLink(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_DESTROY:
        // At WM_DESTROY the child controls still exist, so their icons can still be fetched. FALSE
        // lets the default handling go on.
        DestroySmallIcons(dialog);
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_ABOUT_TOOL_LINK:
            // Opens the constant rather than the control's text, so it does not go through
            // OpenLink.
            SysShellExecute(dialog, nullptr, kToolHomePage, nullptr, nullptr, SW_SHOWNORMAL);
            return TRUE;
        case IDC_ABOUT_EMAIL:
        case IDC_ABOUT_HOME_PAGE:
            OpenLink(dialog, LOWORD(wParam));
            return TRUE;
        case IDC_ABOUT_OK:
            EndDialog(dialog, 0);
            return TRUE;
        default:
            // Escape and the close box (command 2) leave the box open.
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// The text goes in before InitPage, which ends by telling the extension that the page is open; the
// extension thus finds the page complete.
void InitWelcomePage(HWND dialog) {
    WCHAR text[1024];
    const char16_t* app = Options.Main.AppName;
    FormatWith(text, LookupText("WelcomeDlg|Text1"), app, app);
    SetLongItemText(dialog, IDC_PAGE_TEXT1, text);
    InitPage(dialog);
}

}  // namespace

// Modal to the owner: the call returns once the box has ended, and the welcome page then carries
// on where it was.
void ShowAboutBox(HWND owner) {
    if (Wide())
        DialogBoxParamW(AppInstance, L"ABOUTDLG", owner, AboutBoxProc, 0);
    else
        DialogBoxParamA(AppInstance, "ABOUTDLG", owner, AboutBoxProc, 0);
}

INT_PTR CALLBACK WelcomePageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        InitWelcomePage(dialog);
        // InitPage has put the focus on Next, and FALSE keeps the dialog manager from moving it.
        return FALSE;
    case WM_CLOSE:
        CancelPage(dialog);
        return TRUE;
    case WM_COMMAND:
        // Handled here and not by PageCommand, which would end the page with PageBack on the Back
        // button.
        switch (LOWORD(wParam)) {
        case IDC_WIZARD_NEXT:
            EndPage(dialog, PageNext);
            return TRUE;
        case IDC_WIZARD_BACK:
            // The Back position holds About on the first page.
            ShowAboutBox(dialog);
            return TRUE;
        case IDC_WIZARD_CANCEL:
            CancelPage(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}
