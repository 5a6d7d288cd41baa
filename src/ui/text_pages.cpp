// The licence and readme pages: the package's text in a read-only rich
// edit control made at run time, rich text streamed in, plain text set.
#include <windows.h>
#include <richedit.h>

#include <cstring>

#include "language/texts.h"
#include "options/options_reader.h"
#include "platform/sys.h"
#include "state/run_state.h"
#include "ui/page_rules.h"
#include "ui/pages.h"
#include "ui/resource.h"
#include "ui/window_placement.h"
#include "ui/wizard.h"

namespace {

bool Wide() { return IsUnicodePlatform(); }

// Where the delivery of one text to the control stands.
struct TextStream {
    const char* Text;
    size_t Length;
    size_t Position;
};

DWORD CALLBACK DeliverText(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* written) {
    auto* stream = reinterpret_cast<TextStream*>(cookie);
    size_t left = stream->Length - stream->Position;
    size_t count = size > 0 ? static_cast<size_t>(size) : 0;
    if (count > left) count = left;
    std::memcpy(buffer, stream->Text + stream->Position, count);
    stream->Position += count;
    *written = static_cast<LONG>(count);
    return 0;
}

// The scroll position the licence's measurement starts from: what a
// control that cannot report its position leaves in the answer.
constexpr LONG kUnmeasuredScroll = 4384;

// The vertical scroll position in pixels; a control that cannot say
// (the oldest rich edit) is read from its scroll bar.
uint32_t ScrollPosition(HWND control) {
    POINT point = {0, kUnmeasuredScroll};
    auto send = Wide() ? SendMessageW : SendMessageA;
    if (send(control, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&point)) != 0)
        return point.y > 0 ? static_cast<uint32_t>(point.y) : 0;
    int position = GetScrollPos(control, SB_VERT);
    return position > 0 ? static_cast<uint32_t>(position) : 0;
}

// The scroll position of the end of the licence, measured anew each time
// the page is made (its width and the fonts decide it).
uint32_t LicenseScrollMaximum = 0;

HWND CreateTextView(HWND dialog, int left, int top, int width, int height) {
    RECT rect = {left, top, left + width, top + height};
    MapDialogRect(dialog, &rect);
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | ES_MULTILINE |
                        ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL;
    auto* id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_TEXT_VIEW));
    struct Class {
        const char* Narrow;
        const WCHAR* Wide;
    };
    static constexpr Class kClasses[] = {{"RichEdit20A", L"RichEdit20A"}, {"RichEdit", L"RichEdit"}};
    HWND view = nullptr;
    for (const Class& cls : kClasses) {
        const int x = rect.left, y = rect.top, cx = rect.right - rect.left, cy = rect.bottom - rect.top;
        view = Wide() ? CreateWindowExW(0, cls.Wide, L"", style, x, y, cx, cy, dialog, id, AppInstance, nullptr)
                      : CreateWindowExA(0, cls.Narrow, "", style, x, y, cx, cy, dialog, id, AppInstance, nullptr);
        if (view != nullptr) break;
    }
    if (view == nullptr) return nullptr;
    // In the tab order right after the text above it, before the buttons.
    SetWindowPos(view, GetDlgItem(dialog, IDC_PAGE_TEXT1), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageW(view, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    // Lines wrap at the control's width: a licence read sideways is not
    // read. The horizontal bar stays for what cannot wrap (wide tables).
    SendMessageW(view, EM_SETTARGETDEVICE, 0, 0);
    return view;
}

void FillTextView(HWND view, const char* text, bool rich) {
    if (view == nullptr || text == nullptr) return;
    auto send = Wide() ? SendMessageW : SendMessageA;
    // The default limit (32767 characters) silently cuts a long text.
    const size_t length = std::strlen(text);
    send(view, EM_EXLIMITTEXT, 0, static_cast<LPARAM>(length < 0x7FFFFFF0 ? length + 0x10000 : 0x7FFFFFFE));
    if (rich) {
        TextStream stream = {text, length, 0};
        EDITSTREAM edit = {};
        edit.dwCookie = reinterpret_cast<DWORD_PTR>(&stream);
        edit.pfnCallback = DeliverText;
        send(view, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&edit));
        return;
    }
    if (Wide()) {
        // The plain text is in the ANSI code page, as the 9x family shows it.
        int count = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
        auto* wide = static_cast<WCHAR*>(HeapAlloc(GetProcessHeap(), 0, sizeof(WCHAR) * static_cast<SIZE_T>(count)));
        if (wide != nullptr) {
            MultiByteToWideChar(CP_ACP, 0, text, -1, wide, count);
            SetWindowTextW(view, wide);
            HeapFree(GetProcessHeap(), 0, wide);
        }
    } else {
        SetWindowTextA(view, text);
    }
    send(view, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNFACE)));
}

void MeasureLicense(HWND view) {
    LicenseScrollMaximum = 0;
    if (view == nullptr) return;
    auto send = Wide() ? SendMessageW : SendMessageA;
    send(view, WM_VSCROLL, SB_BOTTOM, 0);
    LicenseScrollMaximum = ScrollPosition(view);
    send(view, WM_VSCROLL, SB_TOP, 0);
}

void InitTextPage(HWND dialog, int height, const char* text, bool rich, bool license) {
    CenterOnScreen(dialog);
    HWND view = CreateTextView(dialog, 14, 39, 285, height);
    if (!license) {
        // Shown at once, so the text can be seen arriving; its own texts
        // come first.
        LocalizeWindow(dialog);
        ShowWindow(dialog, SW_SHOW);
    }
    FillTextView(view, text, rich);
    if (license) MeasureLicense(view);
    // The page's "$$" texts, the bar, the focus on Next, and the
    // extension told the page is open.
    InitPage(dialog);
}

// Yes on the licence page: refused, with a word why, until the user has
// scrolled near the end when the package asks for that.
void AcceptLicense(HWND dialog) {
    if (Options.Main.LicenseForceScroll != 0) {
        HWND view = GetDlgItem(dialog, IDC_TEXT_VIEW);
        uint32_t position = view != nullptr ? ScrollPosition(view) : 0;
        if (!LicenseScrolledFar(LicenseScrollMaximum, position)) {
            ShowTextMessage(dialog, "LicenseDlg|ForceScroll", kSetupCaption, MB_ICONINFORMATION);
            return;
        }
    }
    EndPage(dialog, PageNext);
}

}  // namespace

INT_PTR CALLBACK LicensePageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        InitTextPage(dialog, 84, LicenseText(), LicenseIsRich(), true);
        return FALSE;
    case WM_CLOSE:
        CancelPage(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_WIZARD_NEXT:
            AcceptLicense(dialog);
            return TRUE;
        case IDC_WIZARD_BACK:
            EndPage(dialog, PageBack);
            return TRUE;
        case IDC_LICENSE_NO:
            CancelPage(dialog);
            return TRUE;
        default:
            // Cancel (1003) is not this page's: the background's close
            // box does not end it.
            return FALSE;
        }
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK ReadmePageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        InitTextPage(dialog, 111, ReadmeText(), ReadmeIsRich(), false);
        return FALSE;
    case WM_COMMAND:
        return PageCommand(dialog, wParam, NextPage);
    default:
        // The close box reaches the page as command 2, which it ignores.
        return FALSE;
    }
}
