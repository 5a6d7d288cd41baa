// PREPAREDLG and COPYINGDLG created from the real templates as real
// windows: layout, localized texts, placement, progress and closing.
#include "ui/progress_dialogs.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/setup_app.h"
#include "format/language_format.h"
#include "language/language_files.h"
#include "language/texts.h"
#include "options/options_reader.h"
#include "platform/sys.h"
#include "platform/system_library.h"
#include "test_code_page.h"
#include "test_state.h"

namespace {

// The progress bar's window class must be registered before a dialog template that contains one
// can be created. The function is looked up at run time in the system library, and a failed
// assertion leaves only this helper.
void LoadCommonControls() {
    using InitExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    HMODULE comctl = LoadSystemLibrary("comctl32.dll");
    auto initEx = SystemProc<InitExFn>(comctl, "InitCommonControlsEx");
    ASSERT_NE(initEx, nullptr);
    INITCOMMONCONTROLSEX icc = {};
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_WIN95_CLASSES;
    ASSERT_TRUE(initEx(&icc));
}

// The language file goes through the real writer and reader.
std::unique_ptr<LanguageTable> LoadTestLanguage() {
    LanguageTable table;
    table.Entries = {
        {"PrepareDlg|Topic", u"Preparing Setup"},
        {"PrepareDlg|PleaseWait", u"Please wait while %s is prepared (100%%)."},
        {"CopyingDlg|Topic", u"Copying Files"},
    };
    const char16_t* copying[] = {u"Creating folders", u"Preparing the log", u"Reading groups",
                                 u"Copying files", u"Placing files", u"Creating shortcuts",
                                 u"Registering", u"Registry entries", u"INI entries"};
    // The keys count from 1 while the array counts from 0: copying[7], "Registry entries", becomes
    // "CopyingDlg|8".
    for (int i = 0; i < 9; ++i) {
        table.Entries.push_back({"CopyingDlg|" + std::to_string(i + 1), copying[i]});
    }
    std::vector<uint8_t> bytes;
    if (!SerializeLanguageFile(table, bytes)) return nullptr;

    WCHAR folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    // The process id in the name keeps test programs running at the same time from overwriting
    // each other's file.
    std::wstring path = std::wstring(folder) + L"dlgtst" + std::to_wstring(GetCurrentProcessId()) + L".udb";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // The file was opened without sharing, so it has to be closed before the loader can open it by
    // its path.
    CloseHandle(file);
    std::unique_ptr<LanguageTable> loaded = ok ? LoadLanguageFile(path.c_str()) : nullptr;
    DeleteFileW(path.c_str());
    return loaded;
}

// Copies at most one character less than the field holds, so the terminator always fits; a longer
// name is cut. An empty name just clears the field.
void SetAppName(const char16_t* name) {
    char16_t* field = Options.Main.AppName;
    size_t n = 0;
    for (; name[n] != 0 && n + 1 < std::size(Options.Main.AppName); ++n) field[n] = name[n];
    field[n] = 0;
}

// Reads up to 511 characters, enough for the longest text expected here, which has 310. A null
// window leaves the text empty.
std::wstring WindowText(HWND window) {
    WCHAR text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

std::wstring ClassOf(HWND window) {
    WCHAR name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

// A rectangle in dialog units as pixels of the dialog's client area. The
// template's position and size are converted each on its own, as dialog
// creation does.
RECT DialogUnits(HWND dialog, int x, int y, int cx, int cy) {
    // Right and bottom carry the size here, not an edge, so that rounding happens separately for
    // position and size. With a base unit 7 pixels wide, x 38 and width 157 become 67 and 275, a
    // right edge of 342; converting 195 in one go would give 341.
    RECT r = {x, y, cx, cy};
    MapDialogRect(dialog, &r);
    return {r.left, r.top, r.left + r.right, r.top + r.bottom};
}

RECT ClientRectOf(HWND dialog, HWND control) {
    RECT r = {};
    GetWindowRect(control, &r);
    // A null source window means screen coordinates. The rectangle is passed as two points, so
    // both corners move into the dialog's client area.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Uses expectations rather than assertions, so one run reports every edge that is off.
void ExpectRect(const RECT& actual, const RECT& expected, const char* what) {
    EXPECT_EQ(actual.left, expected.left) << what;
    EXPECT_EQ(actual.top, expected.top) << what;
    EXPECT_EQ(actual.right, expected.right) << what;
    EXPECT_EQ(actual.bottom, expected.bottom) << what;
}

struct ControlSpec {
    int id;
    const wchar_t* className;
    bool visible;
    int x, y, cx, cy;
    const wchar_t* text;  // after the dialog is set up
};

// A missing control fails an assertion, which ends this helper and skips the remaining controls,
// but the calling test carries on. A null text in the specification means that the text is not
// checked.
void ExpectControls(HWND dialog, const std::vector<ControlSpec>& controls) {
    for (const ControlSpec& c : controls) {
        SCOPED_TRACE(c.id);
        HWND item = GetDlgItem(dialog, c.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(_wcsicmp(ClassOf(item).c_str(), c.className), 0) << ClassOf(item).c_str();
        LONG style = GetWindowLongW(item, GWL_STYLE);
        EXPECT_EQ((style & WS_VISIBLE) != 0, c.visible);
        EXPECT_TRUE(style & WS_CHILD);
        // The low style bits have a different meaning in each window class, so the left-aligned
        // text type is only looked for in Static controls.
        if (_wcsicmp(c.className, L"Static") == 0) {
            EXPECT_EQ(style & SS_TYPEMASK, SS_LEFT);
        }
        ExpectRect(ClientRectOf(dialog, item), DialogUnits(dialog, c.x, c.y, c.cx, c.cy), "control");
        if (c.text != nullptr) {
            EXPECT_EQ(WindowText(item), c.text);
        }
    }
}

struct ProgressState {
    int low, high, position;
};

// Reads the state back from the control itself, so the tests see what the bar holds and not what
// the program meant to send. TRUE only selects which limit the message returns; both limits arrive
// through the structure.
ProgressState ReadProgress(HWND dialog) {
    HWND bar = GetDlgItem(dialog, 131);
    PBRANGE range = {};
    SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    int position = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
    return {range.iLow, range.iHigh, position};
}

class ProgressDialogTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        LoadCommonControls();
        // The dialogs take their templates from this module, which here is the test program
        // itself.
        AppInstance = GetModuleHandleW(nullptr);
    }
    void SetUp() override {
        std::unique_ptr<LanguageTable> table = LoadTestLanguage();
        // A fatal failure in SetUp keeps the test body from running without its texts.
        ASSERT_NE(table, nullptr);
        SetLanguageTables(std::move(table), nullptr);
        SetAppName(u"Demo Pro");
        Options.Main.ShowSplash = 0;
    }
    // The language tables, the options and the instance handle are global, so each test's changes
    // are undone here, even after a failed assertion. The instance matters after
    // MissingTemplatesFail, which points it at another module.
    void TearDown() override {
        AppInstance = GetModuleHandleW(nullptr);
        Options.Main.ShowSplash = 0;
        SetAppName(u"");
        SetLanguageTables(nullptr, nullptr);
    }
};

TEST_F(ProgressDialogTest, PrepareDialogLayoutAndTexts) {
    HWND dialog = OpenPrepareDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);
    EXPECT_EQ(ClassOf(dialog), L"#32770");
    EXPECT_EQ(WindowText(dialog), L"Preparing Setup");

    LONG style = GetWindowLongW(dialog, GWL_STYLE);
    // Masking first and comparing with the full set demands that all three bits are present;
    // testing the masked value for non-zero would accept any one of them.
    EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE | WS_CAPTION), WS_POPUP | WS_VISIBLE | WS_CAPTION);
    EXPECT_TRUE(style & DS_MODALFRAME);
    EXPECT_FALSE(style & WS_SYSMENU);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_TRUE(IsWindowVisible(dialog));

