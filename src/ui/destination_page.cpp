// The destination page and its folder chooser: the classic open-file
// dialog on COMDLGTEMPLATE, whose hook keeps the folder in an edit of its
// own above the directory list.
#include <windows.h>
#include <commdlg.h>
#include <dlgs.h>

#include <iterator>

#include "language/texts.h"
#include "options/destination.h"
#include "options/variables.h"
#include "platform/paths.h"
#include "platform/run_log.h"
#include "platform/sys.h"
#include "platform/system_library.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/page_rules.h"
#include "ui/pages.h"
#include "ui/resource.h"
#include "ui/window_placement.h"
#include "ui/wizard.h"

namespace {

bool Wide() { return IsUnicodePlatform(); }

// One run of the chooser: the folder it opens with, and then the folder
// accepted with OK (empty otherwise). The dialog's hook finds it through
// the request's lCustData and keeps it as a property of the dialog.
struct ChooserState {
    WCHAR Folder[MAX_PATH];
};
constexpr WCHAR kChooserProperty[] = L"SetupChooserState";

ChooserState* StateOf(HWND dialog) { return static_cast<ChooserState*>(GetPropW(dialog, kChooserProperty)); }

// Posted by the hook on a double-click in the directory list, so that the
// edit follows once the dialog has changed into the folder.
UINT DeferredUpdateMessage = 0;

LRESULT SendItem(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return Wide() ? SendDlgItemMessageW(dialog, id, message, wParam, lParam)
                  : SendDlgItemMessageA(dialog, id, message, wParam, lParam);
}

// The text of list item `index` into `text` (empty when it does not fit).
void ListItemText(HWND dialog, int id, LRESULT index, WCHAR (&text)[MAX_PATH]) {
    text[0] = 0;
    LRESULT length = SendItem(dialog, id, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR || length >= static_cast<LRESULT>(std::size(text))) return;
    if (Wide()) {
        SendDlgItemMessageW(dialog, id, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
        return;
    }
    // The ANSI length counts bytes, which is at least the characters.
    char narrow[2 * MAX_PATH] = {};
    if (length >= static_cast<LRESULT>(std::size(narrow))) return;
    SendDlgItemMessageA(dialog, id, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(narrow));
    if (MultiByteToWideChar(CP_ACP, 0, narrow, -1, text, static_cast<int>(std::size(text))) == 0) text[0] = 0;
}

bool IsDriveRoot(const WCHAR* text) {
    return text[0] != 0 && text[1] == L':' && text[2] == L'\\' && text[3] == 0;
}

// The folder the directory list stands for. A list drawn as a tree (the
// drive's root first, then each folder down to the current one, then its
// subfolders) gives it by joining the items up to the selected one. A
// list of bracketed names ("[..]", "[name]") gives no path; the dialog
// has then already changed into the double-clicked folder, which is the
// current folder. False when the path would not fit.
bool FolderOfList(HWND dialog, WCHAR (&path)[MAX_PATH]) {
    path[0] = 0;
    WCHAR item[MAX_PATH];
    ListItemText(dialog, lst2, 0, item);
    if (!IsDriveRoot(item)) {
        DWORD length = SysGetCurrentDirectory(MAX_PATH, path);
        if (length == 0 || length >= MAX_PATH - 1) return false;
        AddBackslash(path);
        return true;
    }
    LRESULT selected = SendItem(dialog, lst2, LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR) return true;  // no selection: an empty edit
    for (LRESULT i = 0; i <= selected; ++i) {
        ListItemText(dialog, lst2, i, item);
        // The root already ends with its backslash.
        if (!JoinText(path, {path, item, i == 0 ? L"" : L"\\"})) return false;
    }
    return true;
}

void UpdateEditFromList(HWND dialog) {
    WCHAR path[MAX_PATH];
    // A folder too deep for the path buffer leaves the edit as it was.
    if (!FolderOfList(dialog, path)) return;
    if (path[0] >= L'a' && path[0] <= L'z') path[0] = static_cast<WCHAR>(path[0] - L'a' + L'A');
    SetLongItemText(dialog, IDC_CHOOSER_PATH, path);
}

void InitChooser(HWND dialog, LPARAM request) {
    // The request the dialog was made for, in the family's own form.
    const LPARAM custom = Wide() ? reinterpret_cast<const OPENFILENAMEW*>(request)->lCustData
                                 : reinterpret_cast<const OPENFILENAMEA*>(request)->lCustData;
    auto* state = reinterpret_cast<ChooserState*>(custom);
    SetPropW(dialog, kChooserProperty, state);
    CenterOnScreen(dialog);
    if (DeferredUpdateMessage == 0) DeferredUpdateMessage = RegisterWindowMessageA("DDBLCLKMSG");
    SetLongItemText(dialog, IDC_CHOOSER_PATH, state->Folder);
    // Only OK gives an answer.
    state->Folder[0] = 0;
    SendItem(dialog, lst2, LB_SETHORIZONTALEXTENT, 2000, 0);
    WCHAR text[1024];
    FormatWith(text, LookupText("EditDestPathDlg|Text1"), AsW(GetVariable("APPNAME")));
    SetLongItemText(dialog, IDC_PAGE_TEXT1, text);
    LocalizeWindow(dialog);
}

UINT_PTR CALLBACK ChooserHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        InitChooser(dialog, lParam);
        return TRUE;
    }
    if (message == WM_DESTROY) {
        RemovePropW(dialog, kChooserProperty);
        return FALSE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        // The dialog itself only refreshes its lists on OK (its file name
        // is "*.*"); the cancel that follows closes it, and the answer is
        // what the edit holds.
        if (ChooserState* state = StateOf(dialog))
            GetItemText(dialog, IDC_CHOOSER_PATH, state->Folder, static_cast<int>(std::size(state->Folder)));
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return FALSE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == lst2 && HIWORD(wParam) == LBN_DBLCLK) {
        PostMessageW(dialog, DeferredUpdateMessage, 0, 0);
        return FALSE;
    }
    if (message == DeferredUpdateMessage && DeferredUpdateMessage != 0) {
        UpdateEditFromList(dialog);
        return FALSE;
    }
    return FALSE;
}

