/*
 * Picks the wide or the ANSI form of each window call by asking IsUnicodePlatform, so that a
 * window is registered, created and served in one form. Callers pass wide strings, and Narrow
 * makes short-lived one-byte copies for the ANSI forms. A class is registered first, a window is
 * made from it, and its procedure can find its object through the window's user data.
 */
#include "ui/window_calls.h"

#include "platform/sys.h"

namespace {

// The names handed to these calls are the program's own ASCII literals,
// which the one-byte conversion keeps whole.
struct Narrow {
    // A null text leaves ptr null, so an absent icon or title stays absent. ptr points into this
    // object's own buffer: an instance must not be copied and must outlive the call that uses it.
    explicit Narrow(const WCHAR* text) {
        if (text != nullptr) {
            NarrowF(text, buffer);
            ptr = buffer;
        }
    }
    char buffer[260] = {};
    const char* ptr = nullptr;
};

}  // namespace

bool RegisterWindowClass(HINSTANCE instance, const WCHAR* className, WNDPROC procedure, const WCHAR* iconName,
                         bool arrowCursor, HBRUSH background) {
    ATOM atom = 0;
    if (IsUnicodePlatform()) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = procedure;
        wc.hInstance = instance;
        wc.hIcon = iconName != nullptr ? LoadIconW(instance, iconName) : nullptr;
        // IDC_ARROW takes its pointer type from the UNICODE setting, hence the cast; the null
        // instance asks for the system's own cursor.
        wc.hCursor = arrowCursor ? LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)) : nullptr;
        wc.hbrBackground = background;
        wc.lpszClassName = className;
        atom = RegisterClassW(&wc);
    } else {
        Narrow name(className);
        Narrow icon(iconName);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = procedure;
        wc.hInstance = instance;
        wc.hIcon = icon.ptr != nullptr ? LoadIconA(instance, icon.ptr) : nullptr;
        wc.hCursor = arrowCursor ? LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)) : nullptr;
        wc.hbrBackground = background;
        wc.lpszClassName = name.ptr;
        atom = RegisterClassA(&wc);
    }
    // The last error means something only after a failed registration, so atom is tested first.
    return atom != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateClassWindow(DWORD exStyle, const WCHAR* className, const WCHAR* title, DWORD style, int x, int y,
                       int width, int height, HWND parent, HINSTANCE instance, void* createData) {
    if (IsUnicodePlatform()) {
        return CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, nullptr, instance,
                               createData);
    }
    Narrow name(className);
    Narrow text(title);
    return CreateWindowExA(exStyle, name.ptr, text.ptr, style, x, y, width, height, parent, nullptr, instance,
                           createData);
}

// The form matters for messages that carry text, such as WM_SETTEXT: the wrong one would read the
// string in the wrong width.
LRESULT DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return IsUnicodePlatform() ? DefWindowProcW(window, message, wParam, lParam)
                               : DefWindowProcA(window, message, wParam, lParam);
}

LRESULT SendWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return IsUnicodePlatform() ? SendMessageW(window, message, wParam, lParam)
                               : SendMessageA(window, message, wParam, lParam);
}

void SetWindowObject(HWND window, void* object) {
    auto value = reinterpret_cast<LONG_PTR>(object);
    if (IsUnicodePlatform()) {
        SetWindowLongPtrW(window, GWLP_USERDATA, value);
    } else {
        SetWindowLongPtrA(window, GWLP_USERDATA, value);
    }
}

// Null until SetWindowObject has run, which a procedure must expect for early messages during
// creation.
void* WindowObject(HWND window) {
    LONG_PTR value =
        IsUnicodePlatform() ? GetWindowLongPtrW(window, GWLP_USERDATA) : GetWindowLongPtrA(window, GWLP_USERDATA);
    return reinterpret_cast<void*>(value);
}

void DispatchWaitingMessages(HWND window) {
    const bool wide = IsUnicodePlatform();
    MSG msg;
    // IsWindow is asked again in each round, since a dispatched message may destroy the window.
    while (IsWindow(window) && (wide ? PeekMessageW(&msg, window, 0, 0, PM_REMOVE)
                                     : PeekMessageA(&msg, window, 0, 0, PM_REMOVE))) {
        if (wide) {
            DispatchMessageW(&msg);
        } else {
            DispatchMessageA(&msg);
        }
    }
}

void DispatchThreadMessages() {
    const bool wide = IsUnicodePlatform();
    auto peek = wide ? PeekMessageW : PeekMessageA;
    auto dispatch = wide ? DispatchMessageW : DispatchMessageA;
    MSG msg;
    while (peek(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Returning at once matters: another peek would take the reposted quit message again,
            // without end.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        dispatch(&msg);
    }
}