    RECT client = {};
    GetClientRect(dialog, &client);
    ExpectRect(client, DialogUnits(dialog, 0, 0, 198, 70), "client");

    // The expected line shows that the text went through formatting: %s became the application
    // name and %% a single percent sign. The bar has no text to compare.
    ExpectControls(dialog, {
        {101, L"Static", true, 38, 11, 157, 34, L"Please wait while Demo Pro is prepared (100%)."},
        {131, L"msctls_progress32", true, 38, 49, 146, 13, nullptr},
    });

    // The icon has no id of its own; find it among the children.
    HWND icon = nullptr;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        // Both checks are needed, since the same low style bits can mean something else in a
        // control of another class.
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && ClassOf(child) == L"Static") icon = child;
    }
    ASSERT_NE(icon, nullptr);
    EXPECT_NE(SendMessageW(icon, STM_GETICON, 0, 0), 0);
    RECT iconRect = ClientRectOf(dialog, icon);
    RECT expected = DialogUnits(dialog, 8, 12, 18, 20);
    // Only the corner is compared, because a Static control showing an icon may take its size from
    // the icon instead of the template.
    EXPECT_EQ(iconRect.left, expected.left);
    EXPECT_EQ(iconRect.top, expected.top);

    EXPECT_TRUE(DestroyWindow(dialog));
}

