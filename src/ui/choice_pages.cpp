// The setup type page, the program group page and the summary page.
#include <windows.h>

#include <iterator>
#include <string>

#include "language/texts.h"
#include "options/variables.h"
#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/page_rules.h"
#include "ui/pages.h"
#include "ui/resource.h"
#include "ui/wizard.h"

namespace {

bool Wide() { return IsUnicodePlatform(); }

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Picks the wide or the one-byte call but converts no text. The messages below that carry a string
// pointer, LB_ADDSTRING and LB_GETTEXT, therefore branch on Wide() themselves.
LRESULT SendItem(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return Wide() ? SendDlgItemMessageW(dialog, id, message, wParam, lParam)
                  : SendDlgItemMessageA(dialog, id, message, wParam, lParam);
}

// -- setup type --------------------------------------------------------------

INT_PTR InitSetupTypePage(HWND dialog) {
    const SetupOptions& options = Options.Main;
    ShowControl(dialog, IDC_CHOICE_2, options.SetupType2Enabled != 0);
    ShowControl(dialog, IDC_CHOICE_3, options.SetupType3Enabled != 0);
    SetLongItemText(dialog, IDC_CHOICE_1, AsW(options.SetupType1Caption));
    SetLongItemText(dialog, IDC_CHOICE_2, AsW(options.SetupType2Caption));
    SetLongItemText(dialog, IDC_CHOICE_3, AsW(options.SetupType3Caption));
    // A stored type other than 1 or 2 falls back to the first choice.
    int chosen = IDC_CHOICE_1;
    if (SelectedSetupType == 1) chosen = IDC_CHOICE_2;
    if (SelectedSetupType == 2) chosen = IDC_CHOICE_3;
    // Clears every other button whose id lies in the range, so the three ids must stay together in
    // order.
    CheckRadioButton(dialog, IDC_CHOICE_1, IDC_CHOICE_3, chosen);
    return FocusCheckedChoice(dialog, IDC_CHOICE_1, IDC_CHOICE_3);
}

// Runs through PageCommand. The numbers mirror InitSetupTypePage, so coming back to the page
// checks the same button again; with no button checked the earlier value stays.
void StoreSetupType(HWND dialog) {
    if (IsChecked(dialog, IDC_CHOICE_1)) SelectedSetupType = 0;
    if (IsChecked(dialog, IDC_CHOICE_2)) SelectedSetupType = 1;
    if (IsChecked(dialog, IDC_CHOICE_3)) SelectedSetupType = 2;
    EndPage(dialog, PageNext);
}

// -- program group -----------------------------------------------------------

// Adds the folders of one programs folder to the list; `common` marks the
// all-users folder, whose groups carry the suffix.
void ListGroupsOf(HWND dialog, const char* variable, bool common) {
    const WCHAR* folder = AsW(GetVariable(variable));
    // Without the folder the pattern would search the current folder.
    if (folder[0] == 0) return;
    WCHAR pattern[MAX_PATH];
    if (!JoinPath(pattern, folder, L"*.*")) return;
    WIN32_FIND_DATAW found;
    UniqueFind find(SysFindFirstFile(pattern, &found));
    if (!find) return;
    do {
        // In a do-while loop, continue jumps to the condition, so a skipped entry still advances
        // the search.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
        // Both are directories too and would pass the test above.
        if (lstrcmpW(found.cFileName, L".") == 0 || lstrcmpW(found.cFileName, L"..") == 0) continue;
        std::u16string entry = AsU16(found.cFileName);
        if (common) entry += kCommonGroupSuffix;
        LRESULT index;
        if (Wide()) {
            index = SendDlgItemMessageW(dialog, IDC_GROUP_LIST, LB_ADDSTRING, 0,
                                        reinterpret_cast<LPARAM>(AsW(entry.c_str())));
        } else {
            AnsiText narrow(AsW(entry.c_str()));
            // A name that yields no one-byte text is left out; the search goes on with the next
            // folder.
            if (narrow.get() == nullptr) continue;
            index =
                SendDlgItemMessageA(dialog, IDC_GROUP_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(narrow.get()));
        }
        // LB_ERR and LB_ERRSPACE are negative, so a failed insertion gets no mark. The mark moves
        // with its item when later entries shift it, and PickGroup reads it back to tell all-users
        // groups from the user's own.
        if (index >= 0) SendItem(dialog, IDC_GROUP_LIST, LB_SETITEMDATA, static_cast<WPARAM>(index), common ? 1 : 0);
    } while (SysFindNextFile(find.get(), &found));
}

void ListGroups(HWND dialog, bool common, bool mine) {
    if (common) ListGroupsOf(dialog, "COMMON_PROGRAMSDIR", true);
    if (mine) ListGroupsOf(dialog, "PROGRAMSDIR", false);
}

INT_PTR InitProgramGroupPage(HWND dialog) {
    SetLongItemText(dialog, IDC_GROUP_NAME, AsW(Options.Main.ProgramGroup));
    // Exactly 1 means all users; with any other value the user's own groups are listed. The page
    // shows one of the two folders, never both.
    const bool allUsers = Options.Main.AllUsers == 1;
    ListGroups(dialog, allUsers, !allUsers);
    return InitPage(dialog, false);
}

// Copies the selected entry into the name field. StoreProgramGroup reads that field and not the
// list, so the user can still edit a picked name or type a new one.
void PickGroup(HWND dialog) {
    LRESULT index = SendItem(dialog, IDC_GROUP_LIST, LB_GETCURSEL, 0, 0);
    if (index == LB_ERR) return;
    LRESULT length = SendItem(dialog, IDC_GROUP_LIST, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    // The reported length may exceed the real one, and in the one-byte list it counts bytes. With
    // MAX_PATH at 260, a length of 1040 or more is refused before it sizes a buffer.
    if (length == LB_ERR || length >= 4 * MAX_PATH) return;
    std::u16string entry;
    if (Wide()) {
        entry.resize(static_cast<size_t>(length) + 1);
        SendDlgItemMessageW(dialog, IDC_GROUP_LIST, LB_GETTEXT, static_cast<WPARAM>(index),
                            reinterpret_cast<LPARAM>(entry.data()));
    } else {
        std::string narrow(static_cast<size_t>(length) + 1, '\0');
        SendDlgItemMessageA(dialog, IDC_GROUP_LIST, LB_GETTEXT, static_cast<WPARAM>(index),
                            reinterpret_cast<LPARAM>(narrow.data()));
        // A source length of -1 converts and counts the terminator as well: "Games" gives 6.
        int count = MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, nullptr, 0);
        if (count <= 0) return;
        entry.resize(static_cast<size_t>(count));
        MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, AsW(entry.data()), count);
    }
    // Both branches leave a terminator inside the string: "Games" holds 6 units here and 5
    // afterwards. Without the cut, an all-users suffix would not stand at the very end of the
    // entry.
    entry.resize(std::char_traits<char16_t>::length(entry.c_str()));
    const bool common = SendItem(dialog, IDC_GROUP_LIST, LB_GETITEMDATA, static_cast<WPARAM>(index), 0) == 1;
    std::u16string folder(GroupFolderName(entry, common));
    SetLongItemText(dialog, IDC_GROUP_NAME, AsW(folder.c_str()));
}

