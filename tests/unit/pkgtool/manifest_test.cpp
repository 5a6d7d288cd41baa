// Manifest reading: every field reaches the options record, and every
// mistake is reported with the manifest's name and the line at fault.
#include <gtest/gtest.h>

#include "format/text16.h"
#include "manifest.h"
#include "pkg_error.h"
#include "test_util.h"

namespace {

constexpr std::string_view kHead = "[languages]\nsources = [\"english.toml\"]\n";

// Parses the head and body as one text. "fixture.toml" is the name that messages carry, "/base" is
// the folder relative paths are joined to, and defines stands for the --define options, which win
// over [variables].
Manifest Parse(const std::string& body, const std::map<std::string, std::string>& defines = {}) {
    return ParseManifest(std::string(kHead) + body, "fixture.toml", "/base", defines);
}

// Taking the array by reference lets the compiler deduce N, so FieldLen16 gets the field's real
// size as its limit. A plain pointer would not compile, which keeps a wrong size from slipping in.
template <size_t N>
std::string Text(const char16_t (&f)[N]) {
    return U16ToUtf8(std::u16string_view(f, FieldLen16(f, N)));
}

TEST(Manifest, FieldsReachTheOptionsRecord) {
    Manifest m = Parse(R"(
[variables]
PAY = "pay"
[package]
options_file = "SETUP.OPT"
lead = 0x01020304
[options]
AppName = "Fixture ü"
AppVersion = "2.0"
TargetOsMask = ["winxp", "win7"]
BackgroundColor = 7
UseWelcomeDlg = true
ArchiveUncompressed = 1
RunAfterProgram = ["a.exe", "", "c.exe"]
OverwriteMode = "always"
RestartMode = 2
[license]
file = "lic.rtf"
[[setup_type]]
caption = "Typical"
[[setup_type]]
caption = "Full"
components = ["OPT1", "OPT3"]
[[registry]]
root = "PROFILE"
key = "Software\\X"
name = "N"
type = "dword"
data = 4294967295
remove_on_uninstall = true
[[ini]]
location = "system"
file = "x.ini"
[[shortcut]]
location = "quicklaunch"
name = "S"
target = "app.exe"
icon_file = "app.ico"
icon_index = 2
[payload]
OPT2 = "${PAY}/two"
[[file]]
group = "OPT2"
path = "sub\\f.txt"
time = 2001-02-03T04:05:06Z
no_uninstall = true
attributes = ["hidden", "system"]
)",
                       {{"PAY", "defined"}});
    // A reference into m, so it is valid only as long as m is neither changed nor destroyed.
    const SetupOptions& o = m.Options.Main;
    EXPECT_EQ(m.OptionsFileName, "SETUP.OPT");
    EXPECT_EQ(m.Lead, 0x01020304u);
    // The manifest sets no Version; the parser fills in this value by itself.
    EXPECT_EQ(o.Version, 512);
    EXPECT_EQ(Text(o.AppName), "Fixture ü");
    EXPECT_EQ(Text(o.AppVersion), "2.0");
    // One bit for each named system: winxp is 64 and win7 is 8192, the highest bit of the default
    // mask 0x3FFF.
    EXPECT_EQ(o.TargetOsMask, 64u | 8192u);
    EXPECT_EQ(o.BackgroundColor, 7);
    EXPECT_EQ(o.UseWelcomeDlg, 1);
    EXPECT_EQ(o.ArchiveUncompressed, 1);
    EXPECT_EQ(o.OverwriteMode, 1);
    EXPECT_EQ(o.RestartMode, 2);
    EXPECT_EQ(Text(o.RunAfterProgram[0]), "a.exe");
    // The empty string in the middle keeps its slot, so c.exe stays at index 2 instead of moving
    // up to 1.
    EXPECT_EQ(Text(o.RunAfterProgram[2]), "c.exe");
    // No option asks for this page. The [license] table turns it on, and without a [readme] table
    // the readme page stays off.
    EXPECT_EQ(o.UseLicenseDlg, 1);
    EXPECT_EQ(o.UseReadmeDlg, 0);
    ASSERT_TRUE(m.License);
    EXPECT_TRUE(m.License->IsRich);  // from the .rtf extension
    EXPECT_EQ(m.License->File, fs::path("/base/lic.rtf"));
    EXPECT_EQ(Text(o.SetupType1Caption), "Typical");
    EXPECT_EQ(o.SetupType2Enabled, 1);
    EXPECT_EQ(o.SetupType3Enabled, 0);
    // The first index is the setup type, the second the component counted from OPT1 at 0.
    // "Typical" lists no components and has 0 here; "Full" lists OPT1 and OPT3, which gives 1, 0,
    // 1.
    EXPECT_EQ(o.SetupTypeGroups[0][0], 0);
    EXPECT_EQ(o.SetupTypeGroups[1][0], 1);
    EXPECT_EQ(o.SetupTypeGroups[1][1], 0);
    EXPECT_EQ(o.SetupTypeGroups[1][2], 1);

