// The splash window as a real window: its picture from a file or from the
// program's resources, its size and place, what it shows right after Show
// (no message loop runs), and the missing picture.
#include "ui/splash_window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "picture_test_util.h"
#include "state/run_state.h"

namespace {

std::wstring ClassOf(HWND window) {
    WCHAR name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

class SplashTest : public testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        TakeQuitMessage();
    }
    void TearDown() override { TakeQuitMessage(); }

    SetupFolder folder_;
};

// Centred as the placement rule has it: screen / 2 - size / 2, each half
// truncated on its own.
void ExpectCentred(HWND window, PictureSize size) {
    RECT r = {};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, size.width);
    EXPECT_EQ(r.bottom - r.top, size.height);
    EXPECT_EQ(r.left, GetSystemMetrics(SM_CXSCREEN) / 2 - size.width / 2);
    EXPECT_EQ(r.top, GetSystemMetrics(SM_CYSCREEN) / 2 - size.height / 2);
}

TEST_F(SplashTest, PictureFromAFileCentredAtItsSize) {
    ASSERT_TRUE(folder_.CopyPicture(L"SPLASH.BMP"));
    const std::wstring file = folder_.Path() + L"SPLASH.BMP";
    SplashWindow splash;
    ASSERT_TRUE(splash.Open(AppInstance, file.c_str()));
    EXPECT_EQ(splash.Window(), nullptr) << "opening shows nothing yet";
    ASSERT_TRUE(splash.Show());
    HWND window = splash.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(ClassOf(window), L"SPLASHWND");
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_TRUE(style & WS_BORDER);
    EXPECT_EQ(style & WS_CAPTION, WS_BORDER) << "a thin border and no caption";
    EXPECT_EQ(style & WS_THICKFRAME, 0);
    ExpectCentred(window, kSplashSize);

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    ASSERT_TRUE(GetClassInfoExW(AppInstance, L"SPLASHWND", &wc));
    EXPECT_EQ(wc.hbrBackground, GetStockObject(BLACK_BRUSH));
    EXPECT_EQ(wc.hIcon, nullptr);
    EXPECT_EQ(wc.hCursor, nullptr);

    // Show has painted without a message loop: the client shows the
    // picture from its top-left corner.
    ClientPixels screen(window);
    for (POINT p : {POINT{0, 0}, POINT{5, 5}, POINT{120, 20}, POINT{60, 100}, POINT{screen.Width() - 1, screen.Height() - 1}}) {
        EXPECT_EQ(screen.At(p.x, p.y), BmpFilePixel(file, p.x, p.y)) << p.x << "," << p.y;
    }

    splash.Close();
    EXPECT_EQ(splash.Window(), nullptr);
    EXPECT_FALSE(IsWindow(window));
    splash.Close();
}

TEST_F(SplashTest, PictureFromTheProgramsResources) {
    SplashWindow splash;
    ASSERT_TRUE(splash.Open(AppInstance, L"SPLASH_16K"));
    ASSERT_TRUE(splash.Show());
    ExpectCentred(splash.Window(), kPagePictureSize);
}

TEST_F(SplashTest, WithoutAPictureNothingIsShown) {
    ASSERT_TRUE(folder_.WriteJunk(L"JUNK.BMP"));
    struct Case {
        const char* what;
        std::wstring name;
    } cases[] = {
        {"missing file", folder_.Path() + L"SPLASH.BMP"},
        {"not a picture", folder_.Path() + L"JUNK.BMP"},
        {"no such resource", L"NO_SUCH_PICTURE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplashWindow splash;
        EXPECT_FALSE(splash.Open(AppInstance, c.name.c_str()));
        EXPECT_FALSE(splash.Show());
        EXPECT_EQ(splash.Window(), nullptr);
        EXPECT_EQ(OwnWindowOfClass(L"SPLASHWND"), nullptr);
    }
}

TEST_F(SplashTest, EachObjectClosesItsWindowWhenItGoes) {
    ASSERT_TRUE(folder_.CopyPicture(L"SPLASH.BMP"));
    const std::wstring file = folder_.Path() + L"SPLASH.BMP";
    HWND first = nullptr;
    {
        SplashWindow splash;
        ASSERT_TRUE(splash.Open(AppInstance, file.c_str()));
        ASSERT_TRUE(splash.Show());
        first = splash.Window();
    }
    EXPECT_FALSE(IsWindow(first));
    // The class is registered already: a second splash still opens.
    SplashWindow again;
    ASSERT_TRUE(again.Open(AppInstance, file.c_str()));
    ASSERT_TRUE(again.Show());
    EXPECT_TRUE(IsWindow(again.Window()));
}

// A window destroyed by someone else is forgotten, not destroyed again.
TEST_F(SplashTest, AWindowDestroyedElsewhereIsForgotten) {
    SplashWindow splash;
    ASSERT_TRUE(splash.Open(AppInstance, L"SPLASH1_16"));
    ASSERT_TRUE(splash.Show());
    ASSERT_TRUE(DestroyWindow(splash.Window()));
    EXPECT_EQ(splash.Window(), nullptr);
    // And it can be shown anew.
    ASSERT_TRUE(splash.Show());
    ExpectCentred(splash.Window(), kPagePictureSize);
}

}  // namespace
