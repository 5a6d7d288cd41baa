// The same sources give the same package, byte for byte: the times of the
// payload are capped by SOURCE_DATE_EPOCH or [build] source_date_epoch,
// and exclude patterns leave names out of the payload. Also the mistakes
// of a [build] table.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "builder.h"
#include "format/archive_format.h"
#include "format/packed_file.h"
#include "format/text16.h"
#include "manifest.h"
#include "payload.h"
#include "pkg_error.h"
#include "test_util.h"

namespace {

// 2023-11-14T22:13:20Z as seconds since 1970 and as a FILETIME
// (100-ns units since 1601: 1700000000 * 10^7 + 116444736000000000).
constexpr int64_t kEpoch = 1700000000;
constexpr uint64_t kEpochFileTime = 133444736000000000ull;
// 2001-09-09T01:46:40Z, before it.
constexpr int64_t kOld = 1000000000;
constexpr uint64_t kOldFileTime = 126444736000000000ull;

// last_write_time takes a time of the file clock, whose epoch differs between libraries, so the
// Unix time is converted and not just cast.
void SetTime(const fs::path& p, int64_t unixSeconds) {
    const auto sys = std::chrono::sys_seconds(std::chrono::seconds(unixSeconds));
    fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

// Every file and folder below `dir` gets the time `unixSeconds`.
void SetAllTimes(const fs::path& dir, int64_t unixSeconds) {
    for (const auto& e : fs::recursive_directory_iterator(dir)) SetTime(e.path(), unixSeconds);
    // The iterator yields what lies below `dir` but not `dir` itself, so the folder gets its time
    // here.
    SetTime(dir, unixSeconds);
}

// The times of every entry of every group of a package, by group and path.
class Times : public ArchiveVisitor {
public:
    bool OnFile(const ArchiveEntry& e, ArchiveFileData&, unsigned) override {
        Add(e, false);
        return true;
    }
    bool OnFolderBegin(const ArchiveEntry& e, unsigned) override {
        // Add has to run before the push: it writes the parents from path_ and then the entry's
        // own name. After the push, "docs" would come out as "docs/docs/".
        Add(e, true);
        path_.push_back(U16ToUtf8(std::u16string_view(e.Name, FieldLen16(e.Name, std::size(e.Name)))));
        return true;
    }
    bool OnFolderEnd(const ArchiveEntry&, unsigned) override {
        // Undoes the push of OnFolderBegin, so the next entry beside this folder gets the right
        // parents and path_ is empty again at the end of a group.
        path_.pop_back();
        return true;
    }
    // The key is the group, a colon and the path, with a '/' at the end for a folder:
    // "NORMAL:docs/manual.txt", "NORMAL:docs/". The value holds creation, last access and last
    // write time in this order, so the tests read the write time at [2] and the creation time at
    // [0].
    std::map<std::string, std::array<uint64_t, 3>> Items;
    // Set by the caller before each walk, as the callbacks are not told the group. With a stale
    // value, equal paths of two groups would overwrite each other in Items.
    std::string Group;

private:
    void Add(const ArchiveEntry& e, bool folder) {
        std::string p = Group + ":";
        for (const auto& part : path_) p += part + "/";
        p += U16ToUtf8(std::u16string_view(e.Name, FieldLen16(e.Name, std::size(e.Name))));
        if (folder) p += "/";
        Items[p] = {FileTimeValue(e.CreationTime), FileTimeValue(e.LastAccessTime), FileTimeValue(e.LastWriteTime)};
    }
    std::vector<std::string> path_;
};

// Unpacks SETUP.DA_ in memory and walks each group with the same visitor, so the result covers the
// whole archive. The checks are EXPECT and not ASSERT because ASSERT can only be used in a
// function that returns void; after a failure the function goes on and returns what it has.
std::map<std::string, std::array<uint64_t, 3>> ArchiveTimes(const fs::path& pkg) {
    std::vector<uint8_t> dat;
    EXPECT_TRUE(UnpackBytes(ReadBytes(pkg / "SETUP.DA_"), dat));
    ArchiveReader reader;
    EXPECT_EQ(reader.Open(dat), ArchiveError::None);
    Times t;
    for (size_t g = 0; g < kArchiveGroupCount; ++g) {
        t.Group = U16ToUtf8(kArchiveGroupNames[g]);
        EXPECT_EQ(WalkArchiveGroup(reader, kArchiveGroupNames[g], &t).Error, ArchiveWalkError::None);
    }
    return t.Items;
}

// The demo package's sources, copied with the language sources at the
// same place relative to its manifest.
fs::path CopyDemo(const fs::path& to) {
    // fs::copy creates the target folder but not its parents, so "examples" must exist before the
    // demo is copied into it.
    fs::create_directories(to / "examples");
    fs::copy(SourceDir() + "/examples/demo", to / "examples/demo", fs::copy_options::recursive);
    fs::copy(SourceDir() + "/languages", to / "languages", fs::copy_options::recursive);
    return to / "examples/demo/setup.toml";
}

// Keyed by file name, so two packages can be compared file by file whatever order the directory is
// listed in.
std::map<std::string, std::vector<uint8_t>> PackageFiles(const fs::path& pkg) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::directory_iterator(pkg)) files[e.path().filename().string()] = ReadBytes(e.path());
    return files;
}

