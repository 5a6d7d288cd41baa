// The wizard pages' decisions, case by case: the licence's "read to the
// end" rule, the chooser's starting folder, the program group check, the
// all-users suffix, the links of the About box and the summary text.
#include "ui/page_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

TEST(LicenseScroll, YesIsAcceptedFromAHundredPixelsBeforeTheEnd) {
    struct Case {
        uint32_t maximum, position;
        bool accepted;
    } cases[] = {
        // A text that fits: nothing to scroll, Yes at once.
        {0, 0, true},
        // 250 pixels to the end: refused up to 149, accepted from 150.
        {250, 0, false},
        {250, 149, false},
        {250, 150, true},
        {250, 250, true},
        // Shorter than 100 pixels: only the end itself.
        {60, 59, false},
        {60, 60, true},
        {99, 98, false},
        {99, 99, true},
        // Exactly 100: the threshold is 0.
        {100, 0, true},
        {101, 0, false},
        {101, 1, true},
        // The value a control that never measured leaves.
        {4384, 4283, false},
        {4384, 4284, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LicenseScrolledFar(c.maximum, c.position), c.accepted)
            << "maximum " << c.maximum << ", position " << c.position;
    }
}

TEST(ChooserStart, TrimsOneCharacterAtATimeToTheDeepestExistingFolder) {
    const std::set<std::u16string> existing = {u"C:\\", u"C:\\Program Files", u"C:\\Program Files\\",
                                               u"\\\\server\\share"};
    auto exists = [&](std::u16string_view path) { return existing.count(std::u16string(path)) != 0; };
    struct Case {
        std::u16string path, start;
    } cases[] = {
        {u"C:\\Program Files\\Velmar\\Demo", u"C:\\Program Files\\"},
        {u"C:\\Program Files\\", u"C:\\Program Files\\"},
        // Characters, not components: "C:\Program Filesx" gives "C:\Program Files".
        {u"C:\\Program Filesx", u"C:\\Program Files"},
        {u"C:\\Nowhere\\At\\All", u"C:\\"},
        {u"\\\\server\\share\\app", u"\\\\server\\share"},
        {u"Q:\\missing", u""},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(Narrow(DeepestExistingPrefix(c.path, exists)), Narrow(c.start));
}

TEST(ProgramGroup, NamesThatLeaveTheProgramsFolderAreRefused) {
    struct Case {
        std::u16string name;
        GroupNameFault fault;
    } cases[] = {
        {u"Velmar Demo", GroupNameFault::None},
        {u"Velmar\\Demo", GroupNameFault::None},
        {u"Velmar..Demo", GroupNameFault::None},  // dots inside a name are a name
        {u".hidden", GroupNameFault::None},
        {u"", GroupNameFault::Empty},
        {u"   ", GroupNameFault::Empty},
        {u"\\Velmar", GroupNameFault::Rooted},
        {u"/Velmar", GroupNameFault::Rooted},
        {u"C:\\Velmar", GroupNameFault::HasColon},
        {u"Velmar:Stream", GroupNameFault::HasColon},
        {u"..", GroupNameFault::HasParentStep},
        {u"..\\..\\Startup", GroupNameFault::HasParentStep},
        {u"Velmar\\..\\..\\x", GroupNameFault::HasParentStep},
        {u"Velmar\\ .. \\x", GroupNameFault::HasParentStep},
        {u"Velmar/../x", GroupNameFault::HasParentStep},
        {u"Velmar\\...", GroupNameFault::HasParentStep},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(CheckProgramGroupName(c.name)), static_cast<int>(c.fault)) << Narrow(c.name);
}

TEST(ProgramGroup, TheAllUsersSuffixIsShownButNotTaken) {
    EXPECT_EQ(Narrow(GroupFolderName(u"Accessories (Common)", true)), "Accessories");
    // A group of one's own that happens to end so keeps its name.
    EXPECT_EQ(Narrow(GroupFolderName(u"Tools (Common)", false)), "Tools (Common)");
    EXPECT_EQ(Narrow(GroupFolderName(u" (Common)", true)), " (Common)");
    EXPECT_EQ(Narrow(GroupFolderName(u"Games", true)), "Games");
}

TEST(AboutLinks, OnlyWebAndMailAddressesOpen) {
    struct Case {
        std::u16string address;
        bool opens;
    } cases[] = {
        {u"https://example.com/velmar", true},
        {u"HTTP://EXAMPLE.COM", true},
        {u"mailto:support@example.com", true},
        {u"MailTo:a@b", true},
        {u"n/a", false},
        {u"mailto:", false},
        {u"https://", false},
        {u"C:\\Windows\\system32\\calc.exe", false},
        {u"file:///C:/Windows/system32/calc.exe", false},
        {u"\\\\server\\share\\run.exe", false},
        {u"javascript:alert(1)", false},
        {u"www.example.com", false},
        {u" https://example.com", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsOpenableLink(c.address), c.opens) << Narrow(c.address);
}

SummaryTexts EnglishTexts() {
    SummaryTexts t;
    t.Destination = u"Destination folder:";
    t.InstallFor = u"Install for:";
    t.AllUsers = u"  All users";
    t.OnlyMe = u"  Only me";
    t.Group = u"Program folder:";
    t.UserInfo = u"User information:";
    t.Name = u"Name: ";
    t.Company = u"Company: ";
    return t;
}

TEST(Summary, BlocksFollowThePagesThatWereShown) {
    SummaryChoices choices;
    choices.Destination = u"C:\\Apps\\Demo\\";
    choices.Group = u"Velmar Demo";
    choices.UserName = u"Ada";
    choices.CompanyName = u"Engines Ltd";

    EXPECT_EQ(Narrow(BuildSummary(EnglishTexts(), choices)),
              "Destination folder:\r\n  C:\\Apps\\Demo\\\r\n\r\nInstall for:\r\n  Only me");

    choices.AllUsers = true;
    choices.ShowGroup = true;
    choices.ShowUser = true;
    choices.ShowCompany = true;
    EXPECT_EQ(Narrow(BuildSummary(EnglishTexts(), choices)),
              "Destination folder:\r\n  C:\\Apps\\Demo\\\r\n\r\nInstall for:\r\n  All users"
              "\r\n\r\nProgram folder:\r\n  Velmar Demo"
              "\r\n\r\nUser information:\r\n  Name: Ada\r\n  Company: Engines Ltd");

    // Missing texts add nothing; the line structure stays.
    SummaryTexts none;
    choices.ShowGroup = false;
    choices.ShowCompany = false;
    EXPECT_EQ(Narrow(BuildSummary(none, choices)), "\r\n  C:\\Apps\\Demo\\\r\n\r\n\r\n\r\n\r\n\r\n  Ada");
}

TEST(Summary, ALongSummaryIsKeptWhole) {
    std::u16string longName(300, u'x');
    SummaryChoices choices;
    choices.Destination = u"C:\\";
    choices.ShowUser = true;
    choices.UserName = longName.c_str();
    std::u16string text = BuildSummary(EnglishTexts(), choices);
    EXPECT_NE(text.find(longName), std::u16string::npos);
    std::u16string texts(2000, u'y');
    SummaryTexts big = EnglishTexts();
    big.Destination = texts.c_str();
    EXPECT_GT(BuildSummary(big, choices).size(), 2300u);
}

// Sizes as people read them; the space needed rounds up, the space free
// down, so that a drive a few bytes short never shows two equal figures.
TEST(Space, SizesAreShownInTheUnitThatFits) {
    struct Case {
        uint64_t bytes;
        SizeRounding rounding;
        const char* text;
    };
    const Case cases[] = {
        {0, SizeRounding::Up, "0 bytes"},
        {1023, SizeRounding::Up, "1023 bytes"},
        {1024, SizeRounding::Up, "1 KB"},
        {1025, SizeRounding::Up, "2 KB"},
        {1025, SizeRounding::Down, "1 KB"},
        {163840, SizeRounding::Down, "160 KB"},
        {10 * 1048576 - 1, SizeRounding::Up, "10240 KB"},
        {10 * 1048576, SizeRounding::Up, "10.0 MB"},
        {15 * 1048576 + 1, SizeRounding::Up, "15.1 MB"},
        {15 * 1048576 + 1, SizeRounding::Down, "15.0 MB"},
        {10ull * 1073741824, SizeRounding::Down, "10.0 GB"},
        {25ull * 1073741824 + 107374183, SizeRounding::Down, "25.1 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Narrow(FormatSize(c.bytes, c.rounding)), c.text);
    }
}

// Each drive counts what goes to it; the first one short is the one told.
TEST(Space, EachDriveCountsWhatGoesToIt) {
    SpaceFigures figures;
    figures.Add(u"D:\\", 100, 250);
    figures.Add(u"C:\\", 50, 40);
    figures.Add(u"D:\\", 100, 999);  // the free space of the first mention holds
    ASSERT_EQ(figures.Count, 2u);
    EXPECT_EQ(figures.Drives[0].Needed, 200u);
    EXPECT_EQ(figures.Drives[0].Free, 250u);
    const DriveSpace* shortDrive = ShortOfSpace(figures);
    ASSERT_NE(shortDrive, nullptr);
    EXPECT_EQ(Narrow(shortDrive->Drive), "C:\\");
    figures.Drives[1].Free = 50;  // exactly what it needs
    EXPECT_EQ(ShortOfSpace(figures), nullptr);
    figures.Add(u"D:\\", 51, 0);
    EXPECT_EQ(ShortOfSpace(figures), &figures.Drives[0]);
}

}  // namespace