// The wait text comes from the language file: on the 9x family too it
// reaches the control whole, whatever its length and characters.
TEST_F(ProgressDialogTest, PrepareTextOfAnyLengthAndCharacters) {
    WCHAR c = CodePageCharAboveLatin1();
    if (c == 0) GTEST_SKIP() << "the code page has no character above U+00FF";
    // One character from beyond Latin-1, 300 plain ones and the placeholder: longer than a
    // 256-character buffer would hold. With the name filled in, 310 characters are expected.
    std::u16string text = std::u16string(1, static_cast<char16_t>(c)) + std::u16string(300, u'x') + u" %s";
    auto table = std::make_unique<LanguageTable>();
    table->Entries = {{"PrepareDlg|PleaseWait", text}};
    // This replaces the fixture's table, so the wait text is the only entry left for this dialog.
    SetLanguageTables(std::move(table), nullptr);
    HWND dialog = OpenPrepareDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(WindowText(GetDlgItem(dialog, 101)), std::wstring(1, c) + std::wstring(300, L'x') + L" Demo Pro");
    DestroyWindow(dialog);
}

TEST_F(ProgressDialogTest, PrepareDialogStaysAwayFromTheSplash) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Without a splash the dialog is centred on the screen; with any of the non-zero settings
    // tried, its centre moves to three quarters of the width and height.
    struct Case {
        int showSplash;
        int numerator;  // centre at numerator/4 of the screen
    } cases[] = {{0, 2}, {1, 3}, {7, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.showSplash);
        Options.Main.ShowSplash = c.showSplash;
        HWND dialog = OpenPrepareDialog();
        ASSERT_NE(dialog, nullptr);
        RECT r = {};
        GetWindowRect(dialog, &r);
        int width = r.right - r.left;
        int height = r.bottom - r.top;
        // Screen and window are halved separately, and the order of the integer divisions matters:
        // a screen of 1024 and a window of 301 give 512 - 150 = 362, while (1024 - 301) / 2 would
        // give 361.
        int expectedX = c.numerator == 2 ? screenWidth / 2 - width / 2 : screenWidth * 3 / 4 - width / 2;
        int expectedY = c.numerator == 2 ? screenHeight / 2 - height / 2 : screenHeight * 3 / 4 - height / 2;
        EXPECT_EQ(r.left, expectedX);
        EXPECT_EQ(r.top, expectedY);
        DestroyWindow(dialog);
    }
}

