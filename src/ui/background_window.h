// The full-screen background window behind the wizard, and the two bitmaps
// every page shows.
#pragma once

#include <windows.h>

#include <memory>

// The page bitmaps, process-wide: `DialogBitmap` (the picture at the left of
// a page, control 100) and `BarBitmap` (the line above the page buttons,
// control 99). Loaded by CreateBackgroundWindow, deleted by
// DeletePageBitmaps at the end of the run.
extern HBITMAP DialogBitmap;
extern HBITMAP BarBitmap;
void DeletePageBitmaps();

// The page picture for a display of `bitsPerPixel`: the package's
// LOGO256.BMP (more than 8 bits) or LOGO16.BMP from the SETUPDIR folder
// when it exists and loads, else the program's resource "SPLASH_16K" or
// "SPLASH1_16"; each as a DIB section. Null when neither loads.
HBITMAP LoadDialogBitmap(int bitsPerPixel);

class BackgroundWindow {
public:
    BackgroundWindow() = default;
    BackgroundWindow(const BackgroundWindow&) = delete;
    BackgroundWindow& operator=(const BackgroundWindow&) = delete;
    // Destroys the window and the logo.
    ~BackgroundWindow();

    HWND Window() const { return window_; }
    // The page dialog most recently made by the wizard or the finish page;
    // closing the background window sends Cancel (1003) to it. Null when no
    // page is on screen.
    HWND CurrentPage() const { return currentPage_; }
    void SetCurrentPage(HWND page) { currentPage_ = page; }
    // The static control showing LOGO.BMP in title mode 2, else null.
    HWND LogoControl() const { return logoControl_; }
    // Shows the window (the wizard does, before its first page).
    void Show();

private:
    friend std::unique_ptr<BackgroundWindow> CreateBackgroundWindow();
    friend LRESULT CALLBACK BackgroundWindowProc(HWND, UINT, WPARAM, LPARAM);

    void Paint();
    void DrawTitle(HDC dc);

    HWND window_ = nullptr;
    HWND currentPage_ = nullptr;
    HBITMAP logo_ = nullptr;
    int solid_ = 0;
    int color_ = 0;
    int titleMode_ = 0;
    HWND logoControl_ = nullptr;
};

// Loads DialogBitmap (for the screen's colour depth), BarBitmap and, in
// title mode 2, the logo, then makes the background window (hidden) from
// the options. Null after a failure, which has been reported; a failure of
// the window itself also posts the quit message with code 0.
std::unique_ptr<BackgroundWindow> CreateBackgroundWindow();