    // The size checks before an index are ASSERTs, because reading element 0 of an empty list is
    // undefined and could end the whole test run.
    ASSERT_EQ(m.Options.RegistryEntries.size(), 1u);
    const RegistryEntry& r = m.Options.RegistryEntries[0];
    EXPECT_EQ(r.RootKey, 4);
    EXPECT_EQ(r.IsString, 0);
    // A dword is kept as decimal text, with IsString at 0 to tell it from a string. 4294967295 is
    // the largest 32-bit value, so a parser that went through a signed 32-bit number would show up
    // here as -1.
    EXPECT_EQ(Text(r.ValueData), "4294967295");
    EXPECT_EQ(r.RemoveOnUninstall, 1);
    ASSERT_EQ(m.Options.IniEntries.size(), 1u);
    EXPECT_EQ(m.Options.IniEntries[0].Location, 2);
    ASSERT_EQ(m.Options.Shortcuts.size(), 1u);
    EXPECT_EQ(m.Options.Shortcuts[0].Location, 4);
    // No key sets HasIcon; it follows from icon_file being given.
    EXPECT_EQ(m.Options.Shortcuts[0].HasIcon, 1);
    EXPECT_EQ(m.Options.Shortcuts[0].IconIndex, 2);

    // Payload and Files share one group numbering, in which OPT2 is 3. It is not the component
    // index used in SetupTypeGroups, where OPT1 starts at 0.
    ASSERT_TRUE(m.Payload[3]);
    EXPECT_EQ(m.Payload[3]->Path, fs::path("/base/defined/two"));  // --define wins over [variables]
    ASSERT_EQ(m.Files.size(), 1u);
    // The manifest writes the path with a backslash; it is stored with forward slashes.
    EXPECT_EQ(m.Files[0].Path, "sub/f.txt");
    EXPECT_EQ(m.Files[0].Group, 3u);
    // Hidden is 0x02, system 0x04 and archive 0x20, together 0x26.
    EXPECT_EQ(*m.Files[0].Attributes, 0x26u) << "hidden, system and the archive bit every file has";
    EXPECT_TRUE(*m.Files[0].NoUninstall);
    // 2001-02-03T04:05:06Z as a FILETIME.
    EXPECT_EQ(FileTimeValue(*m.Files[0].LastWriteTime), 126256467060000000ull);
    EXPECT_EQ(FileTimeValue(*m.Files[0].CreationTime), 126256467060000000ull);
}

TEST(Manifest, AttributeNamesAddToTheArchiveBit) {
    struct Case {
        const char* attributes;
        uint32_t expected;
    };
    // A list of names starts from the archive bit 0x20, so an empty list gives 0x20, and naming
    // "archive" as well adds nothing. "normal" is the exception and stands alone as 0x80. A number
    // is taken as it is, without the archive bit: 1 stays 0x1, and 0 is a given value, not an
    // absent one.
    for (Case c : {Case{"[\"readonly\"]", 0x21}, Case{"[]", 0x20}, Case{"[\"archive\", \"hidden\"]", 0x22},
                   Case{"[\"normal\"]", 0x80}, Case{"1", 0x1}, Case{"0", 0x0}}) {
        SCOPED_TRACE(c.attributes);
        Manifest m = Parse(std::string("[options]\nAppName = \"A\"\n[[file]]\npath = \"a.txt\"\nattributes = ") +
                           c.attributes + "\n");
        ASSERT_EQ(m.Files.size(), 1u);
        EXPECT_EQ(*m.Files[0].Attributes, c.expected);
    }
}

