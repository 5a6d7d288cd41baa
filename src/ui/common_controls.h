// The common controls of both programs, started once at start-up.
#pragma once

#include <windows.h>

// Loads comctl32.dll from the system folder rather than importing it, so
// that a comctl32.dll beside the program is never used, and registers the
// window classes `classes` (ICC_... bits) with InitCommonControlsEx, or
// all of them with InitCommonControls where the older library has only
// that. The library stays loaded: its window classes are needed until the
// end.
void StartCommonControls(DWORD classes);