// Reads the name into a local buffer first, so a refused name leaves Options unchanged and the
// page open; only an accepted one is stored and reaches EndPage.
void StoreProgramGroup(HWND dialog) {
    WCHAR name[std::size(Options.Main.ProgramGroup)];
    GetItemText(dialog, IDC_GROUP_NAME, name, static_cast<int>(std::size(name)));
    // The links go into this folder below the Programs folder: a name
    // that leaves it would put them anywhere on the disk.
    if (CheckProgramGroupName(AsU16(name)) != GroupNameFault::None) {
        ShowPageMessage(dialog, "StartMenuDlg|InvalidName",
                        L"Please type the name of a program folder. It cannot begin with a backslash or hold a "
                        L"colon or \"..\".",
                        MB_ICONWARNING);
        SetFocus(GetDlgItem(dialog, IDC_GROUP_NAME));
        return;
    }
    // The buffer is as large as the field, so nothing is cut; the limit includes the terminator.
    lstrcpynW(AsW(Options.Main.ProgramGroup), name, static_cast<int>(std::size(Options.Main.ProgramGroup)));
    EndPage(dialog, PageNext);
}

// -- summary -----------------------------------------------------------------

const char16_t* Text(const char* key) { return AsU16(LookupText(key)); }

// Reads the choices when the page is initialised, so the summary shows what the earlier pages have
// stored by then, such as the group name from StoreProgramGroup.
INT_PTR InitSummaryPage(HWND dialog) {
    const SetupOptions& options = Options.Main;
    SummaryTexts texts;
    texts.Destination = Text("StartCopyDlg|BigText1");
    texts.InstallFor = Text("StartCopyDlg|BigText2");
    texts.AllUsers = Text("StartCopyDlg|BigText3");
    texts.OnlyMe = Text("StartCopyDlg|BigText4");
    texts.Group = Text("StartCopyDlg|BigText5");
    texts.UserInfo = Text("StartCopyDlg|BigText6");
    texts.Name = Text("StartCopyDlg|BigText7");
    texts.Company = Text("StartCopyDlg|BigText8");
    SummaryChoices choices;
    choices.Destination = AsU16(DestinationPath);
    choices.AllUsers = options.AllUsers == 1;
    choices.ShowGroup = options.UseProgManDlg != 0;
    choices.Group = options.ProgramGroup;
    choices.ShowUser = options.UseUserInfoDlg != 0;
    choices.UserName = AsU16(UserName);
    choices.ShowCompany = options.AskCompany != 0;
    choices.CompanyName = AsU16(CompanyName);
    // Set through the code page on the 9x family: the fixed-buffer call
    // there refuses a text of 260 characters or more.
    SetLongItemText(dialog, IDC_SUMMARY, AsW(BuildSummary(texts, choices).c_str()));
    return InitPage(dialog);
}

}  // namespace

// The answer to WM_INITDIALOG tells Windows whether to set the default focus, so the result of the
// init function is passed on unchanged. FALSE leaves a message to the default dialog handling.
INT_PTR CALLBACK SetupTypePageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return InitSetupTypePage(dialog);
    case WM_CLOSE:
        CancelPage(dialog);
        return TRUE;
    case WM_COMMAND:
        return PageCommand(dialog, wParam, StoreSetupType);
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK ProgramGroupPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return InitProgramGroupPage(dialog);
    case WM_CLOSE:
        CancelPage(dialog);
        return TRUE;
    case WM_COMMAND:
        // A new selection only fills the name field and must not end the page, so it is handled
        // here; other commands go on to PageCommand.
        if (LOWORD(wParam) == IDC_GROUP_LIST && HIWORD(wParam) == LBN_SELCHANGE) {
            PickGroup(dialog);
            return TRUE;
        }
        return PageCommand(dialog, wParam, StoreProgramGroup);
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK SummaryPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return InitSummaryPage(dialog);
    case WM_CLOSE:
        CancelPage(dialog);
        return TRUE;
    case WM_COMMAND:
        // This page has nothing to store, so NextPage takes the place of a store function.
        return PageCommand(dialog, wParam, NextPage);
    default:
        return FALSE;
    }
}