TEST(Manifest, DefaultsMakeANormalInstaller) {
    Manifest m = Parse("[options]\nAppName = \"Fixture\"\n");
    // Refers into m, which is assigned again further down. After that o would show the new
    // manifest's values, so the later checks name m.Options.Main themselves.
    const SetupOptions& o = m.Options.Main;
    // All fourteen system bits are set: no list of systems means every one of them.
    EXPECT_EQ(o.TargetOsMask, 0x3FFFu);
    EXPECT_EQ(m.OptionsFileName, "SETUP.OP_");
    EXPECT_EQ(o.UseWelcomeDlg, 1);
    EXPECT_EQ(o.UseChooseDestDlg, 1);
    EXPECT_EQ(o.UseStartCopyDlg, 1);
    EXPECT_EQ(o.UseFinishDlg, 1);
    EXPECT_EQ(o.CreateUninstall, 1);
    EXPECT_EQ(o.UseSetupTypeDlg, 0) << "no types: no choice to make";
    EXPECT_EQ(o.UseProgManDlg, 0) << "no shortcuts: no group to choose";
    EXPECT_EQ(o.UseUserInfoDlg, 0);
    EXPECT_EQ(o.UseLicenseDlg, 0);
    EXPECT_EQ(o.RestartMode, 0);
    // The path is the variable followed directly by AppName, with no backslash between them. A
    // name that cannot be a folder name, such as "A/B", therefore needs an explicit
    // DefaultDestPath.
    EXPECT_EQ(Text(o.DefaultDestPath), "%PROGRAMFILESDIR%Fixture");
    // Stays empty because there are no shortcuts; the product's name is filled in only once there
    // is a group to create.
    EXPECT_EQ(Text(o.ProgramGroup), "");

    // A choice of setup types shows their page; shortcuts show the group
    // page, with the product's name as the group.
    m = Parse("[options]\nAppName = \"Fixture\"\n[[setup_type]]\ncaption = \"A\"\n[[setup_type]]\ncaption = \"B\"\n"
              "[[shortcut]]\nname = \"S\"\ntarget = \"s.exe\"\n");
    EXPECT_EQ(m.Options.Main.UseSetupTypeDlg, 1);
    EXPECT_EQ(m.Options.Main.UseProgManDlg, 1);
    EXPECT_EQ(Text(m.Options.Main.ProgramGroup), "Fixture");
    m = Parse("[options]\nAppName = \"Fixture\"\n[[setup_type]]\ncaption = \"Only\"\n");
    EXPECT_EQ(m.Options.Main.UseSetupTypeDlg, 0) << "one type is no choice";

    // Every default can be turned off, and a given value wins.
    m = Parse("[options]\nAppName = \"Fixture\"\nUseWelcomeDlg = false\nUseChooseDestDlg = false\n"
              "UseStartCopyDlg = false\nUseFinishDlg = false\nCreateUninstall = false\nUseSetupTypeDlg = false\n"
              "UseProgManDlg = false\nDefaultDestPath = \"C:\\\\Fix\"\nTargetOsMask = [\"win7\"]\n"
              "[[setup_type]]\ncaption = \"A\"\n[[setup_type]]\ncaption = \"B\"\n"
              "[[shortcut]]\nname = \"S\"\ntarget = \"s.exe\"\n");
    const SetupOptions& off = m.Options.Main;
    // A sum of 0 checks seven flags at once. The manifest has two setup types and a shortcut on
    // purpose: without them the last two pages would be off by default, and their explicit false
    // would prove nothing.
    EXPECT_EQ(off.UseWelcomeDlg + off.UseChooseDestDlg + off.UseStartCopyDlg + off.UseFinishDlg + off.CreateUninstall +
                  off.UseSetupTypeDlg + off.UseProgManDlg,
              0);
    EXPECT_EQ(Text(off.DefaultDestPath), "C:\\Fix");
    EXPECT_EQ(off.TargetOsMask, 8192u);
}

