// The finish page: the last window of a successful run. It offers to run
// the installed program, to open its readme and, when files wait for the
// next restart of Windows, to restart now.
#pragma once

#include <windows.h>

// Check boxes of FINISHDLG.
constexpr int kFinishRunNow = 22;
constexpr int kFinishViewReadme = 23;
constexpr int kFinishRestartNow = 25;

INT_PTR CALLBACK FinishPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs FINISHDLG, owned by `background` and recorded as its current page,
// until the user ends it. False when the page cannot be made (nothing was
// shown).
class BackgroundWindow;
bool RunFinishPage(BackgroundWindow& background);

// A program of the package given by a relative name is the one in the
// destination folder: never one found through the current folder or the
// search path. `program` (an expanded option text) into `path`; an
// absolute name (a drive or a share) stands as written. False when the
// path does not fit.
bool ResolveInDestination(const WCHAR* program, WCHAR (&path)[MAX_PATH]);
