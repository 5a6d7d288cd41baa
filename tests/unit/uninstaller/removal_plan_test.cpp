// What the uninstaller makes of a log before it touches anything: which
// logs it refuses, the order of the undoing, and the path, key and file
// rules that keep it to what the log names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/text16.h"
#include "format/uninstall_log_format.h"
#include "uninstaller/removal_plan.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A log as the runtime lays it out, through the format's encoders.
class LogBuilder {
public:
    // The header is made by the format's own function and only Flags is overwritten afterwards, so
    // a test can give flags that the format's function would not choose. bytes_ starts with the
    // encoded header, and the records are appended behind it.
    explicit LogBuilder(uint32_t flags = kLogFlagsBase, uint32_t copies = 3) {
        LogHeader header = MakeLogHeader(false, SystemTime{}, copies);
        header.Flags = flags;
        uint8_t bytes[kLogHeaderSize];
        EncodeLogHeader(header, bytes);
        bytes_.assign(bytes, bytes + kLogHeaderSize);
    }
    // Nothing here forces one application record or a fixed place for it. The tests rely on that:
    // they leave it out, add it twice, or put it in the middle of the other records.
    LogBuilder& App(std::u16string name, std::u16string destination, uint32_t admin = 1) {
        EncodeLogApplication(name, destination, 0, admin, record_);
        return Add();
    }
    LogBuilder& Path(LogRecordKind kind, std::u16string path) {
        EncodeLogPath(kind, path, record_);
        return Add();
    }
    // The entry starts zeroed, so the fields not set here, such as the value's data, stay zero.
    // Copy16 is given the size of each field, which is why the names go through it and are not
    // assigned.
    LogBuilder& Value(int8_t root, std::u16string key, std::u16string name) {
        RegistryEntry entry{};
        entry.RootKey = root;
        Copy16(entry.KeyPath, std::size(entry.KeyPath), key);
        Copy16(entry.ValueName, std::size(entry.ValueName), name);
        entry.IsString = 1;
        entry.RemoveOnUninstall = 1;
        EncodeLogRegistryValue(entry, record_);
        return Add();
    }
    // Section and key are the same in each record made here, because the plan tests look only at
    // where an INI record ends up, not at what it names.
    LogBuilder& Ini(std::u16string file) {
        IniEntry entry{};
        Copy16(entry.FileName, std::size(entry.FileName), file);
        Copy16(entry.Section, std::size(entry.Section), u"S");
        Copy16(entry.Key, std::size(entry.Key), u"K");
        entry.RemoveOnUninstall = 1;
        EncodeLogIniEntry(entry, record_);
        return Add();
    }
    LogBuilder& Run(std::u16string program) {
        EncodeLogUninstallRun(program, u"/q", record_);
        return Add();
    }
    // The check is EXPECT_TRUE because gtest's ASSERT macros return without a value and cannot
    // stand in a function that returns the log. A failed parse is reported, and the test goes on
    // with whatever log holds by then. The builder is not changed, so it can be parsed again.
    UninstallLogContent Parse() const {
        UninstallLogContent log;
        EXPECT_TRUE(ParseUninstallLog(bytes_, log));
        return log;
    }

private:
    // record_ is one buffer that each call encodes into anew, so its bytes must be appended before
    // the next record is made. Only the Size bytes in use are copied. A record's number in the
    // plan is therefore its place in the chain of calls, counted from 0.
    LogBuilder& Add() {
        bytes_.insert(bytes_.end(), record_.Bytes, record_.Bytes + record_.Size);
        return *this;
    }
    Bytes bytes_;
    LogRecordBytes record_{};
};

// UTF-8 strings let the expected lists be written as plain literals, and gtest prints them
// readably when a comparison fails.
std::vector<std::string> Utf8(const std::vector<std::u16string>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(U16ToUtf8(t));
    return out;
}

// The same for lists of views. The result owns its text, so it stays valid after the string behind
// the views is gone.
std::vector<std::string> Utf8(const std::vector<std::u16string_view>& texts) {
    std::vector<std::string> out;
    for (auto t : texts) out.push_back(U16ToUtf8(t));
    return out;
}

