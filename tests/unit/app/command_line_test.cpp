/*
 * Runs tables of command lines through the two readers of the setup program's line.
 * FindSourceSwitch works on narrow text and gives the folder of /S:"..." as a view;
 * ParseSetupSwitches takes the whole line in UTF-16 and fills either a SetupSwitches or an error
 * text. The accepted table compares each field after a successful parse, and the refused table
 * compares the message word for word, so a change of wording has to be made here too. Helpers turn
 * UTF-16 and optional values into plain strings for comparing and printing.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/command_line.h"
#include "format/text16.h"

namespace {

// The folder is compared only when found is true; rows that expect no switch leave it empty.
struct SwitchCase {
    const char* name;
    std::string commandLine;
    bool found;
    std::string folder;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

std::string Join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) out.append(p);
    return out;
}

TEST(SourceSwitch, Table) {
    // The switch /S:" is four characters, so 255 letters after it make 259 and pass, while 256
    // make 260 and are refused. The "xx " in front of the 259 row is not counted. With long250 the
    // count is 4 + 250 + 1 = 255, which passes although the 400 blanks bring the line to 655.
    const std::string long250 = Repeat('a', 250);
    const SwitchCase cases[] = {
        {"absent", "", false, ""},
        {"other switches ignored", "/X /Q", false, ""},
        {"quoted folder", "/S:\"C:\\Pkg\"", true, "C:\\Pkg"},
        {"trailing backslash kept", "/S:\"C:\\Pkg\\\"", true, "C:\\Pkg\\"},
        {"empty folder", "/S:\"\"", true, ""},
        {"no closing quote runs to the end", "/S:\"C:\\My Files", true, "C:\\My Files"},
        {"text after the quote is ignored", "x /S:\"D:\\A B\" /Y", true, "D:\\A B"},
        {"lower-case switch is not the switch", "/s:\"C:\\x\"", false, ""},
        {"switch without quote", "/S:C:\\x", false, ""},
        {"first switch wins", "/S:\"A\" /S:\"B\"", true, "A"},
        // The length rule counts from the switch to the end of the line.
        {"259 from the switch", Join({"xx /S:\"", Repeat('a', 255)}), true, Repeat('a', 255)},
        {"260 from the switch", Join({"/S:\"", Repeat('a', 256)}), false, ""},
        {"long text before the switch does not count", Join({Repeat(' ', 400), "/S:\"", long250, "\""}), true,
         long250},
    };
    for (const auto& c : cases) {
        // A marker that no row expects as a folder: a search that finds nothing must leave the
        // caller's view as it was, which the else branch below checks.
        std::string_view folder = "untouched";
        bool found = FindSourceSwitch(c.commandLine, &folder);
        EXPECT_EQ(found, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(std::string(folder), c.folder) << c.name;
        } else {
            EXPECT_EQ(folder, "untouched") << c.name;
        }
    }
}

}  // namespace

namespace {

// Each unit from 0x80 up becomes a question mark, so a character stored as a surrogate pair gives
// two. The lines and messages in these tables are plain ASCII and come through unchanged.
std::string Narrow16(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Keeps a switch that was not given apart from one given with an empty value: /GROUP= must yield
// "" here, and a line without /GROUP yields "(none)".
std::string Value(const std::optional<std::u16string>& v) { return v ? Narrow16(*v) : "(none)"; }

TEST(SetupSwitches, AcceptedLines) {
    // The flags stand in the order of the declaration below, then the five texts, then the type,
    // which is 0 when /TYPE is absent. /verysilent sets only its own flag and leaves Silent false.
    // In /COMPANY="Smith "" Sons" the doubled quote gives one quote and the value runs on to the
    // last one. After /S:" without a closing quote the rest of the line is the folder, so the
    // /SILENT in it does not count.
    struct Case {
        std::u16string line;
        bool silent, verySilent, suppress, noRestart, allUsers, currentUser, help;
        std::string dir, group, user, company, log;
        int type;
    } cases[] = {
        {u"", false, false, false, false, false, false, false, "(none)", "(none)", "(none)", "(none)", "(none)", 0},
        {u"/SILENT", true, false, false, false, false, false, false, "(none)", "(none)", "(none)", "(none)",
         "(none)", 0},
        // Names without regard to case; several switches at once.
        {u"/verysilent /SuppressMsgBoxes /norestart", false, true, true, true, false, false, false, "(none)",
         "(none)", "(none)", "(none)", "(none)", 0},
        // A quoted value keeps its blanks; by the Windows runtime's rules
        // two backslashes before the closing quote are one of the folder's,
        // and backslashes elsewhere are taken as they are.
        {u"/DIR=\"C:\\Program Files\\Velmar\\\\\" /GROUP=\"Velmar Demo\"", false, false, false, false, false,
         false, false, "C:\\Program Files\\Velmar\\", "Velmar Demo", "(none)", "(none)", "(none)", 0},
        {u"\"/DIR=C:\\X\\\\\" /TYPE=1", false, false, false, false, false, false, false, "C:\\X\\", "(none)", "(none)",
         "(none)", "(none)", 1},
        {u"/DIR=C:\\a\\\\b /USERNAME=\"Say \\\"hi\\\"\"", false, false, false, false, false, false, false,
         "C:\\a\\\\b", "(none)", "Say \"hi\"", "(none)", "(none)", 0},
        {u"/COMPANY=\"Smith \"\" Sons\"", false, false, false, false, false, false, false, "(none)", "(none)",
         "(none)", "Smith \" Sons", "(none)", 0},
        // The whole switch quoted.
        {u"\"/LOG=C:\\logs\\setup log.txt\" /TYPE=2", false, false, false, false, false, false, false, "(none)",
         "(none)", "(none)", "(none)", "C:\\logs\\setup log.txt", 2},
        // An equals sign inside a value belongs to the value.
        {u"/USERNAME=a=b /COMPANY=\"x = y\"", false, false, false, false, false, false, false, "(none)", "(none)",
         "a=b", "x = y", "(none)", 0},
        {u"/ALLUSERS /?", false, false, false, false, true, false, true, "(none)", "(none)", "(none)", "(none)",
         "(none)", 0},
        {u"/CURRENTUSER /help", false, false, false, false, false, true, true, "(none)", "(none)", "(none)",
         "(none)", "(none)", 0},
        // The source switch is read on its own, blanks and all; what
        // follows its closing quote is read again.
        {u"/S:\"D:\\My Package\" /SILENT", true, false, false, false, false, false, false, "(none)", "(none)",
         "(none)", "(none)", "(none)", 0},
        {u"/S:\"D:\\no closing quote /SILENT", false, false, false, false, false, false, false, "(none)", "(none)",
         "(none)", "(none)", "(none)", 0},
        // An empty value is a value.
        {u"/GROUP=", false, false, false, false, false, false, false, "(none)", "", "(none)", "(none)", "(none)",
         0},
    };
    for (const Case& c : cases) {
        // A fresh object for each line, so a switch set by one row cannot show up in the next.
        SetupSwitches s;
        std::u16string error;
        // ASSERT ends the whole test at the first refused line, since the fields of a failed parse
        // say nothing; the message shows the line and the reason.
        ASSERT_TRUE(ParseSetupSwitches(c.line, s, error)) << Narrow16(c.line) << ": " << Narrow16(error);
        const std::string line = Narrow16(c.line);
        EXPECT_EQ(s.Silent, c.silent) << line;
        EXPECT_EQ(s.VerySilent, c.verySilent) << line;
        EXPECT_EQ(s.SuppressBoxes, c.suppress) << line;
        EXPECT_EQ(s.NoRestart, c.noRestart) << line;
        EXPECT_EQ(s.AllUsers, c.allUsers) << line;
        EXPECT_EQ(s.CurrentUser, c.currentUser) << line;
        EXPECT_EQ(s.Help, c.help) << line;
        EXPECT_EQ(Value(s.Dir), c.dir) << line;
        EXPECT_EQ(Value(s.Group), c.group) << line;
        EXPECT_EQ(Value(s.UserName), c.user) << line;
        EXPECT_EQ(Value(s.Company), c.company) << line;
        EXPECT_EQ(Value(s.Log), c.log) << line;
        EXPECT_EQ(s.Type, c.type) << line;
    }
}

TEST(SetupSwitches, RefusedLines) {
    // Messages quote the argument after its quotes are taken off, so /s:"C:\x" is reported as
    // /s:C:\x. A word that starts with a slash is an unknown switch, anything else an unknown
    // argument, and -SILENT is therefore the latter. /TYPE=12 is there to prove that the whole
    // value is read and not just its first digit.
    struct Case {
        std::u16string line;
        std::string error;
    } cases[] = {
        {u"/QUIET", "Unknown switch \"/QUIET\"."},
        {u"/SILENT extra", "Unknown argument \"extra\"."},
        {u"-SILENT", "Unknown argument \"-SILENT\"."},
        // The source switch is upper case, with its quote.
        {u"/s:\"C:\\x\"", "Unknown switch \"/s:C:\\x\"."},
        {u"/SILENT=1", "The switch /SILENT takes no value."},
        {u"/DIR", "The switch /DIR needs a value: /DIR=\"...\"."},
        {u"/TYPE=4", "The switch /TYPE takes 1, 2 or 3."},
        {u"/TYPE=0", "The switch /TYPE takes 1, 2 or 3."},
        {u"/TYPE=12", "The switch /TYPE takes 1, 2 or 3."},
        {u"/TYPE", "The switch /TYPE takes 1, 2 or 3."},
        {u"/ALLUSERS /CURRENTUSER", "/ALLUSERS and /CURRENTUSER cannot be given together."},
        // A quote that is not closed would take the switches after it into
        // its value (here the log's name would swallow /VERYSILENT and the
        // run would show its pages); a backslash before the closing quote
        // keeps it open.
        {u"/LOG=\"C:\\setup.log /VERYSILENT", "A quote in \"/LOG=C:\\setup.log /VERYSILENT\" is not closed, so the "
                                             "rest of the line would be its value. A backslash just before a quote "
                                             "makes the quote part of the text: end a quoted folder with two "
                                             "backslashes, or with none."},
        {u"/DIR=\"C:\\App\\\" /VERYSILENT", "A quote in \"/DIR=C:\\App\" /VERYSILENT\" is not closed, so the rest of "
                                           "the line would be its value. A backslash just before a quote makes the "
                                           "quote part of the text: end a quoted folder with two backslashes, or with "
                                           "none."},
    };
    for (const Case& c : cases) {
        SetupSwitches s;
        std::u16string error;
        // EXPECT lets the remaining rows run and the message be compared even if a line is wrongly
        // accepted. What the switches hold after a refusal is not checked.
        EXPECT_FALSE(ParseSetupSwitches(c.line, s, error)) << Narrow16(c.line);
        EXPECT_EQ(Narrow16(error), c.error) << Narrow16(c.line);
    }
}

}  // namespace
