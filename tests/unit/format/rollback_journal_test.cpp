// The rollback journal: records come back as they were written, a record
// cut short or damaged ends the journal there, and what is undone comes
// last change first.
#include <gtest/gtest.h>

#include <cstring>

#include "format/rollback_journal.h"

namespace {

// Sets just the kind and the two paths and leaves the other fields at their defaults; tests that
// need a root, name, value, number or data set them on the returned record.
JournalRecord Record(JournalKind kind, std::u16string path, std::u16string other = {}) {
    JournalRecord r;
    r.Kind = kind;
    r.Path = std::move(path);
    r.Other = std::move(other);
    return r;
}

// Builds a whole journal in memory: the header, then each record appended to the same buffer in
// the order given. A record that fails to encode is reported with EXPECT, since gtest's ASSERT
// macros return without a value and cannot stand in a function that returns one.
std::vector<uint8_t> Journal(const std::vector<JournalRecord>& records) {
    std::vector<uint8_t> bytes = EncodeJournalHeader();
    for (const auto& r : records) EXPECT_TRUE(EncodeJournalRecord(r, bytes));
    return bytes;
}

TEST(RollbackJournal, HeaderAndRecordHeadSitWhereTheyShould) {
    // Written out by hand: magic, version 2, reserved.
    const std::vector<uint8_t> header = {'P', 'N', 'R', 'B', 'J', 'R', 'N', 'L', 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(EncodeJournalHeader(), header);

    JournalRecord r = Record(JournalKind::FileCreated, u"C:\\A");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeJournalRecord(r, bytes));
    // Head: kind 3, reserved, payload length; then three numbers, the
    // path (count 4, "C:\A"), three empty texts and empty data.
    const size_t payload = 3 * 4 + (4 + 8) + 3 * 4 + 4;
    // The payload comes to 12 + 12 + 12 + 4 = 40 bytes, so with the 12 bytes of the head the
    // record is 52 long. The rest of the test indexes into the buffer, so a wrong size has to stop
    // it here.
    ASSERT_EQ(bytes.size(), 12 + payload);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 0);
    // The length's lowest byte comes first; 40 fits in that byte alone.
    EXPECT_EQ(bytes[4], payload);
    // 12 bytes of head and 12 of the three numbers come before the path, so its count is at offset
    // 24 and its first character at 28.
    EXPECT_EQ(bytes[12 + 12], 4);           // the path's count
    EXPECT_EQ(bytes[12 + 16], 'C');
    // Characters take two bytes, low byte first, so the high byte of 'C' is zero.
    EXPECT_EQ(bytes[12 + 17], 0);
}

TEST(RollbackJournal, RecordsComeBackAsWritten) {
    // Together this record and the next fill each field at least once, with differing numbers and
    // texts, so that a field left out or swapped with another shows in the comparison.
    JournalRecord value;
    value.Kind = JournalKind::RegistryValue;
    value.Root = 2;
    value.Existed = 1;
    value.Number = 4;
    // A letter outside ASCII shows that paths keep their full 16-bit characters.
    value.Path = u"Software\\Fixture \u00fc";
    value.Name = u"Count";
    // The zero bytes belong to the data: it has to come back by its count, not end at the first
    // zero.
    value.Data = {0x2A, 0, 0, 0};
    JournalRecord ini;
    ini.Kind = JournalKind::FileQueued;
    ini.Path = u"C:\\w\\in use.dll";
    ini.Other = u"C:\\w\\PNT0001.TMP";
    ini.Name = u"any";
    ini.Value = u"text";
    const std::vector<JournalRecord> written = {Record(JournalKind::Begin, u"C:\\Dest\\"), value, ini,
                                                Record(JournalKind::FileReplaced, u"C:\\Dest\\a.dll", u"C:\\T\\1.bak")};
    JournalContents read;
    ASSERT_TRUE(ReadJournal(Journal(written), read));
    // The bytes end exactly where the last record does, so nothing is torn, and without a
    // Committed record the journal stays uncommitted.
    EXPECT_FALSE(read.Torn);
    EXPECT_FALSE(read.Committed);
    // The loop indexes both lists by the same number, so differing sizes must end the test before
    // it.
    ASSERT_EQ(read.Records.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        const JournalRecord& a = written[i];
        const JournalRecord& b = read.Records[i];
        EXPECT_EQ(a.Kind, b.Kind);
        EXPECT_EQ(a.Root, b.Root);
        EXPECT_EQ(a.Existed, b.Existed);
        EXPECT_EQ(a.Number, b.Number);
        EXPECT_EQ(a.Path, b.Path);
        EXPECT_EQ(a.Other, b.Other);
        EXPECT_EQ(a.Name, b.Name);
        EXPECT_EQ(a.Value, b.Value);
        EXPECT_EQ(a.Data, b.Data);
    }
}