TEST(ReproducibleBuild, TwoCopiesOfTheDemoGiveTheSameBytes) {
    TempDir dir;
    const fs::path manifestA = CopyDemo(dir / "a");
    const fs::path manifestB = CopyDemo(dir / "b");
    // Fresh copies at different times, both later than the fixed time.
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    // The times are set after copying and lie an hour apart, so the copies differ in both place
    // and time. Both are later than kEpoch, so the cap applies to each of them.
    SetAllTimes(dir / "a", now - 3600);
    SetAllTimes(dir / "b", now);

    BuildInputs in = TestInputs(dir / "runtime");
    // The demo application of a Windows build, the same for both.
    WriteWholeFile(dir / "runtime/DemoApp.exe", MiniSetupExe{}.Bytes());
    // The same file serves both builds. It lies outside "a" and "b", so SetAllTimes leaves it
    // alone.
    in.Defines["DEMO_EXE"] = DisplayPath(dir / "runtime/DemoApp.exe");

    // Without a fixed time the payload's own times go in: the archives
    // differ (which is what the next builds must not).
    BuildPackage(manifestA, dir / "a-pkg", in);
    BuildPackage(manifestB, dir / "b-pkg", in);
    // Shows that the differing times do reach the archive. Without this check the comparison below
    // could pass even if the cap had no effect.
    EXPECT_NE(ReadBytes(dir / "a-pkg/SETUP.DA_"), ReadBytes(dir / "b-pkg/SETUP.DA_"));

    in.SourceDateEpoch = std::to_string(kEpoch);
    // The builds go into the folders of the first round again. The exact set of names below also
    // shows that a rebuild leaves no extra file behind.
    BuildPackage(manifestA, dir / "a-pkg", in);
    BuildPackage(manifestB, dir / "b-pkg", in);
    const auto a = PackageFiles(dir / "a-pkg");
    const auto b = PackageFiles(dir / "b-pkg");
    std::set<std::string> names;
    for (const auto& [name, bytes] : a) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"SETUP.DA_", "SETUP.EXE", "SETUP.OP_", "lng0007.udb", "lng0009.udb",
                                            "lng0407.udb", "lng0409.udb"}));
    // Equal counts, together with each name of `a` being found in `b`, mean that both packages
    // hold the same names.
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
        // ASSERT, because b.at below would throw for a missing name.
        ASSERT_TRUE(b.count(name)) << name;
        // Compared inside EXPECT_TRUE so that a failure prints the file's name and not the bytes
        // of both files.
        EXPECT_TRUE(bytes == b.at(name)) << name << " differs";
    }
    // Every time of the payload is the fixed one.
    const auto times = ArchiveTimes(dir / "a-pkg");
    // These three make sure that the loop below really sees a file in a folder, an entry of
    // another group and a folder; over an empty map it would pass without checking anything.
    EXPECT_TRUE(times.count("NORMAL:docs/manual.txt"));
    EXPECT_TRUE(times.count("SYSTEM:PNUNS20.EXE"));
    EXPECT_TRUE(times.count("NORMAL:docs/"));
    for (const auto& [path, t] : times) {
        EXPECT_EQ(t, (std::array<uint64_t, 3>{kEpochFileTime, kEpochFileTime, kEpochFileTime})) << path;
    }
}

