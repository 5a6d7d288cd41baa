// Shared by the background and splash tests: the example package pictures
// drawn by scripts/make_pictures.py beside the test program, a setup
// folder of the test's own, and what a window shows on screen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct Rgb {
    int red, green, blue;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.red << "," << c.green << "," << c.blue << ")";
}

// The sizes the picture script draws the example package pictures in.
struct PictureSize {
    int width, height;
};
constexpr PictureSize kSplashSize = {240, 160};
constexpr PictureSize kLogoSize = {160, 48};
constexpr PictureSize kLogo256Size = {96, 120};
constexpr PictureSize kLogo16Size = {96, 120};
// The program's own page picture and separator line.
constexpr PictureSize kPagePictureSize = {108, 140};
constexpr PictureSize kBarSize = {428, 2};

// The folder of the example package pictures ("...\background_pictures\").
std::wstring PackagePictures();

// A fresh folder under the temporary folder, with its trailing backslash,
// removed with everything in it when the object goes.
class SetupFolder {
public:
    SetupFolder();
    ~SetupFolder();
    SetupFolder(const SetupFolder&) = delete;
    SetupFolder& operator=(const SetupFolder&) = delete;
    const std::wstring& Path() const { return path_; }
    // Copies one of the example package pictures into the folder.
    bool CopyPicture(const std::wstring& name) const;
    // Writes a file that is no picture under `name`.
    bool WriteJunk(const std::wstring& name) const;

private:
    std::wstring path_;
};

// Size and depth of a bitmap handle; `dib` tells whether it is a DIB
// section.
struct BitmapFacts {
    int width = 0, height = 0, bitsPerPixel = 0;
    bool dib = false;
};
BitmapFacts FactsOf(HBITMAP bitmap);

// The client area of a window as it is on screen, read through the
// window's own device context.
class ClientPixels {
public:
    explicit ClientPixels(HWND window);
    int Width() const { return width_; }
    int Height() const { return height_; }
    Rgb At(int x, int y) const;
    // True when some pixel of the rectangle (right and bottom exclusive)
    // has colour `c`.
    bool Contains(int left, int top, int right, int bottom, Rgb c) const;
    bool SameRect(const ClientPixels& other, int left, int top, int right, int bottom) const;

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};

// The pixel at x, y (from the top) of a 24-bit BMP file, read by the test
// itself from the file's bytes.
Rgb BmpFilePixel(const std::wstring& path, int x, int y);

// Removes everything waiting in this thread's queue; returns the code of
// the quit message among it, or -1 when there was none.
int TakeQuitMessage();

// A top-level window of this thread with that class, or null. Other test
// programs on the same display may show windows of the same class.
HWND OwnWindowOfClass(const wchar_t* className);