// A run killed while it appended a record leaves it cut short; a disk that
// lost a write leaves it damaged. Either ends the journal at that record.
TEST(RollbackJournal, ACutOrDamagedRecordEndsTheJournal) {
    const std::vector<JournalRecord> written = {Record(JournalKind::Begin, u"C:\\D\\"),
                                                Record(JournalKind::FolderCreated, u"C:\\D"),
                                                Record(JournalKind::FileCreated, u"C:\\D\\a.txt")};
    const std::vector<uint8_t> whole = Journal(written);
    std::vector<uint8_t> twoRecords = Journal({written[0], written[1]});
    // Records are written one after another, so the length of a journal with just the first two is
    // the offset at which the third begins in the whole one.
    const size_t lastStart = twoRecords.size();

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The cuts leave one byte of the last record's head, all but one byte of the head, the head
    // with no payload, and all but the payload's last byte. A cut at lastStart itself is not among
    // them: that would be a complete journal of two records.
    for (size_t cut : {lastStart + 1, lastStart + 11, lastStart + 12, whole.size() - 1}) {
        cases.push_back({"cut", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))});
    }
    // The places hit are the kind, the length, a later byte of the head, the third number of the
    // payload (byte 8 after the 12 of the head) and the last byte of the record.
    for (size_t at : {lastStart, lastStart + 4, lastStart + 9, lastStart + 20, whole.size() - 1}) {
        std::vector<uint8_t> damaged = whole;
        // Flipping a bit changes the byte whatever it held, which writing a fixed value would not
        // ensure.
        damaged[at] ^= 0x40;
        cases.push_back({"damaged", damaged});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalContents read;
        // A bad tail is no failure of reading: the call still returns true, Torn tells of the
        // tail, and the two records before it are kept so that they can be undone.
        ASSERT_TRUE(ReadJournal(c.bytes, read));
        EXPECT_TRUE(read.Torn);
        ASSERT_EQ(read.Records.size(), 2u);
        EXPECT_EQ(read.Records[1].Path, u"C:\\D");
    }
}

TEST(RollbackJournal, NotAJournal) {
    std::vector<uint8_t> bytes = EncodeJournalHeader();
    JournalContents read;
    // A header with nothing after it is a valid journal without records.
    EXPECT_TRUE(ReadJournal(bytes, read));
    EXPECT_TRUE(read.Records.empty());
    // Byte 8 is the low byte of the version, straight after the eight of the magic.
    bytes[8] = 1;  // the version before, whose Begin named no id
    EXPECT_FALSE(ReadJournal(bytes, read));
    bytes[8] = 3;  // a later one
    EXPECT_FALSE(ReadJournal(bytes, read));
    EXPECT_FALSE(ReadJournal(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 15), read));
    // Starts again from a good header, so that the magic is the one thing wrong with it.
    bytes = EncodeJournalHeader();
    bytes[0] = 'X';
    EXPECT_FALSE(ReadJournal(bytes, read));
}

