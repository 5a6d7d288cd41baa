// The reading of switches both programs share, and the one number
// printer.
#include "format/switches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "format/text16.h"

namespace {

// Every code unit from 0x80 up becomes '?', so two texts that differ only in such characters
// compare equal once narrowed. The error texts compared through it below are plain ASCII, so
// nothing is lost there.
std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The argument splits at the first '=' only: /DIR=C:\A=B gives the name DIR and the value C:\A=B.
// An empty value and a missing one stay apart, since /LOG= yields an empty string but /SILENT
// yields nullopt.
TEST(SwitchWord, IsSignNameAndTheValueAfterTheFirstEquals) {
    struct Case {
        std::u16string argument;
        char16_t sign;
        std::u16string name;
        std::optional<std::u16string> value;
    } cases[] = {
        {u"/SILENT", u'/', u"SILENT", std::nullopt},
        {u"-YES", u'-', u"YES", std::nullopt},
        {u"/DIR=C:\\A=B", u'/', u"DIR", u"C:\\A=B"},
        {u"/LOG=", u'/', u"LOG", u""},
        {u"/", u'/', u"", std::nullopt},
        {u"/=x", u'/', u"", u"x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.argument));
        const SwitchWord word = ReadSwitchWord(c.argument);
        EXPECT_EQ(word.Sign, c.sign);
        EXPECT_EQ(word.Name, c.name);
        EXPECT_EQ(word.Value, c.value);
    }
}

struct Sample {
    bool Quiet = false;
    std::optional<std::u16string> Where;
};
// Each entry ties a name without its sign to a pointer to member, through which TakeSwitch stores
// the result in the Sample it is given.
constexpr FlagSwitch<Sample> kFlags[] = {{u"QUIET", &Sample::Quiet}};
constexpr TextSwitch<Sample> kTexts[] = {{u"WHERE", &Sample::Where}};

// Names match as a whole and without regard to case, so /quiet is taken but /QUIETER is not known.
// A flag is refused as soon as '=' appears, even with nothing after it, while a text accepts an
// empty value and is refused only without '='. The refusal text repeats the sign that was typed.
TEST(Switches, AFlagTakesNoValueAndATextNeedsOne) {
    struct Case {
        std::u16string argument;
        SwitchTaken taken;
        bool quiet;
        std::optional<std::u16string> where;
        std::u16string error;
    } cases[] = {
        {u"/QUIET", SwitchTaken::Taken, true, std::nullopt, u""},
        {u"/quiet", SwitchTaken::Taken, true, std::nullopt, u""},
        {u"-Quiet", SwitchTaken::Taken, true, std::nullopt, u""},
        {u"/QUIET=1", SwitchTaken::Refused, false, std::nullopt, u"The switch /QUIET takes no value."},
        {u"-QUIET=", SwitchTaken::Refused, false, std::nullopt, u"The switch -QUIET takes no value."},
        {u"/WHERE=C:\\X", SwitchTaken::Taken, false, u"C:\\X", u""},
        {u"/where=", SwitchTaken::Taken, false, u"", u""},
        {u"/WHERE", SwitchTaken::Refused, false, std::nullopt, u"The switch /WHERE needs a value: /WHERE=\"...\"."},
        {u"/LOUD", SwitchTaken::NotKnown, false, std::nullopt, u""},
        {u"/QUIETER", SwitchTaken::NotKnown, false, std::nullopt, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.argument));
        // A fresh Sample for each case lets the expected false and nullopt prove that a refused or
        // unknown switch changes nothing.
        Sample s;
        std::u16string error;
        EXPECT_EQ(TakeSwitch<Sample>(ReadSwitchWord(c.argument), s, kFlags, kTexts, error), c.taken);
        EXPECT_EQ(s.Quiet, c.quiet);
        EXPECT_EQ(s.Where, c.where);
        EXPECT_EQ(Narrow(error), Narrow(c.error));
    }
    EXPECT_EQ(Narrow(UnknownSwitchText(u"/LOUD")), "Unknown switch \"/LOUD\".");
}

TEST(Switches, BothProgramsTakeTheCommonOnesAlike) {
    struct Case {
        std::u16string argument;
        bool CommonSwitches::*member;
    } cases[] = {
        {u"/SILENT", &CommonSwitches::Silent},         {u"/VERYSILENT", &CommonSwitches::VerySilent},
        {u"/SUPPRESSMSGBOXES", &CommonSwitches::SuppressBoxes}, {u"/NORESTART", &CommonSwitches::NoRestart},
        {u"/HELP", &CommonSwitches::Help},             {u"/?", &CommonSwitches::Help},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.argument));
        CommonSwitches s;
        std::u16string error;
        EXPECT_EQ(TakeCommonSwitch(ReadSwitchWord(c.argument), s, error), SwitchTaken::Taken);
        EXPECT_TRUE(s.*c.member);
        // Adding the bools counts the switches that are set, so a total of 1 shows that no other
        // of these five members was touched.
        const int set = s.Silent + s.VerySilent + s.SuppressBoxes + s.NoRestart + s.Help;
        EXPECT_EQ(set, 1);
    }
    CommonSwitches s;
    std::u16string error;
    EXPECT_EQ(TakeCommonSwitch(ReadSwitchWord(u"/DIR=x"), s, error), SwitchTaken::NotKnown);
}

// The position goes in and comes out through the same variable. Spaces, tabs, carriage returns and
// line feeds are skipped; when only those remain, it ends at the length of the line, as with "/A
// " from 2, which ends at 4.
TEST(SkipToArgument, StopsAtTheNextArgumentOrTheEnd) {
    struct Case {
        std::u16string line;
        size_t from;
        bool found;
        size_t at;
    } cases[] = {
        {u"  /A", 0, true, 2}, {u"/A", 0, true, 0}, {u" \t\r\n", 0, false, 4}, {u"", 0, false, 0}, {u"/A  ", 2, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.line));
        size_t at = c.from;
        EXPECT_EQ(SkipToArgument(c.line, at), c.found);
        EXPECT_EQ(at, c.at);
    }
}

// INT64_MIN is the hard case, because its magnitude does not fit in int64_t. Its text is also the
// longest, 20 characters, so kDecimalSize must be at least 21 to leave room for the terminator.
TEST(FormatDecimal, PrintsEveryWholeNumberWithItsSign) {
    struct Case {
        int64_t value;
        std::u16string text;
    } cases[] = {
        {0, u"0"},
        {7, u"7"},
        {-1, u"-1"},
        {1234567890, u"1234567890"},
        {2147483647, u"2147483647"},
        {-2147483648LL, u"-2147483648"},
        {4294967295LL, u"4294967295"},
        {INT64_MAX, u"9223372036854775807"},
        {INT64_MIN, u"-9223372036854775808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        char16_t out[kDecimalSize];
        // The '#' filler makes a missing terminator visible: the string built from the buffer
        // below would run on into it. The returned length does not count that terminator.
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(FormatDecimal(c.value, out), c.text.size());
        EXPECT_EQ(std::u16string(out), c.text);
    }
}

}  // namespace