// GetOpenFileName from the system folder's comdlg32.dll, loaded once.
template <typename Fn>
Fn OpenFileCall(const char* name) {
    static HMODULE library = LoadSystemLibrary("comdlg32.dll");
    return library != nullptr ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)))
                              : nullptr;
}

void RunChooserWide(HWND owner, const WCHAR* start, ChooserState& state) {
    auto call = OpenFileCall<BOOL(WINAPI*)(OPENFILENAMEW*)>("GetOpenFileNameW");
    if (call == nullptr) return;
    WCHAR file[MAX_PATH] = L"*.*";
    const WCHAR* title = LookupText("ChooseDestDlg|Topic");
    OPENFILENAMEW request = {};
    request.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    request.hwndOwner = owner;
    request.hInstance = AppInstance;
    request.lpstrFile = file;
    request.nMaxFile = MAX_PATH;
    request.lpstrInitialDir = start;
    request.lpstrTitle = title != nullptr ? title : L"";
    request.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_PATHMUSTEXIST |
                    OFN_LONGNAMES;
    request.lpfnHook = ChooserHook;
    request.lpTemplateName = L"COMDLGTEMPLATE";
    request.lCustData = reinterpret_cast<LPARAM>(&state);
    call(&request);
}

bool RunChooserAnsi(HWND owner, const WCHAR* start, ChooserState& state) {
    auto call = OpenFileCall<BOOL(WINAPI*)(OPENFILENAMEA*)>("GetOpenFileNameA");
    char initial[MAX_PATH];
    if (!NarrowF(start, initial)) return false;
    if (call == nullptr) return true;
    char file[MAX_PATH] = "*.*";
    AnsiText title(LookupText("ChooseDestDlg|Topic"));
    OPENFILENAMEA request = {};
    request.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    request.hwndOwner = owner;
    request.hInstance = AppInstance;
    request.lpstrFile = file;
    request.nMaxFile = MAX_PATH;
    request.lpstrInitialDir = initial;
    request.lpstrTitle = title.get() != nullptr ? title.get() : "";
    request.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_PATHMUSTEXIST |
                    OFN_LONGNAMES;
    request.lpfnHook = ChooserHook;
    request.lpTemplateName = "COMDLGTEMPLATE";
    request.lCustData = reinterpret_cast<LPARAM>(&state);
    call(&request);
    return true;
}

void ShowPath(HWND dialog) { SetLongItemText(dialog, IDC_DEST_PATH, DestinationPath); }

void FocusNext(HWND dialog) {
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_WIZARD_NEXT)), TRUE);
}

SpaceMeasure Measure = nullptr;

// The figures of the destination's drive, or nothing when they cannot be
// had (no measure, a drive that does not answer).
void ShowSpace(HWND dialog) {
    SpaceFigures figures;
    WCHAR text[512] = {};
    if (Measure != nullptr && Measure(DestinationPath, figures) && figures.Count != 0) {
        const std::u16string needed = FormatSize(figures.Drives[0].Needed, SizeRounding::Up);
        const std::u16string free = FormatSize(figures.Drives[0].Free, SizeRounding::Down);
        FormatWith(text, LookupText("ChooseDestDlg|Space"), needed.c_str(), free.c_str());
    }
    SetLongItemText(dialog, IDC_DEST_SPACE, text);
}

