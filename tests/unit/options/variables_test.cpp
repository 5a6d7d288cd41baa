// The variable table and the expansion of %NAME% references.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "options/variables.h"

namespace {

// Checks the table of named values and the replacement of %NAME% in a text by them. The table is
// shared by all tests of the process, so the fixture empties it before and after each one, and a
// test sets its variables before it reads or expands. Expand runs the expansion into a buffer
// larger than the capacity it names, so that a write just past the end shows. The cases cover
// unknown and overlong names, lone and doubled percent signs, and values and results that are too
// long.
class Variables : public testing::Test {
protected:
    void SetUp() override { FreeVariables(); }
    void TearDown() override { FreeVariables(); }

    static std::u16string Expand(const std::u16string& source, size_t capacity = kVariableValueSize) {
        // dest[capacity] is the first character the expansion must leave alone, and it stays '#'
        // if it does.
        std::u16string dest(capacity + 8, u'#');
        ExpandVariables(source.c_str(), dest.data(), capacity);
        EXPECT_EQ(dest[capacity], u'#') << "written past the field";
        return std::u16string(dest.c_str());
    }
};

TEST_F(Variables, ExpandsReferences) {
    SetVariable("WINDIR", u"C:\\WINDOWS\\");
    SetVariable("APPNAME", u"Demo");
    // The value looks like a reference itself: what is put in is not expanded again, so %PCT%
    // gives the text %WINDIR%.
    SetVariable("PCT", u"%WINDIR%");
    std::string name29(29, 'N');
    SetVariable(name29.c_str(), u"long");

    // A doubled sign is taken before a name: in %%%APPNAME% the first two give one percent sign
    // and the third opens the reference. An unknown name gives nothing, while a sign without a
    // partner stays.
    struct Case {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"%WINDIR%notepad.exe", u"C:\\WINDOWS\\notepad.exe"},
        {u"100%%", u"100%"},
        {u"%%%APPNAME%", u"%Demo"},
        {u"a%%b%%c", u"a%b%c"},
        {u"[%UNDEFINED%]", u"[]"},
        {u"50% off", u"50% off"},
        {u"ends with %", u"ends with %"},
        {u"%", u"%"},
        {u"%APPNAME%%APPNAME%", u"DemoDemo"},
        {u"%APPNAME% 5%", u"Demo 5%"},
        {u"%windir%x", u"x"},
        {u"%PCT%", u"%WINDIR%"},
        {u"%%", u"%"},
        {u"", u""},
        // A name of 29 characters is looked up; one of 30 is copied as it
        // stands and the text after it is still expanded.
        {u"<%" + std::u16string(29, u'N') + u"%>", u"<long>"},
        {u"<%" + std::u16string(30, u'N') + u"%%APPNAME%>", u"<%" + std::u16string(30, u'N') + u"%Demo>"},
        // A character above U+00FF cannot be part of a narrow name.
        {u"[%APPNAM\u0145%]", u"[]"},
        {u"[%WINDIR\u0100%]", u"[]"},
    };
    // In the last two cases a cut to the low byte would find a variable: U+0145 would become 'E'
    // and complete APPNAME, U+0100 a zero that ends the name at WINDIR.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Expand(cases[i].in), cases[i].out) << "case " << i;
}

TEST_F(Variables, SetReplacesAndNamesAreCaseSensitive) {
    // An unknown name gives an empty text, not null, so the first character can be read without a
    // check.
    EXPECT_EQ(GetVariable("APPNAME")[0], u'\0');
    EXPECT_EQ(SetVariable("APPNAME", u"One"), 1);
    const char16_t* entry = GetVariable("APPNAME");
    // Another entry in between, so an APPNAME added anew would not lie where the first one does.
    SetVariable("OTHER", u"x");
    EXPECT_EQ(SetVariable("APPNAME", u"Two"), 1);
    // The entry is updated in place: no second, newer entry shadows it.
    EXPECT_EQ(GetVariable("APPNAME"), entry);
    EXPECT_EQ(std::u16string(entry), u"Two");
    EXPECT_EQ(GetVariable("appname")[0], u'\0');

    EXPECT_EQ(SetVariable(nullptr, u"x"), 0);
    EXPECT_EQ(SetVariable("X", nullptr), 0);
    EXPECT_EQ(GetVariable("X")[0], u'\0');
    EXPECT_NE(GetVariable(nullptr), nullptr);
}

TEST_F(Variables, LongValuesAreCutToTheirField) {
    // 259 characters and the terminator are the longest value an entry keeps.
    std::u16string value259(259, u'v');
    SetVariable("V259", value259.c_str());
    EXPECT_EQ(std::u16string(GetVariable("V259")), value259);

    std::u16string value300(300, u'w');
    SetVariable("V300", value300.c_str());
    EXPECT_EQ(std::u16string(GetVariable("V300")), value300.substr(0, 259));
}

// Names are compared whole: a name of 30 or more characters does not fit an
// entry and never reaches the variable named by its first 29.
TEST_F(Variables, NamesTooLongForAnEntryReachNoOtherVariable) {
    const std::string name29(29, 'L');
    const std::string name30(30, 'L');
    const std::string name40(40, 'L');
    ASSERT_EQ(SetVariable(name29.c_str(), u"short"), 1);
    EXPECT_EQ(SetVariable(name30.c_str(), u"long"), 0);
    EXPECT_EQ(SetVariable(name40.c_str(), u"longer"), 0);
    EXPECT_EQ(std::u16string(GetVariable(name29.c_str())), u"short");
    EXPECT_EQ(std::u16string(GetVariable(name30.c_str())), u"");
    EXPECT_EQ(std::u16string(GetVariable(name40.c_str())), u"");
}

TEST_F(Variables, ResultsAreCutAtTheFieldCapacity) {
    SetVariable("V259", std::u16string(259, u'v').c_str());
    SetVariable("AB", u"ab");
    struct Case {
        std::u16string in;
        size_t capacity;
        std::u16string out;
    } cases[] = {
        {u"%V259%", kVariableValueSize, std::u16string(259, u'v')},
        {u"x%V259%", kVariableValueSize, u"x" + std::u16string(258, u'v')},
        {u"%V259%%V259%", kVariableValueSize, std::u16string(259, u'v')},
        {u"%AB%%AB%%AB%", 5, u"abab"},
        {u"123456", 5, u"1234"},
        {u"12%%%%", 5, u"12%%"},
        {u"1234%%", 5, u"1234"},
        {u"12 50%", 5, u"12 5"},
        {u"%AB%", 1, u""},
    };
    // A result keeps at most capacity - 1 characters: with 5, two of the three "ab" fit, and
    // "1234%%" has no room left for its percent sign.
    for (const Case& c : cases) EXPECT_EQ(Expand(c.in, c.capacity), c.out) << c.capacity;

    char16_t field[12] = u"%AB%+%AB";
    ExpandVariablesInPlace(field, 12);
    EXPECT_EQ(std::u16string(field), u"ab+%AB");
}

}  // namespace
