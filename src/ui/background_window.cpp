#include "ui/background_window.h"

#include "platform/sys.h"
#include "state/run_state.h"
#include "ui/window_placement.h"

HBITMAP DialogBitmap = nullptr;
HBITMAP BarBitmap = nullptr;

void DeletePageBitmaps() {
    if (DialogBitmap != nullptr) DeleteObject(DialogBitmap);
    if (BarBitmap != nullptr) DeleteObject(BarBitmap);
    DialogBitmap = nullptr;
    BarBitmap = nullptr;
}

BackgroundWindow::~BackgroundWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
    if (logo_ != nullptr) DeleteObject(logo_);
}

void BackgroundWindow::Show() {
    if (window_ == nullptr) return;
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
}

LRESULT CALLBACK BackgroundWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<BackgroundWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_CLOSE:
        if (self != nullptr && self->currentPage_ != nullptr)
            SendMessageW(self->currentPage_, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

std::unique_ptr<BackgroundWindow> CreateBackgroundWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = BackgroundWindowProc;
    wc.hInstance = AppInstance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = L"PNWNSETUP";
    RegisterClassW(&wc);
    auto background = std::make_unique<BackgroundWindow>();
    background->window_ =
        CreateWindowExW(0, L"PNWNSETUP", L"Setup", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0, 0,
                        GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, AppInstance,
                        nullptr);
    if (background->window_ == nullptr) return nullptr;
    SetWindowLongPtrW(background->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(background.get()));
    return background;
}