TEST_F(ProgressDialogTest, MissingTextsLeaveTheReferencesAndAnEmptyLine) {
    SetLanguageTables(nullptr, nullptr);
    HWND prepare = OpenPrepareDialog();
    ASSERT_NE(prepare, nullptr);
    // A caption without a translation keeps its "$$" reference, whereas the wait line is left
    // empty.
    EXPECT_EQ(WindowText(prepare), L"$$PrepareDlg|Topic");
    EXPECT_EQ(WindowText(GetDlgItem(prepare, 101)), L"");
    DestroyWindow(prepare);

    HWND copying = nullptr;
    ASSERT_TRUE(OpenCopyingDialog(nullptr, &copying));
    EXPECT_EQ(WindowText(copying), L"$$CopyingDlg|Topic");
    CloseCopyingDialog(&copying);
}

// The application's progress sink drives the prepare dialog's bar during
// unpacking, in units of 100 compressed bytes at full width: an archive of
// 7,000,000 compressed bytes has a range of 70,000.
TEST_F(ProgressDialogTest, PrepareProgressThroughTheApplication) {
    SetupApp app;
    app.ProgressDialog = OpenPrepareDialog();
    ASSERT_NE(app.ProgressDialog, nullptr);
    // Each case has a different range, so its position is shown at once and not held back by the
    // pacing. Ranges up to 65535 pass unchanged; 70000 is too large and is halved once, which also
    // turns position 35000 into 17500.
    struct Case {
        uint64_t range, position;
        int shownRange, shownPosition;
    } cases[] = {{500, 123, 500, 123}, {65535, 65000, 65535, 65000}, {10, 10, 10, 10}, {70000, 35000, 35000, 17500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        app.ReportProgress(0, c.range, c.position);
        ProgressState s = ReadProgress(app.ProgressDialog);
        EXPECT_EQ(s.low, 0);
        EXPECT_EQ(s.high, c.shownRange);
        EXPECT_EQ(s.position, c.shownPosition);
    }
    DestroyWindow(app.ProgressDialog);
    // Cleared so that the application object does not keep the handle of a destroyed window.
    app.ProgressDialog = nullptr;
}

// Counts the positions a progress bar is given, then lets the bar have them.
struct PositionCounter {
    // A window procedure is a plain callback without an object, so its state is static. The test
    // resets the count and stores the original procedure before it relies on them.
    static inline WNDPROC original = nullptr;
    static inline int positions = 0;
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Only position messages count; range changes pass through uncounted.
        if (message == PBM_SETPOS) ++positions;
        return CallWindowProcW(original, window, message, wParam, lParam);
    }
};

// An archive of 160 MiB is reported thousands of times, and each new
// position repaints the bar at once (about a millisecond each under Wine):
// the bar is given only positions that move it by a thousandth of its
// length, at most a few dozen times a second, and always the end.
TEST_F(ProgressDialogTest, PrepareProgressSkipsReportsThatCannotMoveTheBar) {
    SetupApp app;
    app.ProgressDialog = OpenPrepareDialog();
    ASSERT_NE(app.ProgressDialog, nullptr);
    HWND bar = GetDlgItem(app.ProgressDialog, 131);
    PositionCounter::positions = 0;
    // From here on every message to the bar passes through the counter first. The dialog was
    // opened before this, so its own setup is not included in the count.
    PositionCounter::original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PositionCounter::Proc)));

    // 1,700,000 units (170 MB compressed) reported every 10 units.
    const uint64_t range = 1700000;
    // Reported over about half a second, as an unpacking would.
    const DWORD start = GetTickCount();
    uint64_t lastShown = 0;
    bool backwards = false;
    // Makes 170,000 reports, from 0 up to 1,699,990. The end itself is left out so that it can be
    // checked on its own below.
    for (uint64_t position = 0; position < range; position += 10) {
        app.ReportProgress(0, range, position);
        // Every thousandth report pauses and reads the bar. The 170 pauses of 3 ms stretch the run
        // to about 510 ms or more, long enough for the pacing to let several positions through,
        // and the readings show whether the bar ever moved back.
        if (position % 10000 == 0) {
            Sleep(3);
            uint64_t shown = static_cast<uint64_t>(ReadProgress(app.ProgressDialog).position);
            backwards = backwards || shown < lastShown;
            lastShown = shown;
        }
    }
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_FALSE(backwards);
    EXPECT_GE(PositionCounter::positions, 2);
    // One at the start, then one per 40 ms at most.
    EXPECT_LE(PositionCounter::positions, static_cast<int>(elapsed / 40 + 2));
    ProgressState s = ReadProgress(app.ProgressDialog);
    // Four halvings give 106,250, still above 65,535; the fifth gives 53,125.
    EXPECT_EQ(s.high, 53125) << "1,700,000 halved five times";
    EXPECT_LT(s.position, 53125);
    // The pace may have held back the latest report, so the bar can lag behind until this call
    // brings it up to date.
    app.ShowLastProgress();
    EXPECT_EQ(ReadProgress(app.ProgressDialog).position, 53124)  // 1,699,990 halved five times
        << "the last position reported, shown when the pace held it back";

    app.ReportProgress(0, range, range);
    EXPECT_EQ(ReadProgress(app.ProgressDialog).position, 53125) << "the end is always shown";
    // The report that follows comes right after the previous one, so the pace alone would hold it
    // back; the changed range is what lets it through.
    int before = PositionCounter::positions;
    app.ReportProgress(0, 500, 1);
    EXPECT_EQ(PositionCounter::positions, before + 1) << "a new range is always shown";
    EXPECT_EQ(ReadProgress(app.ProgressDialog).position, 1);

    // The original procedure goes back before the window is destroyed, so the closing messages no
    // longer pass through the counter.
    SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PositionCounter::original));
    DestroyWindow(app.ProgressDialog);
    app.ProgressDialog = nullptr;
}

