// Builder to reader round trips: a package built from a small manifest is
// read back through the readers the setup program shares, field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "builder.h"
#include "format/archive_format.h"
#include "format/language_format.h"
#include "format/options_format.h"
#include "format/packed_file.h"
#include "format/text16.h"
#include "mini_dll.h"
#include "pkg_error.h"
#include "test_util.h"
#include "verify.h"

namespace {

// Builds setup packages from small manifests in a temporary folder and checks what the builder
// wrote, warned of or refused. BuildTest lays out the sources and composes the manifest; its tests
// run BuildPackage, unpack the results and parse them into records. Collect turns the walk over
// one archive group into a map from path to entry and content. The failure tests bring in
// mistakes, then check the message and that no package appeared or the earlier one is unchanged.
// The tests of warnings and author mistakes use no fixture and set up their own folders.
template <size_t N>
std::string Text(const char16_t (&f)[N]) {
    return U16ToUtf8(std::u16string_view(f, FieldLen16(f, N)));
}

std::vector<uint8_t> Unpacked(const fs::path& p) {
    std::vector<uint8_t> out;
    // EXPECT and not ASSERT, since ASSERT needs a function that returns void. After a failure the
    // caller goes on with what is in out, and its own parsing check has to stop the test.
    EXPECT_TRUE(UnpackBytes(ReadBytes(p), out)) << p;
    return out;
}

// Copies, so that the tests can look at an entry and its bytes after the walk is over. Content
// stays empty for a folder.
struct Placed {
    ArchiveEntry Entry;
    std::string Content;
};

// Every entry of a group by its path ("sub\\file").
class Collect : public ArchiveVisitor {
public:
    bool OnFile(const ArchiveEntry& e, ArchiveFileData& content, unsigned) override {
        std::vector<uint8_t> bytes;
        // A file whose content cannot be read is not recorded, so it is missing from Items rather
        // than there with half its bytes.
        if (!content.ReadRest(bytes)) return false;
        Items[Prefix() + Text(e.Name)] = Placed{e, std::string(bytes.begin(), bytes.end())};
        return true;
    }
    bool OnFolderBegin(const ArchiveEntry& e, unsigned) override {
        // The folder is recorded before its name joins path_; the other way round its own name
        // would stand in the path twice. The backslash at the end keeps a folder's key apart from
        // a file's.
        Items[Prefix() + Text(e.Name) + "\\"] = Placed{e, {}};
        path_.push_back(Text(e.Name));
        return true;
    }
    bool OnFolderEnd(const ArchiveEntry&, unsigned) override {
        // Undoes the push of OnFolderBegin; without it the entries after the folder would be filed
        // under it.
        path_.pop_back();
        return true;
    }
    std::map<std::string, Placed> Items;

private:
    // Joins the names of the open folders: inside sub and deeper it gives "sub\deeper\", at the
    // top of the group an empty text.
    std::string Prefix() const {
        std::string s;
        for (const auto& p : path_) s += p + "\\";
        return s;
    }
    // The folders the walk is in at the moment, outermost first.
    std::vector<std::string> path_;
};

class BuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(dir_ / "src/pay/normal/app.exe", "MZ fake program");
        // The length is given because the content begins with a zero byte, at which a plain C
        // string would end.
        WriteText(dir_ / "src/pay/normal/sub/deeper/data.bin", std::string("\0\1\2\3", 4));
        WriteText(dir_ / "src/pay/normal/readme.txt", "read me");
        WriteText(dir_ / "src/pay/system/shared.dll", "shared");
        WriteText(dir_ / "src/extra.txt", "added from elsewhere");
        WriteText(dir_ / "src/license.rtf", "{\\rtf1 Licence \\'fc}");
        // Lines ended by LF, CR LF and a bare CR; a last line without an end.
        WriteText(dir_ / "src/readme.txt", "Gr\xC3\xBC\xC3\x9F" "e\n\xE2\x82\xAC 5\r\nold\rMac\r\rend");
        auto bmp = SmallBmp();
        WriteWholeFile(dir_ / "src/splash.bmp", bmp);
        // Makes the file read-only, which ArchiveRoundTrip expects to find in the entry's
        // attributes. It comes after the write, which needs the permission.
        fs::permissions(dir_ / "src/pay/normal/readme.txt", fs::perms::owner_write, fs::perm_options::remove);
    }

    // extraOptions lands at the end of [options] and package in [package]. The manifest ends
    // inside [pictures], so text that a test appends must open with a table header of its own, or
    // its keys would count as pictures.
    std::string Manifest(const std::string& extraOptions = "", const std::string& package = "") const {
        return "[package]\n" + package +
               "\n[options]\nAppName = \"Round Trip\"\nPublisher = \"Tester\"\nAppVersion = \"3.1\"\n"
               "DefaultDestPath = \"%PROGRAMFILESDIR%RT\"\nShowSplash = true\nUseWelcomeDlg = true\n"
               "NoSelfRegistration = true\nCreateUninstall = false\n" +
               extraOptions +
               "\n[license]\nfile = \"license.rtf\"\n"
               "[readme]\nfile = \"readme.txt\"\n"
               "[[setup_type]]\ncaption = \"Min\"\n[[setup_type]]\ncaption = \"Max\"\ncomponents = [\"OPT2\"]\n"
               "[[registry]]\nroot = \"HKLM\"\nkey = \"Software\\\\RT\"\nname = \"Count\"\ntype = \"dword\"\ndata = 42\n"
               "[[ini]]\nfile = \"rt.ini\"\nsection = \"S\"\nkey = \"K\"\nvalue = \"V\"\nremove_on_uninstall = true\n"
               "[[shortcut]]\nname = \"RT\"\ntarget = \"app.exe\"\narguments = \"/x\"\n"
               "[payload]\nNORMAL = \"pay/normal\"\nSYSTEM = \"pay/system\"\n"
               "[[file]]\ngroup = \"OPT2\"\npath = \"more/extra.txt\"\nsource = \"extra.txt\"\n"
               "last_write_time = 2020-01-02T03:04:05Z\n"
               "[[file]]\npath = \"app.exe\"\nattributes = [\"readonly\", \"hidden\"]\nno_uninstall = true\n"
               "time = 1999-12-31T23:59:59+01:00\n"
               "[languages]\nsources = [\"" +
               EnglishSource() + "\"]\n[pictures]\nSPLASH = \"splash.bmp\"\n";
    }

    // The output is the same folder at each call, so a second call in a test is a rebuild over the
    // first package.
    fs::path Build(const std::string& manifest) {
        WriteText(dir_ / "src/setup.toml", manifest);
        BuildPackage(dir_ / "src/setup.toml", dir_ / "pkg", Inputs());
        return dir_ / "pkg";
    }

    BuildInputs Inputs() const { return TestInputs(dir_ / "src/runtime"); }

    TempDir dir_;
};

