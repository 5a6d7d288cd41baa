#include "ui/splash_window.h"

#include <cwchar>

#include "platform/sys.h"
#include "ui/window_calls.h"
#include "ui/window_placement.h"

namespace {
constexpr WCHAR kClassName[] = L"SPLASHWND";
}  // namespace

LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE || message == WM_CREATE) {
        // The creation data is the first member of the ANSI record as well.
        auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* object = static_cast<SplashWindow*>(created->lpCreateParams);
        if (object != nullptr) object->window_ = window;
        SetWindowObject(window, object);
        CenterOnScreen(window);
        // Non-client creation must succeed for the window to exist.
        return message == WM_NCCREATE ? DefaultWindowProc(window, message, wParam, lParam) : 0;
    }
    auto* self = static_cast<SplashWindow*>(WindowObject(window));
    // The size queries that come before the creation messages.
    if (self == nullptr) return 0;
    switch (message) {
    case WM_PAINT:
        self->Paint();
        return 0;
    case WM_NCDESTROY:
        self->window_ = nullptr;
        SetWindowObject(window, nullptr);
        break;
    default:
        break;
    }
    return DefaultWindowProc(window, message, wParam, lParam);
}

SplashWindow::~SplashWindow() {
    Close();
    if (picture_ != nullptr) DeleteObject(picture_);
}

bool SplashWindow::Open(HINSTANCE instance, const WCHAR* pictureName) {
    instance_ = instance;
    RegisterWindowClass(instance, kClassName, SplashWindowProc, nullptr, false,
                        static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (picture_ != nullptr) DeleteObject(picture_);
    picture_ = nullptr;
    if (pictureName == nullptr) return false;
    if (std::wcschr(pictureName, L'\\') != nullptr) {
        picture_ = static_cast<HBITMAP>(SysLoadImage(nullptr, pictureName, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    } else {
        picture_ = static_cast<HBITMAP>(SysLoadImage(instance, pictureName, IMAGE_BITMAP, 0, 0, 0));
    }
    return picture_ != nullptr;
}

bool SplashWindow::Show() {
    // Without a picture the window would have no size and nothing to show;
    // preparation goes on without it.
    if (picture_ == nullptr) return false;
    if (window_ != nullptr) return true;
    // A bitmap's record holds no text: the ANSI form serves both families.
    BITMAP info = {};
    if (GetObjectA(picture_, sizeof(info), &info) == 0) return false;
    HWND window = CreateClassWindow(0, kClassName, L"", WS_POPUP | WS_BORDER, 0, 0, info.bmWidth, info.bmHeight,
                                    nullptr, instance_, this);
    if (window == nullptr) return false;
    ShowWindow(window, SW_SHOW);
    // No message loop runs during preparation: paint now, but take only
    // what is waiting for this window so nothing else is handled early.
    DispatchWaitingMessages(window);
    return true;
}

void SplashWindow::Close() {
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
}

void SplashWindow::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    if (dc == nullptr) return;
    BITMAP info = {};
    HDC memory = CreateCompatibleDC(dc);
    if (memory != nullptr && GetObjectA(picture_, sizeof(info), &info) != 0) {
        HGDIOBJ old = SelectObject(memory, picture_);
        BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
    }
    if (memory != nullptr) DeleteDC(memory);
    EndPaint(window_, &ps);
}
