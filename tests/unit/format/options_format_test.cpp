/*
 * Lays out a complete options stream at literal offsets and checks that the parser and the
 * serializer agree with it. The stream is a 4-byte lead, a fixed-size main record, a licence and a
 * readme block that are present only when their flags in the main record are set, and three lists,
 * each a 32-bit count followed by fixed-size records. GoldenStream builds it and reports through
 * Layout where the parts begin, and the failure tests use those offsets to cut or overwrite a
 * valid stream. Dirty and ExpectEmptyLists work as a pair: an object filled beforehand must come
 * out empty when parsing fails.
 */
#include "format/options_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixture.h"
#include "format/text16.h"

namespace {

// Offsets inside the stream: the main record starts after the 4-byte lead.
constexpr size_t kMain = 4;
// The last field written, at 14412, takes 4 bytes, which gives 14416.
constexpr size_t kMainSize = 14416;
// The key path starts at 2 and has 261 units, so it ends at 524. A 4-byte flag, 260 units, 512
// units and another 4-byte flag follow: 524 + 4 + 520 + 1024 + 4 = 2076.
constexpr size_t kRegSize = 2076;
// A 4-byte location, four texts of 260 units and a 4-byte flag: 4 + 4 * 520 + 4 = 2088.
constexpr size_t kIniSize = 2088;
// Texts of 256 and 260 units alternate here, so the offsets do not advance evenly: 4 + 512 + 520 +
// 520 + 512 + 4 + 520 + 4 = 2596.
constexpr size_t kLinkSize = 2596;

// Copies a fixed text field into a string for comparison. The capacity counts char16_t units, not
// bytes: AppName takes 160 bytes of the record and is passed as 80.
std::u16string Field(const char16_t* field, size_t capacity) { return {field, FieldLen16(field, capacity)}; }

// Where each part of the golden stream begins.
struct Layout {
    // Offsets from the start of the stream, lead included. In the golden stream they are 14420,
    // 14431, 14440, 16520, 18612 and 21212; end is the first byte after the last record.
    size_t licence, readme, regCount, iniCount, linkCount, end;
};

// A complete options stream written field by field from the byte tables:
// licence (rich) and readme (plain) blocks, one record in each list, and
// three trailing bytes that a reader must ignore.
Bytes GoldenStream(Layout* layout = nullptr) {
    // The buffer starts as zeros, so fields that are not written below read as 0 or as empty text.
    Bytes b(kMain + kMainSize);
    Put32(b, 0, 0xDEADBEEF);  // lead
    Put32(b, kMain + 0, 512);
    PutWide(b, kMain + 4, u"http://example.org/");
    PutWide(b, kMain + 516, u"help@example.org");
    PutWide(b, kMain + 716, u"Demo App");
    PutWide(b, kMain + 876, u"Example Ltd");
    PutWide(b, kMain + 1036, u"1.2.3");
    PutWide(b, kMain + 1076, u"Demo Group");
    PutWide(b, kMain + 2748, u"%PROGRAMFILESDIR%Demo");
    Put32(b, kMain + 3272, 64 | 8192);  // TargetOsMask
    Put32(b, kMain + 3280, 5);          // BackgroundColor
    PutWide(b, kMain + 3292, u"Title");
    Put32(b, kMain + 3452, 1);  // CreateUninstall
    // These two flags announce the blocks after the main record. They must match what is appended
    // below, or the parser would take a block for a list count.
    Put32(b, kMain + 3464, 1);  // UseLicenseDlg
    Put32(b, kMain + 3468, 1);  // UseReadmeDlg
    Put32(b, kMain + 3488, 0x11111111);  // opaque, kept as is
    PutWide(b, kMain + 3528, u"!lng0407.udb");
    // Each program slot holds 256 units, or 512 bytes, so slot 1 starts 512 bytes after slot 0.
    // Five slots fill 5600 to 8159, and the parameters begin right behind them.
    PutWide(b, kMain + 5600 + 512, u"second.exe");  // RunAfterProgram[1]
    PutWide(b, kMain + 8160 + 4 * 512, u"/last");   // RunAfterParams[4]
    PutWide(b, kMain + 11752, u"cleanup.exe");
    PutWide(b, kMain + 13808, u"Type three");
    // Row 2, column 1 of a 3 by 3 table of 4-byte values: index 2 * 3 + 1 = 7, offset 14320 + 28 =
    // 14348. The table ends at 14356, where the list counts start.
    Put32(b, kMain + 14320 + (2 * 3 + 1) * 4, 1);  // SetupTypeGroups[2][OPT2]
    Put32(b, kMain + 14356, 1);                    // counts, equal to the lists
    Put32(b, kMain + 14360, 1);
    Put32(b, kMain + 14364, 1);
    Put32(b, kMain + 14376, 2);           // RestartMode
    Put32(b, kMain + 14396, 1);           // AllUsers
    Put32(b, kMain + 14412, 1);           // NoSelfRegistration

    Layout l{};
    l.licence = b.size();
    // A block is a marker byte, a format byte, a 32-bit length in bytes and the text without a
    // terminator, so its text starts 6 bytes in.
    b.push_back('L');
    b.push_back('R');
    Append32(b, 5);
    AppendAscii(b, "{\\rtf");
    l.readme = b.size();
    b.push_back('R');
    b.push_back('T');
    Append32(b, 3);
    AppendAscii(b, "abc");

    l.regCount = b.size();
    Append32(b, 1);
    size_t r = b.size();
    b.resize(r + kRegSize);
    // The root key is a single byte, yet the path starts at 2, so byte 1 stays zero.
    Put8(b, r + 0, 4);  // RootKey by profile
    PutWide(b, r + 2, u"Software\\Demo");
    Put32(b, r + 524, 1);
    PutWide(b, r + 528, u"Path");
    PutWide(b, r + 1048, u"%SEL_DESTPATH%");
    Put32(b, r + 2072, 1);

    l.iniCount = b.size();
    Append32(b, 1);
    size_t i = b.size();
    b.resize(i + kIniSize);
    Put32(b, i + 0, 3);
    PutWide(b, i + 4, u"C:\\demo.ini");
    PutWide(b, i + 524, u"Section");
    PutWide(b, i + 1044, u"Key");
    PutWide(b, i + 1564, u"Value");
    Put32(b, i + 2084, 1);

    l.linkCount = b.size();
    Append32(b, 1);
    size_t s = b.size();
    b.resize(s + kLinkSize);
    Put32(b, s + 0, 4);
    PutWide(b, s + 4, u"Sub\\Demo");
    PutWide(b, s + 516, u"demo.exe");
    PutWide(b, s + 1036, u"C:\\work");
    PutWide(b, s + 1556, u"-x");
    Put32(b, s + 2068, 1);
    PutWide(b, s + 2072, u"demo.ico");
    // A negative icon index goes in as its two's complement bits, which shows that the reader
    // keeps the sign.
    Put32(b, s + 2592, static_cast<uint32_t>(-3));
    l.end = b.size();

    b.push_back(0x99);  // trailing bytes do not matter
    b.push_back(0x98);
    b.push_back(0x97);
    if (layout != nullptr) *layout = l;
    return b;
}

// An object with content, to prove that a failed parse empties it.
OptionsData Dirty() {
    // The list sizes differ from the single record each list has in the golden stream, so
    // leftovers cannot pass for parsed content.
    OptionsData d;
    d.RegistryEntries.resize(2);
    d.IniEntries.resize(1);
    d.Shortcuts.resize(3);
    d.License = OptionsText{true, "old"};
    d.Readme = OptionsText{false, "old"};
    return d;
}

// Covers the two optional texts as well as the lists. It also serves the successful parse of a
// stream that has neither.
void ExpectEmptyLists(const OptionsData& d) {
    EXPECT_TRUE(d.RegistryEntries.empty());
    EXPECT_TRUE(d.IniEntries.empty());
    EXPECT_TRUE(d.Shortcuts.empty());
    EXPECT_FALSE(d.License.has_value());
    EXPECT_FALSE(d.Readme.has_value());
}

TEST(OptionsFormat, ReadsGoldenStream) {
    Bytes golden = GoldenStream();
    OptionsData d;
    ASSERT_TRUE(ParseOptionsStream(golden, d));
    const SetupOptions& m = d.Main;
    EXPECT_EQ(d.Lead, 0xDEADBEEFu);
    EXPECT_EQ(m.Version, 512);
    EXPECT_EQ(Field(m.UrlInfoAbout, 256), u"http://example.org/");
    EXPECT_EQ(Field(m.ContactEmail, 100), u"help@example.org");
    EXPECT_EQ(Field(m.AppName, 80), u"Demo App");
    EXPECT_EQ(Field(m.Publisher, 80), u"Example Ltd");
    EXPECT_EQ(Field(m.AppVersion, 20), u"1.2.3");
    EXPECT_EQ(Field(m.ProgramGroup, 260), u"Demo Group");
    EXPECT_EQ(Field(m.DefaultDestPath, 260), u"%PROGRAMFILESDIR%Demo");
    EXPECT_EQ(m.TargetOsMask, uint32_t{kOsWinXP | kOsWin7});
    EXPECT_EQ(m.BackgroundColor, 5);
    EXPECT_EQ(Field(m.BackgroundTitle, 80), u"Title");
    EXPECT_EQ(m.CreateUninstall, 1);
    EXPECT_EQ(m.Opaque3488, 0x11111111);
    EXPECT_EQ(Field(m.LanguageFile, 522), u"!lng0407.udb");
    EXPECT_EQ(Field(m.RunAfterProgram[1], 256), u"second.exe");
    // The neighbouring slot must stay empty, which would fail if the slots were read with a wrong
    // stride.
    EXPECT_EQ(Field(m.RunAfterProgram[0], 256), u"");
    EXPECT_EQ(Field(m.RunAfterParams[4], 256), u"/last");
    EXPECT_EQ(Field(m.UninstallRunProgram, 256), u"cleanup.exe");
    EXPECT_EQ(Field(m.SetupType3Caption, 256), u"Type three");
    EXPECT_EQ(m.SetupTypeGroups[2][1], 1);
    // The mirrored position must be 0, so a table read with rows and columns swapped is caught.
    EXPECT_EQ(m.SetupTypeGroups[1][2], 0);
    EXPECT_EQ(m.RestartMode, 2);
    EXPECT_EQ(m.AllUsers, 1);
    EXPECT_EQ(m.NoSelfRegistration, 1);

    ASSERT_TRUE(d.License.has_value());
    EXPECT_TRUE(d.License->IsRich);
    EXPECT_EQ(d.License->Text, "{\\rtf");
    EXPECT_EQ(d.License->Text.c_str()[5], '\0');
    ASSERT_TRUE(d.Readme.has_value());
    EXPECT_FALSE(d.Readme->IsRich);
    EXPECT_EQ(d.Readme->Text, "abc");

    ASSERT_EQ(d.RegistryEntries.size(), 1u);
    const RegistryEntry& r = d.RegistryEntries[0];
    EXPECT_EQ(r.RootKey, kRootByProfile);
    EXPECT_EQ(Field(r.KeyPath, 261), u"Software\\Demo");
    EXPECT_EQ(r.IsString, 1);
    EXPECT_EQ(Field(r.ValueName, 260), u"Path");
    EXPECT_EQ(Field(r.ValueData, 512), u"%SEL_DESTPATH%");
    EXPECT_EQ(r.RemoveOnUninstall, 1);

    ASSERT_EQ(d.IniEntries.size(), 1u);
    const IniEntry& i = d.IniEntries[0];
    EXPECT_EQ(i.Location, 3);
    EXPECT_EQ(Field(i.FileName, 260), u"C:\\demo.ini");
    EXPECT_EQ(Field(i.Section, 260), u"Section");
    EXPECT_EQ(Field(i.Key, 260), u"Key");
    EXPECT_EQ(Field(i.Value, 260), u"Value");
    EXPECT_EQ(i.RemoveOnUninstall, 1);

    ASSERT_EQ(d.Shortcuts.size(), 1u);
    const ShortcutEntry& s = d.Shortcuts[0];
    EXPECT_EQ(s.Location, 4);
    EXPECT_EQ(Field(s.Name, 256), u"Sub\\Demo");
    EXPECT_EQ(Field(s.Target, 260), u"demo.exe");
    EXPECT_EQ(Field(s.WorkingDir, 260), u"C:\\work");
    EXPECT_EQ(Field(s.Arguments, 256), u"-x");
    EXPECT_EQ(s.HasIcon, 1);
    EXPECT_EQ(Field(s.IconFile, 260), u"demo.ico");
    EXPECT_EQ(s.IconIndex, -3);
}

TEST(OptionsFormat, WriterReproducesGoldenBytes) {
    Layout l;
    Bytes golden = GoldenStream(&l);
    OptionsData d;
    ASSERT_TRUE(ParseOptionsStream(golden, d));
    Bytes written;
    ASSERT_TRUE(SerializeOptionsStream(d, written));
    // The three trailing bytes are left out of the comparison because the parser drops them and
    // the writer has nothing to restore them from.
    EXPECT_EQ(written, Bytes(golden.begin(), golden.begin() + static_cast<ptrdiff_t>(l.end)));
}

TEST(OptionsFormat, CountsOfTheMainRecordAreReplacedByTheListCounts) {
    Bytes b = GoldenStream();
    // None of the three values equals the real list length of 1. The 0 matters too: it must not
    // keep the INI record, whose own count is 1, from being read.
    Put32(b, kMain + 14356, 99);
    Put32(b, kMain + 14360, 0);
    Put32(b, kMain + 14364, 7);
    OptionsData d;
    ASSERT_TRUE(ParseOptionsStream(b, d));
    EXPECT_EQ(d.Main.RegistryEntryCount, 1u);
    EXPECT_EQ(d.Main.IniEntryCount, 1u);
    EXPECT_EQ(d.Main.ShortcutCount, 1u);
}

TEST(OptionsFormat, StreamEndingAtAnyMarkerLengthCountOrRecordFails) {
    Layout l;
    Bytes golden = GoldenStream(&l);
    // Each length is a cut point that leaves the stream valid up to there. The licence block shows
    // the steps: its marker is at licence, the format byte at + 1, the length at + 2 and the text
    // at + 6, so + 10 holds four of its five bytes.
    const struct {
        const char* where;
        size_t length;
    } cases[] = {
        {"empty", 0},
        {"inside the lead", 3},
        {"after the lead", 4},
        {"inside the main record", kMain + 3464},
        {"one byte short of the main record", kMain + kMainSize - 1},
        {"at the licence marker", l.licence},
        {"at the licence format byte", l.licence + 1},
        {"inside the licence length", l.licence + 4},
        {"inside the licence text", l.licence + 6 + 4},
        {"at the readme marker", l.readme},
        {"at the readme length", l.readme + 2},
        {"inside the readme text", l.readme + 6 + 2},
        {"at the registry count", l.regCount},
        {"inside the registry count", l.regCount + 2},
        {"inside the registry record", l.regCount + 4 + kRegSize - 1},
        {"at the INI count", l.iniCount},
        {"inside the INI record", l.iniCount + 4 + 100},
        {"at the shortcut count", l.linkCount},
        {"one byte short of the last record", l.end - 1},
    };
    for (const auto& c : cases) {
        // A fresh object for each case, so that the emptiness seen afterwards comes from this
        // parse.
        OptionsData d = Dirty();
        OptionsError error = OptionsError::None;
        EXPECT_FALSE(ParseOptionsStream({golden.data(), c.length}, d, &error)) << c.where;
        EXPECT_EQ(error, OptionsError::Truncated) << c.where;
        ExpectEmptyLists(d);
    }
    // The counterpart to the cuts: exactly l.end bytes are enough, one byte less is not.
    OptionsData d;
    EXPECT_TRUE(ParseOptionsStream({golden.data(), l.end}, d));
}

TEST(OptionsFormat, OnlyVersion512IsAccepted) {
    // 0x00020000 is what 512 becomes when its four bytes are read in the opposite order, and -512
    // differs from it only in sign.
    const struct {
        int32_t version;
        bool ok;
    } cases[] = {{512, true}, {513, false}, {511, false}, {0, false}, {-512, false}, {0x00020000, false}};
    for (const auto& c : cases) {
        Bytes b = GoldenStream();
        Put32(b, kMain, static_cast<uint32_t>(c.version));
        OptionsData d = Dirty();
        OptionsError error = OptionsError::None;
        EXPECT_EQ(ParseOptionsStream(b, d, &error), c.ok) << c.version;
        if (!c.ok) {
            EXPECT_EQ(error, OptionsError::BadVersion);
            ExpectEmptyLists(d);
        }
    }
}

// With the licence flag set, a byte other than 'L' in the marker's place
// is consumed, no licence is stored, and the readme block follows it.
TEST(OptionsFormat, LicenceFlagWithWrongMarkerSkipsOneByte) {
    // 'R' is the marker of the readme block, but here it is used up in the licence's place like
    // the other values. The lower-case 'l' shows that the comparison is exact.
    for (uint8_t marker : {uint8_t{'R'}, uint8_t{'l'}, uint8_t{0}, uint8_t{0xFF}}) {
        Layout l;
        Bytes golden = GoldenStream(&l);
        // Keeps the stream up to the licence block, puts one byte in place of its 11 bytes and
        // continues with the readme block.
        Bytes b(golden.begin(), golden.begin() + static_cast<ptrdiff_t>(l.licence));
        b.push_back(marker);
        b.insert(b.end(), golden.begin() + static_cast<ptrdiff_t>(l.readme), golden.end());
        OptionsData d;
        ASSERT_TRUE(ParseOptionsStream(b, d)) << int{marker};
        EXPECT_FALSE(d.License.has_value());
        ASSERT_TRUE(d.Readme.has_value());
        EXPECT_EQ(d.Readme->Text, "abc");
        EXPECT_EQ(d.RegistryEntries.size(), 1u);
        EXPECT_EQ(d.Shortcuts.size(), 1u);
    }
}

TEST(OptionsFormat, FormatByteOtherThanRMeansPlainText) {
    for (uint8_t format : {uint8_t{'R'}, uint8_t{'r'}, uint8_t{'T'}, uint8_t{0}}) {
        Layout l;
        Bytes b = GoldenStream(&l);
        // Only the format byte changes. The length and text behind it stay valid, so the stream
        // must parse with each of the four values.
        b[l.licence + 1] = format;
        OptionsData d;
        ASSERT_TRUE(ParseOptionsStream(b, d));
        EXPECT_EQ(d.License->IsRich, format == 'R');
    }
}

TEST(OptionsFormat, LengthsAndCountsBeyondTheStreamFailWithoutAllocating) {
    Layout l;
    // Called only for the offsets; each case builds its own bytes below.
    GoldenStream(&l);
    // The licence text starts at 14426, which leaves 6786 bytes up to the end, so the second case
    // asks for 6787. The last case announces two shortcuts where only one record is left.
    const struct {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"licence length", l.licence + 2, 0xFFFFFFFF},
        {"licence length one past the end", l.licence + 2, static_cast<uint32_t>(l.end - (l.licence + 6) + 1)},
        {"readme length", l.readme + 2, 0x80000000},
        {"registry count", l.regCount, 0xFFFFFFFF},
        {"INI count", l.iniCount, 0x7FFFFFFF},
        {"shortcut count", l.linkCount, 0x00100000},
        {"shortcut count one too many", l.linkCount, 2},
    };
    for (const auto& c : cases) {
        Bytes b = GoldenStream();
        // Removes the three trailing bytes. With them in place, a length one past l.end would
        // still lie inside the buffer.
        b.resize(l.end);
        Put32(b, c.offset, c.value);
        OptionsData d = Dirty();
        OptionsError error = OptionsError::None;
        EXPECT_FALSE(ParseOptionsStream(b, d, &error)) << c.what;
        EXPECT_EQ(error, OptionsError::Truncated) << c.what;
        ExpectEmptyLists(d);
    }
}