TEST_F(BuildTest, OptionsRoundTrip) {
    fs::path pkg = Build(Manifest());
    OptionsData d;
    ASSERT_TRUE(ParseOptionsStream(Unpacked(pkg / "SETUP.OP_"), d));
    EXPECT_EQ(Text(d.Main.AppName), "Round Trip");
    EXPECT_EQ(Text(d.Main.Publisher), "Tester");
    EXPECT_EQ(Text(d.Main.DefaultDestPath), "%PROGRAMFILESDIR%RT");
    EXPECT_EQ(d.Main.ShowSplash, 1);
    EXPECT_EQ(d.Main.NoSelfRegistration, 1);
    EXPECT_EQ(d.Main.SetupType2Enabled, 1);
    // Both indexes count from zero: the second setup type, "Max", installs the second optional
    // group, OPT2.
    EXPECT_EQ(d.Main.SetupTypeGroups[1][1], 1);
    ASSERT_TRUE(d.License);
    EXPECT_TRUE(d.License->IsRich);
    EXPECT_EQ(d.License->Text, "{\\rtf1 Licence \\'fc}");
    // LF, CR LF and a bare CR each come out as one CR LF, so the two CRs after "Mac" give two line
    // ends, and the last line gets none. The three UTF-8 bytes of the euro sign become the one
    // byte 0x80.
    ASSERT_TRUE(d.Readme);
    EXPECT_FALSE(d.Readme->IsRich);
    // Code page 1252, Windows line ends.
    EXPECT_EQ(d.Readme->Text, "Gr\xFC\xDF" "e\r\n\x80 5\r\nold\r\nMac\r\n\r\nend");
    ASSERT_EQ(d.RegistryEntries.size(), 1u);
    // HKLM in the manifest is stored as the number 2.
    EXPECT_EQ(d.RegistryEntries[0].RootKey, 2);
    // The manifest gives the number 42; the record holds it as text, and IsString 0 tells it from
    // a string value.
    EXPECT_EQ(Text(d.RegistryEntries[0].ValueData), "42");
    EXPECT_EQ(d.RegistryEntries[0].IsString, 0);
    ASSERT_EQ(d.IniEntries.size(), 1u);
    EXPECT_EQ(Text(d.IniEntries[0].Value), "V");
    EXPECT_EQ(d.IniEntries[0].RemoveOnUninstall, 1);
    ASSERT_EQ(d.Shortcuts.size(), 1u);
    EXPECT_EQ(Text(d.Shortcuts[0].Arguments), "/x");
    // The main record repeats the lengths of the lists, and the two must agree.
    EXPECT_EQ(d.Main.RegistryEntryCount, 1u);
    EXPECT_EQ(d.Main.ShortcutCount, 1u);
}

