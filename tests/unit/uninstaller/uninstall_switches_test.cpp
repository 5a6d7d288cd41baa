// The uninstaller's command line: the forms the runtime registers and runs
// it with, the unattended switches, and what is refused.
#include <gtest/gtest.h>

#include <string>

#include "format/text16.h"
#include "uninstaller/uninstall_switches.h"

namespace {

struct Case {
    const char* name;
    std::u16string line;
    bool ok;
    std::u16string logFile;
    // Y = -YES, U = -UPDATE, S = /SILENT, V = /VERYSILENT, M = /SUPPRESSMSGBOXES,
    // N = /NORESTART, H = help.
    const char* flags;
    std::u16string log;  // /LOG= value, "" when absent
};

std::string Flags(const UninstallSwitches& s) {
    std::string out;
    if (s.Yes) out += 'Y';
    if (s.Update) out += 'U';
    if (s.Silent) out += 'S';
    if (s.VerySilent) out += 'V';
    if (s.SuppressBoxes) out += 'M';
    if (s.NoRestart) out += 'N';
    if (s.Help) out += 'H';
    return out;
}

TEST(UninstallSwitches, Table) {
    const Case cases[] = {
        // What the uninstall entry and the link hold: quoted when the path
        // has a blank, bare when not.
        {"registered, quoted", u"\"C:\\Program Files\\App\\Uninstall1A2B.DAT\"", true,
         u"C:\\Program Files\\App\\Uninstall1A2B.DAT", "", u""},
        {"registered, bare", u"C:\\Apps\\Tool\\Uninstall1A2B.DAT", true, u"C:\\Apps\\Tool\\Uninstall1A2B.DAT", "",
         u""},
        // What the setup runs before an upgrade.
        {"previous version", u"\"C:\\Old Place\\Uninstall0001.DAT\" -YES -UPDATE", true,
         u"C:\\Old Place\\Uninstall0001.DAT", "YU", u""},
        // A path with blanks that nobody quoted: its words belong together.
        {"unquoted blanks", u"C:\\Program Files\\My  App\\Uninstall0001.DAT -YES", true,
         u"C:\\Program Files\\My App\\Uninstall0001.DAT", "Y", u""},
        {"switches first", u"/VERYSILENT /SUPPRESSMSGBOXES \"D:\\x\\Uninstall0002.DAT\"", true,
         u"D:\\x\\Uninstall0002.DAT", "VM", u""},
        {"any case, either sign", u"d:\\l.dat -yes /Silent -suppressmsgboxes /noRestart", true, u"d:\\l.dat", "YSMN",
         u""},
        {"log quoted value", u"x.dat /LOG=\"C:\\with blank\\removal.txt\" /SILENT", true, u"x.dat", "S",
         u"C:\\with blank\\removal.txt"},
        {"whole switch quoted", u"\"/LOG=C:\\a b.txt\" x.dat -UPDATE", true, u"x.dat", "U", u"C:\\a b.txt"},
        {"help needs no log", u"/?", true, u"", "H", u""},
        {"help beside a log", u"x.dat /HELP", true, u"x.dat", "H", u""},
        // Refused.
        {"no log", u"-YES", false, u"", "", u""},
        {"empty line", u"", false, u"", "", u""},
        {"two quoted logs", u"\"a.dat\" \"b.dat\"", false, u"", "", u""},
        {"second path after a switch", u"a.dat -YES b.dat", false, u"", "", u""},
        {"word after a quoted log", u"\"C:\\a b\\l.dat\" extra", false, u"", "", u""},
        {"unknown switch", u"x.dat /FORCE", false, u"", "", u""},
        {"value on a flag", u"x.dat -YES=1", false, u"", "", u""},
        {"log without a file", u"x.dat /LOG", false, u"", "", u""},
        {"log with an empty file", u"x.dat /LOG=", false, u"", "", u""},
        {"boxes suppressed while asking", u"x.dat /SUPPRESSMSGBOXES", false, u"", "", u""},
        {"boxes suppressed with -YES only", u"x.dat -YES /SUPPRESSMSGBOXES", false, u"", "", u""},
        {"boxes suppressed for an upgrade", u"x.dat -UPDATE /SUPPRESSMSGBOXES", true, u"x.dat", "UM", u""},
    };
    for (const Case& c : cases) {
        UninstallSwitches s;
        std::u16string error;
        const bool ok = ParseUninstallSwitches(c.line, s, error);
        EXPECT_EQ(ok, c.ok) << c.name << ": " << U16ToUtf8(error);
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(U16ToUtf8(s.LogFile), U16ToUtf8(c.logFile)) << c.name;
        EXPECT_EQ(Flags(s), c.flags) << c.name;
        EXPECT_EQ(U16ToUtf8(s.Log.value_or(u"")), U16ToUtf8(c.log)) << c.name;
    }
}

// Who is asked what follows from the switches.
TEST(UninstallSwitches, QuestionsAndBoxes) {
    struct Mode {
        const char* line;
        bool confirmed;  // no confirmation question
        bool noFinalBox;
        bool quiet;      // a shared file is kept without a question
    };
    const Mode modes[] = {
        {"x.dat", false, false, false},
        {"x.dat -YES", true, false, false},
        {"x.dat -YES -UPDATE", true, true, true},
        {"x.dat /SILENT", true, true, false},
        {"x.dat /SILENT /SUPPRESSMSGBOXES", true, true, true},
        {"x.dat /VERYSILENT", true, true, false},
        {"x.dat /VERYSILENT /SUPPRESSMSGBOXES", true, true, true},
    };
    for (const Mode& m : modes) {
        UninstallSwitches s;
        std::u16string error;
        ASSERT_TRUE(ParseUninstallSwitches(Utf8ToU16(m.line), s, error)) << m.line;
        EXPECT_EQ(s.Confirmed(), m.confirmed) << m.line;
        EXPECT_EQ(s.NoFinalBox(), m.noFinalBox) << m.line;
        EXPECT_EQ(s.Quiet(), m.quiet) << m.line;
    }
}

}  // namespace
