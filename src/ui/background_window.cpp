#include "ui/background_window.h"

#include <cwchar>
#include <iterator>

#include "language/texts.h"
#include "options/variables.h"
#include "platform/handle.h"
#include "platform/run_log.h"
#include "platform/paths.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/background_colors.h"
#include "ui/resource.h"
#include "ui/window_calls.h"
#include "ui/window_placement.h"

HBITMAP DialogBitmap = nullptr;
HBITMAP BarBitmap = nullptr;

void DeletePageBitmaps() {
    if (DialogBitmap != nullptr) DeleteObject(DialogBitmap);
    if (BarBitmap != nullptr) DeleteObject(BarBitmap);
    DialogBitmap = nullptr;
    BarBitmap = nullptr;
}

namespace {

constexpr WCHAR kClassName[] = L"PNWNSETUP";

// The title: 34 units high, bold, italic, drawn with a shadow 3 units
// below and to the right of it.
constexpr int kTitleHeight = 34;
constexpr int kTitleWeight = 700;
constexpr int kTitleX = 15;
constexpr int kTitleY = 5;
constexpr int kShadowOffset = 3;
constexpr int kLogoX = 15;
constexpr int kLogoY = 15;

// A file of the setup folder, loaded by the system; null when the name
// does not fit or the file does not load. On the 9x family a folder name
// the one-byte conversion would cut is refused: the cut name could be
// another file.
HBITMAP LoadSetupFolderBitmap(const char16_t* name, UINT flags) {
    WCHAR path[MAX_PATH];
    if (!JoinPath(path, AsW(GetVariable("SETUPDIR")), AsW(name)) || !ReachesSystemWhole(path)) return nullptr;
    return static_cast<HBITMAP>(SysLoadImage(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | flags));
}

int ScreenBitsPerPixel() {
    HDC screen = GetDC(nullptr);
    int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    return bits;
}

HFONT CreateTitleFont() {
    if (IsUnicodePlatform()) {
        return CreateFontW(kTitleHeight, 0, 0, 0, kTitleWeight, TRUE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg");
    }
    return CreateFontA(kTitleHeight, 0, 0, 0, kTitleWeight, TRUE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Shell Dlg");
}

// Copies a wide options field of `N` units; the copy ends within the
// field whatever the field holds.
template <size_t N>
void CopyField(WCHAR* dest, size_t capacity, const char16_t (&field)[N]) {
    size_t n = 0;
    for (; n < N && n + 1 < capacity && field[n] != 0; ++n) dest[n] = static_cast<WCHAR>(field[n]);
    dest[n] = 0;
}

}  // namespace

HBITMAP LoadDialogBitmap(int bitsPerPixel) {
    const DialogBitmapChoice choice = ChooseDialogBitmap(bitsPerPixel);
    HBITMAP picture = nullptr;
    WCHAR path[MAX_PATH];
    if (JoinPath(path, AsW(GetVariable("SETUPDIR")), AsW(choice.fileName)) &&
        SysGetFileAttributes(path) != INVALID_FILE_ATTRIBUTES) {
        picture = LoadSetupFolderBitmap(choice.fileName, LR_CREATEDIBSECTION);
    }
    // A damaged file counts as no file: the page still gets a picture.
    if (picture == nullptr) {
        picture = static_cast<HBITMAP>(
            SysLoadImage(AppInstance, AsW(choice.resourceName), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    }
    return picture;
}

BackgroundWindow::~BackgroundWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
    // After the window: its logo control shows the bitmap until then.
    if (logo_ != nullptr) DeleteObject(logo_);
}

void BackgroundWindow::Show() {
    if (window_ == nullptr) return;
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
}

void BackgroundWindow::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    if (dc == nullptr) return;
    RECT client = {};
    GetClientRect(window_, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const int count = GradientBandCount(solid_);
    for (int b = 0; b < count; ++b) {
        const GradientBand band = GradientBandAt(width, height, color_, solid_, b);
        RECT r = {band.left, band.top, band.right, band.bottom};
        UniqueGdi brush(CreateSolidBrush(RGB(band.red, band.green, band.blue)));
        if (brush) FillRect(dc, &r, static_cast<HBRUSH>(brush.get()));
    }
    if (TitleModeToDraw(titleMode_) != TitleShown::Logo) DrawTitle(dc);
    EndPaint(window_, &ps);
}

void BackgroundWindow::DrawTitle(HDC dc) {
    // Room for the longest name and version with " Setup".
    WCHAR text[std::size(Options.Main.AppName) + std::size(Options.Main.AppVersion) + 8];
    if (TitleModeToDraw(titleMode_) == TitleShown::Custom) {
        CopyField(text, std::size(text), Options.Main.BackgroundTitle);
    } else {
        WCHAR name[std::size(Options.Main.AppName)];
        WCHAR version[std::size(Options.Main.AppVersion)];
        CopyField(name, std::size(name), Options.Main.AppName);
        CopyField(version, std::size(version), Options.Main.AppVersion);
        FormatWith(text, L"%s %s Setup", name, version);
    }
    const int length = static_cast<int>(std::wcslen(text));
    UniqueGdi font(CreateTitleFont());
    HGDIOBJ oldFont = font ? SelectObject(dc, font.get()) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    // A title wider than the screen is cut at the window's edge, never
    // wrapped: it is drawn as one line.
    SetTextColor(dc, RGB(0, 0, 0));
    SysTextOut(dc, kTitleX + kShadowOffset, kTitleY + kShadowOffset, text, length);
    SetTextColor(dc, RGB(255, 255, 255));
    SysTextOut(dc, kTitleX, kTitleY, text, length);
    if (oldFont != nullptr) SelectObject(dc, oldFont);
}

LRESULT CALLBACK BackgroundWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // The object comes with the creation so that the create message
        // below already knows the title mode and the logo. The creation
        // data is the first member of the ANSI record as well.
        auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* object = static_cast<BackgroundWindow*>(created->lpCreateParams);
        if (object != nullptr) object->window_ = window;
        SetWindowObject(window, object);
        return DefaultWindowProc(window, message, wParam, lParam);
    }
    auto* self = static_cast<BackgroundWindow*>(WindowObject(window));
    if (self == nullptr) return DefaultWindowProc(window, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        CenterOnScreen(window);
        if (AsMode<TitleShown>(self->titleMode_) == TitleShown::Logo && self->logo_ != nullptr) {
            // Width and height 0: a bitmap static takes the size of its
            // bitmap when it gets one.
            self->logoControl_ = CreateClassWindow(0, L"STATIC", L"LOGO", WS_CHILD | WS_VISIBLE | SS_BITMAP, kLogoX,
                                                   kLogoY, 0, 0, window, AppInstance, nullptr);
            if (self->logoControl_ != nullptr) {
                SendWindowMessage(self->logoControl_, STM_SETIMAGE, IMAGE_BITMAP,
                                  reinterpret_cast<LPARAM>(self->logo_));
            }
        }
        return 0;
    case WM_PAINT:
        self->Paint();
        return 0;
    case WM_SIZE:
        // The bands depend on the height: repaint all of it. Not erased,
        // the class has no background brush and the bands cover it.
        InvalidateRect(window, nullptr, FALSE);
        break;
    case WM_CLOSE:
        // Closing the background means "cancel" to the page on screen; the
        // window itself stays. A page that is gone must not get it: its
        // handle may already name another window.
        if (self->currentPage_ != nullptr && IsWindow(self->currentPage_)) {
            SendWindowMessage(self->currentPage_, WM_COMMAND, MAKEWPARAM(IDC_WIZARD_CANCEL, BN_CLICKED), 0);
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        self->window_ = nullptr;
        self->logoControl_ = nullptr;
        SetWindowObject(window, nullptr);
        break;
    default:
        break;
    }
    return DefaultWindowProc(window, message, wParam, lParam);
}

std::unique_ptr<BackgroundWindow> CreateBackgroundWindow() {
    // A second call (tests make several windows) replaces the bitmaps.
    DeletePageBitmaps();
    DialogBitmap = LoadDialogBitmap(ScreenBitsPerPixel());
    if (DialogBitmap == nullptr) {
        RunMessageBox(nullptr, L"Unable to Load Dialog Bitmap.", kSetupCaption, MB_ICONWARNING);
        return nullptr;
    }
    BarBitmap = static_cast<HBITMAP>(SysLoadImage(AppInstance, L"BAR", IMAGE_BITMAP, 0, 0, 0));
    if (BarBitmap == nullptr) {
        RunMessageBox(nullptr, L"Unable to Load Bar Bitmap.", kSetupCaption, MB_ICONWARNING);
        return nullptr;
    }

    const int titleMode = Options.Main.BackgroundTitleMode;
    UniqueGdi logo;
    if (AsMode<TitleShown>(titleMode) == TitleShown::Logo) {
        logo.reset(LoadSetupFolderBitmap(u"LOGO.BMP", 0));
        if (!logo) {
            ShowTextMessageWithDetail(nullptr, "ErrorText|FileError", L"\nLogo Bitmap not found.", kSetupCaption,
                                      MB_ICONWARNING);
            return nullptr;
        }
    }

    auto background = std::make_unique<BackgroundWindow>();
    background->logo_ = static_cast<HBITMAP>(logo.release());
    background->solid_ = Options.Main.BackgroundSolid;
    background->color_ = Options.Main.BackgroundColor;
    background->titleMode_ = titleMode;

    HWND window = nullptr;
    if (RegisterWindowClass(AppInstance, kClassName, BackgroundWindowProc, L"SETUPICON", true, nullptr)) {
        window = CreateClassWindow(0, kClassName, L"Setup", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
                                   0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                                   AppInstance, background.get());
    }
    if (window == nullptr) {
        ShowTextMessage(nullptr, "ErrorText|WindowError", kSetupCaption, MB_ICONWARNING);
        PostQuitMessage(0);
        return nullptr;
    }
    SetLocalizedText(window, "MainWnd|Topic");
    return background;
}
