/*
 * Builds a language file byte by byte, parses it, writes it back and looks texts up in it,
 * comparing the results with literals. GoldenFile supplies the bytes and, through Layout, the
 * offsets at which other tests cut or overwrite them. The layout is a 904-byte header followed by
 * entries, each a length and a narrow key, then a length and a UTF-16 text. The refusal tests
 * start from the valid bytes and change one thing, so a failure can be tied to that change.
 */
#include "format/language_format.h"

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"

namespace {

// Three narrow fields of 128 bytes, two wide fields of 128 units (256 bytes) and two 32-bit
// values: 384 + 512 + 8 = 904.
constexpr size_t kHeader = 904;

struct Layout {
    size_t entry1, entry2, end;
};

// Header field by field, then two entries: a key with format text and a
// line break, and a key without section whose text is empty.
Bytes GoldenFile(Layout* layout = nullptr) {
    Bytes b(kHeader);
    PutAscii(b, 0, "Velmar Language File Format 1.0,http://velmar.example");
    PutAscii(b, 128, "Deutsch");
    PutAscii(b, 256, std::string(128, 'x'));  // fills its field: no terminator
    PutWide(b, 384, u"Deutsch (Deutschland)");
    // 128 units fill bytes 640 to 895, so this field has no terminator either and the entry count
    // follows directly.
    PutWide(b, 640, std::u16string(128, u'\u00e4'));
    Put32(b, 896, 2);
    Put32(b, 900, 0x00000407);
    Layout l{};
    l.entry1 = b.size();
    Append32(b, 19);
    AppendAscii(b, "ErrorText|BrokenDat");
    // Text lengths count UTF-16 units, not bytes: 12 here stands for 24 bytes.
    Append32(b, 12);
    AppendWide(b, u"Defekt: %s\n\u00fc");
    l.entry2 = b.size();
    Append32(b, 6);
    AppendAscii(b, "Finish");
    Append32(b, 0);
    l.end = b.size();
    b.push_back(0x55);  // ignored
    if (layout != nullptr) *layout = l;
    return b;
}

// Holds old content, so that a failed parse can be seen to clear it.
LanguageTable Dirty() {
    LanguageTable t;
    t.NarrowInfo1 = "old";
    t.Entries.push_back({"a", u"b"});
    return t;
}

TEST(LanguageFormat, ReadsGoldenFile) {
    LanguageTable t;
    ASSERT_TRUE(ParseLanguageFile(GoldenFile(), t));
    EXPECT_EQ(t.NarrowInfo1, "Deutsch");
    EXPECT_EQ(t.NarrowInfo2, std::string(128, 'x'));
    EXPECT_EQ(t.WideInfo1, u"Deutsch (Deutschland)");
    EXPECT_EQ(t.WideInfo2, std::u16string(128, u'\u00e4'));
    EXPECT_EQ(t.InfoValue, 0x0407u);
    ASSERT_EQ(t.Entries.size(), 2u);
    EXPECT_EQ(t.Entries[0].Key, "ErrorText|BrokenDat");
    EXPECT_EQ(t.Entries[0].Text, u"Defekt: %s\n\u00fc");
    EXPECT_EQ(t.Entries[1].Key, "Finish");
    EXPECT_EQ(t.Entries[1].Text, u"");
}

TEST(LanguageFormat, WriterReproducesGoldenBytes) {
    Layout l;
    Bytes golden = GoldenFile(&l);
    LanguageTable t;
    ASSERT_TRUE(ParseLanguageFile(golden, t));
    Bytes written;
    ASSERT_TRUE(SerializeLanguageFile(t, written));
    // Only the bytes up to l.end are compared, because the trailing 0x55 belongs to no entry and
    // is not written back.
    EXPECT_EQ(written, Bytes(golden.begin(), golden.begin() + static_cast<ptrdiff_t>(l.end)));
}

TEST(LanguageFormat, FileEndingInsideHeaderOrEntryIsRefused) {
    Layout l;
    Bytes golden = GoldenFile(&l);
    // Lengths are cut points in the golden file. Entry 1 starts at 904 and takes 4 + 19 + 4 + 24
    // bytes, so entry 2 starts at 955 and ends at 969.
    const struct {
        const char* where;
        size_t length;
    } cases[] = {
        {"empty", 0},
        {"inside the header", 500},
        {"before the count", 896},
        {"one byte short of the header", kHeader - 1},
        {"header only, two entries announced", kHeader},
        {"inside a key length", l.entry1 + 2},
        {"inside a key", l.entry1 + 4 + 10},
        {"at a text length", l.entry1 + 4 + 19},
        {"inside a text, odd byte", l.entry1 + 4 + 19 + 4 + 5},
        {"one byte short of a text", l.entry2 - 1},
        {"after the first of two entries", l.entry2},
        {"inside the last text length", l.end - 1},
    };
    for (const auto& c : cases) {
        LanguageTable t = Dirty();
        LanguageError error = LanguageError::None;
        EXPECT_FALSE(ParseLanguageFile({golden.data(), c.length}, t, &error)) << c.where;
        EXPECT_EQ(error, LanguageError::Truncated) << c.where;
        EXPECT_TRUE(t.Entries.empty()) << c.where;
        EXPECT_TRUE(t.NarrowInfo1.empty()) << c.where;
    }
}

TEST(LanguageFormat, LengthsAndCountsBeyondTheFileAreRefused) {
    // 0x80000001 units doubled is 0x100000002, which 32-bit arithmetic would shrink to 2 bytes
    // that appear to fit. 0x7FFFFFFF doubled stays within 32 bits and is simply longer than the
    // file.
    const struct {
        const char* what;
        size_t offset;  // relative to entry 1, or absolute when header
        bool inHeader;
        uint32_t value;
    } cases[] = {
        {"entry count", 896, true, 0xFFFFFFFF},
        {"entry count one too many", 896, true, 3},
        {"key length", 0, false, 0xFFFFFFF0},
        {"text length, doubled past 32 bits", 4 + 19, false, 0x80000001},
        {"text length", 4 + 19, false, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        Layout l;
        Bytes b = GoldenFile(&l);
        // Without the trailing byte the file ends exactly with entry 2, so a count of 3 finds
        // nothing left for a third entry.
        b.resize(l.end);
        Put32(b, c.inHeader ? c.offset : l.entry1 + c.offset, c.value);
        LanguageTable t;
        EXPECT_FALSE(ParseLanguageFile(b, t)) << c.what;
    }
}

TEST(LanguageFormat, EmptyTableMissesEveryLookup) {
    // A header of zeros has count 0 and must parse, so the text at offset 0 is not a condition for
    // reading.
    Bytes b(kHeader);
    LanguageTable t;
    ASSERT_TRUE(ParseLanguageFile(b, t));
    EXPECT_TRUE(t.Entries.empty());
    EXPECT_EQ(FindLanguageText(t, "Finish"), nullptr);
    EXPECT_EQ(FindLanguageText(t, ""), nullptr);
}

TEST(LanguageFormat, LookupIgnoresAsciiCaseOnlyAndTakesTheFirstMatch) {
    LanguageTable t;
    t.Entries = {
        {"WizardBack", u"first"},
        {"wizardback", u"second"},
        {"Sect|\xC4", u"upper umlaut"},
        {std::string("Nul\0Key", 7), u"embedded"},
    };
    const struct {
        std::string_view key;
        const char16_t* expected;
    } cases[] = {
        {"WizardBack", u"first"},
        {"WizardBAck", u"first"},
        {"WIZARDBACK", u"first"},
        {"WizardBac", nullptr},
        {"WizardBackX", nullptr},
        {"Sect|\xC4", u"upper umlaut"},
        {"sect|\xE4", nullptr},  // only ASCII letters fold
        {std::string_view("nul\0key", 7), u"embedded"},
        {"Nul", nullptr},
    };
    for (const auto& c : cases) {
        const char16_t* found = FindLanguageText(t, c.key);
        if (c.expected == nullptr) {
            EXPECT_EQ(found, nullptr) << c.key;
        } else {
            // Ends the test on a miss, since a string cannot be built from a null pointer.
            ASSERT_NE(found, nullptr) << c.key;
            EXPECT_EQ(std::u16string(found), c.expected) << c.key;
        }
    }
}

TEST(LanguageFormat, WriterCutsInfoTextsToTheirFields) {
    LanguageTable t;
    t.NarrowInfo1 = std::string(200, 'n');
    t.WideInfo2 = std::u16string(129, u'w');
    t.Entries.push_back({"K", u"T"});
    Bytes bytes;
    ASSERT_TRUE(SerializeLanguageFile(t, bytes));
    // One entry with a one-byte key and a one-unit text: 904 + 4 + 1 + 4 + 2 = 915.
    ASSERT_EQ(bytes.size(), kHeader + 4 + 1 + 4 + 2);
    EXPECT_EQ(bytes[128 + 127], 'n');
    EXPECT_EQ(bytes[256], 0);  // NarrowInfo2 starts empty: the cut did not spill
    // WideInfo2 ends at 896, so a 129th unit would have landed in the count.
    EXPECT_EQ(Get32(bytes, 896), 1u);
    LanguageTable back;
    ASSERT_TRUE(ParseLanguageFile(bytes, back));
    EXPECT_EQ(back.NarrowInfo1, std::string(128, 'n'));
    EXPECT_EQ(back.WideInfo2, std::u16string(128, u'w'));
    EXPECT_EQ(back.Entries[0].Text, u"T");
}

}  // namespace