TEST_F(ProgressDialogTest, CopyingDialogLayoutOwnerAndTexts) {
    // A small popup, never made visible, is enough to serve as owner. Its place in the top left
    // corner also matters for the position check below.
    HWND owner = CreateWindowExW(0, L"Static", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    HWND dialog = nullptr;
    ASSERT_TRUE(OpenCopyingDialog(owner, &dialog));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner);
    EXPECT_EQ(WindowText(dialog), L"Copying Files");

    LONG style = GetWindowLongW(dialog, GWL_STYLE);
    EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME),
              WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME);
    EXPECT_FALSE(style & DS_MODALFRAME);
    EXPECT_FALSE(style & WS_SYSMENU);

    RECT client = {};
    GetClientRect(dialog, &client);
    ExpectRect(client, DialogUnits(dialog, 0, 0, 202, 56), "client");
    // Both lines still show "Text" at this point; the steps further down replace it. The button
    // starts at 69 units, below the client height of 56.
    ExpectControls(dialog, {
        {101, L"Static", true, 11, 8, 180, 8, L"Text"},
        {102, L"Static", true, 11, 20, 180, 8, L"Text"},
        {131, L"msctls_progress32", true, 8, 35, 186, 14, nullptr},
        {1003, L"Button", false, 75, 69, 50, 14, L"&Cancel"},
    });
    // The hidden button lies below the client area.
    EXPECT_GE(ClientRectOf(dialog, GetDlgItem(dialog, 1003)).top, client.bottom);

    RECT r = {};
    GetWindowRect(dialog, &r);
    // The dialog is centred on the screen and not over its owner, which lies in the corner.
    EXPECT_EQ(r.left, GetSystemMetrics(SM_CXSCREEN) / 2 - (r.right - r.left) / 2);
    EXPECT_EQ(r.top, GetSystemMetrics(SM_CYSCREEN) / 2 - (r.bottom - r.top) / 2);

    // What the installation phase shows while it works.
    struct Step {
        int control;
        const char* key;
        const wchar_t* expected;
    } steps[] = {
        {101, "CopyingDlg|1", L"Creating folders"}, {102, "CopyingDlg|2", L"Preparing the log"},
        {102, "CopyingDlg|3", L"Reading groups"},   {101, "CopyingDlg|4", L"Copying files"},
        {102, "CopyingDlg|5", L"Placing files"},    {102, "CopyingDlg|8", L"Registry entries"},
        {102, "CopyingDlg|9", L"INI entries"},
    };
    // Steps for the same control overwrite each other, so each text is checked right after it is
    // set. Control 101 takes the main steps and 102 the details under them.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        EXPECT_EQ(SetLocalizedItemText(dialog, s.control, s.key), 1);
        EXPECT_EQ(WindowText(GetDlgItem(dialog, s.control)), s.expected);
    }
    // A file name is set directly, without a lookup in the language table.
    EXPECT_TRUE(SysSetDlgItemText(dialog, 102, L"README.TXT"));
    EXPECT_EQ(WindowText(GetDlgItem(dialog, 102)), L"README.TXT");

    CloseCopyingDialog(&dialog);
    EXPECT_EQ(dialog, nullptr);
    DestroyWindow(owner);
}

