/*
 * Builds small archives in memory, opens each as the catalog and checks what comes out: the groups
 * a setup type selects, the bytes they need, and what copying a group leaves on disk, in the log
 * and in message boxes. OpenCatalog has to succeed before a group is sized or copied. Well-formed
 * archives come from ArchiveWriter; damaged or oddly named ones are put together entry by entry
 * with DatBuilder. Cases that share a fixture also share its target folder, so those that count or
 * look for files remove what was placed before the next case runs.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <span>
#include <string>
#include <vector>

#include "state/run_state.h"
#include "package/archive_catalog.h"
#include "archive/file_groups.h"
#include "copy_test_util.h"
#include "message_box_watcher.h"
#include "options/options_reader.h"

using namespace copy_test;
using archive_test::Exists;

namespace {

const FILETIME kTime = TimeOf(2004, 3, 1);

// Windows returns the path without a trailing backslash unless it is a drive root, so a caller
// comparing it with target_ has to append one.
std::wstring CurrentDirectory() {
    WCHAR path[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, path);
    return path;
}

// Counts files and folders directly inside the folder, without descending. The folder must end in
// a backslash because the wildcard is appended as is; one that cannot be searched gives 0, the
// same as an empty one.
int CountIn(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do {
        if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) ++n;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return n;
}

// Leaves out the terminating null, so Text("top") is exactly 3 bytes and byte totals can be added
// up from the visible characters.
Bytes Text(const char* s) { return Bytes(s, s + strlen(s)); }

// Copies a group into target_ with the fixture's window and log, so a test can check the name
// shown and the records written after the call.
class Groups : public CopyTest {
protected:
    bool Copy(const wchar_t* group) {
        return CopyGroup(window_.Handle(), RunContext(log_.Log()), group, target_.c_str(), 0);
    }
};

}  // namespace

// Each size fills its own decimal digit, so the total shows which groups were added: type 0 gives
// 1 + 20 + 300 + 4000 = 4321, while types 2 and 3 give 1 + 20 = 21. Type 1 asks for OPT2, which
// the archive lacks, so the calculation must fail instead of skipping the group.
TEST_F(Groups, CalcCopySizeAddsTheGroupsOfTheSetupType) {
    // NORMAL 1, SYSTEM 20, OPT1 300, OPT3 4000; no OPT2.
    Bytes dat = MakeArchive([](ArchiveWriter& w) {
        const std::pair<const char16_t*, size_t> groups[] = {
            {u"NORMAL", 1}, {u"SYSTEM", 20}, {u"OPT1", 300}, {u"OPT3", 4000}};
        size_t slot = 0;
        for (auto [name, size] : groups) {
            if (!w.BeginGroup(slot++, name) || !w.AddFile(Entry(u"f"), Bytes(size, 'x')) || !w.EndGroup())
                return false;
        }
        return true;
    });
    ASSERT_TRUE(OpenCatalog(dat_, dat));
    const int32_t flags[3][3] = {{1, 0, 1}, {0, 1, 0}, {0, 0, 0}};
    memcpy(Options.Main.SetupTypeGroups, flags, sizeof(flags));
    struct Case {
        int type;
        bool ok;
        uint32_t total;
    };
    for (Case c : {Case{0, true, 4321}, Case{1, false, 0}, Case{2, true, 21}, Case{3, true, 21}}) {
        SCOPED_TRACE(c.type);
        InstalledGroup groups[kArchiveGroupCount];
        const size_t count = GroupsToInstall(Options.Main.SetupTypeGroups, c.type, groups);
        // 99 matches no expected total, so a call that reports success without setting the result
        // is noticed.
        uint32_t total = 99;
        EXPECT_EQ(CalcCopySize(Catalog, std::span<const InstalledGroup>(groups, count), total), c.ok);
        if (c.ok) {
            EXPECT_EQ(total, c.total);
        }
    }
}

// The groups a setup type installs, in the order they are placed: the
// sizes above and the walk of the installation phase both take them from
// here.
TEST(GroupsToInstall, AreNormalSystemAndTheOptionalGroupsOfTheTypesRow) {
    // The -1 in the middle row shows that a flag is tested for being nonzero, not for being 1 or
    // positive.
    const int32_t flags[3][3] = {{1, 0, 1}, {0, -1, 0}, {0, 0, 0}};
    struct Case {
        int type;
        std::vector<std::pair<std::wstring, int>> groups;
    };
    const Case cases[] = {
        {0, {{L"NORMAL", 0}, {L"SYSTEM", 1}, {L"OPT1", 0}, {L"OPT3", 0}}},
        // Any nonzero flag includes its group.
        {1, {{L"NORMAL", 0}, {L"SYSTEM", 1}, {L"OPT2", 0}}},
        {2, {{L"NORMAL", 0}, {L"SYSTEM", 1}}},
        // A type outside the three rows includes no optional group.
        {3, {{L"NORMAL", 0}, {L"SYSTEM", 1}}},
        {-1, {{L"NORMAL", 0}, {L"SYSTEM", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        InstalledGroup groups[kArchiveGroupCount];
        const size_t count = GroupsToInstall(flags, c.type, groups);
        std::vector<std::pair<std::wstring, int>> got;
        // Only the first count elements are read; the array has room for all groups and the rest
        // of it is not filled in by the test.
        for (size_t i = 0; i < count; ++i) got.emplace_back(groups[i].Name, groups[i].SystemFlag);
        EXPECT_EQ(got, c.groups);
    }
}

TEST_F(Groups, RecreatesNestedFoldersAndLogsThemAfterTheirContents) {
    // Made beforehand so that the archive's "Existing" entry meets a folder already on disk; the
    // copy must accept it and still log it.
    ASSERT_TRUE(CreateDirectoryW((target_ + L"Existing").c_str(), nullptr));
    Bytes dat = MakeArchive([](ArchiveWriter& w) {
        return w.BeginGroup(0, u"NORMAL") && w.AddFile(Entry(u"top.txt", FILE_ATTRIBUTE_ARCHIVE, kTime), Text("top")) &&
               w.BeginFolder(Entry(u"A", FILE_ATTRIBUTE_DIRECTORY)) &&
               w.BeginFolder(Entry(u"B", FILE_ATTRIBUTE_DIRECTORY)) &&
               w.AddFile(Entry(u"inner.txt", FILE_ATTRIBUTE_ARCHIVE, kTime), Text("inner")) && w.EndFolder() &&
               w.EndFolder() && w.BeginFolder(Entry(u"Existing", FILE_ATTRIBUTE_DIRECTORY)) && w.EndFolder() &&
               w.AddFile(Entry(u"last.txt", FILE_ATTRIBUTE_ARCHIVE, kTime), Text("last")) && w.EndGroup() &&
               w.BeginGroup(1, u"OPT1") && w.EndGroup();
    });
    ASSERT_TRUE(OpenCatalog(dat_, dat));
    ASSERT_TRUE(Copy(L"NORMAL"));
    EXPECT_EQ(ReadText(target_ + L"top.txt"), L"top");
    EXPECT_EQ(ReadText(target_ + L"A\\B\\inner.txt"), L"inner");
    EXPECT_EQ(ReadText(target_ + L"last.txt"), L"last");
    EXPECT_EQ(window_.NameShown(), L"last.txt");
    // Only file contents count: "top", "inner" and "last" give 3 + 5 + 4 = 12, and the folder
    // entries add nothing.
    EXPECT_EQ(BytesCopied, 3u + 5u + 4u);
    // After a group the current directory is its target folder.
    EXPECT_EQ(CurrentDirectory() + L"\\", target_);

    std::wstring dest = target_.substr(0, target_.size() - 1);
    auto records = log_.Records();
    std::vector<std::pair<int, std::wstring>> got;
    for (auto& r : records) got.emplace_back(r.Kind, r.Path);
    // Kind 3 stands with the files and kind 5 with the folders. A folder is logged when its level
    // ends, so "A\B" comes after inner.txt and before "A", and "Existing" precedes last.txt.
    std::vector<std::pair<int, std::wstring>> expected = {
        {3, target_ + L"top.txt"}, {3, target_ + L"A\\B\\inner.txt"}, {5, target_ + L"A\\B"},
        {5, target_ + L"A"},       {5, target_ + L"Existing"},        {3, target_ + L"last.txt"}};
    EXPECT_EQ(got, expected);

    // A group that is only a terminator places nothing.
    int before = CountIn(target_);
    EXPECT_TRUE(Copy(L"OPT1"));
    EXPECT_EQ(CountIn(target_), before);
}

TEST_F(Groups, ReportsAMissingGroupAndAStreamWithoutTerminator) {
    archive_test::DatBuilder builder;
    // Two levels stay open at the end of the stream, the group and "sub", because no Terminator
    // call follows.
    builder.BeginGroup(0, u"NORMAL");
    builder.File(u"first.txt", Text("1"));
    builder.Folder(u"sub");
    builder.File(u"second.txt", Text("2"));
    // The stream ends here, inside "sub", without terminators.
    ASSERT_TRUE(OpenCatalog(dat_, builder.Finish()));
    struct Case {
        const wchar_t* group;
        const wchar_t* text;
    };
    // Group names are matched with case: "normal" is as absent as OPT2 and gives the Type 2 text.
    // Only "NORMAL" is found, and its walk then runs off the end of the stream, which gives Type
    // 1.
    for (Case c : {Case{L"OPT2", L"Broken archive\n[Copyfiles Type 2]"}, Case{L"normal", L"Broken archive\n[Copyfiles Type 2]"},
                   Case{L"NORMAL", L"Broken archive\n[Type 1]"}}) {
        SCOPED_TRACE(c.group);
        // A message box blocks its caller until it is closed, so the watcher has to exist before
        // the copy starts.
        MessageBoxWatcher watcher;
        EXPECT_FALSE(Copy(c.group));
        EXPECT_TRUE(OneSetupWarning(watcher.Stop(), c.text));
    }
    // Everything before the end was placed.
    EXPECT_EQ(ReadText(target_ + L"first.txt"), L"1");
    EXPECT_EQ(ReadText(target_ + L"sub\\second.txt"), L"2");
}

// A file entry whose data the archive cannot hold as the entry says: the
// walk stops before the file is made, with the files before it in place.
TEST_F(Groups, StopsAtAFileWhoseDataAreNotThere) {
    struct Case {
        const char* what;
        uint32_t size, stored;
    };
    // The first case claims 4 bytes of content from 3 stored ones. In the second both sizes agree,
    // so only the comparison with the end of the archive can reject it.
    const Case cases[] = {
        {"fewer stored bytes than content", 4, 3},
        {"data beyond the end of the archive", 0x10000000, 0x10000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        archive_test::DatBuilder builder;
        builder.BeginGroup(0, u"NORMAL");
        builder.File(u"ok.txt", Text("ok"));
        builder.File(u"bad.bin", Text("abc"));
        builder.File(u"after.txt", Text("after"));
        builder.Terminator();
        Bytes dat = builder.Finish();
        // The group table ends at 554; "ok.txt" takes 580 + 2 bytes.
        const size_t bad = 554 + 580 + 2;
        ASSERT_EQ(dat[bad], 'b');
        archive_test::PutU32(dat, bad + 548, c.size);
        archive_test::PutU32(dat, bad + 560, c.stored);
        // Has to follow both patches: the catalog must still open, so that the failure comes from
        // the copy and not from OpenCatalog.
        archive_test::Reseal(dat);
        ASSERT_TRUE(OpenCatalog(dat_, dat));

        MessageBoxWatcher watcher;
        EXPECT_FALSE(Copy(L"NORMAL"));
        EXPECT_TRUE(OneSetupWarning(watcher.Stop(), L"Broken archive\n[Type 4]"));
        EXPECT_EQ(ReadText(target_ + L"ok.txt"), L"ok");
        EXPECT_FALSE(Exists(target_ + L"bad.bin"));
        EXPECT_FALSE(Exists(target_ + L"after.txt"));
        EXPECT_EQ(temp_.Count(L"PNT*.TMP"), 0);
        // Otherwise the next case could find this copy and pass without having placed its own.
        DeleteFileW((target_ + L"ok.txt").c_str());
    }
}

TEST_F(Groups, StopsAtANameThatIsNotABareName) {
    struct Case {
        const char16_t* name;
        bool folder;
    };
    const Case cases[] = {{u"a\\b", false}, {u"C:x", false}, {u".", false},     {u"a/b", false},
                          {u"x:y", true},   {u".", true},    {u"..\\..", false}, {u"", false}};
    // With "a" present, "a\b" and "a/b" would name a place that can be written, so a missing file
    // there means the name was refused and not that the folder was lacking.
    ASSERT_TRUE(CreateDirectoryW((target_ + L"a").c_str(), nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.name)));
        archive_test::DatBuilder builder;
        builder.BeginGroup(0, u"NORMAL");
        builder.File(u"ok.txt", Text("ok"));
        if (c.folder) {
            // A folder entry opens a level, so it gets a file inside and its own terminator; the
            // group's terminator follows further down.
            builder.Folder(c.name);
            builder.File(u"evil.txt", Text("evil"));
            builder.Terminator();
        } else {
            builder.File(c.name, Text("evil"));
        }
        builder.File(u"after.txt", Text("after"));
        builder.Terminator();
        ASSERT_TRUE(OpenCatalog(dat_, builder.Finish()));

        // Two leading dots are enough to end a level, whatever follows, so "..\.." succeeds and
        // leaves out after.txt. A single "." is no terminator and fails as a bad name.
        bool terminator = c.name[0] == u'.' && c.name[1] == u'.';
        MessageBoxWatcher watcher;
        bool ok = Copy(L"NORMAL");
        auto boxes = watcher.Stop();
        if (terminator) {
            // Read as the end of the level: the walk stops there, cleanly.
            EXPECT_TRUE(ok);
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(OneSetupWarning(boxes, L"Broken archive\n[Type 1]"));
        }
        EXPECT_EQ(ReadText(target_ + L"ok.txt"), L"ok");
        EXPECT_FALSE(Exists(target_ + L"after.txt"));
        // Nothing but the file before the bad name, here or anywhere near.
        EXPECT_EQ(CountIn(target_), 2);  // "a" and "ok.txt"
        EXPECT_EQ(CountIn(target_ + L"a\\"), 0);
        EXPECT_EQ(CountIn(temp_.Path()), 3);  // target, SETUP.DAT, log.dat
        EXPECT_FALSE(Exists(L"C:\\x"));
        // Keeps the count of two entries in the target true for the next case as well.
        DeleteFileW((target_ + L"ok.txt").c_str());
    }
}