TEST(RollbackJournal, UndoneLastChangeFirstAndNothingOnceCommitted) {
    // Begin opens the journal but is no change, so these four records give three steps to undo.
    const std::vector<JournalRecord> written = {Record(JournalKind::Begin, u"C:\\D\\"),
                                                Record(JournalKind::FolderCreated, u"C:\\D"),
                                                Record(JournalKind::FileCreated, u"C:\\D\\a.txt"),
                                                Record(JournalKind::SelfRegistered, u"C:\\S\\s.dll")};
    JournalContents read;
    ASSERT_TRUE(ReadJournal(Journal(written), read));
    std::vector<std::u16string> order;
    // UndoOrder hands out pointers to records; the paths are copied here, so the list stays good
    // when the journal is read into the same object again below.
    for (const JournalRecord* r : UndoOrder(read)) order.push_back(r->Path);
    EXPECT_EQ(order, (std::vector<std::u16string>{u"C:\\S\\s.dll", u"C:\\D\\a.txt", u"C:\\D"}));

    std::vector<JournalRecord> committed = written;
    // The same changes are still in the journal; the Committed record at its end is what leaves
    // nothing to undo.
    committed.push_back(Record(JournalKind::Committed, u""));
    ASSERT_TRUE(ReadJournal(Journal(committed), read));
    EXPECT_TRUE(read.Committed);
    EXPECT_TRUE(UndoOrder(read).empty());
}

