// Stands in for the wizard's abort confirmation (ABORTDLG) until the wizard
// is in this tree: it answers "go back", so an extension's AbortSetup(0)
// abandons nothing. It is alone in its file so that a program defining its
// own ConfirmAbort (the extension tests) links that one and never pulls
// this in. Delete this file when the wizard's ConfirmAbort arrives; two
// definitions in one program do not link.
#include <windows.h>

bool ConfirmAbort(HWND) { return false; }
