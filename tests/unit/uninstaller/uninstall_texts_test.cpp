// The uninstaller's built-in English texts stand in for language copies
// without its keys: they must be the shipped English texts, key for key.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "format/text16.h"
#include "langsrc.h"
#include "text_keys.h"
#include "uninstaller/uninstall_texts.h"

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

TEST(UninstallTexts, BuiltInTextsAreTheShippedEnglishOnes) {
    CompiledLanguage english = CompileLanguageSource(std::string(SETUP_SOURCE_DIR) + "/languages/english.toml");
    std::set<std::string> builtIn;
    for (const BuiltInText& text : BuiltInUninstallTexts()) {
        builtIn.insert(Lower(text.Key));
        const char16_t* shipped = FindLanguageText(english.Table, text.Key);
        ASSERT_NE(shipped, nullptr) << text.Key;
        EXPECT_EQ(U16ToUtf8(shipped), U16ToUtf8(text.Text)) << text.Key;
    }
    // Every key the builder requires of the uninstaller is built in.
    std::set<std::string> required;
    for (std::string_view key : RequiredTextKeys())
        if (Lower(key).rfind("uninstall|", 0) == 0) required.insert(Lower(key));
    EXPECT_EQ(builtIn, required);
}

TEST(UninstallTexts, LookupIgnoresCaseAndKnowsOnlyItsOwnKeys) {
    ASSERT_NE(BuiltInUninstallText("uninstall|CONFIRM"), nullptr);
    EXPECT_EQ(U16ToUtf8(BuiltInUninstallText("uninstall|CONFIRM")), "Remove %s and all of its components?");
    EXPECT_EQ(BuiltInUninstallText("ErrorText|BrokenDat"), nullptr);
    EXPECT_EQ(BuiltInUninstallText("Uninstall|"), nullptr);
}

}  // namespace
