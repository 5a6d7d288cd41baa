// The full-screen background window behind the wizard.
#pragma once

#include <windows.h>

class SetupApp;

class BackgroundWindow {
public:
    virtual ~BackgroundWindow() = default;
    HWND Window() const { return window_; }

protected:
    HWND window_ = nullptr;
};
