// The uninstaller in a package: the builder puts PNUNS20.EXE into the
// SYSTEM group of a package that registers it, the manifest's or else the
// one of the command line or the build tree, and refuses to build a
// package that would register one it does not carry.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "builder.h"
#include "format/archive_format.h"
#include "format/packed_file.h"
#include "format/text16.h"
#include "pkg_error.h"
#include "test_util.h"
#include "verify.h"

namespace {

// The files of one group by name, with their contents.
class Files : public ArchiveVisitor {
public:
    // The key is the bare file name, without its folder, and keeps its letter case, so pnuns20.exe
    // and PNUNS20.EXE are two different keys. Name is a fixed-size field, hence the cut at
    // FieldLen16. A failed read is passed back to the walk as false.
    bool OnFile(const ArchiveEntry& e, ArchiveFileData& content, unsigned) override {
        std::vector<uint8_t> bytes;
        if (!content.ReadRest(bytes)) return false;
        Items[U16ToUtf8(std::u16string_view(e.Name, FieldLen16(e.Name, std::size(e.Name))))] =
            std::string(bytes.begin(), bytes.end());
        return true;
    }
    bool OnFolderBegin(const ArchiveEntry&, unsigned) override { return true; }
    bool OnFolderEnd(const ArchiveEntry&, unsigned) override { return true; }
    std::map<std::string, std::string> Items;
};

// Stand-ins for uninstallers: x86 programs (the default architecture),
// each with its own tail so that the test can tell which one went in.
std::string Program(const std::string& tail, uint16_t machine = 0x014C) {
    // 0x014C is the x86 machine number in a Windows program's header and 0x8664 the x64 one. The
    // tail goes after the finished image, so it changes the bytes compared without touching the
    // headers.
    const std::vector<uint8_t> bytes = MiniSetupExe{machine}.Bytes();
    return std::string(bytes.begin(), bytes.end()) + tail;
}
const std::string kProgram = Program("the uninstaller program");
const std::string kFromPayload = Program("from the payload");

// SetUp lays out a source tree, Build writes a manifest into it and builds to pkg, and SystemGroup
// reads pkg back. Builds within a test share the manifest path and the output folder, so a result
// has to be read before the next Build.
class UninstallerBuild : public ::testing::Test {
protected:
    // The folders differ in what they bring: sys has an uninstaller under a lower-case name, sys2
    // has the same other.dll without one, and bin64 has one of the wrong architecture for the
    // default x86 package.
    void SetUp() override {
        WriteText(dir_ / "src/bin/PNUNS20.EXE", kProgram);
        WriteText(dir_ / "src/bin64/PNUNS20.EXE", Program("x64", 0x8664));
        WriteText(dir_ / "src/bin/notes.txt", "not a program");
        WriteText(dir_ / "src/app/app.exe", "MZ app");
        WriteText(dir_ / "src/sys/pnuns20.exe", kFromPayload);
        WriteText(dir_ / "src/sys64/PNUNS20.EXE", Program("x64 from the payload", 0x8664));
        WriteText(dir_ / "src/sys/other.dll", "MZ other");
        WriteText(dir_ / "src/sys2/other.dll", "MZ other");
    }

    // `tables` follows the [payload] table: lines before its first table
    // name more payload folders.
    BuildResult Build(const std::string& createUninstall, const std::string& tables) {
        return Build(createUninstall, tables, TestInputs(dir_ / "src/runtime"));
    }

    BuildResult Build(const std::string& createUninstall, const std::string& tables, const BuildInputs& inputs) {
        // In TOML a key belongs to the last table header above it. That is why the extra text
        // comes straight after NORMAL: a leading SYSTEM = "sys2" still falls in [payload], and an
        // [uninstaller] after it ends that table.
        const std::string manifest = "[options]\nAppName = \"U\"\nCreateUninstall = " + createUninstall +
                                     "\n[payload]\nNORMAL = \"app\"\n" + tables + "\n[languages]\nsources = [\"" +
                                     EnglishSource() + "\"]\n";
        WriteText(dir_ / "src/setup.toml", manifest);
        return BuildPackage(dir_ / "src/setup.toml", dir_ / "pkg", inputs);
    }

    std::map<std::string, std::string> SystemGroup() {
        std::vector<uint8_t> dat;
        // EXPECT and not ASSERT in this method: the ASSERT macros return without a value, which a
        // function returning a map does not allow.
        EXPECT_TRUE(UnpackBytes(ReadBytes(dir_ / "pkg/SETUP.DA_"), dat));
        ArchiveReader reader;
        EXPECT_EQ(reader.Open(dat), ArchiveError::None);
        Files files;
        EXPECT_EQ(WalkArchiveGroup(reader, u"SYSTEM", &files).Error, ArchiveWalkError::None);
        return files.Items;
    }

