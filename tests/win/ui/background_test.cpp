// The background window made from the options as a real window under
// Wine: its class and styles, the page bitmaps it loads, what it paints
// (read back from the window), its logo, its failures and what closing
// and destroying it do.
#include "ui/background_window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "message_box_watcher.h"
#include "options/variables.h"
#include "picture_test_util.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "test_state.h"

namespace {

// The tests drive the real CreateBackgroundWindow and judge the result from outside, through
// window queries, pixels read back, message boxes seen and quit messages taken. What a window
// looks like comes from shared state: Options, the language tables, and the SETUPDIR variable
// naming the folder its pictures come from. The fixture sets these to a known start, and a test
// changes only what it is about before it makes the window. Tests of failures run a
// MessageBoxWatcher across the creation and read its boxes after Stop. TakeQuitMessage gives the
// exit code of a pending quit message, or -1 when there is none.
const char16_t kFileErrorText[] = u"A file could not be read.";
const char16_t kWindowErrorText[] = u"A window could not be made.";
const char16_t kTopic[] = u"Demo Installation";

// Fills a fixed option field from a string, cutting what does not fit: with N = 4, "2.5" fills it
// exactly and "Setup" becomes "Set". What follows the terminator keeps its old content.
template <size_t N>
void SetField(char16_t (&field)[N], const std::u16string& text) {
    size_t n = 0;
    // The test n + 1 < N keeps the last place free for the terminator, so the write after the loop
    // stays inside the array even for a text that is too long.
    for (; n < text.size() && n + 1 < N; ++n) field[n] = text[n];
    field[n] = 0;
}

// The buffer starts zeroed, so a failed call gives an empty string, which then fails the caller's
// comparison instead of showing stray characters. Names are cut at 63 characters.
std::wstring ClassOf(HWND window) {
    WCHAR name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring WindowText(HWND window) {
    WCHAR text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// Gives each test fresh run state, a language table with the three texts the window code may ask
// for, and an empty setup folder of its own. TearDown takes these apart in an order that matters:
// the window goes first.
class BackgroundTest : public testing::Test {
protected:
    void SetUp() override {
        // Must come first: everything set below is run state, which a later reset would wipe.
        ResetRunState();
        AppInstance = GetModuleHandleW(nullptr);
        auto table = std::make_unique<LanguageTable>();
        table->Entries = {{"MainWnd|Topic", kTopic},
                          {"ErrorText|FileError", kFileErrorText},
                          {"ErrorText|WindowError", kWindowErrorText}};
        // No fallback table is installed, so a test that clears the primary table's entries leaves
        // these texts missing altogether.
        SetLanguageTables(std::move(table), nullptr);
        SetField(Options.Main.AppName, u"Demonstration Application");
        SetField(Options.Main.AppVersion, u"2.5");
        folder_ = std::make_unique<SetupFolder>();
        ASSERT_TRUE(SetVariable("SETUPDIR", AsU16(folder_->Path().c_str())));
        // The quit message belongs to the thread, not to a window, so one left by an earlier test
        // would be counted as this test's result.
        TakeQuitMessage();
    }
    void TearDown() override {
        // The window is released before the page bitmaps, the folder and the variables. Destroying
        // a window posts a quit message, so the queue is emptied only after this step.
        background_.reset();
        DeletePageBitmaps();
        TakeQuitMessage();
        folder_.reset();
        FreeVariables();
        ResetRunState();
    }

    // Makes the window from the options, shows it and lets it paint.
    HWND ShowBackground() {
        // The right side runs before the assignment, so a window still held in background_ would
        // exist beside the new one until the new one is finished. Tests that show several windows
        // in turn therefore reset background_ between them.
        background_ = CreateBackgroundWindow();
        if (background_ == nullptr) return nullptr;
        background_->Show();
        HWND window = background_->Window();
        // UpdateWindow sends WM_PAINT straight to the window when some part of it is invalid. No
        // message loop runs here, so this is what makes the pixels ready to read when the function
        // returns.
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
        return window;
    }

    // Declared before the window, so that it is also destroyed after it.
    std::unique_ptr<SetupFolder> folder_;
    std::unique_ptr<BackgroundWindow> background_;
};

TEST_F(BackgroundTest, WindowClassStylesAndTitle) {
    background_ = CreateBackgroundWindow();
    ASSERT_NE(background_, nullptr);
    HWND window = background_->Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ClassOf(window), L"PNWNSETUP");
    EXPECT_EQ(WindowText(window), AsW(kTopic));
    EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
    EXPECT_EQ(GetParent(window), nullptr);

    const LONG style = GetWindowLongW(window, GWL_STYLE);
    const LONG wanted = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    // Masking and comparing with the whole set demands every one of these bits; a plain non-zero
    // test would pass with just one of them.
    EXPECT_EQ(style & wanted, wanted);
    // WS_OVERLAPPED is zero and cannot be tested for directly. That neither WS_POPUP nor WS_CHILD
    // is set shows an overlapped window.
    EXPECT_EQ(style & (WS_THICKFRAME | WS_VISIBLE | WS_POPUP | WS_CHILD), 0);
    EXPECT_FALSE(IsWindowVisible(window)) << "the wizard shows it";

    // The frame, not just the client area, has to cover the primary screen exactly, starting at
    // 0,0.
    RECT r = {};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    ASSERT_TRUE(GetClassInfoExW(AppInstance, L"PNWNSETUP", &wc));
    // LoadIconW returns a shared handle, the same one for each load of a resource, so equal
    // handles mean the same icon. The next check rules out that both loads failed and two nulls
    // were compared.
    EXPECT_EQ(wc.hIcon, LoadIconW(AppInstance, L"SETUPICON"));
    EXPECT_NE(wc.hIcon, nullptr);
    EXPECT_EQ(wc.hCursor, LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
    EXPECT_EQ(wc.hbrBackground, nullptr) << "the window paints all of itself";
    EXPECT_EQ(background_->LogoControl(), nullptr);
    EXPECT_EQ(GetWindow(window, GW_CHILD), nullptr);
}

TEST_F(BackgroundTest, TitleStaysSetupWithoutTheTopicText) {
    // The window is made after the texts are gone, so the title has nothing to be replaced with.
    PrimaryTable->Entries.clear();
    background_ = CreateBackgroundWindow();
    ASSERT_NE(background_, nullptr);
    EXPECT_EQ(WindowText(background_->Window()), L"Setup");
}

// The pictures the program carries, drawn by the picture script: each
// loads, at its size and depth.
TEST_F(BackgroundTest, PageBitmapsFromTheProgramsResources) {
    // Creating the window is what fills DialogBitmap and BarBitmap. They are globals that outlive
    // the window, and TearDown frees them.
    background_ = CreateBackgroundWindow();
    ASSERT_NE(background_, nullptr);
    // The test display has 24 bits per pixel.
    BitmapFacts dialog = FactsOf(DialogBitmap);
    EXPECT_EQ(dialog.width, kPagePictureSize.width);
    EXPECT_EQ(dialog.height, kPagePictureSize.height);
    EXPECT_EQ(dialog.bitsPerPixel, 24);
    EXPECT_TRUE(dialog.dib);
    BitmapFacts bar = FactsOf(BarBitmap);
    EXPECT_EQ(bar.width, kBarSize.width);
    EXPECT_EQ(bar.height, kBarSize.height);

    // Loaded without LR_SHARED, so the bitmap belongs to the test and has to be deleted here.
    HANDLE placeholder = LoadImageW(AppInstance, L"BITMAP_1", IMAGE_BITMAP, 0, 0, 0);
    EXPECT_NE(placeholder, nullptr) << "the page templates name BITMAP_1";
    if (placeholder != nullptr) DeleteObject(placeholder);
}

// The package's own page picture wins over the program's when it exists
// and loads; the display's depth decides which one is looked for.
TEST_F(BackgroundTest, PagePictureChoice) {
    // `bits` is the display depth handed to the loader, `pictures` are real bitmaps put in the
    // folder and `junk` are files of that name that are no bitmaps. At 16 bits and more only
    // LOGO256.BMP counts, at 8 and fewer only LOGO16.BMP. With 8 bits and both files present, for
    // example, the result has the size of LOGO16.BMP and 4 bits per pixel.
    struct Case {
        const char* what;
        int bits;
        std::vector<std::wstring> pictures;
        std::vector<std::wstring> junk;
        PictureSize size;
        int bitsPerPixel;
    } cases[] = {
        {"deep display, no file", 24, {}, {}, kPagePictureSize, 24},
        {"deep display, LOGO256.BMP", 24, {L"LOGO256.BMP"}, {}, kLogo256Size, 24},
        {"16-bit display, LOGO256.BMP", 16, {L"LOGO256.BMP", L"LOGO16.BMP"}, {}, kLogo256Size, 24},
        {"deep display ignores LOGO16.BMP", 32, {L"LOGO16.BMP"}, {}, kPagePictureSize, 24},
        {"deep display, damaged LOGO256.BMP", 24, {}, {L"LOGO256.BMP"}, kPagePictureSize, 24},
        {"256 colours, no file", 8, {}, {}, kPagePictureSize, 4},
        {"256 colours, LOGO16.BMP", 8, {L"LOGO16.BMP", L"LOGO256.BMP"}, {}, kLogo16Size, 4},
        {"16 colours ignores LOGO256.BMP", 4, {L"LOGO256.BMP"}, {}, kPagePictureSize, 4},
        {"256 colours, damaged LOGO16.BMP", 8, {}, {L"LOGO16.BMP"}, kPagePictureSize, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, with SETUPDIR pointed at it, so that no picture from one case
        // can be found by the next.
        SetupFolder folder;
        ASSERT_TRUE(SetVariable("SETUPDIR", AsU16(folder.Path().c_str())));
        for (const std::wstring& name : c.pictures) ASSERT_TRUE(folder.CopyPicture(name));
        for (const std::wstring& name : c.junk) ASSERT_TRUE(folder.WriteJunk(name));
        HBITMAP picture = LoadDialogBitmap(c.bits);
        ASSERT_NE(picture, nullptr);
        BitmapFacts facts = FactsOf(picture);
        EXPECT_EQ(facts.width, c.size.width);
        EXPECT_EQ(facts.height, c.size.height);
        EXPECT_EQ(facts.bitsPerPixel, c.bitsPerPixel);
        EXPECT_TRUE(facts.dib);
        // LoadDialogBitmap hands its bitmap to the caller and does not keep it in DialogBitmap, so
        // each case deletes its own.
        DeleteObject(picture);
    }
}

TEST_F(BackgroundTest, WindowTakesThePackagesPagePictureForTheScreen) {
    // The file has to be there before the window is made, because the choice falls during
    // creation. On the 24-bit test display that means LOGO256.BMP.
    ASSERT_TRUE(folder_->CopyPicture(L"LOGO256.BMP"));
    background_ = CreateBackgroundWindow();
    ASSERT_NE(background_, nullptr);
    BitmapFacts dialog = FactsOf(DialogBitmap);
    EXPECT_EQ(dialog.width, kLogo256Size.width);
    EXPECT_EQ(dialog.height, kLogo256Size.height);
}

// The gradient read back from the screen. Band b of 256 starts at
// trunc(b * H / 256): band 0 at the top, band 128 at H / 2, band 255 at the
// bottom row; intensity v = 255 - b, teal t = 128 - b / 2.
TEST_F(BackgroundTest, GradientOnScreen) {
    // With 600 rows, band 128 starts at row 300, where v = 127 and teal is 128 - 64 = 64. Band 255
    // starts at trunc(597.66) = 597 and holds the last row, where v = 0 and teal is 128 - 127 = 1,
    // hence {0, 1, 1}. A solid background has the colour of band 0 in all three samples.
    struct Case {
        int color, solid;
        Rgb top, middle, bottom;
    } cases[] = {
        {0, 0, {0, 0, 255}, {0, 0, 127}, {0, 0, 0}},
        {1, 0, {255, 0, 0}, {127, 0, 0}, {0, 0, 0}},
        {2, 0, {0, 255, 0}, {0, 127, 0}, {0, 0, 0}},
        {3, 0, {255, 255, 0}, {127, 127, 0}, {0, 0, 0}},
        {4, 0, {0, 0, 255}, {0, 0, 127}, {0, 0, 0}},
        {5, 0, {255, 0, 255}, {127, 0, 127}, {0, 0, 0}},
        {6, 0, {0, 128, 128}, {0, 64, 64}, {0, 1, 1}},
        {7, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {2, 1, {0, 255, 0}, {0, 255, 0}, {0, 255, 0}},
        {6, 1, {0, 128, 128}, {0, 128, 128}, {0, 128, 128}},
        {7, 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        // A colour number outside the table paints the blue gradient.
        {8, 0, {0, 0, 255}, {0, 0, 127}, {0, 0, 0}},
        {-1, 0, {0, 0, 255}, {0, 0, 127}, {0, 0, 0}},
        {1000, 1, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << c.color << " solid " << c.solid);
        Options.Main.BackgroundColor = c.color;
        Options.Main.BackgroundSolid = c.solid;
        // No title over the samples.
        Options.Main.BackgroundTitleMode = 1;
        HWND window = ShowBackground();
        ASSERT_NE(window, nullptr);
        ClientPixels screen(window);
        const int w = screen.Width();
        const int h = screen.Height();
        // With more than 512 rows each band is at least two rows high, so the sampled rows lie in
        // clearly separate bands.
        ASSERT_GT(h, 512);
        // Both edges and the centre are sampled, so a band that does not reach across the whole
        // width shows up.
        for (int x : {0, w / 2, w - 1}) {
            SCOPED_TRACE(x);
            EXPECT_EQ(screen.At(x, 0), c.top);
            EXPECT_EQ(screen.At(x, h / 2), c.middle);
            EXPECT_EQ(screen.At(x, h - 1), c.bottom);
        }
        // Destroys this window before the next case makes one, so that the pixels read next cannot
        // come from the old window.
        background_.reset();
    }
}

// Shrinking the window repaints it all: the new bottom row is the last
// band's colour, not what was painted there for the old height.
TEST_F(BackgroundTest, ResizingRepaintsTheWholeGradient) {
    Options.Main.BackgroundTitleMode = 1;
    HWND window = ShowBackground();
    ASSERT_NE(window, nullptr);
    RECT r = {};
    GetWindowRect(window, &r);
    // The test invalidates nothing itself, so the window has to ask for the repaint. If the client
    // area shrinks from 580 rows to 280, row 279 was in band 123 with blue 132, and it must now be
    // black as the last row.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, r.right - r.left, (r.bottom - r.top) / 2,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    UpdateWindow(window);
    ClientPixels screen(window);
    EXPECT_EQ(screen.At(10, screen.Height() - 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(screen.At(10, screen.Height() / 2), (Rgb{0, 0, 127}));
    EXPECT_EQ(screen.At(10, 0), (Rgb{0, 0, 255}));
}

constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kBlack = {0, 0, 0};

// Where the title goes: drawn at 15,5 (white) over its shadow at 18,8
// (black), 34 units high, one line.
constexpr int kTitleLeft = 15, kTitleTop = 5, kTitleRight = 600, kTitleBottom = 5 + 34 + 3 + 6;

TEST_F(BackgroundTest, TitleTextInWhiteOverABlackShadow) {
    HWND window = ShowBackground();
    ASSERT_NE(window, nullptr);
    ClientPixels screen(window);
    EXPECT_TRUE(screen.Contains(kTitleLeft, kTitleTop, kTitleRight, kTitleBottom, kWhite));
    EXPECT_TRUE(screen.Contains(kTitleLeft, kTitleTop, kTitleRight, kTitleBottom, kBlack));
    // The blue gradient holds neither colour near the top.
    EXPECT_FALSE(screen.Contains(0, 0, screen.Width(), kTitleTop, kWhite));
    // kTitleBottom is 48, so this looks through the 60 rows from there down, where a second line
    // or a title placed too low would show white.
    EXPECT_FALSE(screen.Contains(0, kTitleBottom, screen.Width(), kTitleBottom + 60, kWhite));
}

TEST_F(BackgroundTest, TitleModes) {
    // Makes a window with the given mode and title, keeps its pixels and destroys it. The pictures
    // are compared after their windows are gone, and each window is gone before the next appears.
    auto titleArea = [&](int mode, const std::u16string& title) {
        Options.Main.BackgroundTitleMode = mode;
        SetField(Options.Main.BackgroundTitle, title);
        HWND window = ShowBackground();
        EXPECT_NE(window, nullptr);
        auto pixels = std::make_unique<ClientPixels>(window);
        background_.reset();
        return pixels;
    };
    // The reference picture. Mode 0 is given a title as well, which it has to ignore.
    auto nameAndVersion = titleArea(0, u"Another Title");
    // Without white in the reference, the comparisons below could succeed on two pictures that
    // both lack a title.
    ASSERT_TRUE(nameAndVersion->Contains(kTitleLeft, kTitleTop, kTitleRight, kTitleBottom, kWhite));
    // The package's own title is another text.
    auto ownTitle = titleArea(1, u"Another Title");
    EXPECT_TRUE(ownTitle->Contains(kTitleLeft, kTitleTop, kTitleRight, kTitleBottom, kWhite));
    EXPECT_FALSE(ownTitle->SameRect(*nameAndVersion, 0, 0, kTitleRight, kTitleBottom));
    // Mode 0 writes "%s %s Setup" from the name and the version: the same
    // text as a title of the package's own.
    auto sameText = titleArea(1, u"Demonstration Application 2.5 Setup");
    EXPECT_TRUE(sameText->SameRect(*nameAndVersion, 0, 0, kTitleRight, kTitleBottom));
    // An empty title of the package's own draws nothing.
    auto empty = titleArea(1, u"");
    EXPECT_FALSE(empty->Contains(0, 0, kTitleRight, kTitleBottom, kWhite));
    // A mode outside 0..2 draws the name and version.
    for (int mode : {3, -1, 0x7FFFFFFF}) {
        SCOPED_TRACE(mode);
        // Passing a title that differs from the name and version shows that these modes do not
        // fall back to the package's own title.
        auto other = titleArea(mode, u"Another Title");
        EXPECT_TRUE(other->SameRect(*nameAndVersion, 0, 0, kTitleRight, kTitleBottom));
    }
}

// Wider than the screen: cut at the window's edge, nothing on a second
// line.
TEST_F(BackgroundTest, LongTitleIsClippedNotWrapped) {
    Options.Main.BackgroundTitleMode = 1;
    // Fills the title with 79 wide letters, so that the text runs past the right edge of the
    // screen.
    SetField(Options.Main.BackgroundTitle, std::u16string(79, u'W'));
    HWND window = ShowBackground();
    ASSERT_NE(window, nullptr);
    ClientPixels screen(window);
    const int w = screen.Width();
    EXPECT_TRUE(screen.Contains(w - 60, kTitleTop, w, kTitleBottom, kWhite));
    // Below the title every row is one band colour from edge to edge.
    for (int y = kTitleBottom; y < kTitleBottom + 150; ++y) {
        for (int x = 0; x < w; ++x) {
            // Each row is compared with its own last pixel, so the test needs no knowledge of the
            // band colours. It stops at the first difference, as one stray line of text would
            // otherwise report thousands.
            if (!(screen.At(x, y) == screen.At(w - 1, y))) {
                ADD_FAILURE() << "row " << y << " differs at " << x;
                return;
            }
        }
    }
}

TEST_F(BackgroundTest, LogoModeShowsLogoBmpAt15_15) {
    ASSERT_TRUE(folder_->CopyPicture(L"LOGO.BMP"));
    Options.Main.BackgroundTitleMode = 2;
    HWND window = ShowBackground();
    ASSERT_NE(window, nullptr);
    HWND logo = background_->LogoControl();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(GetParent(logo), window);
    // GW_CHILD gives the topmost child, so this also shows that no other control lies above the
    // logo.
    EXPECT_EQ(GetWindow(window, GW_CHILD), logo);
    EXPECT_EQ(_wcsicmp(ClassOf(logo).c_str(), L"Static"), 0);
    const LONG style = GetWindowLongW(logo, GWL_STYLE);
    // The type of a static control is a number in the low bits, not a set of flags, so it has to
    // be masked out and compared whole.
    EXPECT_EQ(style & SS_TYPEMASK, SS_BITMAP);
    EXPECT_TRUE(style & WS_VISIBLE);
    // STM_GETIMAGE only lends the handle: the control goes on showing this bitmap, so the test
    // must not delete it.
    auto shown = reinterpret_cast<HBITMAP>(SendMessageW(logo, STM_GETIMAGE, IMAGE_BITMAP, 0));
    BitmapFacts facts = FactsOf(shown);
    EXPECT_EQ(facts.width, kLogoSize.width);
    EXPECT_EQ(facts.height, kLogoSize.height);

    RECT r = {};
    GetWindowRect(logo, &r);
    // Turns the rectangle from screen to client coordinates, treating it as two points, since the
    // expected position is counted from the client area's corner.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.top, 15);
    EXPECT_EQ(r.right, 15 + kLogoSize.width);
    EXPECT_EQ(r.bottom, 15 + kLogoSize.height);

    // The logo's own pixels on screen, and no title beside it.
    ClientPixels screen(window);
    const std::wstring file = folder_->Path() + L"LOGO.BMP";
    // The corner, the centre and a point on the right edge are checked against the file, so a
    // shifted, stretched or flipped picture is noticed. File pixel 0,0 has to appear at 15,15.
    for (POINT p : {POINT{0, 0}, POINT{kLogoSize.width / 2, kLogoSize.height / 2}, POINT{kLogoSize.width - 1, 40}}) {
        EXPECT_EQ(screen.At(15 + p.x, 15 + p.y), BmpFilePixel(file, p.x, p.y)) << p.x << "," << p.y;
    }
    // Looks right of the logo, leaving two columns free, and then left of it, for any white of a
    // title.
    EXPECT_FALSE(screen.Contains(15 + kLogoSize.width + 2, 0, kTitleRight, kTitleBottom, kWhite));
    EXPECT_FALSE(screen.Contains(0, 0, 15, kTitleBottom, kWhite));
}

TEST_F(BackgroundTest, LogoModeWithoutAReadableLogoBmpReportsAndFails) {
    struct Case {
        const char* what;
        bool junk;
    } cases[] = {{"missing", false}, {"not a picture", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFolder folder;
        ASSERT_TRUE(SetVariable("SETUPDIR", AsU16(folder.Path().c_str())));
        if (c.junk) {
            ASSERT_TRUE(folder.WriteJunk(L"LOGO.BMP"));
        }
        Options.Main.BackgroundTitleMode = 2;
        // Started before the creation, because a message box holds CreateBackgroundWindow up until
        // it is answered, and the watcher does that from its own thread.
        MessageBoxWatcher watcher;
        std::unique_ptr<BackgroundWindow> background = CreateBackgroundWindow();
        std::vector<SeenBox> boxes = watcher.Stop();
        EXPECT_EQ(background, nullptr);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, L"Setup V2.41");
        EXPECT_EQ(boxes[0].text, std::wstring(AsW(kFileErrorText)) + L"\nLogo Bitmap not found.");
        EXPECT_EQ(boxes[0].icon, StandardIconFor(MB_ICONWARNING));
        // A failed creation must not leave a window of this class behind.
        EXPECT_EQ(OwnWindowOfClass(L"PNWNSETUP"), nullptr);
        EXPECT_EQ(TakeQuitMessage(), -1) << "only a window failure ends the loop";
    }
}

// On the 9x family a setup folder whose name the one-byte conversion cuts
// is not read from: here the cut name is another picture, which must not
// become the logo.
TEST_F(BackgroundTest, LogoFromAFolderTheNineXFamilyCannotName) {
    const std::wstring cut = folder_->Path() + L"other.bmp";
    const std::wstring setupDir = cut + L"\x03A9\\";
    ASSERT_TRUE(CopyFileW((PackagePictures() + L"SPLASH.BMP").c_str(), cut.c_str(), FALSE));
    ASSERT_TRUE(CreateDirectoryW(setupDir.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((PackagePictures() + L"LOGO.BMP").c_str(), (setupDir + L"LOGO.BMP").c_str(), FALSE));
    ASSERT_TRUE(SetVariable("SETUPDIR", AsU16(setupDir.c_str())));
    Options.Main.BackgroundTitleMode = 2;
    MessageBoxWatcher watcher;
    background_ = CreateBackgroundWindow();
    std::vector<SeenBox> boxes = watcher.Stop();
    // The same folder has two right outcomes: wide file names reach the real logo without a box,
    // while the 9x side reports it as missing.
    if (IsUnicodePlatform()) {
        ASSERT_NE(background_, nullptr);
        auto shown = reinterpret_cast<HBITMAP>(SendMessageW(background_->LogoControl(), STM_GETIMAGE, IMAGE_BITMAP, 0));
        EXPECT_EQ(FactsOf(shown).width, kLogoSize.width);
        EXPECT_TRUE(boxes.empty());
    } else {
        EXPECT_EQ(background_, nullptr);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, std::wstring(AsW(kFileErrorText)) + L"\nLogo Bitmap not found.");
    }
}

// A class "PNWNSETUP" whose windows cannot be made stands in for a
// failing registration or creation.
LRESULT CALLBACK RefuseCreation(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Answering WM_NCCREATE with FALSE makes CreateWindowExW return null although the class
    // exists.
    if (message == WM_NCCREATE) return FALSE;
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(BackgroundTest, WindowFailureReportsAndPostsQuit) {
    UnregisterClassW(L"PNWNSETUP", AppInstance);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RefuseCreation;
    wc.hInstance = AppInstance;
    wc.lpszClassName = L"PNWNSETUP";
    ASSERT_NE(RegisterClassW(&wc), 0);

    MessageBoxWatcher watcher;
    std::unique_ptr<BackgroundWindow> background = CreateBackgroundWindow();
    std::vector<SeenBox> boxes = watcher.Stop();
    EXPECT_EQ(background, nullptr);
    // A quit message with code 0 is pending here, unlike after a logo failure, which leaves the
    // queue empty.
    EXPECT_EQ(TakeQuitMessage(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Setup V2.41");
    EXPECT_EQ(boxes[0].text, AsW(kWindowErrorText));
    EXPECT_EQ(boxes[0].icon, StandardIconFor(MB_ICONWARNING));

    // Without the text there is no box, and the loop still ends.
    PrimaryTable->Entries.clear();
    // A second watcher, since the first was stopped and its boxes were already taken.
    MessageBoxWatcher quiet;
    EXPECT_EQ(CreateBackgroundWindow(), nullptr);
    EXPECT_TRUE(quiet.Stop().empty());
    EXPECT_EQ(TakeQuitMessage(), 0);

    EXPECT_TRUE(UnregisterClassW(L"PNWNSETUP", AppInstance));
}

// Records the commands a stand-in page receives.
std::vector<int> pageCommands;

LRESULT CALLBACK RecordCommands(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The low word is the command's number; the high word, which tells where it came from, is
    // dropped.
    if (message == WM_COMMAND) pageCommands.push_back(LOWORD(wParam));
    return DefWindowProcW(window, message, wParam, lParam);
}

// The page is never made visible, and the caller destroys it. Registering fails harmlessly from
// the second call on, since the class is already there for CreateWindowExW to use.
HWND MakePage() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RecordCommands;
    wc.hInstance = AppInstance;
    wc.lpszClassName = L"BackgroundTestPage";
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"BackgroundTestPage", L"Page", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, AppInstance,
                           nullptr);
}

TEST_F(BackgroundTest, ClosingAsksTheCurrentPageToCancel) {
    background_ = CreateBackgroundWindow();
    ASSERT_NE(background_, nullptr);
    HWND window = background_->Window();

    // Only a page that still exists may get the command. In the last case the background holds the
    // handle of a destroyed window and has to notice that by itself.
    struct Case {
        const char* what;
        bool page;
        bool pageGone;
        std::vector<int> commands;
    } cases[] = {
        {"page on screen", true, false, {1003}},
        {"no page", false, false, {}},
        {"page already destroyed", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pageCommands.clear();
        HWND page = c.page ? MakePage() : nullptr;
        background_->SetCurrentPage(page);
        // Done after SetCurrentPage, and without telling the background, so that the handle it
        // keeps is a stale one.
        if (c.pageGone) DestroyWindow(page);
        // The close box.
        SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        // No message loop has run since the close, so the command counts only if it was sent
        // directly to the page.
        EXPECT_EQ(pageCommands, c.commands);
        EXPECT_TRUE(IsWindow(window)) << "closing never closes the background";
        EXPECT_EQ(TakeQuitMessage(), -1);
        if (page != nullptr && !c.pageGone) DestroyWindow(page);
    }
}

TEST_F(BackgroundTest, DestroyingTheWindowEndsTheLoopWithZero) {
    background_ = CreateBackgroundWindow();
    ASSERT_NE(background_, nullptr);
    HWND window = background_->Window();
    // Destroyed behind the object's back, as the system or other code could do it, not through
    // background_.
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(TakeQuitMessage(), 0);
    // The object has to forget the handle: Windows may give the same value to another window
    // later, which the destructor would then destroy.
    EXPECT_EQ(background_->Window(), nullptr);
    // The object going away later touches nothing that is gone.
    background_.reset();
    // The quit message was posted once, for the window; releasing the object must not post a
    // second one.
    EXPECT_EQ(TakeQuitMessage(), -1);
}

}  // namespace