// The bar takes 16 bits; any larger range is halved together with the
// position until it fits.
TEST_F(ProgressDialogTest, ProgressBarShowsTheShareOfAnyRange) {
    HWND dialog = nullptr;
    ASSERT_TRUE(OpenCopyingDialog(nullptr, &dialog));
    // Range and position are halved the same number of times, so the share shown stays the same.
    // 65536 is the first range that does not fit and is halved once. The 40 MiB case has 163,840
    // units and needs two halvings, to 40,960. The range 1 << 40 takes 25, because 24 would leave
    // 65,536, still one too many.
    struct Case {
        uint64_t range, position;
        int shownRange, shownPosition;
    } cases[] = {
        {1000, 250, 1000, 250},
        {65535, 65535, 65535, 65535},
        {65536, 32768, 32768, 16384},
        // 40 MiB in units of 256 bytes, a quarter copied.
        {(40ull << 20) >> 8, (10ull << 20) >> 8, 40960, 10240},
        // 4 GiB - 1 bytes in units of 256 bytes, all of it and half of it.
        {0xFFFFFFFFull >> 8, 0xFFFFFFFFull >> 8, 65535, 65535},
        {0xFFFFFFFFull >> 8, 0x7FFFFFFFull >> 8, 65535, 32767},
        {1ull << 40, 1ull << 39, 32768, 16384},
        // More than the range stops at the end.
        {100, 300, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        // This sets the bar directly, without the pacing in ReportProgress, so each case can be
        // read back immediately.
        SetProgressBar(dialog, c.range, c.position);
        ProgressState s = ReadProgress(dialog);
        EXPECT_EQ(s.low, 0);
        EXPECT_EQ(s.high, c.shownRange);
        EXPECT_EQ(s.position, c.shownPosition);
    }
    CloseCopyingDialog(&dialog);
}

TEST_F(ProgressDialogTest, CopyingDialogIgnoresCancelAndClose) {
    HWND dialog = nullptr;
    ASSERT_TRUE(OpenCopyingDialog(nullptr, &dialog));
    // The messages are sent, not posted, so the dialog has handled each one by the time the window
    // is checked.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowVisible(dialog));

    // The unreachable button ends the dialog; the handle stays for the
    // installation phase to destroy.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_FALSE(IsWindowVisible(dialog));

    // Closing clears the caller's handle, so a copy is needed to check that the window itself is
    // gone.
    HWND held = dialog;
    CloseCopyingDialog(&dialog);
    EXPECT_EQ(dialog, nullptr);
    EXPECT_FALSE(IsWindow(held));
    CloseCopyingDialog(&dialog);  // nothing left to close
}

TEST_F(ProgressDialogTest, MissingTemplatesFail) {
    // A module without the templates stands in for a damaged program file.
    AppInstance = GetModuleHandleW(L"kernel32.dll");
    EXPECT_EQ(OpenPrepareDialog(), nullptr);
    // The handle starts with a non-null dummy value, so the null check below proves that the
    // failed call cleared it.
    HWND dialog = reinterpret_cast<HWND>(static_cast<INT_PTR>(1));
    EXPECT_FALSE(OpenCopyingDialog(nullptr, &dialog));
    EXPECT_EQ(dialog, nullptr);
    // The place for the handle may be null as well; the call still has to fail cleanly without
    // writing through it.
    EXPECT_FALSE(OpenCopyingDialog(nullptr, nullptr));
}

}  // namespace
