// The splash window: the package's picture, borderless and centred, while
// the package is prepared.
#pragma once

#include <windows.h>

class SplashWindow {
public:
    SplashWindow() = default;
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;
    ~SplashWindow();

    // Registers the window class and loads the picture: a name with a
    // backslash is a file, any other a bitmap resource of `instance`.
    // False when the picture cannot be had.
    bool Open(HINSTANCE instance, const WCHAR* picture);
    // Makes and shows the window at the picture's size; false when it
    // cannot be made.
    bool Show();
    // Destroys the window when it exists.
    void Close();

private:
    HINSTANCE instance_ = nullptr;
    HBITMAP picture_ = nullptr;
    HWND window_ = nullptr;
};