TEST(OptionsFormat, FlagsClearAndZeroCountsGiveEmptyLists) {
    Bytes b(kMain + kMainSize);
    // The version is the one field that must be set, since a record of zeros would be refused for
    // its version.
    Put32(b, kMain, 512);
    Put32(b, kMain + 14356, 5);  // stale counts in the record
    // With both flags clear no block comes between the main record and the lists, so the three
    // zero counts follow it directly.
    Append32(b, 0);
    Append32(b, 0);
    Append32(b, 0);
    OptionsData d = Dirty();
    ASSERT_TRUE(ParseOptionsStream(b, d));
    ExpectEmptyLists(d);
    // The 5 from the record gives way to the length of the empty list.
    EXPECT_EQ(d.Main.RegistryEntryCount, 0u);
}

// A damaged file may fill a text field to its end; the record must still
// hold a terminated text, so the reader ends it in the field's last unit.
TEST(OptionsFormat, TextFieldsWithoutTerminatorAreEndedInTheirLastUnit) {
    Layout l;
    Bytes b = GoldenStream(&l);
    PutWide(b, kMain + 716, std::u16string(80, u'A'));              // AppName, 80 units
    PutWide(b, kMain + 8160 + 4 * 512, std::u16string(256, u'P'));  // RunAfterParams[4]
    PutWide(b, l.regCount + 4 + 1048, std::u16string(512, u'D'));   // ValueData, last text of the record
    PutWide(b, l.linkCount + 4 + 2072, std::u16string(260, u'I'));  // IconFile
    OptionsData d;
    ASSERT_TRUE(ParseOptionsStream(b, d));
    // Built straight from the array, without the bound that Field applies, so the comparison
    // depends on a terminator inside the field. 80 units written leave 79 letters.
    EXPECT_EQ(std::u16string(d.Main.AppName), std::u16string(79, u'A'));
    EXPECT_EQ(std::u16string(d.Main.RunAfterParams[4]), std::u16string(255, u'P'));
    // Slots are ended one by one: the full slot 4 loses its own last unit and slot 3 stays empty.
    EXPECT_EQ(std::u16string(d.Main.RunAfterParams[3]), u"");
    EXPECT_EQ(std::u16string(d.RegistryEntries[0].ValueData), std::u16string(511, u'D'));
    // This flag follows the last unit of ValueData directly, so it shows that ending the text did
    // not reach past the field.
    EXPECT_EQ(d.RegistryEntries[0].RemoveOnUninstall, 1);
    EXPECT_EQ(std::u16string(d.Shortcuts[0].IconFile), std::u16string(259, u'I'));
    EXPECT_EQ(d.Shortcuts[0].IconIndex, -3);
}

