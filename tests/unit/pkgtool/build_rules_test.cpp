// What keeps a build in bounds, for a manifest from elsewhere as much as
// for a careless one: the outputs lie outside the payload, payload links
// stay inside their folder, and --no-sign / --untrusted.
#include <gtest/gtest.h>

#include <unistd.h>

#include "builder.h"
#include "format/archive_format.h"
#include "format/packed_file.h"
#include "format/text16.h"
#include "pkg_error.h"
#include "test_util.h"

namespace {

class BuildRules : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(dir_ / "src/app/app.exe", "MZ the application");
        WriteText(dir_ / "src/app/notes.txt", "notes");
        WriteText(dir_ / "secret.txt", "a file of the builder's machine");
        fs::copy_file(EnglishSource(), dir_ / "src/english.toml");
    }

    // A manifest in src/ whose NORMAL payload is src/app; `languages` is
    // the path of its language source as written in it.
    void WriteManifest(const std::string& more = "", const std::string& languages = "english.toml") const {
        WriteText(dir_ / "src/setup.toml", "[options]\nAppName = \"Rules\"\nCreateUninstall = false\n"
                                           "[payload]\nNORMAL = \"app\"\n[languages]\nsources = [\"" +
                                               languages + "\"]\n" + more);
    }

    BuildResult Build(const fs::path& out, BuildInputs in) {
        return BuildPackage(dir_ / "src/setup.toml", out, in);
    }

    BuildInputs Inputs() const { return TestInputs(dir_ / "runtime"); }

    // The names of group NORMAL in a built package, with their contents.
    std::map<std::string, std::string> Normal(const fs::path& pkg) {
        struct Files : ArchiveVisitor {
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
        } files;
        std::vector<uint8_t> dat;
        EXPECT_TRUE(UnpackBytes(ReadBytes(pkg / "SETUP.DA_"), dat));
        ArchiveReader reader;
        EXPECT_EQ(reader.Open(dat), ArchiveError::None);
        EXPECT_EQ(WalkArchiveGroup(reader, u"NORMAL", &files).Error, ArchiveWalkError::None);
        return files.Items;
    }

    TempDir dir_;
};

