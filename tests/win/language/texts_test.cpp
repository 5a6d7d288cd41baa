// Localized texts: lookup, "$$" references on real windows, the safe
// filling of texts with arguments, and real message boxes.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/language_format.h"
#include "language/language_files.h"
#include "language/texts.h"
#include "message_box_watcher.h"
#include "platform/sys.h"
#include "test_state.h"

namespace {

// Returns an owning pointer because SetLanguageTables takes over the tables it is given.
std::unique_ptr<LanguageTable> Table(std::vector<LanguageEntry> entries) {
    auto table = std::make_unique<LanguageTable>();
    table->Entries = std::move(entries);
    return table;
}

// Longer than a 256-character buffer, so a text cut on its way to a window would be noticed.
const std::wstring kLongText(300, L'w');

// German primary table, English fallback.
void InstallTables() {
    // The entries cover the lookup rules: a key repeated in the primary table, the same key in
    // other case in the fallback, keys that exist in the fallback only, and a key whose text is
    // empty, which is not the same as a missing key.
    SetLanguageTables(Table({{"AbortDlg|Topic", u"Setup abbrechen"},
                             {"AbortDlg|Text1", u"Gr\u00F6\u00DFe \u2013 gut"},
                             {"ErrorText|Aborted", u"Setup von %s abgebrochen."},
                             {"Both|Key", u"primary"},
                             {"Both|Key", u"second entry of the same key"},
                             {"Long|Text", std::u16string(kLongText.begin(), kLongText.end())},
                             {"Empty|Text", u""}}),
                      Table({{"Both|KEY", u"fallback"},
                             {"WizardBack", u"< Back"},
                             {"ErrorText|BrokenDat", u"The setup data is damaged."},
                             {"Question|OldVersion", u"Remove the old version?"},
                             {"Format|Table", u"unused"}}));
}

class TextsTest : public testing::Test {
protected:
    void SetUp() override { InstallTables(); }
    void TearDown() override { SetLanguageTables(nullptr, nullptr); }
};

// Makes a missing text visible as "(null)". A std::wstring must not be built from a null pointer,
// and an empty string would hide the difference between an empty and a missing text.
std::wstring Text(const WCHAR* text) { return text != nullptr ? text : L"(null)"; }

TEST_F(TextsTest, LookupSearchesPrimaryThenFallbackIgnoringCase) {
    // The first entry of a repeated key wins, and the primary table wins over the fallback.
    // "Both|Ke" and "Both|Key " find nothing, because keys are compared whole, without matching
    // prefixes or trimming spaces.
    struct Case {
        const char* key;
        const WCHAR* expected;
    } cases[] = {
        {"Both|Key", L"primary"},
        {"both|kEY", L"primary"},
        {"WizardBAck", L"< Back"},
        {"ErrorText|BrokenDat", L"The setup data is damaged."},
        {"ErrorText|Missing", L"(null)"},
        {"Both|Ke", L"(null)"},
        {"Both|Key ", L"(null)"},
        {"", L"(null)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Text(LookupText(c.key)), c.expected);
    }
    EXPECT_EQ(LookupText(nullptr), nullptr);

    // Either table may be absent: first only the fallback is there, then neither, and the lookup
    // has to cope with both.
    SetLanguageTables(nullptr, Table({{"Only|Fallback", u"found"}}));
    EXPECT_EQ(Text(LookupText("only|fallback")), L"found");
    SetLanguageTables(nullptr, nullptr);
    EXPECT_EQ(LookupText("Only|Fallback"), nullptr);
}

// The template builder copies these structures byte for byte. Padding to 20 bytes would shift the
// words behind them, and the system would read menu, class and text from the wrong places.
static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18);

// An in-memory dialog template: a caption and static controls.
class DialogTemplate {
public:
    // The order is fixed by the template format: header, menu, window class, caption, then the
    // font. The item count starts at zero and is raised by AddStatic.
    explicit DialogTemplate(const wchar_t* caption) {
        DLGTEMPLATE head{};
        head.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
        head.cx = 200;
        head.cy = 100;
        Append(&head, sizeof head);
        AppendWord(0);  // menu
        AppendWord(0);  // class
        AppendText(caption);
        // Point size and typeface belong here only because DS_SETFONT is set in the style. Without
        // that flag the system would not expect them.
        AppendWord(8);
        AppendText(L"MS Shell Dlg");
    }
    void AddStatic(WORD id, const wchar_t* text) {
        // Each item must start on a four-byte boundary. With the caption "Caption" the head takes
        // 18 + 4 + 16 + 2 + 26 = 66 bytes, so two zero bytes are added and the first item starts
        // at 68.
        Align();
        DLGITEMTEMPLATE item{};
        item.style = WS_CHILD | WS_VISIBLE | SS_LEFT;
        item.cx = 100;
        item.cy = 10;
        // Rows are 12 units apart and 10 high, so the first control sits at 12, the second at 24,
        // and they do not overlap.
        item.y = static_cast<short>(12 * ++items_);
        item.id = id;
        Append(&item, sizeof item);
        // 0xFFFF says that a predefined class number follows instead of a class name.
        AppendWord(0xFFFF);
        AppendWord(0x0082);  // STATIC
        AppendText(text);
        AppendWord(0);  // no creation data
        // The count is written into the header after each item, through a fresh pointer, because
        // the appends above may have moved the buffer.
        reinterpret_cast<DLGTEMPLATE*>(bytes_.data())->cdit = items_;
    }
    // The pointer is valid only until the next AddStatic, which may move the bytes.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

private:
    void Append(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    void AppendWord(WORD w) { Append(&w, sizeof w); }
    void AppendText(const wchar_t* text) { Append(text, (wcslen(text) + 1) * sizeof(wchar_t)); }
    void Align() {
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    }
    std::vector<uint8_t> bytes_;
    WORD items_ = 0;
};

// FALSE leaves each message to the default dialog handling.
INT_PTR CALLBACK QuietDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

HWND CreateTestDialog(const DialogTemplate& tmpl) {
    // The ANSI family creates ANSI dialogs, as the program's pages do.
    return IsUnicodePlatform() ? CreateDialogIndirectParamW(GetModuleHandleW(nullptr), tmpl.Get(), nullptr, QuietDialog, 0)
                               : CreateDialogIndirectParamA(GetModuleHandleW(nullptr), tmpl.Get(), nullptr, QuietDialog, 0);
}

// The 1024 characters leave room for the 300 of the long text, so a cut seen by a test does not
// come from here.
std::wstring WindowText(HWND window) {
    WCHAR text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

// A window text starting with "$$" names a key. LocalizeWindow replaces it on the window and its
// direct children, and leaves plain texts such as "Text1" alone.
TEST_F(TextsTest, LocalizeWindowResolvesReferencesOnWindowAndDirectChildren) {
    DialogTemplate tmpl(L"$$AbortDlg|Topic");
    tmpl.AddStatic(101, L"Text1");
    tmpl.AddStatic(102, L"$$abortdlg|TEXT1");
    tmpl.AddStatic(103, L"$$Missing|Key");
    tmpl.AddStatic(104, L"$$Long|Text");
    tmpl.AddStatic(105, L"$$Empty|Text");
    HWND dialog = CreateTestDialog(tmpl);
    ASSERT_NE(dialog, nullptr);
    // Makes sure the dialog really belongs to the family under test, since the checks below rely
    // on it.
    EXPECT_EQ(IsWindowUnicode(dialog) != FALSE, IsUnicodePlatform());
    // A grandchild is not visited.
    HWND grandchild = CreateWindowExW(0, L"STATIC", L"$$AbortDlg|Topic", WS_CHILD, 0, 0, 10, 10,
                                      GetDlgItem(dialog, 101), nullptr, nullptr, nullptr);
    ASSERT_NE(grandchild, nullptr);

    EXPECT_EQ(LocalizeWindow(dialog), 1);

    EXPECT_EQ(WindowText(dialog), L"Setup abbrechen");
    EXPECT_EQ(WindowText(GetDlgItem(dialog, 101)), L"Text1");
    // The text goes through the code page on the ANSI family, so the dash
    // (outside Latin-1 but in code page 1252) survives on both families.
    EXPECT_EQ(WindowText(GetDlgItem(dialog, 102)), L"Gr\u00F6\u00DFe \u2013 gut");
    // An unknown key leaves the reference visible, while the empty text two lines below does
    // replace its reference.
    EXPECT_EQ(WindowText(GetDlgItem(dialog, 103)), L"$$Missing|Key");
    EXPECT_EQ(WindowText(GetDlgItem(dialog, 104)), kLongText);
    EXPECT_EQ(WindowText(GetDlgItem(dialog, 105)), L"");
    EXPECT_EQ(WindowText(grandchild), L"$$AbortDlg|Topic");
    // Destroys the controls and the grandchild along with the dialog.
    DestroyWindow(dialog);
}

TEST_F(TextsTest, SetLocalizedTextAndItemTextKeepTextWhenKeyIsMissing) {
    DialogTemplate tmpl(L"Caption");
    tmpl.AddStatic(201, L"before");
    HWND dialog = CreateTestDialog(tmpl);
    ASSERT_NE(dialog, nullptr);

    EXPECT_EQ(SetLocalizedItemText(dialog, 201, "No|Such"), 0);
    EXPECT_EQ(WindowText(GetDlgItem(dialog, 201)), L"before");
    EXPECT_EQ(SetLocalizedItemText(dialog, 201, "Long|Text"), 1);
    EXPECT_EQ(WindowText(GetDlgItem(dialog, 201)), kLongText);
    // The key exists but the control does not, which also counts as failure.
    EXPECT_EQ(SetLocalizedItemText(dialog, 999, "Long|Text"), 0);

    EXPECT_EQ(SetLocalizedText(dialog, "No|Such"), 0);
    EXPECT_EQ(WindowText(dialog), L"Caption");
    EXPECT_EQ(SetLocalizedText(dialog, "wizardback"), 1);
    EXPECT_EQ(WindowText(dialog), L"< Back");
    DestroyWindow(dialog);
}

// A language text used as a format is outside input: only "%s" (with an
// argument to fill it) and "%%" are directives.
TEST(FillText, SubstitutesOnlyWhatTheProgramFills) {
    // "%s %s %s" with one argument gives "Demo %s %s": the first directive is filled and the
    // others are copied as they are. In "%%s %s" the "%%" becomes "%" first, so the "s" after it
    // is plain text and the result is "%s Demo".
    struct Case {
        const char* name;
        const WCHAR* format;
        int argCount;
        const WCHAR* expected;
    } cases[] = {
        {"one argument", L"Setup of %s was aborted.", 1, L"Setup of Demo was aborted."},
        {"two arguments", L"%s and %s", 2, L"Demo and 2.41"},
        {"percent sign", L"100%% of %s", 1, L"100% of Demo"},
        {"numeric directive stays", L"%d files of %s", 1, L"%d files of Demo"},
        {"write directive stays", L"%n%s", 1, L"%nDemo"},
        {"more %s than arguments", L"%s %s %s", 1, L"Demo %s %s"},
        {"no arguments", L"%s", 0, L"%s"},
        {"wide and width directives stay", L"%ls %S %10s %x", 2, L"%ls %S %10s %x"},
        {"single % at the end", L"50%", 1, L"50%"},
        {"only a %", L"%", 1, L"%"},
        {"escaped directive", L"%%s %s", 1, L"%s Demo"},
        {"no directives", L"plain\ntext", 2, L"plain\ntext"},
        {"empty text", L"", 1, L""},
    };
    // Both arguments are present in each case; argCount alone decides how many FillText may use.
    const WCHAR* args[] = {L"Demo", L"2.41"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WCHAR out[64];
        // The filler shows up in the comparison if the terminator is not written, which matters
        // most for the empty text.
        wmemset(out, L'#', 64);
        EXPECT_EQ(FillText(out, 64, c.format, args, static_cast<size_t>(c.argCount)), 1);
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(FillText, CutsToTheBufferAndTreatsNullAsEmpty) {
    const WCHAR* args[] = {L"0123456789", nullptr};
    WCHAR out[8];
    // Room for seven characters and the terminator: "<" and "012345" fit, the rest is dropped, and
    // 0 reports the cut.
    EXPECT_EQ(FillText(out, 8, L"<%s>", args, 1), 0);
    EXPECT_STREQ(out, L"<012345");
    // Starts at the second argument, the null pointer, which is filled in as an empty string.
    EXPECT_EQ(FillText(out, 8, L"[%s]", args + 1, 1), 1);
    EXPECT_STREQ(out, L"[]");
    EXPECT_EQ(FillText(out, 8, nullptr, args, 1), 1);
    EXPECT_STREQ(out, L"");
    WCHAR one[1] = {L'#'};
    // With room for one character only the terminator fits.
    EXPECT_EQ(FillText(one, 1, L"x", args, 0), 0);
    EXPECT_EQ(one[0], L'\0');
}

TEST_F(TextsTest, FormatTextFillsTheLookedUpText) {
    WCHAR out[260] = L"unchanged";
    char16_t appName[80] = u"Demo App";
    // A missing key returns 0 and leaves the buffer alone, so the caller's earlier content
    // survives.
    EXPECT_EQ(FormatText(out, "ErrorText|Missing", appName), 0);
    EXPECT_STREQ(out, L"unchanged");
    EXPECT_EQ(FormatText(out, "errortext|ABORTED", appName), 1);
    EXPECT_STREQ(out, L"Setup von Demo App abgebrochen.");
    WCHAR small[10];
    // Nine characters and the terminator fit. The result is 1 although the text was cut, unlike
    // FillText: here it tells that the key was found.
    EXPECT_EQ(FormatText(small, 10, "ErrorText|Aborted", L"Demo"), 1);
    EXPECT_STREQ(small, L"Setup von");
    // A text with directives the caller does not fill.
    SetLanguageTables(Table({{"Evil|Text", u"%s%s%s%n%d%p%%"}}), nullptr);
    // Only the first "%s" has an argument, so "A" replaces it, the other directives stay as text
    // and "%%" becomes "%".
    EXPECT_EQ(FormatText(out, "Evil|Text", L"A"), 1);
    EXPECT_STREQ(out, L"A%s%s%n%d%p%");
    EXPECT_EQ(FormatWith(out, LookupText("Evil|Text")), 1);
    EXPECT_STREQ(out, L"%s%s%s%n%d%p%");
    // FormatWith gets the text itself, null here, and writes an empty string, whereas FormatText
    // with a missing key keeps the buffer.
    EXPECT_EQ(FormatWith(out, LookupText("Not|There"), L"x"), 1);
    EXPECT_STREQ(out, L"");
}

TEST_F(TextsTest, AppendTextAddsTheTextOrNothing) {
    WCHAR out[24] = L"Summary: ";
    EXPECT_EQ(AppendText(out, "WizardBack"), 1);
    EXPECT_STREQ(out, L"Summary: < Back");
    EXPECT_EQ(AppendText(out, "No|Such"), 0);
    EXPECT_STREQ(out, L"Summary: < Back");
    EXPECT_EQ(AppendText(out, "Both|Key"), 1);
    EXPECT_STREQ(out, L"Summary: < Backprimary");
    // The buffer holds 23 characters and the terminator. 9 + 6 + 7 = 22 are used, so a single "p"
    // still fits, and the next call adds nothing. Both return 1, because the key was found.
    EXPECT_EQ(AppendText(out, "Both|Key"), 1);
    EXPECT_STREQ(out, L"Summary: < Backprimaryp") << "cut to the buffer, still terminated";
    EXPECT_EQ(AppendText(out, "Both|Key"), 1);
    EXPECT_STREQ(out, L"Summary: < Backprimaryp");
}

TEST_F(TextsTest, MessageBoxesShowTextCaptionDetailAndIcon) {
    struct Case {
        const char* name;
        const char* key;
        const WCHAR* detail;  // null: ShowTextMessage
        UINT style;
        int press;
        const WCHAR* text;
    } cases[] = {
        {"warning with detail", "ErrorText|BrokenDat", L"\n[SETUP.DA_ not found]", MB_ICONWARNING, IDOK,
         L"The setup data is damaged.\n[SETUP.DA_ not found]"},
        {"error", "ErrorText|BrokenDat", nullptr, MB_ICONERROR, IDOK, L"The setup data is damaged."},
        {"information, primary text", "AbortDlg|Text1", nullptr, MB_ICONINFORMATION, IDOK,
         L"Gr\u00F6\u00DFe \u2013 gut"},
        {"plain OK", "WizardBack", nullptr, MB_OK, IDOK, L"< Back"},
        {"question answered Yes", "Question|OldVersion", nullptr, MB_YESNO | MB_ICONQUESTION, IDYES,
         L"Remove the old version?"},
        {"question answered No", "Question|OldVersion", nullptr, MB_YESNO | MB_ICONQUESTION, IDNO,
         L"Remove the old version?"},
        {"task-modal warning with detail", "ErrorText|BrokenDat", L"\nSetup failed !\n[PrepareDlg]",
         MB_TASKMODAL | MB_ICONWARNING, IDOK, L"The setup data is damaged.\nSetup failed !\n[PrepareDlg]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created before the box, which blocks this thread until the watcher answers it.
        MessageBoxWatcher watcher(c.press);
        int result = c.detail != nullptr ? ShowTextMessageWithDetail(nullptr, c.key, c.detail, kSetupCaption, c.style)
                                         : ShowTextMessage(nullptr, c.key, kSetupCaption, c.style);
        std::vector<SeenBox> boxes = watcher.Stop();
        // The return value has to be the button that was pressed, so the Yes and No cases prove
        // that the answer reaches the caller.
        EXPECT_EQ(result, c.press);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, L"Setup V2.41");
        EXPECT_EQ(boxes[0].text, c.text);
        // For plain MB_OK both sides are null: the box has no icon and the style names none.
        EXPECT_EQ(boxes[0].icon, StandardIconFor(c.style));
    }
}

// Without a text no box is shown, and 0 matches no button identifier, so a caller can tell it from
// Yes or No. The watcher would close an unexpected box, so the test fails instead of hanging.
TEST_F(TextsTest, MissingKeyShowsNoBoxAndReturnsZero) {
    MessageBoxWatcher watcher;
    EXPECT_EQ(ShowTextMessage(nullptr, "No|Such", kSetupCaption, MB_YESNO | MB_ICONQUESTION), 0);
    EXPECT_EQ(ShowTextMessageWithDetail(nullptr, "No|Such", L"\n[detail]", kSetupCaption, MB_ICONWARNING), 0);
    EXPECT_EQ(ShowTextMessage(nullptr, nullptr, kSetupCaption, MB_OK), 0);
    EXPECT_TRUE(watcher.Stop().empty());
}

}  // namespace