TEST(ReproducibleBuild, WhichTimeCapsThePayload) {
    TempDir dir;
    WriteText(dir / "src/pay/new.txt", "new");
    WriteText(dir / "src/pay/old.txt", "old");
    WriteText(dir / "src/pay/sub/f.txt", "f");
    WriteText(dir / "src/pay/fixed.txt", "fixed");
    // Comes after all the files are written, because creating a file changes the time of its
    // folder, and the time of "sub/" is checked too. One day past kEpoch puts everything above the
    // cap.
    SetAllTimes(dir / "src/pay", kEpoch + 86400);
    // Must follow SetAllTimes, which would otherwise overwrite it.
    SetTime(dir / "src/pay/old.txt", kOld);
    // The [[file]] table names no source: it only sets the write time of fixed.txt, which is
    // already in the payload folder. 2030 is later than the cap, so the test also shows that a
    // time given there is not lowered.
    const std::string head = "[options]\nAppName = \"T\"\n[payload]\nNORMAL = \"pay\"\n"
                             "[[file]]\npath = \"fixed.txt\"\nlast_write_time = 2030-01-01T00:00:00Z\n"
                             "[languages]\nsources = [\"" + EnglishSource() + "\"]\n";
    // 2030-01-01T00:00:00Z: 1893456000 s.
    constexpr uint64_t kFixed2030 = 1893456000ull * 10000000 + 116444736000000000ull;
    // A day is 86400 * 10^7 = 864000000000 units, which gives 133445600000000000.
    constexpr uint64_t kEpochDay = kEpochFileTime + 86400ull * 10000000;
    struct Case {
        const char* name;
        const char* build;                  // the [build] table
        // nullopt stands for a variable that is not set, which leaves the choice to the manifest.
        std::optional<std::string> environment;
        uint64_t capped;                    // the time of the files later than the cap
    };
    // In the last row the manifest's cap is one second after 1970. Had it won over the
    // environment, even old.txt would be lowered, so both the capped files and old.txt would show
    // it.
    const Case cases[] = {
        {"no fixed time", "", std::nullopt, kEpochDay},
        {"the environment", "", std::to_string(kEpoch), kEpochFileTime},
        {"the manifest", "[build]\nsource_date_epoch = 1700000000\n", std::nullopt, kEpochFileTime},
        {"the environment over the manifest", "[build]\nsource_date_epoch = 1\n", std::to_string(kEpoch),
         kEpochFileTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the manifest changes from round to round. It lies beside "pay" and not in it, so
        // writing it leaves the payload's times as they were set.
        WriteText(dir / "src/setup.toml", head + c.build);
        BuildInputs in = TestInputs(dir / "src/runtime");
        in.SourceDateEpoch = c.environment;
        BuildPackage(dir / "src/setup.toml", dir / "pkg", in);
        const auto times = ArchiveTimes(dir / "pkg");
        EXPECT_EQ(times.at("NORMAL:new.txt")[2], c.capped);
        EXPECT_EQ(times.at("NORMAL:sub/")[2], c.capped);
        // The creation time follows the same rule: with no cap it equals the write time given by
        // SetAllTimes, and otherwise the cap.
        EXPECT_EQ(times.at("NORMAL:sub/f.txt")[0], c.capped);
        // Older than the cap: as it is. Set by the manifest: as it says,
        // for the time it sets; the others are the file's, capped.
        EXPECT_EQ(times.at("NORMAL:old.txt")[2], kOldFileTime);
        EXPECT_EQ(times.at("NORMAL:fixed.txt")[2], kFixed2030);
        EXPECT_EQ(times.at("NORMAL:fixed.txt")[0], c.capped);
    }
}

TEST(ReproducibleBuild, SourceDateEpochThatIsNoNumber) {
    TempDir dir;
    WriteText(dir / "src/pay/a.txt", "a");
    WriteText(dir / "src/setup.toml", "[options]\nAppName = \"T\"\n[payload]\nNORMAL = \"pay\"\n[languages]\nsources = [\"" +
                                          EnglishSource() + "\"]\n");
    // The empty text counts as set and wrong, not as unset. The twenty nines do not fit into 64
    // bits, and 253402300800 is one second past the end of the year 9999, the last one allowed.
    for (const char* text : {"", "soon", "-1", "+5", "12x", "99999999999999999999", "253402300800"}) {
        BuildInputs in = TestInputs(dir / "src/runtime");
        in.SourceDateEpoch = text;
        try {
            BuildPackage(dir / "src/setup.toml", dir / "pkg", in);
            // Reached only if the build did not throw; without it an accepted text would go
            // unnoticed.
            ADD_FAILURE() << "\"" << text << "\": built";
        } catch (const PkgError& e) {
            EXPECT_EQ(std::string(e.what()), "SOURCE_DATE_EPOCH in the environment is \"" + std::string(text) +
                                                 "\"; it must be a whole number of seconds since 1970-01-01 UTC");
        }
        // The refusal has to come before the output folder is made. The folder is shared by all
        // texts, so one left behind would fail the later rounds as well.
        EXPECT_FALSE(fs::exists(dir / "pkg"));
    }
}

// The paths a payload keeps (files, and folders with a '/' at the end).
std::set<std::string> Kept(const std::vector<PayloadNode>& items, const std::string& prefix = "") {
    std::set<std::string> out;
    for (const PayloadNode& n : items) {
        const std::string path = prefix + U16ToUtf8(n.Name) + (n.IsFolder ? "/" : "");
        out.insert(path);
        // The path of a folder already ends in '/', so it can serve as the prefix of its children:
        // "docs/" gives "docs/deep/" and then "docs/deep/b.tmp".
        if (n.IsFolder) out.merge(Kept(n.Children, path));
    }
    return out;
}

TEST(ExcludePatterns, LeaveMatchingNamesOut) {
    TempDir dir;
    for (const char* f : {"app.exe", "app.pdb", "Thumbs.db", "sub/THUMBS.DB", ".git/config", ".git/objects/ab",
                          ".gitignore", "docs/a.tmp", "docs/deep/b.tmp", "x.tmp", "grüße.txt"}) {
        WriteText(dir / "pay" / f, "x");
    }
    // Each folder is an entry of its own here, beside the files written above, since Kept lists
    // both.
    const std::set<std::string> all = {"app.exe", "app.pdb", "Thumbs.db", "sub/", "sub/THUMBS.DB", ".git/",
                                       ".git/config", ".git/objects/", ".git/objects/ab", ".gitignore", "docs/",
                                       "docs/a.tmp", "docs/deep/", "docs/deep/b.tmp", "x.tmp", "grüße.txt"};
    // Takes out exactly the paths named, so a case that drops a folder has to list everything
    // below it too.
    auto without = [&](std::initializer_list<const char*> gone) {
        std::set<std::string> s = all;
        for (const char* g : gone) s.erase(g);
        return s;
    };
    const struct {
        const char* patterns;  // TOML list
        // The cases fix these rules: case is ignored; a pattern without '/' is tried on the name
        // at any depth, one with '/' on the whole path from the payload folder; a folder that
        // matches takes its contents along. A folder emptied by a pattern stays, as "docs/deep/"
        // does for "*.tmp".
        std::set<std::string> kept;
    } cases[] = {
        {"[]", all},
        {"[\"*.pdb\"]", without({"app.pdb"})},
        {"[\"thumbs.db\"]", without({"Thumbs.db", "sub/THUMBS.DB"})},
        {"[\".git*\"]", without({".git/", ".git/config", ".git/objects/", ".git/objects/ab", ".gitignore"})},
        {"[\"*.tmp\"]", without({"docs/a.tmp", "docs/deep/b.tmp", "x.tmp"})},
        {"[\"docs/*.tmp\"]", without({"docs/a.tmp"})},
        {"[\"docs/*/b.tmp\"]", without({"docs/deep/b.tmp"})},
        {"[\"*/b.tmp\"]", all},  // '*' does not reach over a '/'
        {"[\"docs/deep\"]", without({"docs/deep/", "docs/deep/b.tmp"})},
        {"[\"deep\"]", without({"docs/deep/", "docs/deep/b.tmp"})},
        {"[\"a?p.*\"]", without({"app.exe", "app.pdb"})},
        {"[\"?.tmp\"]", without({"docs/a.tmp", "docs/deep/b.tmp", "x.tmp"})},
        {"[\"x.tmp?\"]", all},  // '?' stands for a character, not for none
        {"[\"gr??e.txt\"]", without({"grüße.txt"})},  // '?' is one character, not one byte
        {"[\"*\"]", {}},
        {"[\"*.pdb\", \"Thumbs.db\", \".git*\"]",
         without({"app.pdb", "Thumbs.db", "sub/THUMBS.DB", ".git/", ".git/config", ".git/objects/",
                  ".git/objects/ab", ".gitignore"})},
    };
    for (const auto& c : cases) {
        // The tree on disk is the same for all cases; only the exclude list differs.
        Manifest m = ParseManifest(std::string("[languages]\nsources = [\"e.toml\"]\n[options]\nAppName = \"A\"\n"
                                               "[payload]\nNORMAL = \"pay\"\n[build]\nexclude = ") +
                                       c.patterns + "\n",
                                   "m.toml", dir.Path());
        std::vector<std::string> notes;
        Payload p = CollectPayload(m, notes);
        EXPECT_EQ(Kept(p[0].Items), c.kept) << c.patterns;
    }
}

TEST(BuildTable, MistakesNameTheirLine) {
    const struct {
        const char* body;
        uint32_t line;
        const char* message;
    } cases[] = {
        {"[build]\nsetup_exe = \"no\"\n", 6, "setup_exe must be true or false"},
        {"[build]\nsource_date_epoch = \"1700000000\"\n", 6, "source_date_epoch (seconds since 1970-01-01 UTC) must be an integer"},
        {"[build]\nsource_date_epoch = -1\n", 6, "must be between 0 and 253402300799"},
        {"[build]\nexclude = \"*.pdb\"\n", 6, "exclude must be a list of name patterns"},
        {"[build]\nexclude = [\"\"]\n", 6, "an exclude pattern is empty"},
        {"[build]\nexclude = [\"bin\\\\*.pdb\"]\n", 6, "holds a backslash; separate folders with '/'"},
        {"[build]\nexclude = [\"/bin\"]\n", 6, "without a leading, trailing or doubled '/'"},
        {"[build]\nexclude = [\"bin/\"]\n", 6, "without a leading, trailing or doubled '/'"},
        {"[build]\nsign = \"signtool sign\"\n", 6, "sign must name the file to sign as {file}"},
        {"[build]\nsigning = \"x {file}\"\n", 6,
         "unknown key \"signing\" in [build] (known: architecture, setup_exe, source_date_epoch, exclude, sign)"},
        {"[build]\narchitecture = \"amd64\"\n", 6,
         "architecture must be \"x86\" (the 32-bit runtime, which runs on every Windows) or \"x64\" (the 64-bit "
         "one, for 64-bit Windows only), not \"amd64\""},
        {"[[build]]\nsign = \"x {file}\"\n", 5, "\"build\" must be a table ([build])"},
    };
    for (const auto& c : cases) {
        try {
            // The text alone is parsed and no payload is collected, so the test makes no files and
            // gives a base folder it does not create.
            ParseManifest(std::string("[languages]\nsources = [\"e.toml\"]\n[options]\nAppName = \"A\"\n") + c.body,
                          "m.toml", "/base");
            ADD_FAILURE() << c.body << ": accepted";
        } catch (const PkgError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("m.toml:" + std::to_string(c.line) + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
    // A correct table, to show that the checks above do not refuse good values. The time 0 is the
    // lowest one allowed, and "a/b?" has a '/' in the one place where it is permitted, between two
    // names.
    Manifest m = ParseManifest("[languages]\nsources = [\"e.toml\"]\n[options]\nAppName = \"A\"\n[build]\n"
                               "setup_exe = false\nsource_date_epoch = 0\nexclude = [\"*.pdb\", \"a/b?\"]\n"
                               "sign = \"sign {file}\"\n",
                               "m.toml", "/base");
    EXPECT_FALSE(m.CopySetupExe);
    EXPECT_EQ(m.SourceDateEpoch, 0);
    EXPECT_EQ(m.Exclude, (std::vector<std::string>{"*.pdb", "a/b?"}));
    EXPECT_EQ(m.SignCommand, "sign {file}");
    EXPECT_EQ(m.SignWhere.Line, 9u);
}

}  // namespace