// A package folder or single file inside a payload folder would be packed
// into the next build (and that one into the one after: the package
// doubled each time); a payload inside the package folder would be
// replaced by the package. Each is refused before anything is written.
TEST_F(BuildRules, OutputsStayOutOfTheInputs) {
    WriteManifest();
    const struct {
        const char* name;
        fs::path out;
        fs::path singleFile;  // empty: none
        const char* message;
    } cases[] = {
        {"package folder in the payload", dir_ / "src/app/pkg", {}, "the package folder '"},
        {"package folder reached through ..", dir_ / "src/app/../app/pkg", {}, "the package folder '"},
        {"single file in the payload", dir_ / "pkg", dir_ / "src/app/Setup.exe", "the single-file installer '"},
        {"payload inside the package folder", dir_ / "src", {}, "lies inside the package folder '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildInputs in = Inputs();
        if (!c.singleFile.empty()) in.OtherOutputs.push_back(c.singleFile);
        try {
            Build(c.out, in);
            ADD_FAILURE() << "built";
        } catch (const PkgError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            EXPECT_EQ(what.rfind(DisplayPath(dir_ / "src/setup.toml") + ":5: ", 0), 0u) << what;
        }
        EXPECT_FALSE(fs::exists(dir_ / "src/app/pkg"));
        EXPECT_FALSE(fs::exists(dir_ / "pkg"));
    }
    // Beside the payload is fine.
    Build(dir_ / "pkg", Inputs());
    EXPECT_EQ(Normal(dir_ / "pkg").size(), 2u);
}

// A link in a payload folder to a file in it is the file; one that leads
// out of the folder is refused, since a manifest from elsewhere could
// pack any file of this machine so, unless --follow-links allows it.
TEST_F(BuildRules, PayloadLinksStayInTheirFolder) {
    WriteManifest();
    ASSERT_EQ(symlink("notes.txt", (dir_ / "src/app/inside.txt").c_str()), 0);
    Build(dir_ / "pkg", Inputs());
    EXPECT_EQ(Normal(dir_ / "pkg").at("inside.txt"), "notes");

    ASSERT_EQ(symlink((dir_ / "secret.txt").c_str(), (dir_ / "src/app/outside.txt").c_str()), 0);
    try {
        Build(dir_ / "pkg2", Inputs());
        ADD_FAILURE() << "built";
    } catch (const PkgError& e) {
        EXPECT_EQ(std::string(e.what()), "group NORMAL: '" + DisplayPath(dir_ / "src/app/outside.txt") +
                                             "' is a symbolic link to '" + DisplayPath(dir_ / "secret.txt") +
                                             "', outside the payload folder '" + DisplayPath(dir_ / "src/app") +
                                             "': copy the file into the payload, or give --follow-links to pack it");
    }
    EXPECT_FALSE(fs::exists(dir_ / "pkg2"));

    BuildInputs follow = Inputs();
    follow.FollowLinks = true;
    Build(dir_ / "pkg2", follow);
    EXPECT_EQ(Normal(dir_ / "pkg2").at("outside.txt"), "a file of the builder's machine");
}

// --no-sign and --untrusted: the sign command does not run, and the build
// says so. --untrusted also reads nothing outside the manifest's folder.
TEST_F(BuildRules, ManifestsFromElsewhere) {
    const std::string sign = "[build]\nsign = \"touch " + DisplayPath(dir_ / "SIGNED") + " {file}\"\n";
    const struct {
        const char* name;
        std::string more;
        std::string languages;
        bool noSign, untrusted, followLinks;
        const char* message;  // empty: it builds, and signs nothing
    } cases[] = {
        {"--no-sign", sign, "english.toml", true, false, false, ""},
        {"--untrusted", sign, "english.toml", false, true, false, ""},
        {"--untrusted, a language source outside", "", EnglishSource(), false, true, false,
         "the language source '"},
        {"--untrusted, a file from ..", "[[file]]\npath = \"secret.txt\"\nsource = \"../secret.txt\"\n", "english.toml",
         false, true, false, "the file '"},
        {"--untrusted over --follow-links", "", "english.toml", false, true, true, "is a symbolic link to '"},
    };
    ASSERT_EQ(symlink((dir_ / "secret.txt").c_str(), (dir_ / "link.txt").c_str()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "src/app/outside.txt");
        if (std::string(c.name) == "--untrusted over --follow-links") {
            ASSERT_EQ(symlink((dir_ / "secret.txt").c_str(), (dir_ / "src/app/outside.txt").c_str()), 0);
        }
        WriteManifest(c.more, c.languages);
        BuildInputs in = Inputs();
        in.NoSign = c.noSign;
        in.Untrusted = c.untrusted;
        in.FollowLinks = c.followLinks;
        fs::remove_all(dir_ / "pkg");
        try {
            BuildResult r = Build(dir_ / "pkg", in);
            EXPECT_EQ(*c.message, 0) << "built";
            EXPECT_FALSE(fs::exists(dir_ / "SIGNED"));
            const std::string note = DisplayPath(dir_ / "src/setup.toml") +
                                     ":9: note: the sign command is not run (" + (c.untrusted ? "--untrusted" : "--no-sign") +
                                     "): the programs go in unsigned";
            EXPECT_NE(std::find(r.Notes.begin(), r.Notes.end(), note), r.Notes.end()) << testing::PrintToString(r.Notes);
        } catch (const PkgError& e) {
            const std::string what = e.what();
            EXPECT_NE(*c.message, 0) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            EXPECT_FALSE(fs::exists(dir_ / "pkg"));
        }
    }
    // Without either, the command runs.
    WriteManifest(sign);
    fs::remove(dir_ / "src/app/outside.txt");
    fs::remove_all(dir_ / "pkg");
    Build(dir_ / "pkg", Inputs());
    EXPECT_TRUE(fs::exists(dir_ / "SIGNED"));
}

}  // namespace
