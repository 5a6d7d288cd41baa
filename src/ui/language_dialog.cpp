/*
 * Asks for the setup language in a modal box and hands back the identifier of the picked entry. A
 * Choice on the caller's stack carries the list and the preselection in and the answer out; the
 * dialog procedure reaches it through the window's user data. Each combo box item holds its
 * language identifier as item data, so the answer does not depend on the order in which the list
 * shows its entries.
 */
#include "ui/language_dialog.h"

#include <windows.h>

#include <string>

#include "language/texts.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/resource.h"
#include "ui/window_placement.h"

namespace {

struct Choice {
    // Borrowed from the caller, which is enough because the box is modal and closes before
    // ChooseSetupLanguage returns.
    const std::vector<LanguageOption>* Languages = nullptr;
    uint16_t Preselected = 0;
    uint16_t Chosen = 0;
};

// A language's name in itself; a neutral identifier (no country) by its
// default country's locale.
std::wstring NativeName(uint16_t language) {
    LANGID id = language;
    // The neutral German identifier 0x0007, for example, becomes 0x0407 before the locale is built
    // from it.
    if (SUBLANGID(id) == SUBLANG_NEUTRAL) id = MAKELANGID(PRIMARYLANGID(id), SUBLANG_DEFAULT);
    const LCID locale = MAKELCID(id, SORT_DEFAULT);
    if (IsUnicodePlatform()) {
        WCHAR name[128];
        if (GetLocaleInfoW(locale, LOCALE_SNATIVELANGNAME, name, 128) > 0) return name;
    } else {
        char name[128];
        WCHAR wide[128];
        if (GetLocaleInfoA(locale, LOCALE_SNATIVELANGNAME, name, sizeof name) > 0 &&
            MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 128) > 0)
            return wide;
    }
    // With no name from the system, the entry shows the identifier itself as four hex digits, such
    // as 0407, so it can still be told apart and chosen.
    WCHAR number[16];
    wsprintfW(number, L"%04X", language);
    return number;
}

void AddItem(HWND list, const std::wstring& text, uint16_t language) {
    LRESULT index;
    if (IsUnicodePlatform()) {
        index = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    } else {
        char ansi[256];
        if (WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr) <= 0) ansi[0] = 0;
        index = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ansi));
    }
    // The index returned by the add is where the item really landed, which in a sorted list need
    // not be the end. A negative value is an error, and then there is no item to tag.
    if (index >= 0) SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(index), language);
}

INT_PTR CALLBACK LanguageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer; messages that arrive earlier must not use
    // it.
    auto* choice = reinterpret_cast<Choice*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        choice = reinterpret_cast<Choice*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        CenterOnScreen(dialog);
        LocalizeWindow(dialog);
        HWND list = GetDlgItem(dialog, IDC_LANGUAGE_LIST);
        for (const LanguageOption& option : *choice->Languages) {
            AddItem(list, option.Name.empty() ? NativeName(option.Language) : std::wstring(AsW(option.Name.c_str())),
                    option.Language);
        }
        const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            if (SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == choice->Preselected)
                SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        }
        // When no entry matched the preselected language the first one is selected, so OK has an
        // answer unless the list is empty.
        if (SendMessageW(list, CB_GETCURSEL, 0, 0) < 0) SendMessageW(list, CB_SETCURSEL, 0, 0);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            HWND list = GetDlgItem(dialog, IDC_LANGUAGE_LIST);
            const LRESULT selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
            if (selected < 0) return TRUE;
            choice->Chosen = static_cast<uint16_t>(SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0));
            EndDialog(dialog, 1);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

}  // namespace

bool ChooseSetupLanguage(const std::vector<LanguageOption>& languages, uint16_t preselected, uint16_t& chosen) {
    Choice choice;
    choice.Languages = &languages;
    choice.Preselected = preselected;
    const LPARAM parameter = reinterpret_cast<LPARAM>(&choice);
    const INT_PTR result = IsUnicodePlatform()
                               ? DialogBoxParamW(AppInstance, L"LANGUAGEDLG", nullptr, LanguageDialogProc, parameter)
                               : DialogBoxParamA(AppInstance, "LANGUAGEDLG", nullptr, LanguageDialogProc, parameter);
    // Cancel ends the box with 0 and a box that cannot be created gives -1 or 0; in both cases
    // `chosen` keeps the caller's value.
    if (result != 1) return false;
    chosen = choice.Chosen;
    return true;
}