TEST(OptionsFormat, RoundTripsBuiltContent) {
    OptionsData d;
    d.Lead = 7;
    // The parser accepts no other version, so the stream could not be read back without it.
    d.Main.Version = 512;
    Copy16(d.Main.AppName, 80, u"Round Trip");
    d.Main.UseReadmeDlg = 1;
    // The text has a zero byte in the middle, and the explicit 17 keeps what follows it: 5 + 2 + 5
    // + 1 + 4. It survives only if the stored length decides where the text ends.
    d.Readme = OptionsText{true, std::string("line1\r\nline2\0tail", 17)};
    for (int k = 0; k < 3; ++k) {
        RegistryEntry r{};
        r.RootKey = static_cast<int8_t>(k);
        Copy16(r.KeyPath, 261, u"Key" + std::u16string(1, static_cast<char16_t>(u'0' + k)));
        d.RegistryEntries.push_back(r);
    }
    ShortcutEntry s{};
    Copy16(s.Name, 256, u"Link");
    d.Shortcuts.push_back(s);

    Bytes bytes;
    ASSERT_TRUE(SerializeOptionsStream(d, bytes));
    // Lead and main record, the readme block with its 6 leading bytes, a count with three registry
    // records, an INI count of zero and a count with one shortcut: 23279 bytes in all.
    EXPECT_EQ(bytes.size(), 4 + kMainSize + 6 + 17 + 4 + 3 * kRegSize + 4 + 4 + kLinkSize);
    OptionsData back;
    ASSERT_TRUE(ParseOptionsStream(bytes, back));
    EXPECT_EQ(back.Lead, 7u);
    EXPECT_EQ(Field(back.Main.AppName, 80), u"Round Trip");
    EXPECT_FALSE(back.License.has_value());
    EXPECT_EQ(back.Readme->Text, d.Readme->Text);
    EXPECT_TRUE(back.Readme->IsRich);
    ASSERT_EQ(back.RegistryEntries.size(), 3u);
    // Compares the whole record, including the units behind each terminator. The last of three
    // records would differ if the records were not laid end to end.
    EXPECT_EQ(std::memcmp(&back.RegistryEntries[2], &d.RegistryEntries[2], sizeof(RegistryEntry)), 0);
    EXPECT_EQ(back.IniEntries.size(), 0u);
    EXPECT_EQ(std::memcmp(&back.Shortcuts[0], &d.Shortcuts[0], sizeof(ShortcutEntry)), 0);
}

TEST(OptionsFormat, WriterRefusesAFlagWithoutItsTextAndTheReverse) {
    OptionsData d;
    d.Main.Version = 512;
    // Recognisable content, to show that a refused write leaves the output as it was.
    Bytes out = {1, 2, 3};
    d.Main.UseLicenseDlg = 1;
    EXPECT_FALSE(SerializeOptionsStream(d, out));
    // The first mismatch has to go, otherwise it could cause the second refusal and the readme
    // would go untested.
    d.Main.UseLicenseDlg = 0;
    d.Readme = OptionsText{false, "x"};
    EXPECT_FALSE(SerializeOptionsStream(d, out));
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
}

}  // namespace