TEST_F(BuildTest, ArchiveRoundTrip) {
    fs::path pkg = Build(Manifest());
    std::vector<uint8_t> dat = Unpacked(pkg / "SETUP.DA_");
    ArchiveReader reader;
    ASSERT_EQ(reader.Open(dat), ArchiveError::None);
    // Each group can be found even when the manifest puts nothing into it, as with OPT1 here.
    for (size_t g = 0; g < kArchiveGroupCount; ++g) {
        ASSERT_NE(reader.FindGroup(kArchiveGroupNames[g]), nullptr) << g;
    }

    Collect normal;
    ArchiveWalkResult w = WalkArchiveGroup(reader, u"NORMAL", &normal);
    ASSERT_EQ(w.Error, ArchiveWalkError::None);
    // app.exe, readme.txt, data.bin and the two folders above it. The count is checked before the
    // lookups below, because operator[] on the map adds an empty item for a path that is missing.
    ASSERT_EQ(normal.Items.size(), 5u);
    EXPECT_EQ(normal.Items["app.exe"].Content, "MZ fake program");
    EXPECT_EQ(normal.Items["sub\\deeper\\data.bin"].Content, std::string("\0\1\2\3", 4));
    EXPECT_TRUE(IsFolderEntry(normal.Items["sub\\"].Entry));
    EXPECT_TRUE(IsFolderEntry(normal.Items["sub\\deeper\\"].Entry));
    // The bytes of app.exe, data.bin and readme.txt; folders add nothing to the total.
    EXPECT_EQ(reader.FindGroup(u"NORMAL")->TotalSize, 15u + 4u + 7u);

    const ArchiveEntry& app = normal.Items["app.exe"].Entry;
    EXPECT_EQ(app.Attributes, 0x23u) << "read-only, hidden and the archive bit every file has";
    EXPECT_EQ(app.NoUninstall, 1u);
    // 1999-12-31T22:59:59Z
    EXPECT_EQ(FileTimeValue(app.LastWriteTime), 125911547990000000ull);
    // The single key "time" of the manifest sets all three times of the entry, not just the last
    // write.
    EXPECT_EQ(FileTimeValue(app.CreationTime), FileTimeValue(app.LastWriteTime));
    EXPECT_EQ(FileTimeValue(app.LastAccessTime), FileTimeValue(app.LastWriteTime));

    // Attributes and times from the payload itself.
    const ArchiveEntry& readme = normal.Items["readme.txt"].Entry;
    EXPECT_EQ(readme.Attributes, 0x21u);  // archive, and read-only as the file is
    EXPECT_EQ(readme.NoUninstall, 0u);
    // Compared with the file on disk, as its time is whatever moment the fixture wrote it.
    EXPECT_EQ(FileTimeValue(readme.LastWriteTime), FileTimeValue(LastWriteFileTime(dir_ / "src/pay/normal/readme.txt")));

    Collect system, opt2, opt1;
    ASSERT_EQ(WalkArchiveGroup(reader, u"SYSTEM", &system).Error, ArchiveWalkError::None);
    EXPECT_EQ(system.Items["shared.dll"].Content, "shared");
    ASSERT_EQ(WalkArchiveGroup(reader, u"OPT2", &opt2).Error, ArchiveWalkError::None);
    // No folder "more" exists among the sources: its entry comes from the path "more/extra.txt" in
    // the manifest, whose slash becomes a backslash level.
    EXPECT_TRUE(IsFolderEntry(opt2.Items["more\\"].Entry));
    EXPECT_EQ(opt2.Items["more\\extra.txt"].Content, "added from elsewhere");
    // File times count units of 100 ns from 1601. 2020-01-02T03:04:05Z is 1577934245 seconds after
    // 1970; with the 11644473600 seconds between 1601 and 1970 that makes 13222407845, times ten
    // million.
    EXPECT_EQ(FileTimeValue(opt2.Items["more\\extra.txt"].Entry.LastWriteTime), 132224078450000000ull);
    // Walking an empty group succeeds and visits nothing; it is not reported as an error.
    ArchiveWalkResult empty = WalkArchiveGroup(reader, u"OPT1", &opt1);
    EXPECT_EQ(empty.Error, ArchiveWalkError::None);
    EXPECT_TRUE(opt1.Items.empty());
}

TEST_F(BuildTest, LanguagesAndPictures) {
    fs::path pkg = Build(Manifest());
    // The one language source is written under two names, and the text looked up must be the same
    // in both.
    for (const char* name : {"lng0409.udb", "lng0009.udb"}) {
        LanguageTable t;
        ASSERT_TRUE(ParseLanguageFile(ReadBytes(pkg / name), t)) << name;
        const char16_t* text = FindLanguageText(t, "ErrorText|Aborted");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(text), u"The installation of %s was not completed.");
    }
    // The picture goes in byte for byte; its name in the package comes from the key SPLASH, not
    // from the source file's name.
    EXPECT_EQ(ReadBytes(pkg / "SPLASH.BMP"), SmallBmp());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(pkg)) names.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted. Capitals sort before small
    // letters, which puts the language files last.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SETUP.DA_", "SETUP.EXE", "SETUP.OP_", "SPLASH.BMP", "lng0009.udb",
                                               "lng0409.udb"}));
}

TEST_F(BuildTest, StoredArchiveAndSecondOptionsName) {
    fs::path pkg = Build(Manifest("ArchiveUncompressed = true\n", "options_file = \"SETUP.OPT\"\nlead = 7\n"));
    // The options are written under the name the manifest chose, and not under the usual one as
    // well.
    EXPECT_FALSE(fs::exists(pkg / "SETUP.OP_"));
    OptionsData d;
    ASSERT_TRUE(ParseOptionsStream(Unpacked(pkg / "SETUP.OPT"), d));
    EXPECT_EQ(d.Lead, 7u);
    EXPECT_EQ(d.Main.ArchiveUncompressed, 1);
    // The runtime reads SETUP.DA_ in place as SETUP.DAT.
    std::vector<uint8_t> dat = ReadBytes(pkg / "SETUP.DA_");
    // Opened without unpacking, since the file on disk is the archive itself here. The size in its
    // header must then be the size of the whole file.
    ArchiveReader reader;
    ASSERT_EQ(reader.Open(dat), ArchiveError::None);
    EXPECT_EQ(reader.Header().FileSize, dat.size());
}