constexpr auto File = LogRecordKind::InstalledFile;
constexpr auto Shared = LogRecordKind::SharedFile;
constexpr auto Folder = LogRecordKind::Directory;

// One log holds each kind of record, and the numbers in the comments beside the records are the
// ones the expectations use. Inserting a record in the middle shifts the numbers after it.
TEST(RemovalPlan, UndoesInReverseWithTheProgramFirstTheEntryLastAndFoldersDeepestFirst) {
    // Records 10 and 11 name this key under root 2, the second in other letter case and with a
    // trailing backslash, and both count as the entry. Record 12 has the same key under root 1 and
    // record 13 has one character more, so both are ordinary values.
    const std::u16string entryKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo";
    // The calls return references to a temporary builder that lives until the end of this
    // statement. Parse returns the log by value, so the log outlives it.
    const UninstallLogContent log = LogBuilder()
                                        .Path(File, u"C:\\App\\a.txt")                     // 0
                                        .Path(Folder, u"C:\\App\\docs\\deep")              // 1
                                        .Path(File, u"C:\\App\\docs\\deep\\n.txt")         // 2
                                        .Path(Folder, u"C:\\App\\docs")                    // 3
                                        .Path(Shared, u"C:\\Windows\\System32\\s.dll")     // 4
                                        .Path(Folder, u"C:\\Menu\\Demo")                   // 5
                                        .Run(u"C:\\App\\cleanup.exe")                      // 6
                                        .Value(1, u"Software\\Pub\\Demo\\Settings", u"W")  // 7
                                        .Ini(u"demo.ini")                                  // 8
                                        .App(u"Demo", u"C:\\App\\")                        // 9
                                        .Value(2, entryKey, u"DisplayName")                // 10
                                        .Value(2, u"software\\microsoft\\windows\\currentversion\\uninstall\\DEMO\\",
                                               u"UninstallString")                          // 11
                                        .Value(1, entryKey, u"NotTheEntry")                // 12: HKCU
                                        .Value(2, entryKey + u"2", u"OtherProduct")        // 13
                                        .Path(Folder, u"c:\\app\\DOCS\\")                  // 14: 3 again
                                        .Parse();
    // The plan's lists of records hold numbers into the log, not copies, so they mean something
    // only together with the log they were planned from.
    RemovalPlan plan;
    ASSERT_EQ(PlanRemoval(log, plan), LogRefusal::None);
    EXPECT_EQ(U16ToUtf8(plan.AppName), "Demo");
    EXPECT_EQ(U16ToUtf8(plan.Destination), "C:\\App\\");
    EXPECT_EQ(plan.Programs, (std::vector<size_t>{6}));
    // The numbers left out went elsewhere: 6 is a program, 10 and 11 are entry values, 1, 3, 5 and
    // 14 are folders, and 9 is the application record. What remains runs backwards through the
    // log.
    EXPECT_EQ(plan.Items, (std::vector<size_t>{13, 12, 8, 7, 4, 2, 0}));
    // These are kept apart from Items so that the product's uninstall entry can go last, again the
    // later record before the earlier one.
    EXPECT_EQ(plan.EntryValues, (std::vector<size_t>{11, 10}));
    // Each folder once (the latest record's spelling), the destination
    // too, the deepest first; folders of one depth in reverse log order.
    EXPECT_EQ(Utf8(plan.Folders),
              (std::vector<std::string>{"C:\\App\\docs\\deep", "c:\\app\\DOCS\\", "C:\\Menu\\Demo", "C:\\App\\"}));
}

