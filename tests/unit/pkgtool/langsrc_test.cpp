// Language sources: the shipped texts compile completely, and every
// mistake in a source is reported with its line.
#include <gtest/gtest.h>

#include "format/text16.h"
#include "langsrc.h"
#include "pkg_error.h"
#include "test_util.h"
#include "text_keys.h"

namespace {

std::string ReadSource(const std::string& path) {
    auto b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

TEST(LanguageSources, ShippedLanguagesAreCompleteAndFormatSafe) {
    struct Case {
        const char* File;
        uint16_t Id;
        const char* Key;
        const char16_t* Expected;
    };
    const Case cases[] = {
        {"english.toml", 0x0409, "ErrorText|Aborted", u"The installation of %s was not completed."},
        {"german.toml", 0x0407, "WizardBack", u"< &Zur\u00fcck"},
    };
    for (const Case& c : cases) {
        CompiledLanguage l = CompileLanguageSource(SourceDir() + "/languages/" + c.File);
        EXPECT_EQ(l.Id, c.Id) << c.File;
        // Equal counts alone would let a missing key hide behind an extra one. The empty warning
        // list asked for next closes that gap, since a key the program does not use earns a
        // warning.
        EXPECT_EQ(l.Table.Entries.size(), RequiredTextKeys().size()) << c.File;
        // gtest evaluates the streamed part only on failure, so front() is never called on an
        // empty list.
        EXPECT_TRUE(l.Warnings.empty()) << l.Warnings.front();
        const char16_t* text = FindLanguageText(l.Table, c.Key);
        // Must stop the test, because the next check builds a string from the pointer.
        ASSERT_NE(text, nullptr) << c.File;
        EXPECT_EQ(std::u16string(text), c.Expected) << c.File;
        // Keys are looked up without regard to case, as FINISHDLG asks for "WizardBAck".
        EXPECT_NE(FindLanguageText(l.Table, "WizardBAck"), nullptr) << c.File;
        for (const auto& e : l.Table.Entries) {
            int args = FormatArgumentCount(e.Key);
            if (args > 0) {
                EXPECT_NE(e.Text.find(u"%s"), std::u16string::npos) << c.File << " " << e.Key;
            }
        }
    }
}

TEST(LanguageSources, EntriesKeepSourceOrder) {
    CompiledLanguage l = CompileLanguageSource(EnglishSource());
    ASSERT_FALSE(l.Table.Entries.empty());
    // A top-level key is stored bare, while one inside a table carries the table's name, as in
    // ErrorText|Aborted.
    EXPECT_EQ(l.Table.Entries.front().Key, "About");
    EXPECT_EQ(l.Table.NarrowInfo1, "English");
    EXPECT_EQ(l.Table.InfoValue, 0x0409u);
    EXPECT_EQ(LanguageFileName(0x0c0a), "lng0C0A.udb");
}

struct BadSource {
    const char* Name;
    const char* Find;     // text of the English source to replace
    const char* Replace;  // its replacement
    const char* LineOf;   // the reported line is the line holding this (in the changed source); null: no line
    const char* Message;
};

// Each row spoils one spot of the English source. The doubled key goes in as a line above the real
// one, so the error falls on the second, WindowError. Commenting out BrokenDat leaves no entry to
// point at, hence the null. 0x10000 is one more than a 16-bit identifier can hold.
const BadSource kBadSources[] = {
    {"wrong directive", "Aborted = \"The installation of %s", "Aborted = \"The installation of %d", "Aborted =",
     "neither \"%s\" nor \"%%\""},
    {"too many arguments", "Text1 = \"Setup has finished installing %s", "Text1 = \"Setup %s has finished installing %s",
     "Setup %s has", "1 argument but holds 2"},
    {"missing key", "BrokenDat = ", "# BrokenDat = ", nullptr, "missing 1 text key: ErrorText|BrokenDat"},
    {"same key in other case", "WindowError = ", "windowerror = \"x\"\nWindowError = ", "WindowError =",
     "repeats \"ErrorText|windowerror\""},
    {"not a string", "Ok = \"OK\"", "Ok = 1", "Ok = 1", "must be a string"},
    {"bad id", "id = 0x0409", "id = 0x10000", "id = 0x10000", "language identifier"},
    {"unknown meta key", "id = 0x0409", "id = 0x0409\nregion = \"US\"", "region", "unknown key \"region\""},
    {"bar in key", "Ok = \"OK\"", "\"O|k\" = \"OK\"", "O|k", "without '|'"},
};

class BadSourceTest : public ::testing::TestWithParam<BadSource> {};

TEST_P(BadSourceTest, NamesLineAndProblem) {
    const BadSource& c = GetParam();
    std::string text = ReadSource(EnglishSource());
    size_t at = text.find(c.Find);
    ASSERT_NE(at, std::string::npos) << c.Find;
    // Only the first match changes, so Find has to be long enough to reach the intended entry:
    // more than one dialog has a Text1.
    text.replace(at, std::strlen(c.Find), c.Replace);
    try {
        CompileLanguageText(text, "lang.toml");
        FAIL() << "accepted";
    } catch (const PkgError& e) {
        std::string msg = e.what();
        // LineOf counts in the changed text, so lines added by Replace are included. Searching
        // with rfind from position 0 can match only at the start, so the prefix must open the
        // message.
        std::string prefix = c.LineOf ? "lang.toml:" + std::to_string(LineOf(text, c.LineOf)) + ": " : "lang.toml: ";
        EXPECT_EQ(msg.rfind(prefix, 0), 0u) << msg;
        EXPECT_NE(msg.find(c.Message), std::string::npos) << msg;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadSourceTest, ::testing::ValuesIn(kBadSources),
                         [](const ::testing::TestParamInfo<BadSource>& param) {
                             std::string n = param.param.Name;
                             // gtest accepts only letters, digits and underscores here, so "bad
                             // id" becomes bad_id. The cast keeps negative char values away from
                             // isalnum, which is undefined for them.
                             for (auto& ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

TEST(LanguageSources, PercentSignsOutsideFormatsAreText) {
    // The key decides whether a text is a format. Under CopyingDlg|5 a stray percent sign and even
    // %d pass, while under Template|UninstallLink a lone trailing percent sign is an error.
    EXPECT_EQ(CheckTextDirectives("CopyingDlg|5", u"100% done %d"), "");
    EXPECT_EQ(CheckTextDirectives("WelcomeDlg|Text1", u"%s and %s, 100%%"), "");
    EXPECT_NE(CheckTextDirectives("WelcomeDlg|Text1", u"%s %s %s"), "");
    EXPECT_NE(CheckTextDirectives("Template|UninstallLink", u"Remove %ls"), "");
    EXPECT_NE(CheckTextDirectives("Template|UninstallLink", u"50%"), "");
}

// A text the program never asks for is most likely a misspelt key, and an
// id outside Windows' languages names no user's language.
TEST(LanguageSources, WarnsOfUnusedKeysAndUnknownIds) {
    std::string text = ReadSource(SourceDir() + "/languages/english.toml");
    text = "WizardNetx = \"Next\"\n" + text;
    size_t id = text.find("id = 0x0409");
    ASSERT_NE(id, std::string::npos);
    text.replace(id, 11, "id = 0x04FF");
    CompiledLanguage l = CompileLanguageText(text, "en.toml");
    ASSERT_EQ(l.Warnings.size(), 2u);
    // The primary language is the low ten bits of the id: 0x04FF & 0x3FF is 0xFF. The id's warning
    // comes first although its line is the later one.
    EXPECT_EQ(l.Warnings[0], "en.toml:" + std::to_string(LineOf(text, "id = 0x04FF")) +
                                 ": warning: id 0x04FF is not a Windows language (primary language 0xFF)");
    EXPECT_EQ(l.Warnings[1], "en.toml:1: warning: \"WizardNetx\" is not a text the setup program uses (did you mean "
                             "\"WizardNext\"?)");
}

}  // namespace