TEST_F(BuildTest, RebuildReplacesPackageAndKeepsOtherFiles) {
    fs::path pkg = Build(Manifest());
    // The sizes tell below whose SETUP.EXE is there: this one has 7 bytes, the build's own has the
    // size of a MiniSetupExe.
    WriteText(pkg / "SETUP.EXE", "runtime");
    WriteText(pkg / "autorun.inf", "[autorun]");
    WriteText(pkg / "lng0C0A.udb", "stale language");
    std::string m = Manifest();
    // 18 is the length of AppVersion = "3.1" with its quotes, so the whole setting is replaced.
    m.replace(m.find("AppVersion = \"3.1\""), 18, "AppVersion = \"9\"");
    // Without SETUP.EXE from the build, the one put there by hand stays.
    Build(m + "[build]\nsetup_exe = false\n");
    OptionsData d;
    ASSERT_TRUE(ParseOptionsStream(Unpacked(pkg / "SETUP.OP_"), d));
    EXPECT_EQ(Text(d.Main.AppVersion), "9");
    EXPECT_EQ(ReadBytes(pkg / "SETUP.EXE").size(), 7u);
    EXPECT_EQ(ReadBytes(pkg / "autorun.inf").size(), 9u);
    // Language files of the old package go even if the new build makes none of that name; a
    // leftover would be a language that the manifest does not list. autorun.inf stays.
    EXPECT_FALSE(fs::exists(pkg / "lng0C0A.udb"));
    // With it, the build's own replaces it.
    Build(m);
    EXPECT_EQ(ReadBytes(pkg / "SETUP.EXE").size(), MiniSetupExe{}.Bytes().size());
    EXPECT_EQ(ReadBytes(pkg / "autorun.inf").size(), 9u);
    // No staging or old folder is left beside the package.
    size_t siblings = 0;
    // The comparison adds 1 for each entry other than src, so a count of 1 means that pkg stands
    // alone beside it.
    for (const auto& e : fs::directory_iterator(dir_.Path())) siblings += e.path().filename() != "src";
    EXPECT_EQ(siblings, 1u);
}

TEST_F(BuildTest, FailedBuildLeavesNothingBehind) {
    // No folder yet: none afterwards.
    WriteText(dir_ / "src/setup.toml", Manifest() + "[[file]]\npath = \"gone.txt\"\nsource = \"missing.txt\"\n");
    EXPECT_THROW(BuildPackage(dir_ / "src/setup.toml", dir_ / "pkg", Inputs()), PkgError);
    EXPECT_FALSE(fs::exists(dir_ / "pkg"));

    // An earlier package stays as it was.
    fs::path pkg = Build(Manifest());
    auto before = ReadBytes(pkg / "SETUP.OP_");
    // Build wrote the good manifest over the failing one, so the failing one has to be written
    // again.
    WriteText(dir_ / "src/setup.toml", Manifest() + "[[file]]\npath = \"gone.txt\"\nsource = \"missing.txt\"\n");
    EXPECT_THROW(BuildPackage(dir_ / "src/setup.toml", pkg, Inputs()), PkgError);
    // A build that fails late must not have begun to replace the package.
    EXPECT_EQ(ReadBytes(pkg / "SETUP.OP_"), before);
    size_t siblings = 0;
    for (const auto& e : fs::directory_iterator(dir_.Path())) siblings += e.path().filename() != "src";
    EXPECT_EQ(siblings, 1u);
}

TEST_F(BuildTest, RefusesToReplaceAFolderThatIsNoPackage) {
    WriteText(dir_ / "pkg/notes.txt", "somebody's data");
    WriteText(dir_ / "src/setup.toml", Manifest());
    try {
        BuildPackage(dir_ / "src/setup.toml", dir_ / "pkg", Inputs());
        FAIL() << "replaced a folder of other data";
    } catch (const PkgError& e) {
        EXPECT_NE(std::string(e.what()).find("holds no setup package"), std::string::npos) << e.what();
    }
    // The refusal has to come before anything is deleted, so the foreign file is still there.
    EXPECT_TRUE(fs::exists(dir_ / "pkg/notes.txt"));
}

TEST_F(BuildTest, ExtensionLibraryBecomesPnexDll) {
    const std::vector<uint8_t> library = MiniDll{0x014C, true, {"PNEX_EnterState", "PNEX_Init"}}.Bytes();
    fs::create_directories(dir_ / "src/ext");
    WriteWholeFile(dir_ / "src/ext/MyExtension.dll", library);
    WriteText(dir_ / "src/setup.toml", Manifest() + "[extension]\nlibrary = \"ext/MyExtension.dll\"\n");
    BuildInputs in = Inputs();
    // Replaces the program that Inputs supplied: library and SETUP.EXE must be of one
    // architecture, or the build is refused, as the next test shows.
    WriteWholeFile(in.SetupExe, MiniSetupExe{0x014C}.Bytes());  // the 32-bit runtime
    BuildResult r = BuildPackage(dir_ / "src/setup.toml", dir_ / "pkg", in);
    // The library is packed unchanged, but under the one name PNEX.DLL, whatever the source file
    // was called.
    EXPECT_EQ(ReadBytes(dir_ / "pkg/PNEX.DLL"), library);
    EXPECT_NE(std::find(r.Files.begin(), r.Files.end(), "PNEX.DLL"), r.Files.end());
    EXPECT_EQ(r.Notes, (std::vector<std::string>{
                           "PNEX.DLL is a 32-bit (x86) library: it loads only into the 32-bit SETUP.EXE"}));
    // The verifier has to accept what the builder made, with the extension in it.
    EXPECT_TRUE(VerifyPackage(dir_ / "pkg").Problems.empty());
}

