// The uninstaller in a package: the builder puts PNUNS20.EXE into the
// SYSTEM group of a package that registers it, and says so when a package
// would register one it does not carry.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "builder.h"
#include "format/archive_format.h"
#include "format/packed_file.h"
#include "format/text16.h"
#include "pkg_error.h"
#include "test_util.h"

namespace {

// The files of one group by name, with their contents.
class Files : public ArchiveVisitor {
public:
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

constexpr const char kProgram[] = "MZ the uninstaller program";

class UninstallerBuild : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(dir_ / "src/bin/PNUNS20.EXE", kProgram);
        WriteText(dir_ / "src/bin/notes.txt", "not a program");
        WriteText(dir_ / "src/app/app.exe", "MZ app");
        WriteText(dir_ / "src/sys/pnuns20.exe", "MZ from the payload");
        WriteText(dir_ / "src/sys/other.dll", "MZ other");
        WriteText(dir_ / "src/sys2/other.dll", "MZ other");
    }

    // `tables` follows the [payload] table: lines before its first table
    // name more payload folders.
    BuildResult Build(const std::string& createUninstall, const std::string& tables) {
        const std::string manifest = "[options]\nAppName = \"U\"\nCreateUninstall = " + createUninstall +
                                     "\n[payload]\nNORMAL = \"app\"\n" + tables + "\n[languages]\nsources = [\"" +
                                     EnglishSource() + "\"]\n";
        WriteText(dir_ / "src/setup.toml", manifest);
        return BuildPackage(dir_ / "src/setup.toml", dir_ / "pkg");
    }

    std::map<std::string, std::string> SystemGroup() {
        std::vector<uint8_t> dat;
        EXPECT_TRUE(UnpackBytes(ReadBytes(dir_ / "pkg/SETUP.DA_"), dat));
        ArchiveReader reader;
        EXPECT_EQ(reader.Open(dat), ArchiveError::None);
        Files files;
        EXPECT_EQ(WalkArchiveGroup(reader, u"SYSTEM", &files).Error, ArchiveWalkError::None);
        return files.Items;
    }

    static bool Mentions(const BuildResult& r, const std::string& text) {
        for (const auto& note : r.Notes)
            if (note.find(text) != std::string::npos) return true;
        return false;
    }

    TempDir dir_;
};

TEST_F(UninstallerBuild, WhatTheSystemGroupCarries) {
    struct Case {
        const char* name;
        const char* createUninstall;
        std::string tables;
        std::map<std::string, std::string> system;
        bool noted;  // the note that the package registers an uninstaller it lacks
    };
    const Case cases[] = {
        {"named, on by default", "true", "[uninstaller]\nprogram = \"bin/PNUNS20.EXE\"\n",
         {{"PNUNS20.EXE", kProgram}}, false},
        {"named beside other system files", "true",
         "SYSTEM = \"sys2\"\n[uninstaller]\nprogram = \"bin/PNUNS20.EXE\"\n",
         {{"PNUNS20.EXE", kProgram}, {"other.dll", "MZ other"}}, false},
        {"not named", "true", "", {}, true},
        {"in the payload already", "true", "SYSTEM = \"sys\"\n",
         {{"pnuns20.exe", "MZ from the payload"}, {"other.dll", "MZ other"}}, false},
        {"switched off", "true", "[uninstaller]\ninclude = false\nprogram = \"bin/PNUNS20.EXE\"\n", {}, false},
        {"no uninstall entry", "false", "[uninstaller]\nprogram = \"bin/PNUNS20.EXE\"\n", {}, false},
        {"no uninstall entry, not named", "false", "", {}, false},
        {"optional and missing", "true", "[uninstaller]\nprogram = \"bin/missing.exe\"\noptional = true\n", {}, false},
    };
    for (const Case& c : cases) {
        BuildResult r = Build(c.createUninstall, c.tables);
        EXPECT_EQ(SystemGroup(), c.system) << c.name;
        EXPECT_EQ(Mentions(r, "add [uninstaller] program"), c.noted) << c.name;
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
    };
    for (const Case& c : cases) {
        try {
            Build(c.createUninstall, c.tables);
            ADD_FAILURE() << c.name << ": built";
        } catch (const PkgError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
            EXPECT_NE(what.find("setup.toml:"), std::string::npos) << c.name << ": " << what;
        }
    }
}

}  // namespace
