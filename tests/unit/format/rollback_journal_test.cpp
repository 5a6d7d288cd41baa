// The rollback journal: records come back as they were written, a record
// cut short or damaged ends the journal there, and what is undone comes
// last change first.
#include <gtest/gtest.h>

#include <cstring>

#include "format/rollback_journal.h"

namespace {

JournalRecord Record(JournalKind kind, std::u16string path, std::u16string other = {}) {
    JournalRecord r;
    r.Kind = kind;
    r.Path = std::move(path);
    r.Other = std::move(other);
    return r;
}

std::vector<uint8_t> Journal(const std::vector<JournalRecord>& records) {
    std::vector<uint8_t> bytes = EncodeJournalHeader();
    for (const auto& r : records) EXPECT_TRUE(EncodeJournalRecord(r, bytes));
    return bytes;
}

TEST(RollbackJournal, HeaderAndRecordHeadSitWhereTheyShould) {
    // Written out by hand: magic, version 1, reserved.
    const std::vector<uint8_t> header = {'P', 'N', 'R', 'B', 'J', 'R', 'N', 'L', 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(EncodeJournalHeader(), header);

    JournalRecord r = Record(JournalKind::FileCreated, u"C:\\A");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeJournalRecord(r, bytes));
    // Head: kind 3, reserved, payload length; then three numbers, the
    // path (count 4, "C:\A"), three empty texts and empty data.
    const size_t payload = 3 * 4 + (4 + 8) + 3 * 4 + 4;
    ASSERT_EQ(bytes.size(), 12 + payload);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[4], payload);
    EXPECT_EQ(bytes[12 + 12], 4);           // the path's count
    EXPECT_EQ(bytes[12 + 16], 'C');
    EXPECT_EQ(bytes[12 + 17], 0);
}

TEST(RollbackJournal, RecordsComeBackAsWritten) {
    JournalRecord value;
    value.Kind = JournalKind::RegistryValue;
    value.Root = 2;
    value.Existed = 1;
    value.Number = 4;
    value.Path = u"Software\\Fixture \u00fc";
    value.Name = u"Count";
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
    EXPECT_FALSE(read.Torn);
    EXPECT_FALSE(read.Committed);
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
    const size_t lastStart = twoRecords.size();

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    for (size_t cut : {lastStart + 1, lastStart + 11, lastStart + 12, whole.size() - 1}) {
        cases.push_back({"cut", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))});
    }
    for (size_t at : {lastStart, lastStart + 4, lastStart + 9, lastStart + 20, whole.size() - 1}) {
        std::vector<uint8_t> damaged = whole;
        damaged[at] ^= 0x40;
        cases.push_back({"damaged", damaged});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalContents read;
        ASSERT_TRUE(ReadJournal(c.bytes, read));
        EXPECT_TRUE(read.Torn);
        ASSERT_EQ(read.Records.size(), 2u);
        EXPECT_EQ(read.Records[1].Path, u"C:\\D");
    }
}

TEST(RollbackJournal, NotAJournal) {
    std::vector<uint8_t> bytes = EncodeJournalHeader();
    JournalContents read;
    EXPECT_TRUE(ReadJournal(bytes, read));
    EXPECT_TRUE(read.Records.empty());
    bytes[8] = 2;  // another version
    EXPECT_FALSE(ReadJournal(bytes, read));
    EXPECT_FALSE(ReadJournal(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 15), read));
    bytes = EncodeJournalHeader();
    bytes[0] = 'X';
    EXPECT_FALSE(ReadJournal(bytes, read));
}

TEST(RollbackJournal, UndoneLastChangeFirstAndNothingOnceCommitted) {
    const std::vector<JournalRecord> written = {Record(JournalKind::Begin, u"C:\\D\\"),
                                                Record(JournalKind::FolderCreated, u"C:\\D"),
                                                Record(JournalKind::FileCreated, u"C:\\D\\a.txt"),
                                                Record(JournalKind::SelfRegistered, u"C:\\S\\s.dll")};
    JournalContents read;
    ASSERT_TRUE(ReadJournal(Journal(written), read));
    std::vector<std::u16string> order;
    for (const JournalRecord* r : UndoOrder(read)) order.push_back(r->Path);
    EXPECT_EQ(order, (std::vector<std::u16string>{u"C:\\S\\s.dll", u"C:\\D\\a.txt", u"C:\\D"}));

    std::vector<JournalRecord> committed = written;
    committed.push_back(Record(JournalKind::Committed, u""));
    ASSERT_TRUE(ReadJournal(Journal(committed), read));
    EXPECT_TRUE(read.Committed);
    EXPECT_TRUE(UndoOrder(read).empty());
}

}  // namespace
