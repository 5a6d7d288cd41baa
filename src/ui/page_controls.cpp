// Control texts of any length in the family's own form, and the pages'
// own messages.
#include <windows.h>

#include "language/texts.h"
#include "platform/sys.h"
#include "platform/run_log.h"
#include "ui/pages.h"
#include "ui/wizard.h"

namespace {

bool Wide() { return IsUnicodePlatform(); }

}  // namespace

void SetLongItemText(HWND dialog, int id, const WCHAR* text) { SysSetWindowText(GetDlgItem(dialog, id), text); }

void GetItemText(HWND dialog, int id, WCHAR* text, int capacity) {
    if (capacity <= 0) return;
    text[0] = 0;
    HWND item = GetDlgItem(dialog, id);
    if (Wide()) {
        GetWindowTextW(item, text, capacity);
        return;
    }
    int length = GetWindowTextLengthA(item);
    char* narrow = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(length) + 1));
    if (narrow == nullptr) return;
    GetWindowTextA(item, narrow, length + 1);
    if (MultiByteToWideChar(CP_ACP, 0, narrow, -1, text, capacity) == 0) {
        // Too long for the buffer: keep what fits.
        int n = MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);
        WCHAR* whole = static_cast<WCHAR*>(HeapAlloc(GetProcessHeap(), 0, sizeof(WCHAR) * static_cast<SIZE_T>(n)));
        if (whole != nullptr) {
            MultiByteToWideChar(CP_ACP, 0, narrow, -1, whole, n);
            lstrcpynW(text, whole, capacity);
            HeapFree(GetProcessHeap(), 0, whole);
        }
    }
    HeapFree(GetProcessHeap(), 0, narrow);
}

int ShowPageMessage(HWND owner, const char* key, const WCHAR* english, UINT style) {
    int answer = ShowTextMessage(owner, key, kSetupCaption, style);
    // A language file without the text must not leave the user without a
    // word of why the page stays.
    if (answer == 0) answer = RunMessageBox(owner, english, kSetupCaption, style);
    return answer;
}

// The keyboard starts on the chosen radio button: giving it to another
// one of an automatic group would not choose that one, but would invite
// the arrow keys to.
INT_PTR FocusCheckedChoice(HWND dialog, int first, int last) {
    InitPage(dialog, false);
    for (int id = first; id <= last; ++id) {
        if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) {
            SetFocus(GetDlgItem(dialog, id));
            return FALSE;
        }
    }
    return TRUE;
}

