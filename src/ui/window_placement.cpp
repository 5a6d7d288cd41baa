/*
 * Centres a window by its outer rectangle: 801 pixels wide on a 1920 screen, it starts at 560.
 */
#include "ui/window_placement.h"

void CenterOnScreen(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    int width = r.right - r.left;
    int height = r.bottom - r.top;
    int x = GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2;
    int y = GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2;
    MoveWindow(window, x, y, width, height, TRUE);
}