TEST(Manifest, ModesByNameOrNumber) {
    // The five numbers are the expected values of all the mode fields. A row sets one option and
    // expects 0 in the others, apart from the rows' own value, so a mode written to the wrong
    // field is caught too.
    struct Case {
        const char* line;
        int32_t overwrite, restart, previous, title, color;
    };
    for (Case c : {Case{"RestartMode = \"never\"", 0, 2, 0, 0, 0}, Case{"RestartMode = 1", 0, 1, 0, 0, 0},
                   Case{"OverwriteMode = \"always\"", 1, 0, 0, 0, 0},
                   Case{"PreviousVersionMode = \"require_removal\"", 0, 0, 2, 0, 0},
                   Case{"BackgroundTitleMode = \"custom\"", 0, 0, 0, 1, 0}, Case{"BackgroundColor = \"teal\"", 0, 0, 0, 0, 6}}) {
        // All rows share the same checks, so a failure could not be matched to its row without
        // this trace.
        SCOPED_TRACE(c.line);
        const SetupOptions o = Parse(std::string("[options]\nAppName = \"A\"\n") + c.line + "\n").Options.Main;
        EXPECT_EQ(o.OverwriteMode, c.overwrite);
        EXPECT_EQ(o.RestartMode, c.restart);
        EXPECT_EQ(o.PreviousVersionMode, c.previous);
        EXPECT_EQ(o.BackgroundTitleMode, c.title);
        EXPECT_EQ(o.BackgroundColor, c.color);
    }
}

TEST(Manifest, VariablesInEveryText) {
    // VER is defined twice, as "2.1" in the manifest and as "3.0" from outside, to show which one
    // wins. SpareText holds the escape: "$$" before a brace yields a plain dollar sign, and the
    // name after it is left unexpanded.
    Manifest m = Parse(
        "[variables]\nNAME = \"Fixture\"\nVER = \"2.1\"\n[options]\nAppName = \"${NAME} Pro\"\nAppVersion = \"${VER}\"\n"
        "SpareText = \"$${NAME} stays\"\n[[registry]]\nroot = \"HKCU\"\nkey = \"Software\\\\${NAME}\"\n"
        "data = \"v${VER}\"\n[[setup_type]]\ncaption = \"${NAME} typical\"\n",
        {{"VER", "3.0"}});
    EXPECT_EQ(Text(m.Options.Main.AppName), "Fixture Pro");
    EXPECT_EQ(Text(m.Options.Main.AppVersion), "3.0") << "-D wins over [variables]";
    EXPECT_EQ(Text(m.Options.Main.SpareText), "${NAME} stays");
    // at() throws if the entry was not read, where operator[] would be undefined.
    EXPECT_EQ(Text(m.Options.RegistryEntries.at(0).KeyPath), "Software\\Fixture");
    EXPECT_EQ(Text(m.Options.RegistryEntries.at(0).ValueData), "v3.0");
    EXPECT_EQ(Text(m.Options.Main.SetupType1Caption), "Fixture typical");
    // The default path is built from AppName after its variables are replaced, so no ${NAME} is
    // left in it.
    EXPECT_EQ(Text(m.Options.Main.DefaultDestPath), "%PROGRAMFILESDIR%Fixture Pro");
}

