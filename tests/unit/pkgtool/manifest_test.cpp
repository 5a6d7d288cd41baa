// Manifest reading: every field reaches the options record, and every
// mistake is reported with the manifest's name and the line at fault.
#include <gtest/gtest.h>

#include "format/text16.h"
#include "manifest.h"
#include "pkg_error.h"
#include "test_util.h"

namespace {

constexpr std::string_view kHead = "[languages]\nsources = [\"english.toml\"]\n";

Manifest Parse(const std::string& body, const std::map<std::string, std::string>& defines = {}) {
    return ParseManifest(std::string(kHead) + body, "fixture.toml", "/base", defines);
}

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
    const SetupOptions& o = m.Options.Main;
    EXPECT_EQ(m.OptionsFileName, "SETUP.OPT");
    EXPECT_EQ(m.Lead, 0x01020304u);
    EXPECT_EQ(o.Version, 512);
    EXPECT_EQ(Text(o.AppName), "Fixture ü");
    EXPECT_EQ(Text(o.AppVersion), "2.0");
    EXPECT_EQ(o.TargetOsMask, 64u | 8192u);
    EXPECT_EQ(o.BackgroundColor, 7);
    EXPECT_EQ(o.UseWelcomeDlg, 1);
    EXPECT_EQ(o.ArchiveUncompressed, 1);
    EXPECT_EQ(o.OverwriteMode, 1);
    EXPECT_EQ(o.RestartMode, 2);
    EXPECT_EQ(Text(o.RunAfterProgram[0]), "a.exe");
    EXPECT_EQ(Text(o.RunAfterProgram[2]), "c.exe");
    EXPECT_EQ(o.UseLicenseDlg, 1);
    EXPECT_EQ(o.UseReadmeDlg, 0);
    ASSERT_TRUE(m.License);
    EXPECT_TRUE(m.License->IsRich);  // from the .rtf extension
    EXPECT_EQ(m.License->File, fs::path("/base/lic.rtf"));
    EXPECT_EQ(Text(o.SetupType1Caption), "Typical");
    EXPECT_EQ(o.SetupType2Enabled, 1);
    EXPECT_EQ(o.SetupType3Enabled, 0);
    EXPECT_EQ(o.SetupTypeGroups[0][0], 0);
    EXPECT_EQ(o.SetupTypeGroups[1][0], 1);
    EXPECT_EQ(o.SetupTypeGroups[1][1], 0);
    EXPECT_EQ(o.SetupTypeGroups[1][2], 1);

    ASSERT_EQ(m.Options.RegistryEntries.size(), 1u);
    const RegistryEntry& r = m.Options.RegistryEntries[0];
    EXPECT_EQ(r.RootKey, 4);
    EXPECT_EQ(r.IsString, 0);
    EXPECT_EQ(Text(r.ValueData), "4294967295");
    EXPECT_EQ(r.RemoveOnUninstall, 1);
    ASSERT_EQ(m.Options.IniEntries.size(), 1u);
    EXPECT_EQ(m.Options.IniEntries[0].Location, 2);
    ASSERT_EQ(m.Options.Shortcuts.size(), 1u);
    EXPECT_EQ(m.Options.Shortcuts[0].Location, 4);
    EXPECT_EQ(m.Options.Shortcuts[0].HasIcon, 1);
    EXPECT_EQ(m.Options.Shortcuts[0].IconIndex, 2);

    ASSERT_TRUE(m.Payload[3]);
    EXPECT_EQ(m.Payload[3]->Path, fs::path("/base/defined/two"));  // --define wins over [variables]
    ASSERT_EQ(m.Files.size(), 1u);
    EXPECT_EQ(m.Files[0].Path, "sub/f.txt");
    EXPECT_EQ(m.Files[0].Group, 3u);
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
    for (Case c : {Case{"[\"readonly\"]", 0x21}, Case{"[]", 0x20}, Case{"[\"archive\", \"hidden\"]", 0x22},
                   Case{"[\"normal\"]", 0x80}, Case{"1", 0x1}, Case{"0", 0x0}}) {
        SCOPED_TRACE(c.attributes);
        Manifest m = Parse(std::string("[options]\nAppName = \"A\"\n[[file]]\npath = \"a.txt\"\nattributes = ") +
                           c.attributes + "\n");
        ASSERT_EQ(m.Files.size(), 1u);
        EXPECT_EQ(*m.Files[0].Attributes, c.expected);
    }
}

TEST(Manifest, DefaultsLetEveryWindowsVersionRun) {
    Manifest m = Parse("[options]\nAppName = \"A\"\n");
    EXPECT_EQ(m.Options.Main.TargetOsMask, 0x3FFFu);
    EXPECT_EQ(m.OptionsFileName, "SETUP.OP_");
}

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
        Parse(c.Body);
        FAIL() << "accepted";
    } catch (const PkgError& e) {
        std::string msg = e.what();
        EXPECT_EQ(msg.rfind("fixture.toml:" + std::to_string(c.Line) + ": ", 0), 0u) << msg;
        EXPECT_NE(msg.find(c.Message), std::string::npos) << msg;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadManifestTest, ::testing::ValuesIn(kBadManifests),
                         [](const ::testing::TestParamInfo<BadManifest>& param) {
                             std::string n = param.param.Name;
                             for (auto& ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

TEST(Manifest, ExtensionLibraryPath) {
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