    TempDir dir_;
};

TEST_F(UninstallerBuild, WhatTheSystemGroupCarries) {
    struct Case {
        const char* name;
        const char* createUninstall;
        std::string tables;
        // The whole group, not just the uninstaller: the maps are compared for equality, so a
        // missing, additional or differently spelled file fails the case.
        std::map<std::string, std::string> system;
    };
    const std::vector<uint8_t> standIn = MiniSetupExe{}.Bytes();
    const std::string fromOption(standIn.begin(), standIn.end());
    const Case cases[] = {
        {"named, on by default", "true", "[uninstaller]\nprogram = \"bin/PNUNS20.EXE\"\n", {{"PNUNS20.EXE", kProgram}}},
        {"named beside other system files", "true",
         "SYSTEM = \"sys2\"\n[uninstaller]\nprogram = \"bin/PNUNS20.EXE\"\n",
         {{"PNUNS20.EXE", kProgram}, {"other.dll", "MZ other"}}},
        {"not named: the one of the command line", "true", "", {{"PNUNS20.EXE", fromOption}}},
        {"not named, beside other system files", "true", "SYSTEM = \"sys2\"\n",
         {{"PNUNS20.EXE", fromOption}, {"other.dll", "MZ other"}}},
        {"in the payload already", "true", "SYSTEM = \"sys\"\n",
         {{"pnuns20.exe", kFromPayload}, {"other.dll", "MZ other"}}},
        {"switched off", "true", "[uninstaller]\ninclude = false\nprogram = \"bin/PNUNS20.EXE\"\n", {}},
        {"switched off, not named", "true", "[uninstaller]\ninclude = false\n", {}},
        {"no uninstall entry", "false", "[uninstaller]\nprogram = \"bin/PNUNS20.EXE\"\n", {}},
        {"no uninstall entry, not named", "false", "", {}},
        {"optional and missing", "true", "[uninstaller]\nprogram = \"bin/missing.exe\"\noptional = true\n", {}},
    };
    for (const Case& c : cases) {
        Build(c.createUninstall, c.tables);
        EXPECT_EQ(SystemGroup(), c.system) << c.name;
    }
}

TEST_F(UninstallerBuild, WhereAnUnnamedUninstallerComesFrom) {
    const std::string first = Program("tree"), second = Program("tree2");
    const std::vector<uint8_t> standIn(first.begin(), first.end());
    const std::vector<uint8_t> secondBytes(second.begin(), second.end());
    WriteText(dir_ / "tree/PNUNS20.EXE", first);
    WriteText(dir_ / "tree2/PNUNS20.EXE", second);
    struct Case {
        const char* name;
        fs::path option;
        std::vector<fs::path> candidates;
        std::vector<uint8_t> carried;  // empty: the build fails
        const char* message;
    };
    // An option is final: if its file is missing or of the other architecture, the build fails
    // even with a usable candidate in the list. Candidates that are missing or of the other
    // architecture are passed over in order: with bin64, tree2, tree the x64 file is skipped and
    // tree2 wins, since it comes before tree.
    const Case cases[] = {
        {"the first candidate that exists", {}, {dir_ / "none/PNUNS20.EXE", dir_ / "tree/PNUNS20.EXE",
                                                  dir_ / "tree2/PNUNS20.EXE"}, standIn, ""},
        {"the option over the candidates", dir_ / "tree2/PNUNS20.EXE", {dir_ / "tree/PNUNS20.EXE"}, secondBytes, ""},
        {"the first candidate of the package's architecture", {},
         {dir_ / "src/bin64/PNUNS20.EXE", dir_ / "tree2/PNUNS20.EXE", dir_ / "tree/PNUNS20.EXE"}, secondBytes, ""},
        {"nowhere", {}, {dir_ / "none/PNUNS20.EXE"}, {},
         "no x86 PNUNS20.EXE was found (looked for '"},
        {"an option naming nothing", dir_ / "none/PNUNS20.EXE", {dir_ / "tree/PNUNS20.EXE"}, {},
         "--uninstaller '"},
        {"an option naming no program", dir_ / "src/bin/notes.txt", {}, {}, "is not a Windows program"},
        {"an option of the other architecture", dir_ / "src/bin64/PNUNS20.EXE", {dir_ / "tree2/PNUNS20.EXE"}, {},
         "PNUNS20.EXE' is a 64-bit (x64) program, and the package is x86"},
        {"candidates of the other architecture only", {}, {dir_ / "src/bin64/PNUNS20.EXE"}, {},
         "no x86 PNUNS20.EXE was found (looked for '"},
    };
    for (const Case& c : cases) {
        BuildInputs in = TestInputs(dir_ / "src/runtime");
        // TestInputs has already filled in Uninstaller, so it is replaced even when the case has
        // no option; the empty path then stands for none given.
        in.Uninstaller = c.option;
        in.UninstallerCandidates = c.candidates;
        // Without this the package of an earlier case would still be there, and the check that a
        // failed build leaves no pkg folder would fail.
        fs::remove_all(dir_ / "pkg");
        try {
            Build("true", "", in);
            // Getting here means the build succeeded, which is wrong for a case with nothing in
            // carried; the catch below makes the opposite check.
            EXPECT_FALSE(c.carried.empty()) << c.name << ": built";
            EXPECT_EQ(SystemGroup(), (std::map<std::string, std::string>{
                                         {"PNUNS20.EXE", std::string(c.carried.begin(), c.carried.end())}}))
                << c.name;
        } catch (const PkgError& e) {
            const std::string what = e.what();
            EXPECT_TRUE(c.carried.empty()) << c.name << ": " << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
            if (std::string(c.name) == "nowhere") {
                EXPECT_NE(what.find("give --uninstaller PATH"), std::string::npos) << what;
                EXPECT_NE(what.find("include = false"), std::string::npos) << what;
            }
            EXPECT_FALSE(fs::exists(dir_ / "pkg")) << c.name;
        }
    }
}

TEST_F(UninstallerBuild, ManifestMistakesAreRefusedWithTheirLine) {
    struct Case {
        const char* name;
        const char* createUninstall;
        const char* tables;
        const char* message;
    };
    const Case cases[] = {
        {"include without a program", "true", "[uninstaller]\ninclude = true\n", "needs program"},
        {"include without an uninstall entry", "false", "[uninstaller]\ninclude = true\nprogram = \"bin/PNUNS20.EXE\"\n",
         "needs CreateUninstall"},
        {"missing program", "true", "[uninstaller]\nprogram = \"bin/missing.exe\"\n", "does not exist"},
        {"not a program", "true", "[uninstaller]\nprogram = \"bin/notes.txt\"\n", "is not a Windows program"},
        {"unknown key", "true", "[uninstaller]\npath = \"bin/PNUNS20.EXE\"\n", "unknown key \"path\""},
        {"twice in the package", "true", "SYSTEM = \"sys\"\n[uninstaller]\nprogram = \"bin/PNUNS20.EXE\"\n",
         "already in the payload"},
        // A 64-bit uninstaller beside the 32-bit SETUP.EXE would go into
        // the folder the 32-bit program sees as its system folder and be
        // registered there, where it reads the other registry view.
        {"named, of the other architecture", "true", "[uninstaller]\nprogram = \"bin64/PNUNS20.EXE\"\n",
         "PNUNS20.EXE' is a 64-bit (x64) program, and the package is x86 (the default; [build] architecture = "
         "\"x64\" chooses the 64-bit runtime): give the x86 uninstaller, or build the package for x64"},
    };
    for (const Case& c : cases) {
        try {
            Build(c.createUninstall, c.tables);
            ADD_FAILURE() << c.name << ": built";
        } catch (const PkgError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
            // The manifest's name and a colon: the message has to point into setup.toml, not only
            // describe the mistake.
            EXPECT_NE(what.find("setup.toml:"), std::string::npos) << c.name << ": " << what;
        }
    }
}

TEST_F(UninstallerBuild, VerifyCallsAPackageWithoutItsUninstallerIncomplete) {
    const std::string incomplete =
        "CreateUninstall registers PNUNS20.EXE in the system folder as the uninstaller, and the SYSTEM group does "
        "not carry it: the package is incomplete";
    // The lower-case pnuns20.exe from the payload counts as carried, so the verifier has to ignore
    // letter case, unlike the map in Files.
    const struct {
        const char* name;
        const char* createUninstall;
        std::string tables;
        // False where the build succeeds but the uninstaller it registers is absent. With
        // CreateUninstall off nothing is registered, so a package without PNUNS20.EXE is complete.
        bool complete;
    } cases[] = {
        {"the build's own", "true", "", true},
        {"named", "true", "[uninstaller]\nprogram = \"bin/PNUNS20.EXE\"\n", true},
        {"in the payload, another case", "true", "SYSTEM = \"sys\"\n", true},
        {"left out", "true", "[uninstaller]\ninclude = false\n", false},
        {"optional and missing", "true", "[uninstaller]\nprogram = \"bin/missing.exe\"\noptional = true\n", false},
        {"none registered", "false", "", true},
    };
    for (const auto& c : cases) {
        Build(c.createUninstall, c.tables);
        VerifyReport r = VerifyPackage(dir_ / "pkg");
        if (c.complete) {
            EXPECT_TRUE(r.Problems.empty()) << c.name << ": " << (r.Problems.empty() ? "" : r.Problems[0]);
        } else {
            // ASSERT, because Problems[0] is read next and must exist. The count of one also means
            // that the absent uninstaller is reported once and brings no further problems.
            ASSERT_EQ(r.Problems.size(), 1u) << c.name;
            // rfind from position 0 can match only at the start, so this asks whether the problem
            // begins with the expected text; more may follow it.
            EXPECT_EQ(r.Problems[0].rfind(incomplete, 0), 0u) << c.name << ": " << r.Problems[0];
        }
    }
}

}  // namespace