TEST_F(BuildTest, ExtensionLibraryForTheOtherRuntimeIsRefused) {
    const struct {
        // Machine values of the program file header: 0x014C is x86 and 0x8664 is x64.
        uint16_t library, runtime;
        const char* build;  // the [build] table
        const char* message;
    } cases[] = {
        {0x014C, 0x8664, "[build]\narchitecture = \"x64\"\n",
         "PNEX.DLL would be a 32-bit (x86) library and SETUP.EXE is a 64-bit (x64) program"},
        {0x8664, 0x014C, "",
         "PNEX.DLL would be a 64-bit (x64) library and SETUP.EXE is a 32-bit (x86) program (the default;"},
        // Without SETUP.EXE in the package the architecture still decides
        // which SETUP.EXE the library is for.
        {0x8664, 0x014C, "[build]\nsetup_exe = false\n",
         "PNEX.DLL would be a 64-bit (x64) library and SETUP.EXE is a 32-bit (x86) program"},
    };
    for (const auto& c : cases) {
        WriteWholeFile(dir_ / "src/ext.dll", MiniDll{c.library, true, {"PNEX_Init"}}.Bytes());
        WriteText(dir_ / "src/setup.toml", Manifest() + "[extension]\nlibrary = \"ext.dll\"\n" + c.build);
        BuildInputs in = Inputs();
        WriteWholeFile(in.SetupExe, MiniSetupExe{c.runtime}.Bytes());
        // The uninstaller gets the same architecture as SETUP.EXE, so that the library is the one
        // file that does not match.
        WriteWholeFile(in.Uninstaller, MiniSetupExe{c.runtime}.Bytes());
        try {
            BuildPackage(dir_ / "src/setup.toml", dir_ / "pkg", in);
            ADD_FAILURE() << c.message << ": built";
        } catch (const PkgError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            // rfind with position 0 looks at the start only, so the message must begin with the
            // manifest's path and a colon.
            EXPECT_EQ(what.rfind(DisplayPath(dir_ / "src/setup.toml:"), 0), 0u) << what;
        }
        EXPECT_FALSE(fs::exists(dir_ / "pkg"));
    }
}

