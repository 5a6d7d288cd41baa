/*
 * These helpers give the picture tests their input files and read back what was really drawn.
 * Pictures are copied from a folder beside the running program into a temporary folder that lives
 * as long as its object. Colours come either from a copy of a window's client area or straight
 * from a BMP file's bytes, and both use the same Rgb form, so they can be compared directly. A
 * colour of -1, -1, -1 stands for a pixel that could not be read.
 */
#include "picture_test_util.h"

#include <cstring>

#include "test_files.h"

std::wstring PackagePictures() {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path);
    // The cut keeps the last backslash: "C:\t\a.exe" becomes "C:\t\background_pictures\".
    return p.substr(0, p.rfind(L'\\') + 1) + L"background_pictures\\";
}

SetupFolder::SetupFolder() {
    static int serial = 0;
    WCHAR temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id separates test programs running at once, and the serial separates folders
    // within one program.
    path_ = std::wstring(temp) + L"bgtst" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++serial) +
            L"\\";
    CreateDirectoryW(path_.c_str(), nullptr);
}

SetupFolder::~SetupFolder() { RemoveTree(path_); }

bool SetupFolder::CopyPicture(const std::wstring& name) const {
    return CopyFileW((PackagePictures() + name).c_str(), (path_ + name).c_str(), FALSE) != 0;
}

bool SetupFolder::WriteJunk(const std::wstring& name) const {
    return WriteWhole(path_ + name, "BM this is no picture, only its first two bytes are");
}

BitmapFacts FactsOf(HBITMAP bitmap) {
    BitmapFacts facts;
    DIBSECTION section = {};
    // The result is the number of bytes filled in: a full DIBSECTION for a DIB section, only the
    // leading BITMAP part for other bitmaps, and 0 on failure, which leaves the default facts.
    int got = GetObjectW(bitmap, sizeof(section), &section);
    if (got == 0) return facts;
    facts.width = section.dsBm.bmWidth;
    facts.height = section.dsBm.bmHeight;
    facts.bitsPerPixel = section.dsBm.bmBitsPixel;
    facts.dib = got == static_cast<int>(sizeof(DIBSECTION));
    return facts;
}

ClientPixels::ClientPixels(HWND window) {
    RECT client = {};
    GetClientRect(window, &client);
    width_ = client.right;
    height_ = client.bottom;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width_;
    // A negative height puts the top row first, so At can index by y * width + x.
    info.bmiHeader.biHeight = -height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (picture != nullptr) {
        HGDIOBJ old = SelectObject(memory, picture);
        BitBlt(memory, 0, 0, width_, height_, screen, 0, 0, SRCCOPY);
        // GDI may batch drawing; the flush makes sure the copy has reached the bits before they
        // are read directly.
        GdiFlush();
        pixels_.assign(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + width_ * height_);
        SelectObject(memory, old);
        DeleteObject(picture);
    }
    DeleteDC(memory);
    ReleaseDC(window, screen);
}

Rgb ClientPixels::At(int x, int y) const {
    // No real colour has negative parts, so Contains cannot match here by accident. SameRect,
    // however, treats two unreadable pixels as equal.
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || pixels_.empty()) return {-1, -1, -1};
    uint32_t p = pixels_[static_cast<size_t>(y) * width_ + x];
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

bool ClientPixels::Contains(int left, int top, int right, int bottom, Rgb c) const {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (At(x, y) == c) return true;
    return false;
}

bool ClientPixels::SameRect(const ClientPixels& other, int left, int top, int right, int bottom) const {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (!(At(x, y) == other.At(x, y))) return false;
    return true;
}

Rgb BmpFilePixel(const std::wstring& path, int x, int y) {
    std::vector<uint8_t> file = ReadAll(path);
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= file.size()) std::memcpy(&v, &file[at], 4);
        return v;
    };
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || (file[28] | file[29] << 8) != 24) return {-1, -1, -1};
    const uint32_t offset = u32(10);
    const int width = static_cast<int>(u32(18));
    const int height = static_cast<int>(u32(22));
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    // Rows are stored from the bottom up.
    const size_t at = offset + stride * static_cast<size_t>(height - 1 - y) + static_cast<size_t>(x) * 3;
    if (x < 0 || y < 0 || x >= width || y >= height || at + 3 > file.size()) return {-1, -1, -1};
    // The file stores each pixel as blue, green, red.
    return {file[at + 2], file[at + 1], file[at]};
}

int TakeQuitMessage() {
    int code = -1;
    MSG msg;
    // The loop goes on past a quit message, so nothing queued behind it reaches the next test.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            code = static_cast<int>(msg.wParam);
        } else {
            DispatchMessageW(&msg);
        }
    }
    return code;
}

namespace {

struct ClassSearch {
    const wchar_t* name;
    HWND found;
};

BOOL CALLBACK MatchClass(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<ClassSearch*>(data);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (lstrcmpiW(name, search->name) != 0) return TRUE;
    search->found = window;
    // FALSE ends the enumeration, so the first match is the one returned.
    return FALSE;
}

}  // namespace

HWND OwnWindowOfClass(const wchar_t* className) {
    ClassSearch search{className, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), MatchClass,
                      reinterpret_cast<LPARAM>(&search));
    return search.found;
}
