// Language files on disk: reading one file, and choosing the primary and
// fallback tables by the user's language, the '!' option and English.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "format/language_format.h"
#include "format/text16.h"
#include "language/language_files.h"
#include "language/texts.h"
#include "message_box_watcher.h"
#include "options/options_reader.h"
#include "options/variables.h"
#include "platform/wide.h"
#include "test_folder.h"
#include "test_state.h"

namespace {

// Serializes a small German table into the bytes of a language file. The marker text is stored
// under the key "Marker", so a test can tell later which file a table came from. A failed
// serialization is recorded as a test failure, but the bytes are still returned.
std::vector<uint8_t> LanguageFile(const std::string& marker, size_t extraEntries = 0) {
    LanguageTable table;
    table.NarrowInfo1 = "Deutsch";
    table.NarrowInfo2 = "info two";
    table.WideInfo1 = u"Deutsch (Deutschland)";
    table.WideInfo2 = u"wide two";
    table.InfoValue = 0x0407;
    table.Entries.push_back({"Marker", Utf8ToU16(marker)});
    table.Entries.push_back({"ErrorText|Aborted", u"Setup von %s wurde\nabgebrochen."});
    for (size_t i = 0; i < extraEntries; ++i) table.Entries.push_back({"Extra|" + std::to_string(i), u"x"});
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(SerializeLanguageFile(table, bytes));
    return bytes;
}

// Turns a table into a comparable string. A null table gives "(none)" and a table without the key
// gives "(no marker)", so a wrong choice shows up as a readable mismatch instead of a null access.
std::string MarkerOf(const LanguageTable* table) {
    if (table == nullptr) return "(none)";
    const char16_t* text = FindLanguageText(*table, "Marker");
    return text != nullptr ? U16ToUtf8(text) : "(no marker)";
}

std::wstring FileName(unsigned language) {
    WCHAR name[16];
    // The identifier is padded to four uppercase hex digits: 0x0407 gives "lng0407.udb", 0x0009
    // gives "lng0009.udb". That is 11 characters and the terminator, well inside the 16 of the
    // buffer.
    wsprintfW(name, L"lng%04X.udb", language);
    return name;
}

// The primary and fallback tables are global, so they are cleared on both sides of each test and
// no test sees what another one loaded. Googletest builds a new fixture object per test, which
// also gives each test its own folder.
class LanguageFilesTest : public testing::Test {
protected:
    void SetUp() override { SetLanguageTables(nullptr, nullptr); }
    void TearDown() override { SetLanguageTables(nullptr, nullptr); }
    TestFolder folder_;
};

TEST_F(LanguageFilesTest, ReadsHeaderAndEntriesInFileOrder) {
    std::wstring path = folder_.Write(L"lng0407.udb", LanguageFile("de"));
    std::unique_ptr<LanguageTable> table = LoadLanguageFile(path.c_str());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->NarrowInfo1, "Deutsch");
    EXPECT_EQ(table->WideInfo1, u"Deutsch (Deutschland)");
    EXPECT_EQ(table->InfoValue, 0x0407u);
    // Must stop the test on a wrong count, because the next lines index the second entry.
    ASSERT_EQ(table->Entries.size(), 2u);
    EXPECT_EQ(table->Entries[1].Key, "ErrorText|Aborted");
    EXPECT_EQ(table->Entries[1].Text, u"Setup von %s wurde\nabgebrochen.");
}

TEST_F(LanguageFilesTest, EmptyFileOfEntriesGivesEmptyTable) {
    LanguageTable empty;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(SerializeLanguageFile(empty, bytes));
    // The path returned by Write is a temporary that lives until the end of this statement, so its
    // c_str() stays valid during the call.
    std::unique_ptr<LanguageTable> table = LoadLanguageFile(folder_.Write(L"lng0009.udb", bytes).c_str());
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->Entries.empty());
    EXPECT_EQ(FindLanguageText(*table, "Marker"), nullptr);
}