TEST_F(BuildTest, RebuildWithAnExtensionReplacesAnyEarlierOne) {
    // An earlier package holds an extension put there by hand, under a
    // name of another case: Windows would see one file, so must the build.
    fs::path pkg = Build(Manifest());
    WriteText(pkg / "pnex.dll", "earlier extension");
    const std::vector<uint8_t> library = MiniDll{0x014C, true, {"PNEX_Init"}}.Bytes();
    WriteWholeFile(dir_ / "src/new.dll", library);
    Build(Manifest() + "[extension]\nlibrary = \"new.dll\"\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(pkg)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // One PNEX.DLL and no pnex.dll: on a file system that tells case apart, both could lie side by
    // side.
    EXPECT_EQ(names, (std::vector<std::string>{"PNEX.DLL", "SETUP.DA_", "SETUP.EXE", "SETUP.OP_", "SPLASH.BMP",
                                               "lng0009.udb", "lng0409.udb"}));
    EXPECT_EQ(ReadBytes(pkg / "PNEX.DLL"), library);

    // Without [extension] the builder leaves an extension it did not make
    // where it is.
    Build(Manifest());
    EXPECT_EQ(ReadBytes(pkg / "PNEX.DLL"), library);
}

TEST_F(BuildTest, ExtensionLibraryThatSetupCouldNotUse) {
    // On 32-bit x86 the stdcall convention decorates a name with a leading underscore and the
    // argument bytes, so PNEX_Init with 4 bytes becomes _PNEX_Init@4. The message must name the
    // plain form.
    const struct {
        const char* name;
        std::vector<uint8_t> library;  // empty: no file
        std::string message;
    } cases[] = {
        {"missing", {}, "src/setup.toml:"},
        {"not a program file", {'t', 'e', 'x', 't'}, "not a Windows program file"},
        {"a program", MiniDll{0x8664, false, {"PNEX_Init"}}.Bytes(), "a program, not a DLL"},
        {"decorated 32-bit names", MiniDll{0x014C, true, {"_PNEX_Init@4", "_PNEX_Unload@0"}}.Bytes(),
         "exports \"_PNEX_Init@4\", which SETUP.EXE does not look for: export it as \"PNEX_Init\" (link with "
         "-Wl,--kill-at or a .def file)"},
        {"decorated without underscore", MiniDll{0x014C, true, {"PNEX_EnterState@4"}}.Bytes(),
         "export it as \"PNEX_EnterState\""},
        {"no entry point", MiniDll{0x8664, true, {"DllRegisterServer"}}.Bytes(),
         "exports none of PNEX_Init, PNEX_EnterState, PNEX_DlgOpening, PNEX_DlgOpened, PNEX_DlgClosing, "
         "PNEX_Unload: SETUP.EXE would call nothing in it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed each time, so that the case without a library does not find the one of another
        // case.
        fs::remove(dir_ / "src/ext.dll");
        if (!c.library.empty()) WriteWholeFile(dir_ / "src/ext.dll", c.library);
        WriteText(dir_ / "src/setup.toml", Manifest() + "[extension]\nlibrary = \"ext.dll\"\n");
        try {
            BuildPackage(dir_ / "src/setup.toml", dir_ / "pkg", Inputs());
            ADD_FAILURE() << "built";
        } catch (const PkgError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find("extension library '"), std::string::npos) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            // The expected text of the missing file is just the place in the manifest, so the
            // reason is checked here.
            if (c.library.empty()) {
                EXPECT_NE(message.find("ext.dll' does not exist"), std::string::npos) << message;
            }
        }
        EXPECT_FALSE(fs::exists(dir_ / "pkg"));
    }
}

// An empty Extra marks a mistake that cannot be made by adding lines at the end; the test body
// makes it and knows the case by its Name.
struct BuildFailure {
    const char* Name;
    const char* Extra;  // appended to the manifest
    const char* Message;
};

const BuildFailure kBuildFailures[] = {
    {"payload folder missing", "", "payload folder '"},
    {"source missing", "[[file]]\npath = \"x.txt\"\nsource = \"nothing.txt\"\n", "does not exist"},
    {"setting for absent file", "[[file]]\npath = \"nope.txt\"\nno_uninstall = true\n", "is not in the payload"},
    {"source over payload file", "[[file]]\npath = \"readme.txt\"\nsource = \"extra.txt\"\n", "already in the payload"},
    {"language file not in package", "", "LanguageFile names 'lng0407.udb'"},
    {"rich licence that is no RTF", "", "does not begin with \"{\\rtf\""},
};

// Takes the sources and the manifest from BuildTest and adds the parameter, so each case starts
// with a fresh folder.
class BuildFailureTest : public BuildTest, public ::testing::WithParamInterface<BuildFailure> {};

TEST_P(BuildFailureTest, ClearMessageAndNoOutput) {
    const BuildFailure& c = GetParam();
    std::string m = Manifest() + c.Extra;
    // These three cases are chosen by name, so a case renamed in the table must be renamed here
    // too. Otherwise its mistake is never made, the build succeeds and the test fails with
    // "built".
    if (std::string(c.Name) == "language file not in package") m = Manifest("LanguageFile = \"!lng0407.udb\"\n");
    if (std::string(c.Name) == "payload folder missing") m.replace(m.find("pay/system"), 10, "nowhere");
    // The manifest still names license.rtf; just its content is replaced after the fixture wrote
    // it.
    if (std::string(c.Name) == "rich licence that is no RTF") WriteText(dir_ / "src/license.rtf", "plain words");
    WriteText(dir_ / "src/setup.toml", m);
    try {
        BuildPackage(dir_ / "src/setup.toml", dir_ / "pkg", Inputs());
        FAIL() << "built";
    } catch (const PkgError& e) {
        EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir_ / "pkg"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildFailureTest, ::testing::ValuesIn(kBuildFailures),
                         [](const ::testing::TestParamInfo<BuildFailure>& param) {
                             std::string n = param.param.Name;
                             for (auto& ch : n) {
                                 // Test names may hold letters, digits and underscores only, so
                                 // "source missing" becomes "source_missing"; two cases must not
                                 // end up with the same name. The cast is needed because isalnum
                                 // is undefined for negative char values.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

}  // namespace

namespace {

// What the manifest and the payload tell together: the builder warns, and
// with warnings as errors it writes nothing.
TEST(BuildWarnings, PayloadAndManifestTogether) {
    struct Case {
        const char* name;
        std::string manifest;  // after [options] AppName
        const char* warning;   // "" for none
        int line;
    };
    // Sized for the path limit: 120 characters of folder, a backslash and the 122 of the long file
    // name make 243, which leaves 17 of the 260 for "C:\Program Files\".
    const std::string longName(120, 'n');
    const Case cases[] = {
        {"all well", "[[shortcut]]\nname = \"S\"\ntarget = \"%SEL_DESTPATH%sub\\\\app.exe\"\n", "", 0},
        {"shortcut to nothing", "[[shortcut]]\nname = \"S\"\ntarget = \"apps.exe\"\n",
         "shortcut \"S\" points to \"apps.exe\", which the package does not install", 4},
        {"shortcut elsewhere", "[[shortcut]]\nname = \"S\"\ntarget = \"%WINDIR%notepad.exe\"\n", "", 0},
        {"program to run", "RunAfterEnabled = true\nRunAfterProgram = [\"%SEL_DESTPATH%setup2.exe\"]\n",
         "RunAfterProgram \"%SEL_DESTPATH%setup2.exe\" is not a file the package installs", 5},
        {"optional group unchosen", "[payload]\nOPT1 = \"opt\"\n", "group OPT1 is installed by no setup type", 5},
        {"optional group chosen",
         "[[setup_type]]\ncaption = \"A\"\n[[setup_type]]\ncaption = \"B\"\ncomponents = [\"OPT1\"]\n"
         "[payload]\nOPT1 = \"opt\"\n",
         "", 0},
        {"path too long", "DefaultDestPath = \"%PROGRAMFILESDIR%" + longName + "\"\n",
         "the longest file path of the package is 260 characters", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteText(dir / "src/pay/sub/app.exe", "MZ");
        WriteText(dir.Path() / "src/pay" / (longName.substr(0, 118) + ".txt"), "x");  // 122 characters
        WriteText(dir / "src/opt/extra.txt", "x");
        // TOML allows a table to be opened once, so the header is added only if the case has none.
        // NORMAL then falls into the open table, which is why [payload] must be the last table in
        // the text of a case.
        const std::string manifest = "[options]\nAppName = \"W\"\nCreateUninstall = false\n" + c.manifest +
                                     (c.manifest.find("[payload]") == std::string::npos ? "[payload]\n" : "") +
                                     "NORMAL = \"pay\"\n[languages]\nsources = [\"" + EnglishSource() + "\"]\n" +
                                     "[build]\nsetup_exe = false\n";
        WriteText(dir / "src/setup.toml", manifest);
        // Built without BuildInputs: with no uninstaller and setup_exe off, the package needs no
        // program files.
        BuildResult r = BuildPackage(dir / "src/setup.toml", dir / "out");
        if (*c.warning == 0) {
            // front() is evaluated only if the check fails, and then there is a warning to show.
            EXPECT_TRUE(r.Warnings.empty()) << r.Warnings.front();
            continue;
        }
        // Stops the test unless there is exactly one, since the lines below read the first
        // element.
        ASSERT_EQ(r.Warnings.size(), 1u);
        const std::string prefix = DisplayPath(dir / "src/setup.toml") + ":" + std::to_string(c.line) + ": warning: ";
        EXPECT_EQ(r.Warnings[0].rfind(prefix, 0), 0u) << r.Warnings[0];
        EXPECT_NE(r.Warnings[0].find(c.warning), std::string::npos) << r.Warnings[0];

        // As errors: the earlier package stays as it was.
        const std::vector<uint8_t> before = ReadBytes(dir / "out/SETUP.OP_");
        // The comment goes at the end, so the warning still comes from the same line.
        WriteText(dir / "src/setup.toml", manifest + "# changed\n");
        try {
            BuildInputs strict;
            // The one difference from the build above, which succeeded and merely warned.
            strict.WarningsAreErrors = true;
            BuildPackage(dir / "src/setup.toml", dir / "out", strict);
            ADD_FAILURE() << "built with --werror";
        } catch (const PkgError& e) {
            EXPECT_NE(std::string(e.what()).find("the warnings above are errors (--werror)"), std::string::npos);
        }
        EXPECT_EQ(ReadBytes(dir / "out/SETUP.OP_"), before);
    }
}

}  // namespace

namespace {

// Maps each file name to its bytes, so comparing two results shows files that were added, removed
// or changed. The folder must be flat, as each entry is read as a file.
std::map<std::string, std::vector<uint8_t>> FolderBytes(const fs::path& dir) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = ReadBytes(e.path());
    return files;
}

// A BMP of the small one's size with another header size or compression.
std::vector<uint8_t> BmpWith(uint32_t compression, uint32_t headerSize = 40) {
    std::vector<uint8_t> b = SmallBmp();
    // The info header follows the 14 bytes of the file header and begins with its own size. Only
    // the low byte is written, so the values must stay below 256, and the header itself does not
    // grow.
    b[14] = static_cast<uint8_t>(headerSize);
    // The compression field lies 16 bytes into the info header: 14 + 16 = 30. The value 5 says
    // that the pixel data is PNG.
    b[30] = static_cast<uint8_t>(compression);
    return b;
}

// Mistakes a package author makes, each with the whole message the build
// gives and the line it names; the package built before stays as it was.
TEST(AuthorMistakes, ExactMessageAndOutputUntouched) {
    struct Case {
        const char* name;
        std::string options;  // more [options] lines (the manifest's line 4 on)
        std::string tables;   // more tables
        std::string message;  // "@" stands for the manifest, "#" for the source folder
    };
    // "two at once" expects both mistakes in one message, a line for each, so the builder must not
    // stop at the first.
    const Case cases[] = {
        {"typo", "AppNmae = \"X\"\n", "", "@:4: unknown option \"AppNmae\" in [options] (did you mean \"AppName\"?)"},
        {"wrong type", "UseWelcomeDlg = \"yes\"\n", "", "@:4: UseWelcomeDlg must be true or false"},
        {"two at once", "UseWelcomeDlg = 2\nBackgroundColr = 1\n", "",
         "@:4: UseWelcomeDlg must be true or false\n"
         "@:5: unknown option \"BackgroundColr\" in [options] (did you mean \"BackgroundColor\"?)"},
        {"missing file", "", "[[file]]\npath = \"doc.txt\"\nsource = \"gone.txt\"\n",
         "@:10: source '#/gone.txt' of 'doc.txt' does not exist"},
        {"licence not UTF-8", "", "[license]\nfile = \"latin1.txt\"\n",
         "@:10: licence file '#/latin1.txt' line 2: byte 0xFC is not UTF-8 (save it as UTF-8, or use encoding = "
         "\"bytes\" for a text already in the target code page)"},
        {"licence outside the code page", "", "[license]\nfile = \"chinese.txt\"\n",
         "@:10: licence file '#/chinese.txt' line 1: character U+4E2D (\xE4\xB8\xAD) is not in code page 1252 (save "
         "it as UTF-8, or use encoding = \"bytes\" for a text already in the target code page)"},
        {"manifest not UTF-8", "Publisher = \"Caf\xE9\"\n", "",
         "@:4: byte 0xE9 is not UTF-8 (save the manifest as UTF-8)"},
        {"PNG inside a BMP", "", "[pictures]\nLOGO16 = \"png.bmp\"\n",
         "@:10: picture '#/png.bmp': PNG data inside a BMP, which Windows does not draw on screen (save it as an "
         "uncompressed BMP)"},
        {"BMP header Windows does not read", "", "[pictures]\nLOGO16 = \"v3.bmp\"\n",
         "@:10: picture '#/v3.bmp': a bitmap header of 56 bytes, which Windows does not read (save it as a Windows "
         "BMP: 40-byte header)"},
        {"unused define", "", "", "@:1: --define EXTRA is not used: the manifest has no ${EXTRA}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path src = dir.Path() / "src";
        WriteText(src / "pay/app.exe", "MZ");
        // The literal is split after \xFC because "be" would otherwise be read as further hex
        // digits. The byte stands in the second line, which the message has to name.
        WriteText(src / "latin1.txt", "Licence\n\xFC" "ber alles\n");
        WriteText(src / "chinese.txt", "\xE4\xB8\xAD");
        WriteWholeFile(src / "png.bmp", BmpWith(5));
        WriteWholeFile(src / "v3.bmp", BmpWith(0, 56));
        // The expected line numbers depend on this layout, down to the comment line before the
        // tables: a line added or removed here moves them.
        auto manifest = [&](const std::string& options, const std::string& tables) {
            return "[options]\nAppName = \"M\"\nCreateUninstall = false\n" + options +
                   "[payload]\nNORMAL = \"pay\"\n[languages]\nsources = [\"" + EnglishSource() + "\"]\n" +
                   "# the tables follow\n" + tables + "[build]\nsetup_exe = false\n";
        };
        WriteText(src / "setup.toml", manifest("", ""));
        // A good build first, so that the failing one has an earlier package to leave alone.
        BuildPackage(src / "setup.toml", dir.Path() / "out");
        const auto before = FolderBytes(dir.Path() / "out");

        WriteText(src / "setup.toml", manifest(c.options, c.tables));
        std::map<std::string, std::string> defines;
        // Just this case passes a define. The others would otherwise fail with the message about
        // an unused one.
        if (std::string(c.name) == "unused define") defines["EXTRA"] = "1";
        std::string expected = c.message;
        // Puts the real paths of this run into the expected text. Each loop ends when its sign is
        // gone, so the path put in must not hold that sign.
        for (size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, DisplayPath(src / "setup.toml"));
        for (size_t at; (at = expected.find('#')) != std::string::npos;) expected.replace(at, 1, DisplayPath(src));
        try {
            BuildPackage(src / "setup.toml", dir.Path() / "out", defines);
            ADD_FAILURE() << "built";
        } catch (const PkgError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
        // The whole folder is compared, names and bytes, so a file added or half replaced by the
        // failed build would show.
        EXPECT_EQ(FolderBytes(dir.Path() / "out"), before);
    }
}

// Sources saved as UTF-16, as Windows editors do, are read as such.
TEST(AuthorMistakes, Utf16SourcesAreRead) {
    TempDir dir;
    const fs::path src = dir.Path() / "src";
    // Makes little-endian UTF-16: the low byte first, then a zero, so 'W' becomes 57 00. This is
    // right for ASCII input only. The mark FF FE says the same byte order.
    auto utf16 = [](std::string_view ascii, bool bom) {
        std::vector<uint8_t> out;
        if (bom) out = {0xFF, 0xFE};
        for (char c : ascii) {
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(0);
        }
        return out;
    };
    WriteText(src / "pay/app.exe", "MZ");
    // The licence has the mark in both rounds; only the manifest is tried without one.
    WriteWholeFile(src / "licence.txt", utf16("Licence text\nline two", true));
    const std::string manifest = "[options]\nAppName = \"Wide\"\nCreateUninstall = false\n[payload]\nNORMAL = \"pay\"\n"
                                 "[license]\nfile = \"licence.txt\"\n[languages]\nsources = [\"" +
                                 EnglishSource() + "\"]\n[build]\nsetup_exe = false\n";
    // Without the mark, the bytes themselves are all the builder has to recognise the encoding by.
    for (bool bom : {true, false}) {
        SCOPED_TRACE(bom ? "with a byte order mark" : "without");
        WriteWholeFile(src / "setup.toml", utf16(manifest, bom));
        BuildPackage(src / "setup.toml", dir.Path() / "out");
        OptionsData d;
        ASSERT_TRUE(ParseOptionsStream(Unpacked(dir.Path() / "out/SETUP.OP_"), d));
        EXPECT_EQ(Text(d.Main.AppName), "Wide");
        ASSERT_TRUE(d.License);
        // The text arrives in single bytes with Windows line ends, and the byte order mark is not
        // part of it.
        EXPECT_EQ(d.License->Text, "Licence text\r\nline two");
    }
}

}  // namespace
