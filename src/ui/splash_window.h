// The borderless picture shown in the middle of the screen while the
// package is prepared.
#pragma once

#include <windows.h>

class SplashWindow {
public:
    SplashWindow() = default;
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;
    // Closes the window and releases the picture.
    ~SplashWindow();

    // Registers the window class and loads the picture: a name with a
    // backslash is a file, any other name a bitmap resource of `instance`.
    // False when the picture does not load; Show then shows nothing.
    bool Open(HINSTANCE instance, const WCHAR* pictureName);
    // Creates the window at the picture's size in the middle of the
    // screen, shows it and handles the messages already waiting for it
    // (it paints). False when there is no picture or no window.
    bool Show();
    // Destroys the window if there is one.
    void Close();

    HWND Window() const { return window_; }

private:
    friend LRESULT CALLBACK SplashWindowProc(HWND, UINT, WPARAM, LPARAM);

    void Paint();

    HWND window_ = nullptr;
    HINSTANCE instance_ = nullptr;
    HBITMAP picture_ = nullptr;
};