// Flags 4 and 7 are both accepted but give opposite answers for self-registration. The number of
// language copies and the admin mark must arrive in the plan as they were logged.
TEST(RemovalPlan, HeaderAndApplicationRecordSetTheRules) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t copies;
        uint32_t admin;
        bool selfRegistration;
    };
    const Case cases[] = {
        {"self-registration on", 4, 3, 1, true},
        {"self-registration off", 7, 1, 0, false},
        {"no language copies", 4, 0, 1, true},
    };
    for (const Case& c : cases) {
        const UninstallLogContent log = LogBuilder(c.flags, c.copies).App(u"A", u"D:\\A", c.admin).Parse();
        RemovalPlan plan;
        ASSERT_EQ(PlanRemoval(log, plan), LogRefusal::None) << c.name;
        EXPECT_EQ(plan.SelfRegistration, c.selfRegistration) << c.name;
        EXPECT_EQ(plan.LanguageCopies, c.copies) << c.name;
        EXPECT_EQ(plan.AdminInstalled, c.admin != 0) << c.name;
        // A destination without its backslash gets one.
        EXPECT_EQ(U16ToUtf8(plan.Destination), "D:\\A\\") << c.name;
        // The folder list keeps the destination as the record spells it, here without the
        // backslash that plan.Destination gains. The log has no folder record, so the destination
        // comes into the list by itself.
        EXPECT_EQ(Utf8(plan.Folders), (std::vector<std::string>{"D:\\A"})) << c.name;
    }
}

TEST(RemovalPlan, RefusesLogsThisSetupDoesNotWrite) {
    // With "C:\" in front this gives 263 characters. The longest destination below that is still
    // whole in its field has 3 + 255 + 1 = 259.
    const std::u16string cut(260, u'x');
    struct Case {
        const char* name;
        LogBuilder log;
        LogRefusal refusal;
    };
    // The array is not const because the loop still adds records to some builders. Each case holds
    // its own copy of the builder, so the temporary ones in the chains may go.
    Case cases[] = {
        {"flags 0", LogBuilder(0), LogRefusal::UnknownFlags},
        {"flags 3 without the base", LogBuilder(3), LogRefusal::UnknownFlags},
        {"flags 5", LogBuilder(5), LogRefusal::UnknownFlags},
        {"flags 12", LogBuilder(12), LogRefusal::UnknownFlags},
        {"language copy bit 4", LogBuilder(4, 7), LogRefusal::UnknownLanguageCopies},
        {"no application record", LogBuilder().Path(File, u"C:\\A\\x"), LogRefusal::NoApplication},
        {"two application records", LogBuilder().App(u"A", u"C:\\A\\").App(u"B", u"C:\\B\\"),
         LogRefusal::SeveralApplications},
        {"relative destination", LogBuilder().App(u"A", u"A\\"), LogRefusal::BadDestination},
        {"destination with ..", LogBuilder().App(u"A", u"C:\\A\\..\\Windows\\"), LogRefusal::BadDestination},
        {"empty destination", LogBuilder().App(u"A", u""), LogRefusal::BadDestination},
        {"cut destination", LogBuilder().App(u"A", u"C:\\" + cut), LogRefusal::BadDestination},
        // Whole in its field, but longer than any destination the setup
        // takes: no run of this setup wrote it.
        {"destination beyond the destination rule", LogBuilder().App(u"A", u"C:\\" + std::u16string(255, u'x') + u"\\"),
         LogRefusal::BadDestination},
        {"destination with a character no name holds", LogBuilder().App(u"A", u"C:\\A|B\\"),
         LogRefusal::BadDestination},
    };
    for (Case& c : cases) {
        // The header cases get a valid application record here, so the header is the only ground
        // for refusing them. The other cases must stay as they were built, since adding one would
        // turn "no application record" into a plain log.
        if (c.refusal == LogRefusal::UnknownFlags || c.refusal == LogRefusal::UnknownLanguageCopies)
            c.log.App(u"A", u"C:\\A\\");
        RemovalPlan plan;
        // Parse expects success for these logs too: they are well formed, and refusing them is the
        // work of PlanRemoval, not of the parser.
        EXPECT_EQ(PlanRemoval(c.log.Parse(), plan), c.refusal) << c.name;
        // A refused log must leave no work behind, so a caller that looked at the lists anyway
        // would find nothing to remove in them.
        EXPECT_TRUE(plan.Items.empty() && plan.Folders.empty()) << c.name;
    }
}