// Every mistake of a manifest in one run, in the order of the file, each
// with its line; a near miss of a known name is named.
TEST(Manifest, EveryProblemAtOnceWithSuggestions) {
    const std::string body =
        "[options]\n"                           // 3
        "AppNme = \"A\"\n"                      // 4
        "RestartMode = \"nevr\"\n"              // 5
        "BackgroundColor = 9\n"                 // 6
        "[[registry]]\n"                        // 7
        "root = \"HKLN\"\n"                     // 8
        "key = \"K\"\n"                         // 9
        "nmae = \"N\"\n"                        // 10
        "[payload]\n"                           // 11
        "NORMAL = \"${PAYLAOD}/x\"\n"           // 12
        "[variables]\nPAYLOAD = \"p\"\n";
    try {
        Parse(body, {{"UNUSED", "1"}});
        FAIL() << "accepted";
    } catch (const PkgError& e) {
        const std::string expected =
            "fixture.toml:1: --define UNUSED is not used: the manifest has no ${UNUSED}\n"
            "fixture.toml:4: unknown option \"AppNme\" in [options] (did you mean \"AppName\"?)\n"
            "fixture.toml:5: RestartMode \"nevr\" is not one of \"when_needed\", \"offer\", \"never\" (did you mean "
            "\"never\"?)\n"
            "fixture.toml:6: BackgroundColor must be between 0 and 7 (or one of \"blue\", \"red\", \"green\", \"yellow\", "
            "\"blue2\", \"magenta\", \"teal\", \"black\")\n"
            "fixture.toml:8: root \"HKLN\" is not one of \"HKCR\", \"HKEY_CLASSES_ROOT\", \"HKCU\", \"HKEY_CURRENT_USER\", "
            "\"HKLM\", \"HKEY_LOCAL_MACHINE\", \"HKU\", \"HKEY_USERS\", \"PROFILE\" (did you mean \"HKLM\"?)\n"
            "fixture.toml:10: unknown key \"nmae\" in [[registry]] (did you mean \"name\"?)\n"
            "fixture.toml:12: unknown variable ${PAYLAOD} (did you mean \"PAYLOAD\"?) (define it in [variables] or with "
            "--define PAYLAOD=...)";
        // Comparing the whole text pins the order, the wording and the number of messages, so a
        // new follow-up error for one of these mistakes fails here.
        EXPECT_EQ(std::string(e.what()), expected);
    }
}

