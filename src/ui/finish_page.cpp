#include "ui/finish_page.h"

#include <cwchar>
#include <iterator>

#include "language/texts.h"
#include "options/variables.h"
#include "platform/paths.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/background_window.h"
#include "ui/resource.h"
#include "ui/wizard.h"

namespace {

bool Wide() { return IsUnicodePlatform(); }

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
void Check(HWND dialog, int id, bool checked) { CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED); }

bool FileExists(const WCHAR* path) {
    DWORD attributes = SysGetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// "readme.txt" in the destination, else "liesmich.txt"; false when
// neither is there.
bool ReadmePath(WCHAR (&path)[MAX_PATH]) {
    for (const WCHAR* name : {L"readme.txt", L"liesmich.txt"}) {
        if (JoinPath(path, DestinationPath, name) && FileExists(path)) return true;
    }
    path[0] = 0;
    return false;
}

// Opens a document, or starts a program in its own folder (a program that
// opens files beside itself finds them; the setup's own current folder is
// the system folder).
void Open(HWND owner, const WCHAR* file, const WCHAR* parameters, bool inItsFolder = false) {
    WCHAR folder[MAX_PATH] = {};
    if (inItsFolder && JoinText(folder, {file})) {
        // "C:\\" keeps its backslash: "C:" alone is the drive's current folder.
        if (WCHAR* last = wcsrchr(folder, L'\\')) last[last == folder + 2 ? 1 : 0] = 0;
    }
    SysShellExecute(owner, nullptr, file, parameters, folder[0] != 0 ? folder : nullptr, SW_SHOWNORMAL);
}

void InitFinishPage(HWND dialog) {
    const SetupOptions& options = Options.Main;
    WCHAR text[1024] = {};
    FormatWith(text, LookupText("FinishDlg|Text1"), AsW(GetVariable("APPNAME")));
    SysSetWindowText(GetDlgItem(dialog, IDC_PAGE_TEXT1), text);
    // The localized Finish label, resolved with the other "$$" texts.
    SetWindowTextA(GetDlgItem(dialog, IDC_WIZARD_NEXT), "$$Finish");
    InitPage(dialog);

    WCHAR readme[MAX_PATH];
    if (options.UseReadmeDlg != 0 && options.FinishOfferReadme != 0 && ReadmePath(readme)) {
        ShowControl(dialog, kFinishViewReadme, true);
        Check(dialog, kFinishViewReadme, options.FinishReadmeChecked != 0);
    }
    if (options.FinishRunProgram[0] != 0) {
        ShowControl(dialog, kFinishRunNow, true);
        Check(dialog, kFinishRunNow, options.FinishRunChecked != 0);
    }
    if (RestartOffered() && RunMode.NoRestart) {
        // Not to be restarted by this run: the user learns why the files
        // are not in place yet, and is not offered what will not happen.
        ShowControl(dialog, IDC_PAGE_TEXT2, true);
    } else if (RestartOffered()) {
        ShowControl(dialog, kFinishRestartNow, true);
        Check(dialog, kFinishRestartNow, true);
        ShowControl(dialog, kFinishRunNow, false);
        Check(dialog, kFinishRunNow, false);
        EnableControl(dialog, kFinishViewReadme, false);
        Check(dialog, kFinishViewReadme, false);
    }
}

void Finish(HWND dialog) {
    WCHAR readme[MAX_PATH];
    if (IsChecked(dialog, kFinishViewReadme) && ReadmePath(readme)) Open(dialog, readme, nullptr);
    if (IsChecked(dialog, kFinishRestartNow)) {
        RestartConfirmed = 1;
    } else if (IsChecked(dialog, kFinishRunNow)) {
        WCHAR program[MAX_PATH];
        if (ResolveInDestination(AsW(Options.Main.FinishRunProgram), program))
            Open(dialog, program, AsW(Options.Main.FinishRunParams), true);
    }
    EndPage(dialog, PageNext);
}

}  // namespace

bool ResolveInDestination(const WCHAR* program, WCHAR (&path)[MAX_PATH]) {
    const bool drive = program[0] != 0 && program[1] == L':' && program[2] == L'\\';
    const bool share = program[0] == L'\\' && program[1] == L'\\';
    if (drive || share) return JoinText(path, {program});
    // Without a destination the bare name would be looked for in the
    // current folder and along the search path.
    if (DestinationPath[0] == 0) {
        path[0] = 0;
        return false;
    }
    return JoinPath(path, DestinationPath, program);
}

INT_PTR CALLBACK FinishPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        InitFinishPage(dialog);
        return TRUE;
    case WM_CLOSE:
        // Closed by its box: nothing runs, nothing opens, no restart.
        EndPage(dialog, PageNext);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_WIZARD_NEXT:
            Finish(dialog);
            return TRUE;
        case kFinishRestartNow:
            if (IsChecked(dialog, kFinishRestartNow)) Check(dialog, kFinishViewReadme, false);
            EnableControl(dialog, kFinishViewReadme, !IsChecked(dialog, kFinishRestartNow));
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

bool RunFinishPage(BackgroundWindow& background) {
    HWND dialog = Wide() ? CreateDialogParamW(AppInstance, L"FINISHDLG", background.Window(), FinishPageProc, 0)
                         : CreateDialogParamA(AppInstance, "FINISHDLG", background.Window(), FinishPageProc, 0);
    background.SetCurrentPage(dialog);
    if (dialog == nullptr) return false;
    PageMessageLoop(dialog);
    background.SetCurrentPage(nullptr);
    return true;
}
