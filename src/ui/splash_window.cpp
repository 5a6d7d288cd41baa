#include "ui/splash_window.h"

// A stand-in until the splash is drawn: no picture, so nothing is shown.
SplashWindow::~SplashWindow() { Close(); }
bool SplashWindow::Open(HINSTANCE instance, const WCHAR*) {
    instance_ = instance;
    return false;
}
bool SplashWindow::Show() { return false; }
void SplashWindow::Close() {
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
}