// NotFull means that the path does not start at a drive's root or at a server and share;
// "C:App\file.txt" depends on the current folder of drive C. NotPlain means that it has a full
// start but holds something that could make it name another place or object, such as a ".." step,
// a stream or a device prefix.
TEST(RecordPaths, OnlyPlainFullPathsAreActedOn) {
    struct Case {
        std::u16string path;
        PathProblem problem;
    };
    // Names ending in a dot or a blank are refused because Windows drops these characters when it
    // opens a path, so "name." would reach the file "name". Letters beyond ASCII are no ground for
    // refusal.
    const Case cases[] = {
        {u"C:\\App\\file.txt", PathProblem::None},
        {u"c:\\App\\sub\\", PathProblem::None},
        {u"\\\\server\\share\\App\\x.dll", PathProblem::None},
        {u"\\\\server\\share", PathProblem::None},
        {u"C:\\Gr\u00fc\u00dfe\\\u65e5\u672c.txt", PathProblem::None},
        {u"", PathProblem::NotFull},
        {u"file.txt", PathProblem::NotFull},
        {u"\\App\\file.txt", PathProblem::NotFull},
        {u"C:App\\file.txt", PathProblem::NotFull},
        {u"C:", PathProblem::NotFull},
        {u"\\\\server", PathProblem::NotFull},
        {u"\\\\\\share\\x", PathProblem::NotFull},
        {u"C:\\App\\..\\Windows\\x.dll", PathProblem::NotPlain},
        {u"C:\\App\\.\\x", PathProblem::NotPlain},
        {u"C:\\App\\\\x", PathProblem::NotPlain},
        {u"C:\\App/..\\x", PathProblem::NotPlain},
        {u"C:\\App\\x.txt:stream", PathProblem::NotPlain},
        {u"C:\\App\\x*.txt", PathProblem::NotPlain},
        {u"C:\\App\\name.", PathProblem::NotPlain},
        {u"C:\\App\\name \\x", PathProblem::NotPlain},
        {u"C:\\App\\a\tb", PathProblem::NotPlain},
        {u"\\\\?\\C:\\App\\x", PathProblem::NotPlain},
        {u"\\\\.\\PhysicalDrive0", PathProblem::NotPlain},
        {u"\\\\..\\share\\x", PathProblem::NotPlain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckRecordPath(c.path, 260), c.problem) << U16ToUtf8(c.path);
    // A path that fills its field was cut by the writer.
    const std::u16string full = u"C:\\" + std::u16string(257, u'a');
    // "C:\" and 257 letters make 260 characters, which leaves no room in a field of 260 for the
    // closing zero. One character fewer, 259, is the longest path that can be taken as whole.
    EXPECT_EQ(CheckRecordPath(full, 260), PathProblem::Cut);
    EXPECT_EQ(CheckRecordPath(full.substr(0, 259), 260), PathProblem::None);
}

// The folder itself counts as within, with or without its backslash, and letter case does not
// matter. The match must end at a backslash or at the end of the path: "C:\Apple\x.txt" begins
// with the letters of "C:\App" but lies in another folder.
TEST(RecordPaths, WithinTheDestination) {
    struct Case {
        std::u16string path;
        bool within;
    };
    const Case cases[] = {
        {u"C:\\App\\x.txt", true},
        {u"c:\\APP\\sub\\x.txt", true},
        {u"C:\\App", true},
        {u"C:\\App\\", true},
        {u"C:\\Apple\\x.txt", false},
        {u"C:\\Ap", false},
        {u"D:\\App\\x.txt", false},
        {u"C:\\", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsWithinFolder(c.path, u"C:\\App\\"), c.within) << U16ToUtf8(c.path);
    // A trailing backslash and the case of ASCII letters make no difference between two paths.
    EXPECT_TRUE(SamePath(u"C:\\App\\", u"c:\\app"));
    EXPECT_FALSE(SamePath(u"C:\\App\\a", u"C:\\App\\b"));
}

// The result lists the folders above the last name, the shallowest first. The root is left out, be
// it a drive or a server with its share.
TEST(RecordPaths, LeadingFolders) {
    EXPECT_EQ(Utf8(LeadingFolders(u"C:\\A\\B\\c.txt")), (std::vector<std::string>{"C:\\A", "C:\\A\\B"}));
    // The trailing backslash does not make B a leading folder: B is still the last name, the thing
    // the path stands for, so only "C:\A" lies above it.
    EXPECT_EQ(Utf8(LeadingFolders(u"C:\\A\\B\\")), (std::vector<std::string>{"C:\\A"}));
    EXPECT_EQ(Utf8(LeadingFolders(u"C:\\a.txt")), (std::vector<std::string>{}));
    EXPECT_EQ(Utf8(LeadingFolders(u"\\\\srv\\share\\A\\b")), (std::vector<std::string>{"\\\\srv\\share\\A"}));
    // Without a root there is no telling which folders are meant, so the list is empty instead of
    // holding "relative".
    EXPECT_EQ(Utf8(LeadingFolders(u"relative\\b")), (std::vector<std::string>{}));
}

// The key comes first and its parents follow upwards, so someone walking the list meets a subkey
// before the key that holds it. A trailing backslash adds no empty entry, and an empty key gives
// an empty list.
TEST(RegistryKeys, KeyAndItsParents) {
    EXPECT_EQ(Utf8(KeyAndParents(u"Software\\Pub\\App")),
              (std::vector<std::string>{"Software\\Pub\\App", "Software\\Pub", "Software"}));
    EXPECT_EQ(Utf8(KeyAndParents(u".xyz\\")), (std::vector<std::string>{".xyz"}));
    EXPECT_TRUE(KeyAndParents(u"").empty());
}

// The keys that many products write below are shared, while a product's own key one level further
// down is not: "Uninstall" is kept, "Uninstall\Demo" may go. Case and a trailing backslash do not
// matter.
TEST(RegistryKeys, SharedKeysAreNeverRemoved) {
    struct Case {
        int root;
        std::u16string key;
        bool shared;
    };
    // Under root 3 the first part of the path names a user and the rest is judged like that user's
    // own keys, so ".DEFAULT\Software" is shared and ".DEFAULT\Software\Pub" is not. The empty key
    // is the root itself and counts as shared.
    const Case cases[] = {
        {1, u"Software", true},
        {2, u"SOFTWARE", true},
        {2, u"System", true},
        {1, u"Software\\Pub", false},
        {1, u"Software\\Pub\\App\\1.0", false},
        {2, u"SOFTWARE\\Microsoft", true},
        {2, u"Software\\Microsoft\\Windows\\CurrentVersion", true},
        {2, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", true},
        {2, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo", false},
        {2, u"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs\\", true},
        {1, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", true},
        {2, u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths", true},
        {2, u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\demo.exe", false},
        {2, u"Software\\Classes", true},
        {2, u"Software\\Classes\\CLSID", true},
        {2, u"Software\\Classes\\.xyz", false},
        {0, u".xyz", false},
        {0, u"Demo.Document", false},
        {0, u"CLSID", true},
        {0, u"clsid\\{00000000-0000-0000-0000-000000000001}", false},
        {3, u".DEFAULT", true},
        {3, u".DEFAULT\\Software", true},
        {3, u".DEFAULT\\Software\\Pub", false},
        {3, u"S-1-5-21-1\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", true},
        {1, u"", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSharedKey(c.root, c.key), c.shared) << c.root << " " << U16ToUtf8(c.key);
}

// Blank means nothing but a byte order mark, blanks, tabs and line ends. A section header without
// keys or a lone comment sign is content, so such a file does not count as empty.
TEST(IniFiles, BlankFilesAreEmpty) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool blank;
    };
    // In the UTF-16 cases the zero byte of each character must not be taken for text: the bytes FF
    // FE 0D 00 0A 00 are a mark and one line end.
    const Case cases[] = {
        {"no bytes", {}, true},
        {"line ends", {'\r', '\n', '\r', '\n'}, true},
        {"blanks and tabs", {' ', '\t', '\r', '\n'}, true},
        {"UTF-8 mark", {0xEF, 0xBB, 0xBF, '\r', '\n'}, true},
        {"UTF-16 mark and a line end", {0xFF, 0xFE, '\r', 0, '\n', 0}, true},
        {"an empty section", {'[', 'S', ']', '\r', '\n'}, false},
        {"a comment", {';', '\r', '\n'}, false},
        {"UTF-16 text", {0xFF, 0xFE, 'a', 0}, false},
    };
    // For the case without bytes, data() may be null, so the size of 0 has to be enough to answer.
    for (const Case& c : cases) EXPECT_EQ(IsBlankBytes(c.bytes.data(), c.bytes.size()), c.blank) << c.name;
}

// On Windows 9x the [rename] section of wininit.ini is worked through at the next start, and a
// line "NUL=path" deletes that file. The new line goes straight below the header, before the lines
// already there, and the rest of the text keeps its bytes.
TEST(Wininit, DeletionsGoIntoTheRenameSection) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // A last line without a line end gets one first, or "a=1" and "[rename]" would run together.
    // The header is found in any letter case and with blanks around it, but "rename=1" is a key,
    // so that text gets a new section at its end.
    const Case cases[] = {
        {"no file", "", "[rename]\r\nNUL=C:\\APP\\X.DLL\r\n"},
        {"other sections", "[other]\r\na=1", "[other]\r\na=1\r\n[rename]\r\nNUL=C:\\APP\\X.DLL\r\n"},
        {"an earlier deletion", "[Rename]\r\nNUL=C:\\A\r\n[x]\r\n",
         "[Rename]\r\nNUL=C:\\APP\\X.DLL\r\nNUL=C:\\A\r\n[x]\r\n"},
        {"header at the end", "[x]\r\n  [RENAME] ", "[x]\r\n  [RENAME] \r\nNUL=C:\\APP\\X.DLL\r\n"},
        {"a key named like the section", "[x]\r\nrename=1\r\n", "[x]\r\nrename=1\r\n[rename]\r\nNUL=C:\\APP\\X.DLL\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(AddWininitDeletion(c.before, "C:\\APP\\X.DLL"), c.after) << c.name;
}

}  // namespace

namespace {

// A log lies in the destination, which its users may be able to write: the
// records must lead where an installation writes files, or the log was
// changed. Each record below is added to an otherwise plain log.
TEST(RemovalBounds, RecordsOutsideTheInstallationsFoldersRefuseTheLog) {
    // With these bounds, files may lie in the destination or in a shortcut folder, and in the
    // system folder only when they are logged as shared.
    RemovalBounds bounds;
    bounds.SystemFolder = u"C:\\Windows\\SysWOW64\\";
    bounds.ShortcutFolders = {u"C:\\Users\\Ada\\Start Menu\\Programs\\", u"C:\\Users\\Public\\Desktop\\"};
    struct Case {
        const char* name;
        LogRecordKind kind;  // InstalledFile, SharedFile, Directory or UninstallRun
        std::u16string path;
        bool refused;
    };
    // A program may be given relative to the destination, so "cleanup.exe" and "tools\cleanup.exe"
    // pass. "..\run.exe" leaves it, and "D:run.exe" looks bare but depends on the current folder
    // of drive D.
    const Case cases[] = {
        {"a file of the destination", LogRecordKind::InstalledFile, u"C:\\Apps\\Demo\\app.exe", false},
        {"a link of the program group", LogRecordKind::InstalledFile,
         u"C:\\Users\\Ada\\Start Menu\\Programs\\Demo\\Demo.lnk", false},
        {"a link on the desktop", LogRecordKind::InstalledFile, u"C:\\Users\\Public\\Desktop\\Demo.lnk", false},
        {"a shared file of the system folder", LogRecordKind::SharedFile, u"C:\\Windows\\SysWOW64\\demo.dll", false},
        {"a folder anywhere (only an empty one is ever removed)", LogRecordKind::Directory, u"C:\\Elsewhere", false},
        {"a program of the destination", LogRecordKind::UninstallRun, u"C:\\Apps\\Demo\\cleanup.exe", false},
        {"a program named bare", LogRecordKind::UninstallRun, u"cleanup.exe", false},
        {"a program below the destination", LogRecordKind::UninstallRun, u"tools\\cleanup.exe", false},
        {"a file outside", LogRecordKind::InstalledFile, u"C:\\important.txt", true},
        {"a file beside the destination", LogRecordKind::InstalledFile, u"C:\\Apps\\Demo2\\app.exe", true},
        {"a file of the system folder, not shared", LogRecordKind::InstalledFile, u"C:\\Windows\\SysWOW64\\x.dll",
         true},
        {"a shared file elsewhere", LogRecordKind::SharedFile, u"C:\\Windows\\System32\\drivers\\etc\\hosts", true},
        {"a program elsewhere", LogRecordKind::UninstallRun, u"C:\\evil\\run.exe", true},
        {"a program that climbs out", LogRecordKind::UninstallRun, u"..\\run.exe", true},
        {"a program on another drive's current folder", LogRecordKind::UninstallRun, u"D:run.exe", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogBuilder builder;
        // This harmless file is record 0, the case's record is 1 and the application record is 2,
        // so the number reported for a refusal can be checked exactly.
        builder.Path(LogRecordKind::InstalledFile, u"C:\\Apps\\Demo\\readme.txt");
        if (c.kind == LogRecordKind::UninstallRun) {
            builder.Run(c.path);
        } else {
            builder.Path(c.kind, c.path);
        }
        builder.App(u"Demo", u"C:\\Apps\\Demo\\");
        const UninstallLogContent log = builder.Parse();
        RemovalPlan plan;
        // No record of this log has the number 99, so a 1 found later can only have been written
        // by PlanRemoval.
        size_t refused = 99;
        EXPECT_EQ(PlanRemoval(log, plan, &bounds, &refused),
                  c.refused ? LogRefusal::OutOfBounds : LogRefusal::None);
        if (c.refused) {
            EXPECT_EQ(refused, 1u);
        }
        // Without bounds the same log is planned as before.
        EXPECT_EQ(PlanRemoval(log, plan), LogRefusal::None);
    }
    // A file below a folder the log says the run made is the run's.
    const UninstallLogContent made = LogBuilder()
                                         .Path(LogRecordKind::InstalledFile, u"C:\\Common\\Velmar\\shared.txt")
                                         .Path(LogRecordKind::Directory, u"C:\\Common\\Velmar")
                                         .App(u"Demo", u"C:\\Apps\\Demo\\")
                                         .Parse();
    RemovalPlan plan;
    // The file is logged before the folder that covers it, and neither lies in the destination or
    // in the folders of the bounds. The log passes only if the folder records count for files that
    // come earlier in it.
    EXPECT_EQ(PlanRemoval(made, plan, &bounds), LogRefusal::None);
}

// The comparison is the caller's: the file system's own folds every letter
// ("Über" and "über" are one name on NTFS), where the default folds ASCII.
TEST(RemovalBounds, NamesCompareByTheRuleGiven) {
    // This stands in for the file system's comparison and knows just one pair beyond ASCII, the
    // one the paths below need.
    auto foldGerman = [](std::u16string_view a, std::u16string_view b) {
        auto fold = [](char16_t c) {
            if (c == u'\u00DC') return u'\u00FC';
            // The sum c + 32 is an int. Without the cast this return would have another type than
            // the one above, and the lambda would not compile.
            return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
        };
        // The folding turns one character into one character, so texts of different length cannot
        // be equal. The check also keeps b[i] within b in the loop below.
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (fold(a[i]) != fold(b[i])) return false;
        return true;
    };
    // By the default rule the two spellings of the folder differ in a letter beyond ASCII, so a
    // file that NTFS would place in the folder counts as outside. Callers that work on real paths
    // need to pass the file system's rule.
    EXPECT_FALSE(IsWithinFolder(u"C:\\Apps\\\u00FCber\\x.txt", u"C:\\Apps\\\u00DCber\\"));
    EXPECT_TRUE(IsWithinFolder(u"C:\\Apps\\\u00FCber\\x.txt", u"C:\\Apps\\\u00DCber\\", foldGerman));
    // The given rule replaces only the comparison of letters. The trailing backslash is still
    // ignored, as it is with the default.
    EXPECT_TRUE(SamePath(u"C:\\APPS\\\u00DCBER", u"c:\\apps\\\u00FCber\\", foldGerman));
}

}  // namespace
