// The user information page (name and company) and the profile page (all
// users or only this one).
#include <windows.h>

#include <iterator>

#include "options/variables.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/pages.h"
#include "ui/resource.h"
#include "ui/wizard.h"

namespace {

// True when the field holds at least one character; a single blank counts as filled.
bool FieldFilled(HWND dialog, int id) {
    HWND field = GetDlgItem(dialog, id);
    return (IsUnicodePlatform() ? GetWindowTextLengthW(field) : GetWindowTextLengthA(field)) > 0;
}

// Both fields are filled before UpdateUserInfoNext, which reads them back from the controls to set
// the first state of Next.
INT_PTR InitUserInfoPage(HWND dialog) {
    SetLongItemText(dialog, IDC_USER_NAME, UserName);
    if (Options.Main.AskCompany == 0) {
        ShowControl(dialog, IDC_USER_COMPANY_LABEL, false);
        ShowControl(dialog, IDC_USER_COMPANY, false);
    }
    // Filled even when hidden: StoreUserInfo reads this field back regardless, and a blank one
    // would wipe CompanyName.
    SetLongItemText(dialog, IDC_USER_COMPANY, CompanyName);
    UpdateUserInfoNext(dialog);
    return InitPage(dialog, false);
}

void StoreUserInfo(HWND dialog) {
    // A Next that did not come from the button (a posted command, Enter
    // in a field) meets the same rule as the button.
    if (!UpdateUserInfoNext(dialog)) return;
    GetItemText(dialog, IDC_USER_NAME, UserName, static_cast<int>(std::size(UserName)));
    SetVariable("SEL_USERNAME", AsU16(UserName));
    GetItemText(dialog, IDC_USER_COMPANY, CompanyName, static_cast<int>(std::size(CompanyName)));
    SetVariable("SEL_COMPANYNAME", AsU16(CompanyName));
    EndPage(dialog, PageNext);
}

void StoreProfile(HWND dialog) {
    // The two buttons are read one by one: with neither checked, AllUsers keeps its value.
    if (IsDlgButtonChecked(dialog, IDC_CHOICE_1) == BST_CHECKED) Options.Main.AllUsers = 1;
    if (IsDlgButtonChecked(dialog, IDC_CHOICE_2) == BST_CHECKED) Options.Main.AllUsers = 0;
    EndPage(dialog, PageNext);
}

}  // namespace

// The one rule for leaving the page, for the button and for StoreUserInfo alike. With neither flag
// set, empty fields pass; with UserNameRequired at 1 an empty name fails whatever the company
// holds.
bool UpdateUserInfoNext(HWND dialog) {
    bool enabled = true;
    if (Options.Main.UserNameRequired != 0) enabled = FieldFilled(dialog, IDC_USER_NAME);
    // The company counts even when its field is hidden.
    if (Options.Main.CompanyRequired != 0) enabled = enabled && FieldFilled(dialog, IDC_USER_COMPANY);
    EnableControl(dialog, IDC_WIZARD_NEXT, enabled);
    return enabled;
}

INT_PTR CALLBACK UserInfoPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return InitUserInfoPage(dialog);
    case WM_CLOSE:
        CancelPage(dialog);
        return TRUE;
    case WM_COMMAND:
        // Must come before PageCommand, which looks only at the control id. Testing the code alone
        // lets a change in either field update Next.
        if (HIWORD(wParam) == EN_CHANGE) {
            UpdateUserInfoNext(dialog);
            return TRUE;
        }
        return PageCommand(dialog, wParam, StoreUserInfo);
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK ProfilePageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        // Only the value 1 selects the first choice. Any other, say 2, shows the second and is
        // stored as 0 on Next.
        CheckRadioButton(dialog, IDC_CHOICE_1, IDC_CHOICE_2, Options.Main.AllUsers == 1 ? IDC_CHOICE_1 : IDC_CHOICE_2);
        return FocusCheckedChoice(dialog, IDC_CHOICE_1, IDC_CHOICE_2);
    case WM_CLOSE:
        CancelPage(dialog);
        return TRUE;
    case WM_COMMAND:
        return PageCommand(dialog, wParam, StoreProfile);
    default:
        return FALSE;
    }
}
