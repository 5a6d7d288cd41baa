// Which language file a run takes by default, and which names are
// language files at all.
#include "language/language_choice.h"

#include <gtest/gtest.h>

namespace {

// A name counts only with the prefix, exactly four hex digits and the .udb extension, in either
// letter case.
TEST(LanguageChoice, FileNamesNameTheirLanguage) {
    EXPECT_EQ(LanguageOfFileName(u"lng0407.udb"), 0x0407);
    EXPECT_EQ(LanguageOfFileName(u"LNG0009.UDB"), 0x0009);
    EXPECT_EQ(LanguageOfFileName(u"lng040c.udb"), 0x040C);
    for (std::u16string_view other : {u"lng407.udb", u"lng04070.udb", u"lng04g7.udb", u"lang0407.udb",
                                      u"lng0407.dat", u"UILANG1.UDB", u""})
        EXPECT_FALSE(LanguageOfFileName(other).has_value());
}

// The low ten bits of a language identifier hold its family: 0x0C07 and 0x0407 both reduce to 7,
// German. Within the family the neutral 0x0007 wins over 0x0407, even when listed after it.
TEST(LanguageChoice, TheUsersLanguageThenItsFamilyThenEnglish) {
    struct Case {
        const char* name;
        std::vector<uint16_t> available;
        uint16_t user;
        std::optional<uint16_t> chosen;
    };
    const Case cases[] = {
        {"the same language", {0x0009, 0x0407}, 0x0407, 0x0407},
        {"Austrian German takes the neutral German file", {0x0009, 0x0407, 0x0007}, 0x0C07, 0x0007},
        {"Austrian German takes Germany's file", {0x0009, 0x0407}, 0x0C07, 0x0407},
        {"French without a French file takes English", {0x0407, 0x0009}, 0x040C, 0x0009},
        {"any English", {0x0407, 0x0809}, 0x040C, 0x0809},
        {"no English: the first", {0x0407, 0x0410}, 0x040C, 0x0407},
        {"nothing", {}, 0x0407, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DefaultLanguage(c.available, c.user), c.chosen);
    }
}

// One entry remains for each family. 0x0409 is kept over the neutral 0x0009, and German comes out
// ahead of English although it went in last.
TEST(LanguageChoice, EachLanguageIsOfferedOnce) {
    // English twice (the builder's fallback copy), German once.
    EXPECT_EQ(ChoosableLanguages({0x0009, 0x0409, 0x0407}), (std::vector<uint16_t>{0x0407, 0x0409}));
    EXPECT_EQ(ChoosableLanguages({0x0409, 0x0009}), (std::vector<uint16_t>{0x0409}));
    // A neutral identifier stays when it is the only one of its family.
    EXPECT_EQ(ChoosableLanguages({0x0007, 0x0009}), (std::vector<uint16_t>{0x0007, 0x0009}));
    // Of two regional German entries, 0x0407 is kept although 0x0C07 comes first.
    EXPECT_EQ(ChoosableLanguages({0x0C07, 0x0407, 0x0009}), (std::vector<uint16_t>{0x0407, 0x0009}));
    EXPECT_TRUE(ChoosableLanguages({}).empty());
}

}  // namespace