// A journal is undone only as far as it keeps to the places the product's
// run writes: a planted one (or one edited after the run) names a file
// elsewhere, a copy from elsewhere to put back, or a key of the system.
TEST(RollbackJournal, OnlyRecordsWithinTheProductsPlacesAreUndone) {
    // The places a run of this product may write to. The cases below pass or fail by these alone
    // and by the destination, which is handed over separately.
    JournalBounds bounds;
    bounds.JournalFolder = u"C:\\windows\\Temp\\~PNS0123456789ABCDEF01234567\\";
    bounds.TemporaryFolder = u"C:\\users\\u\\Temp\\";
    bounds.SystemFolder = u"C:\\windows\\system32";
    bounds.WindowsFolder = u"C:\\windows";
    bounds.ShortcutFolders = {u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"};
    bounds.IniFiles = {u"C:\\Tools\\app.ini"};
    // A key is a root and a path together: the same path under root 1 is refused below.
    bounds.Keys = {{2, u"Software\\Velmar\\Demo"}, {2, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmar Demo"}};
    bounds.SharedDllsKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
    const std::u16string destination = u"C:\\Program Files\\Velmar\\Demo\\";
    // A backup counts when it lies directly in the journal's folder; the cases refuse one from
    // elsewhere and one in a subfolder.
    const std::u16string copy = bounds.JournalFolder + u"B00001.BAK";

    // The name matters under the shared-DLL key, where it is the path of the file being counted:
    // one in the system folder passes, one in another product's folder does not. Elsewhere the
    // cases make do with the default.
    auto value = [](uint32_t root, std::u16string key, std::u16string name = u"v") {
        JournalRecord r = Record(JournalKind::RegistryValue, std::move(key));
        r.Root = root;
        r.Name = std::move(name);
        return r;
    };
    // A created key may also be a parent of the product's key, as the run may have had to make it
    // on the way: Software\Velmar passes, Software\Other does not.
    auto keyMade = [](uint32_t root, std::u16string key) {
        JournalRecord r = Record(JournalKind::RegistryKeyCreated, std::move(key));
        r.Root = root;
        return r;
    };
    struct Case {
        const char* name;
        JournalRecord record;
        bool within;
    };
    // Many cases come in pairs that differ in one respect, to show where a limit lies: demo.ini in
    // the Windows folder passes but notepad.exe does not, and shared.dll directly in the system
    // folder passes but a file in drivers\etc does not. A record with two paths needs both in
    // bounds, so a good destination does not excuse a bad backup or replacement.
    const Case cases[] = {
        {"a file of the destination", Record(JournalKind::FileCreated, destination + u"a.txt"), true},
        {"a file elsewhere", Record(JournalKind::FileCreated, u"C:\\important.txt"), false},
        {"climbing out of the destination", Record(JournalKind::FileCreated, destination + u"..\\..\\x.txt"), false},
        {"a link of the program group",
         Record(JournalKind::FileCreated, u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Velmar\\Demo.lnk"),
         true},
        {"an INI file of the Windows folder", Record(JournalKind::FileCreated, u"C:\\windows\\demo.ini"), true},
        {"a program of the Windows folder", Record(JournalKind::FileCreated, u"C:\\windows\\notepad.exe"), false},
        {"an INI file the package names", Record(JournalKind::FileReplaced, u"C:\\Tools\\app.ini", copy), true},
        {"a shared file put back", Record(JournalKind::FileReplaced, u"C:\\windows\\system32\\shared.dll", copy), true},
        {"a file deeper in the system folder",
         Record(JournalKind::FileReplaced, u"C:\\windows\\system32\\drivers\\etc\\hosts", copy), false},
        {"a copy from elsewhere", Record(JournalKind::FileReplaced, destination + u"a.dll", u"C:\\evil\\hosts"), false},
        {"a copy in a folder below the journal's",
         Record(JournalKind::FileReplaced, destination + u"a.dll", bounds.JournalFolder + u"sub\\B00001.BAK"), false},
        {"a library elsewhere registered", Record(JournalKind::SelfRegistered, u"C:\\evil\\x.dll"), false},
        {"a folder on the way to the destination", Record(JournalKind::FolderCreated, u"C:\\Program Files\\Velmar"), true},
        {"a folder elsewhere", Record(JournalKind::FolderCreated, u"C:\\victim"), false},
        {"a replacement waiting beside its file",
         Record(JournalKind::FileQueued, destination + u"in use.dll", destination + u"PNT0001.TMP"), true},
        {"a replacement waiting in the temporary folder",
         Record(JournalKind::FileQueued, destination + u"in use.dll", u"C:\\users\\u\\Temp\\PNT0002.TMP"), true},
        {"a replacement that would delete a file elsewhere",
         Record(JournalKind::FileQueued, destination + u"in use.dll", u"C:\\important.txt"), false},
        {"a value of the product's key", value(2, u"Software\\Velmar\\Demo\\1.0"), true},
        {"the product's key in another root", value(1, u"Software\\Velmar\\Demo"), false},
        {"a value of Windows' Run key", value(2, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run"), false},
        {"a count of a shared file", value(2, bounds.SharedDllsKey, u"C:\\windows\\system32\\shared.dll"), true},
        {"a count of another product's file", value(2, bounds.SharedDllsKey, u"C:\\Other\\x.dll"), false},
        {"a key on the way to the product's", keyMade(2, u"Software\\Velmar"), true},
        {"a key elsewhere", keyMade(2, u"Software\\Other"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecordInBounds(c.record, destination, bounds), c.within);
    }
}

TEST(RollbackJournal, AJournalIsTheProductsWhenItsBeginNamesNameAndId) {
    // In a Begin record the path is the destination, the name is the product's name and the value
    // is its id.
    auto begin = [](std::u16string destination, std::u16string name, std::u16string id) {
        JournalRecord r = Record(JournalKind::Begin, std::move(destination));
        r.Name = std::move(name);
        r.Value = std::move(id);
        return r;
    };
    struct Case {
        const char* name;
        std::vector<JournalRecord> records;
        bool ours;
    };
    const Case cases[] = {
        {"name and id", {begin(u"C:\\Program Files\\Demo\\", u"Velmar Demo", u"Software\\Velmar\\Velmar Demo")}, true},
        {"letters of another case", {begin(u"C:\\Program Files\\Demo\\", u"VELMAR demo", u"software\\velmar\\velmar demo")}, true},
        {"another product", {begin(u"C:\\Program Files\\Demo\\", u"Other", u"Software\\Velmar\\Velmar Demo")}, false},
        {"another publisher's product of that name",
         {begin(u"C:\\Program Files\\Demo\\", u"Velmar Demo", u"Software\\Other\\Velmar Demo")}, false},
        {"no Begin first", {Record(JournalKind::FileCreated, u"C:\\x"), begin(u"C:\\D\\", u"Velmar Demo", u"Software\\Velmar\\Velmar Demo")}, false},
        {"a drive as the destination", {begin(u"C:\\", u"Velmar Demo", u"Software\\Velmar\\Velmar Demo")}, false},
        {"a relative destination", {begin(u"Demo\\", u"Velmar Demo", u"Software\\Velmar\\Velmar Demo")}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalContents contents;
        // The records are set directly, without encoding and reading them, so only the matching is
        // under test.
        contents.Records = c.records;
        EXPECT_EQ(JournalOfProduct(contents, u"Velmar Demo", u"Software\\Velmar\\Velmar Demo"), c.ours);
    }
}

// What the run left after a change is the Written record that follows it,
// unless the same value was changed again first: undone last first, each
// earlier change finds the value as its own Written record says.
TEST(RollbackJournal, TheStateAfterAChangeIsItsOwnWrittenRecord) {
    // Changes and Written records share one key, root and name, so only their order can tell which
    // Written record belongs to which change.
    auto value = [](JournalKind kind, uint8_t count) {
        JournalRecord r = Record(kind, u"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs");
        r.Root = 2;
        r.Name = u"C:\\windows\\system32\\shared.dll";
        // In a Written record the number tells whether it describes a registry value or a file.
        if (kind == JournalKind::Written) r.Number = kWrittenValue;
        r.Data = {4, 0, 0, 0, count, 0, 0, 0};
        return r;
    };
    JournalContents contents;
    // By index: 1, 3 and 5 are changes to the same value, 2 and 4 the Written records after the
    // first two; the file's change and its Written record become 6 and 7.
    contents.Records = {Record(JournalKind::Begin, u"C:\\D\\"),
                        value(JournalKind::RegistryValue, 12), value(JournalKind::Written, 13),
                        value(JournalKind::RegistryValue, 13), value(JournalKind::Written, 14),
                        value(JournalKind::RegistryValue, 14)};  // killed before its write
    JournalRecord file = Record(JournalKind::FileReplaced, u"C:\\D\\a.dll", u"C:\\T\\B00001.BAK");
    // The same file in other letter case: paths are matched without regard to it.
    JournalRecord fileWritten = Record(JournalKind::Written, u"c:\\d\\A.DLL");
    fileWritten.Number = kWrittenFile;
    contents.Records.push_back(file);
    contents.Records.push_back(fileWritten);
    // Taken after the last push_back, which may move the records: the checks below compare
    // addresses, not contents.
    const auto& r = contents.Records;
    // Both r[2] and r[4] describe this value, but r[3] changes it again in between, so r[2] is the
    // one that belongs to r[1].
    EXPECT_EQ(AfterStateOf(contents, r[1]), &r[2]);
    EXPECT_EQ(AfterStateOf(contents, r[3]), &r[4]);
    // The one Written record after r[5] is the file's, which says nothing of this value, so there
    // is no state to give.
    EXPECT_EQ(AfterStateOf(contents, r[5]), nullptr);
    EXPECT_EQ(AfterStateOf(contents, r[6]), &r[7]);
    // Written records are no changes to undo.
    const auto order = UndoOrder(contents);
    // Of the eight records, Begin and the three Written ones drop out, leaving r[6], r[5], r[3]
    // and r[1] in that order.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], &r[6]);
    EXPECT_EQ(order[3], &r[1]);
}

}  // namespace