// What builds but will not do what its author meant.
TEST(Manifest, Warnings) {
    struct Case {
        const char* body;  // after [options] AppName
        const char* warning;  // "" for none
        int line;
    };
    const Case cases[] = {
        {"", "", 0},
        {"[[registry]]\nroot = \"HKLM\"\nkey = \"HKLM\\\\Software\\\\X\"\n", "begins with its root", 7},
        {"[[registry]]\nroot = \"HKCU\"\nkey = \"Software/X\"\n", "holds '/'", 7},
        {"[[registry]]\nroot = \"HKCU\"\nkey = \"K\"\ntype = \"dword\"\ndata = \"ten\"\n", "is not a decimal number", 9},
        {"[[registry]]\nroot = \"HKCU\"\nkey = \"K\"\ntype = \"dword\"\ndata = \"%SEL_COUNT%\"\n", "not a variable", 9},
        {"[[registry]]\nroot = \"HKCU\"\nkey = \"K\"\ndata = \"%SEL_DESTPAT%x\"\n", "(did you mean \"SEL_DESTPATH\"?)", 8},
        {"DefaultDestPath = \"%PROGRAMFILES%X\"\n", "(did you mean \"PROGRAMFILESDIR\"?)", 5},
        {"UseSetupTypeDlg = false\n[[setup_type]]\ncaption = \"A\"\n[[setup_type]]\ncaption = \"B\"\n",
         "every installation gets the first type", 5},
        {"UseProgManDlg = false\n[[shortcut]]\nname = \"S\"\ntarget = \"s.exe\"\n", "UseProgManDlg is off", 6},
        {"[pictures]\nSPLASH = \"s.bmp\"\n", "SPLASH is shown only with ShowSplash", 6},
        {"[pictures]\nLOGO = \"l.bmp\"\n", "BackgroundTitleMode", 6},
        {"DefaultDestPath = \"100%% sure\"\nSpareText = \"%\"\n", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Manifest m = Parse(std::string("[options]\nAppName = \"A\"\n") + c.body);
        // An empty warning text marks a row that must give none; the checks below would read an
        // entry that is not there.
        if (*c.warning == 0) {
            EXPECT_TRUE(m.Warnings.empty()) << m.Warnings.front();
            continue;
        }
        // Exactly one warning is allowed. The dword holding %SEL_COUNT%, for example, must be
        // reported for its variable only, not a second time for not being a decimal number.
        ASSERT_EQ(m.Warnings.size(), 1u);
        EXPECT_EQ(m.Warnings[0].rfind("fixture.toml:" + std::to_string(c.line) + ": warning: ", 0), 0u) << m.Warnings[0];
        EXPECT_NE(m.Warnings[0].find(c.warning), std::string::npos) << m.Warnings[0];
    }
}

// Line counts the head too, so it is the line within the body plus 2.
struct BadManifest {
    const char* Name;
    const char* Body;  // follows the two-line head
    int Line;
    const char* Message;
};

const BadManifest kBadManifests[] = {
    {"syntax", "[options\nAppName = \"A\"\n", 3, "fixture.toml:3:"},
    {"unknown option", "[options]\nAppName = \"A\"\nAppNme = \"B\"\n", 5, "unknown option \"AppNme\""},
    {"unknown table", "[option]\nAppName = \"A\"\n", 3, "unknown key \"option\""},
    {"text too long", "[options]\nAppName = \"12345678901234567890123456789012345678901234567890123456789012345678901234567890\"\n",
     4, "AppName is 80 characters long; its field holds at most 79"},
    {"range", "[options]\nAppName = \"A\"\nBackgroundColor = 9\n", 5, "BackgroundColor must be between 0 and 7"},
    {"restart mode range", "[options]\nAppName = \"A\"\nRestartMode = 3\n", 5, "RestartMode must be between 0 and 2"},
    {"overwrite mode range", "[options]\nAppName = \"A\"\nOverwriteMode = -1\n", 5,
     "OverwriteMode must be between 0 and 1"},
    {"mode as a list", "[options]\nAppName = \"A\"\nRestartMode = [1]\n", 5, "RestartMode must be one of"},
    {"app name no folder", "[options]\nAppName = \"A/B\"\n", 4, "give DefaultDestPath"},
    {"variable not a string", "[options]\nAppName = \"A\"\n[variables]\nX = 1\n", 6, "X must be a string"},
    {"unclosed variable", "[options]\nAppName = \"${A\"\n", 4, "without \"}\""},
    {"flag type", "[options]\nAppName = \"A\"\nUseWelcomeDlg = \"yes\"\n", 5, "UseWelcomeDlg must be true or false"},
    {"derived field", "[options]\nAppName = \"A\"\nUseLicenseDlg = true\n", 5, "a [license] table turns"},
    {"os name", "[options]\nAppName = \"A\"\nTargetOsMask = [\"win10\"]\n", 5, "unknown system \"win10\""},
    {"no app name", "[options]\nAppVersion = \"1\"\n", 3, "needs AppName"},
    {"splash without picture", "[options]\nAppName = \"A\"\nShowSplash = true\n", 5, "SPLASH.BMP"},
    {"logo without picture", "[options]\nAppName = \"A\"\nBackgroundTitleMode = 2\n", 5, "LOGO.BMP"},
    {"registry root", "[options]\nAppName = \"A\"\n[[registry]]\nroot = \"HKXX\"\nkey = \"K\"\n", 6,
     "root \"HKXX\" is not one of"},
    {"registry string data as number", "[options]\nAppName = \"A\"\n[[registry]]\nroot = \"HKCU\"\nkey = \"K\"\ndata = 5\n",
     8, "data of a string value must be a string"},
    {"shortcut without target", "[options]\nAppName = \"A\"\n\n[[shortcut]]\nname = \"S\"\n", 6, "needs a target"},
    {"four setup types",
     "[options]\nAppName = \"A\"\n[[setup_type]]\ncaption = \"1\"\n[[setup_type]]\ncaption = \"2\"\n"
     "[[setup_type]]\ncaption = \"3\"\n[[setup_type]]\ncaption = \"4\"\n",
     11, "at most three setup types"},
    {"component NORMAL", "[options]\nAppName = \"A\"\n[[setup_type]]\ncaption = \"1\"\ncomponents = [\"NORMAL\"]\n", 7,
     "always installed"},
    {"unknown group", "[options]\nAppName = \"A\"\n[payload]\nOPT4 = \"x\"\n", 6, "unknown group \"OPT4\""},
    {"unknown variable", "[options]\nAppName = \"A\"\n[payload]\nNORMAL = \"${NOPE}/x\"\n", 6, "unknown variable ${NOPE}"},
    {"folder bit", "[options]\nAppName = \"A\"\n[[file]]\npath = \"a.txt\"\nattributes = 0x10\n", 7, "folder bit"},
    {"setup type page without types", "[options]\nAppName = \"A\"\nUseSetupTypeDlg = true\n", 5,
     "add one to three [[setup_type]] tables"},
    {"normal with others", "[options]\nAppName = \"A\"\n[[file]]\npath = \"a.txt\"\nattributes = [\"normal\", \"hidden\"]\n", 7,
     "list it alone"},
    {"local time", "[options]\nAppName = \"A\"\n[[file]]\npath = \"a.txt\"\ntime = 2001-02-03T04:05:06\n", 7,
     "needs a time zone offset"},
    {"dot-dot path", "[options]\nAppName = \"A\"\n[[file]]\npath = \"a/../b.txt\"\n", 6, "may not hold"},
    {"same file twice", "[options]\nAppName = \"A\"\n[[file]]\npath = \"a.txt\"\n[[file]]\npath = \"a.txt\"\n", 8,
     "already described at line 6"},
    {"options file name", "[package]\noptions_file = \"SETUP.EXE\"\n", 4, "options_file must be"},
    {"rich or plain", "[options]\nAppName = \"A\"\n[readme]\nfile = \"r.txt\"\nformat = \"html\"\n", 7,
     "format must be \"rich\" or \"plain\""},
    {"extension without library", "[options]\nAppName = \"A\"\n[extension]\n", 5, "[extension] needs a library"},
    {"extension with another key", "[options]\nAppName = \"A\"\n[extension]\nlibrary = \"x.dll\"\nfile = \"x.dll\"\n", 7,
     "unknown key \"file\" in [extension] (known: library)"},
    {"extension library empty", "[options]\nAppName = \"A\"\n[extension]\nlibrary = \"\"\n", 6, "library is empty"},
    {"extension as a list", "[options]\nAppName = \"A\"\n[[extension]]\nlibrary = \"x.dll\"\n", 5,
     "\"extension\" must be a table ([extension])"},
};

class BadManifestTest : public ::testing::TestWithParam<BadManifest> {};

TEST_P(BadManifestTest, NamesFileLineAndProblem) {
    const BadManifest& c = GetParam();
    try {
        // The result is dropped, since a row passes only if the call throws. FAIL then records the
        // error and leaves the function.
        Parse(c.Body);
        FAIL() << "accepted";
    } catch (const PkgError& e) {
        std::string msg = e.what();
        // The text may hold several problems, one to a line, so this ties the expected line to the
        // first of them. The next check finds its message anywhere in the text.
        EXPECT_EQ(msg.rfind("fixture.toml:" + std::to_string(c.Line) + ": ", 0), 0u) << msg;
        EXPECT_NE(msg.find(c.Message), std::string::npos) << msg;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadManifestTest, ::testing::ValuesIn(kBadManifests),
                         [](const ::testing::TestParamInfo<BadManifest>& param) {
                             // Spaces and hyphens both turn into underscores, so "dot-dot path"
                             // becomes dot_dot_path. Names that differ only in such characters
                             // would clash, and gtest demands unique ones.
                             std::string n = param.param.Name;
                             for (auto& ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

TEST(Manifest, ExtensionLibraryPath) {
    // The first path is relative and is joined to "/base". The second is absolute once ${OUT} is
    // replaced, so it stands as given; expansion therefore has to come before the join.
    const struct {
        const char* body;
        std::string path;
    } cases[] = {
        {"[options]\nAppName = \"A\"\n[extension]\nlibrary = \"ext/PNEX.DLL\"\n", "/base/ext/PNEX.DLL"},
        {"[options]\nAppName = \"A\"\n[variables]\nOUT = \"/b/x\"\n[extension]\nlibrary = \"${OUT}/my.dll\"\n",
         "/b/x/my.dll"},
    };
    for (const auto& c : cases) {
        Manifest m = Parse(c.body);
        ASSERT_TRUE(m.Extension) << c.body;
        // generic_string() uses forward slashes on every platform, so the expected text also
        // matches on Windows.
        EXPECT_EQ(m.Extension->Path.generic_string(), c.path);
    }
    EXPECT_FALSE(Parse("[options]\nAppName = \"A\"\n").Extension);
}

TEST(Manifest, NoLanguagesIsAnError) {
    try {
        ParseManifest("[options]\nAppName = \"A\"\n", "m.toml", "/base");
        FAIL() << "accepted";
    } catch (const PkgError& e) {
        EXPECT_NE(std::string(e.what()).find("m.toml:1: no language sources"), std::string::npos) << e.what();
    }
}

}  // namespace