// A file that ends too early must give no table at all, not a table with the entries read so far.
TEST_F(LanguageFilesTest, DamagedOrMissingFileIsRefused) {
    const std::vector<uint8_t> good = LanguageFile("de");
    // Header 904 bytes; entry 1: 4 + 6 ("Marker") + 4 + 4 ("de"); entry 2 follows.
    const size_t entry2 = 904 + 18;
    // Each length cuts the file inside or just before a different field. Length 906 leaves two of
    // the four bytes of the first key length, and 920 leaves half of the four bytes of "de". At
    // 922 the first entry is complete, but the entry count still promises a second one.
    struct Case {
        const char* name;
        size_t length;
    } cases[] = {
        {"empty file", 0},
        {"inside the header", 500},
        {"just before the entry count ends", 899},
        {"inside InfoValue", 902},
        {"inside a key length", 906},
        {"inside a key", 904 + 4 + 3},
        {"inside a text length", 904 + 4 + 6 + 2},
        {"inside a text", 904 + 4 + 6 + 4 + 2},
        {"before the second entry", entry2},
        {"one byte short", good.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring path = folder_.Write(L"cut.udb", std::vector<uint8_t>(good.begin(), good.begin() + c.length));
        EXPECT_EQ(LoadLanguageFile(path.c_str()), nullptr);
    }
    EXPECT_EQ(LoadLanguageFile((folder_.Path() + L"absent.udb").c_str()), nullptr);
    // Bytes after the last entry do not matter.
    std::vector<uint8_t> longer = good;
    longer.insert(longer.end(), {9, 9, 9});
    EXPECT_NE(LoadLanguageFile(folder_.Write(L"long.udb", longer).c_str()), nullptr);
}

TEST_F(LanguageFilesTest, ChoosesPrimaryAndFallbackFiles) {
    struct Case {
        const char* name;
        LANGID language;
        std::vector<std::wstring> files;  // each file's marker is its own name
        const char16_t* option;
        const char* primary;
        const char* fallback;
    } cases[] = {
        {"full identifier", 0x0C0A, {L"lng0C0A.udb", L"lng000A.udb", L"lng0009.udb"}, u"", "lng0C0A.udb", "lng0009.udb"},
        {"primary language part", 0x0C0A, {L"lng000A.udb", L"lng0009.udb"}, u"", "lng000A.udb", "lng0009.udb"},
        {"English when neither exists", 0x0411, {L"lng0009.udb"}, u"", "lng0009.udb", "lng0009.udb"},
        {"no English file: no fallback", 0x0407, {L"lng0407.udb"}, u"", "lng0407.udb", "(none)"},
        {"'!' names the file", 0x0407, {L"lng0407.udb", L"mine.udb", L"lng0009.udb"}, u"!mine.udb", "mine.udb",
         "lng0009.udb"},
        {"option without '!' is ignored", 0x0407, {L"lng0407.udb", L"mine.udb"}, u"mine.udb", "lng0407.udb", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case keeps the files of an earlier case from being found by a later one.
        TestFolder folder;
        for (const std::wstring& f : c.files) folder.Write(f, LanguageFile(U16ToUtf8(AsU16(f.c_str()))));
        // Cleared so that a table left by the previous case cannot satisfy the checks below.
        SetLanguageTables(nullptr, nullptr);
        ASSERT_EQ(LoadLanguageSupportFor(c.language, folder.Path().c_str(), c.option), 1);
        EXPECT_EQ(MarkerOf(PrimaryTable.get()), c.primary);
        EXPECT_EQ(MarkerOf(FallbackTable.get()), c.fallback);
        // When English serves as both tables the two markers are equal, so only the pointers can
        // show that the tables are separate objects.
        if (FallbackTable.get() != nullptr) {
            EXPECT_NE(PrimaryTable.get(), FallbackTable.get()) << "two separate tables";
        }
    }
}

TEST_F(LanguageFilesTest, DamagedFileOfTheUsersLanguageIsSkipped) {
    std::vector<uint8_t> damaged = LanguageFile("lng0407.udb");
    // Cuts into the text of the last entry, so the header and the first entry are still intact.
    // The loader has to refuse the whole file, and the search goes on with the primary language
    // part, 0x0007.
    damaged.resize(damaged.size() - 3);
    folder_.Write(L"lng0407.udb", damaged);
    folder_.Write(L"lng0007.udb", LanguageFile("lng0007.udb"));
    ASSERT_EQ(LoadLanguageSupportFor(0x0407, folder_.Path().c_str(), u""), 1);
    EXPECT_EQ(MarkerOf(PrimaryTable.get()), "lng0007.udb");
}

// A missing '!' file is final: neither the user's language nor English replaces it as the primary
// table, although both files exist in the second case.
TEST_F(LanguageFilesTest, NoPrimaryFileShowsTheFailureBox) {
    struct Case {
        const char* name;
        std::vector<std::wstring> files;
        const char16_t* option;
    } cases[] = {
        {"no files at all", {}, u""},
        {"'!' file missing, English present", {L"lng0009.udb", L"lng0407.udb"}, u"!gone.udb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        for (const std::wstring& f : c.files) folder.Write(f, LanguageFile("x"));
        // Has to exist before the call below. The message box is modal, so the call returns only
        // after the watcher has pressed its button.
        MessageBoxWatcher watcher;
        EXPECT_EQ(LoadLanguageSupportFor(0x0407, folder.Path().c_str(), c.option), 0);
        std::vector<SeenBox> boxes = watcher.Stop();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, L"Setup V2.41");
        EXPECT_EQ(boxes[0].text, L"Unable to load language support files. Setup failed !");
        // MB_ICONWARNING has the same value as MB_ICONEXCLAMATION, so this compares with the
        // exclamation icon.
        EXPECT_EQ(boxes[0].icon, StandardIconFor(MB_ICONWARNING));
        EXPECT_EQ(PrimaryTable.get(), nullptr);
    }
}

// Runs with the process's own user language; the German run of this
// program (LC_ALL=de_DE.UTF-8) names the language it expects.
TEST(UserLanguage, PicksTheFileOfTheUsersLanguage) {
    LANGID user = GetUserDefaultLangID();
    // The variable holds the identifier in hex, so "0407" means 0x0407. Without it the language is
    // not checked and the test adapts to whatever the process reports.
    if (const char* expected = std::getenv("SETUP_TEST_USER_LANGID")) {
        ASSERT_EQ(user, static_cast<LANGID>(std::strtoul(expected, nullptr, 16)));
    }
    TestFolder folder;
    std::wstring own = FileName(user);
    folder.Write(own, LanguageFile("own"));
    // If the user's language is itself 0x0009, a second write would replace the "own" marker in
    // the same file.
    if (own != L"lng0009.udb") folder.Write(L"lng0009.udb", LanguageFile("english"));
    // LoadLanguageSupport takes no arguments, so the folder reaches it through this variable.
    SetVariable("SETUPDIR", AsU16(folder.Path().c_str()));
    FreeOptions();  // LanguageFile empty: the user's language decides

    ASSERT_EQ(LoadLanguageSupport(), 1);
    EXPECT_EQ(MarkerOf(PrimaryTable.get()), "own");
    // The key is in lower case while the file stores "ErrorText|Aborted", so this also covers the
    // lookup that ignores case in a table read from disk.
    EXPECT_STREQ(U16ToUtf8(AsU16(LookupText("errortext|aborted"))).c_str(), "Setup von %s wurde\nabgebrochen.");

    // The options' '!' file wins over the user's language.
    folder.Write(L"pkg.udb", LanguageFile("package"));
    Copy16(Options.Main.LanguageFile, std::size(Options.Main.LanguageFile), u"!pkg.udb");
    ASSERT_EQ(LoadLanguageSupport(), 1);
    EXPECT_EQ(MarkerOf(PrimaryTable.get()), "package");
    // This test has no fixture, so it resets the global options and tables itself.
    FreeOptions();
    SetLanguageTables(nullptr, nullptr);
}

}  // namespace
