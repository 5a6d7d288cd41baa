// Payload trees the setup program could not place are refused, each with
// its own message.
#include <gtest/gtest.h>

#include "payload.h"
#include "pkg_error.h"
#include "test_util.h"

namespace {

std::string CollectError(const fs::path& base, const std::string& extra) {
    Manifest m = ParseManifest("[languages]\nsources = [\"e.toml\"]\n[options]\nAppName = \"A\"\n"
                               "[payload]\nNORMAL = \"pay\"\n" + extra,
                               "m.toml", base);
    std::vector<std::string> notes;
    try {
        CollectPayload(m, notes);
    } catch (const PkgError& e) {
        return e.what();
    }
    return "";
}

TEST(Payload, TreeDeeperThanTheWalkIsRefused) {
    TempDir dir;
    fs::path p = dir / "pay";
    // The <= makes one folder more than the limit, 129 below "pay" for the 128 of the message. The
    // next test uses < and stops right at the limit.
    for (unsigned i = 0; i <= kMaxArchiveFolderDepth; ++i) p /= "d";
    WriteText(p / "f", "x");
    std::string msg = CollectError(dir.Path(), "");
    EXPECT_NE(msg.find("folders deep; the setup program walks at most 128 levels"), std::string::npos) << msg;
}

TEST(Payload, ExactlyTheDeepestTreeIsAccepted) {
    TempDir dir;
    fs::path p = dir / "pay";
    for (unsigned i = 0; i < kMaxArchiveFolderDepth; ++i) p /= "d";
    fs::create_directories(p);
    EXPECT_EQ(CollectError(dir.Path(), ""), "");
}

struct BadTree {
    const char* Name;
    std::vector<std::string> Files;  // relative to the payload folder
    std::string Extra;               // manifest lines
    // A part of the expected message, looked for anywhere in the text.
    const char* Message;
};

TEST(Payload, BadTreesAreRefused) {
    // One character above the 259 an entry holds. The name goes in through a [[file]] path, since
    // common file systems stop at 255 and could not hold it; its source exists, so a missing
    // source is not what gets reported.
    const std::string longName(260, 'n');
    // 120 + 1 + 120 + 1 + 20 = 262 characters, over the limit of 256, while each part is short
    // enough to be made on disk.
    const std::string longPath = std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(20, 'c');
    const BadTree cases[] = {
        {"name too long", {"ok.txt"}, "[[file]]\npath = \"" + longName + "\"\nsource = \"pay/ok.txt\"\n",
         "is 260 characters long; an archive entry holds at most 259"},
        {"path too long", {longPath}, "", "characters long below the target folder; at most 256"},
        {"terminator-like name", {"..config"}, "", "may not begin with \"..\""},
        {"case twins", {"Read.me", "read.ME"}, "", "differ only in case"},
        {"case twins in a folder", {"sub/Read.me", "sub/read.ME"}, "", "' and 'sub/"},
        {"device name", {"con.txt"}, "", "Windows device name"},
        {"device name in a folder", {"sub/NUL"}, "", "'sub/NUL': the name is a Windows device name"},
        {"device folder", {"aux/f.txt"}, "", "'aux': the name is a Windows device name"},
        {"device with blank", {"Lpt1 .log"}, "", "Windows device name"},
        {"forbidden star", {"a*b"}, "", "does not allow"},
        {"forbidden question mark", {"a?b"}, "", "does not allow"},
        {"forbidden less-than", {"a<b"}, "", "does not allow"},
        {"forbidden greater-than", {"a>b"}, "", "does not allow"},
        {"forbidden quote", {"a\"b"}, "", "does not allow"},
        {"forbidden bar", {"a|b"}, "", "does not allow"},
        {"trailing dot", {"name."}, "", "drops a dot or a blank"},
        {"trailing blank", {"name "}, "", "drops a dot or a blank"},
        {"missing folder", {}, "", "does not exist"},
    };
    for (const BadTree& c : cases) {
        TempDir dir;
        if (std::string(c.Name) != "missing folder") fs::create_directories(dir / "pay");
        // The names are really written, so the case twins need a file system that tells case
        // apart, and names such as "a*b" one that permits them.
        for (const auto& f : c.Files) WriteText(dir / "pay" / f, "x");
        std::string msg = CollectError(dir.Path(), c.Extra);
        EXPECT_NE(msg.find(c.Message), std::string::npos) << c.Name << ": " << msg;
    }
}

TEST(Payload, MissingPayloadNamesTheManifestLine) {
    TempDir dir;
    std::string msg = CollectError(dir.Path(), "");
    // rfind with position 0 tests for a prefix: the message must start with the line of the NORMAL
    // key.
    EXPECT_EQ(msg.rfind("m.toml:6: payload folder", 0), 0u) << msg;
}

TEST(Payload, SymbolicLinkToAFolderIsRefused) {
    TempDir dir;
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "pay");
    // The target exists and is a folder, so the link is not refused for dangling.
    fs::create_directory_symlink(dir / "elsewhere", dir / "pay/link");
    std::string msg = CollectError(dir.Path(), "");
    EXPECT_NE(msg.find("symbolic link to a folder"), std::string::npos) << msg;
}

TEST(Payload, OptionalSourceThatIsMissingIsANote) {
    TempDir dir;
    WriteText(dir / "pay/a.txt", "a");
    Manifest m = ParseManifest("[languages]\nsources = [\"e.toml\"]\n[options]\nAppName = \"A\"\n"
                               "[payload]\nNORMAL = \"pay\"\n[[file]]\npath = \"b.exe\"\nsource = \"b.exe\"\n"
                               "optional = true\n",
                               "m.toml", dir.Path());
    std::vector<std::string> notes;
    Payload p = CollectPayload(m, notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("'b.exe' is left out"), std::string::npos) << notes[0];
    // Only a.txt is left, with its single byte; the missing optional file adds neither an entry
    // nor any size.
    EXPECT_EQ(p[0].Items.size(), 1u);
    EXPECT_EQ(p[0].TotalSize, 1u);
}

}  // namespace