void Browse(HWND dialog) {
    ChooseFolder(dialog, DestinationPath);
    AddBackslash(DestinationPath);
    ShowPath(dialog);
    ShowSpace(dialog);
    FocusNext(dialog);
}

void AcceptDestination(HWND dialog) {
    char16_t formed[kDestinationLimit];
    if (!FormDestination(AsU16(DestinationPath), formed)) {
        ShowPageMessage(dialog, "ChooseDestDlg|InvalidPath",
                        L"Please choose a complete folder path, such as C:\\Program Files\\Program.", MB_ICONWARNING);
        return;
    }
    // The folder as the run will name it ("." and ".." resolved), for the
    // question and the summary.
    JoinText(DestinationPath, {AsW(formed)});
    // A destination that cannot hold the installation is refused here,
    // with the figures, before the user chooses anything else.
    SpaceFigures figures;
    if (Measure != nullptr && Measure(DestinationPath, figures) && !EnoughSpace(dialog, figures)) return;
    if (!FolderExists(DestinationPath) &&
        ShowTextMessage(dialog, "CreateDirQuestion", kSetupCaption, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    // The folder is made after the wizard, with the rest of the choices.
    EndPage(dialog, PageNext);
}

INT_PTR InitDestinationPage(HWND dialog) {
    WCHAR text[1024];
    FormatWith(text, LookupText("ChooseDestDlg|Text1"), Options.Main.AppName);
    SetLongItemText(dialog, IDC_PAGE_TEXT1, text);
    ShowPath(dialog);
    ShowSpace(dialog);
    return InitPage(dialog);
}

}  // namespace

void SetSpaceMeasure(SpaceMeasure measure) { Measure = measure; }

bool EnoughSpace(HWND owner, const SpaceFigures& figures) {
    const DriveSpace* drive = ShortOfSpace(figures);
    if (drive == nullptr) return true;
    const std::u16string needed = FormatSize(drive->Needed, SizeRounding::Up);
    const std::u16string free = FormatSize(drive->Free, SizeRounding::Down);
    LogLine({L"not enough space on ", AsW(drive->Drive.c_str()), L": ", LogNumber(static_cast<long long>(drive->Needed)),
             L" bytes needed, ", LogNumber(static_cast<long long>(drive->Free)), L" free"});
    WCHAR text[1024] = {};
    if (FormatText(text, "ErrorText|NoSpace", AsW(drive->Drive.c_str()), AsW(needed.c_str()), AsW(free.c_str())))
        RunMessageBox(owner, text, kSetupCaption, MB_ICONWARNING);
    return false;
}

bool FolderExists(const WCHAR* path) {
    if (path == nullptr || path[0] == 0 || path[1] == 0) return false;
    if (path[1] != L':' && path[0] == L'\\' && path[1] == L'\\') {
        DWORD attributes = SysGetFileAttributes(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    }
    WCHAR current[MAX_PATH + 1] = {};
    DWORD length = SysGetCurrentDirectory(static_cast<DWORD>(std::size(current)), current);
    bool changed = SysSetCurrentDirectory(path) != FALSE;
    if (length > 0 && length < std::size(current)) SysSetCurrentDirectory(current);
    return changed;
}

bool ChooseFolder(HWND owner, WCHAR (&path)[MAX_PATH]) {
    ChooserState state;
    lstrcpynW(state.Folder, path, MAX_PATH);
    std::u16string start = DeepestExistingPrefix(AsU16(path), [](std::u16string_view prefix) {
        WCHAR candidate[MAX_PATH];
        size_t n = prefix.size() < MAX_PATH ? prefix.size() : MAX_PATH - 1;
        for (size_t i = 0; i < n; ++i) candidate[i] = static_cast<WCHAR>(prefix[i]);
        candidate[n] = 0;
        return FolderExists(candidate);
    });
    if (Wide()) {
        RunChooserWide(owner, AsW(start.c_str()), state);
    } else if (!RunChooserAnsi(owner, AsW(start.c_str()), state)) {
        return false;
    }
    // Left without OK (a dialog that never came up leaves the folder as
    // it was).
    if (state.Folder[0] == 0) return false;
    lstrcpynW(path, state.Folder, MAX_PATH);
    return true;
}

INT_PTR CALLBACK DestinationPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return InitDestinationPage(dialog);
    case WM_CLOSE:
        CancelPage(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_DEST_BROWSE) {
            Browse(dialog);
            return TRUE;
        }
        return PageCommand(dialog, wParam, AcceptDestination);
    default:
        return FALSE;
    }
}
