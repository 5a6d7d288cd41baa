// Where the program's windows go on the screen.
#pragma once

#include <windows.h>

// Moves `window`, keeping its size and repainting, to the middle of the
// primary screen: x = screen width / 2 - window width / 2 and likewise y,
// each half truncated on its own.
void CenterOnScreen(HWND window);
