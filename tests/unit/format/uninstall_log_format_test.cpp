/*
 * Pins the uninstall log format byte by byte, for writing and for reading. Expected bytes are
 * placed by hand at literal offsets, so a layout mistake in the encoders cannot hide in the
 * expectation as well. A log is a 116-byte header followed by records, each with an 8-byte head
 * and a payload whose size is fixed by its kind. The encoder tests compare against such hand-made
 * records, the parser tests read or damage a log joined from them, and one test passes encoder
 * output back to the parser. The last tests cover how log file names are formed and counted on.
 */
#include "format/uninstall_log_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "fixture.h"
#include "format/text16.h"

namespace {

// All eight values differ, so two swapped fields show up in the byte comparison. HeaderBytes
// repeats the same values in its own table, and the two must be changed together.
const SystemTime kTime = {2024, 3, 5, 14, 23, 59, 58, 999};

// The opening text is 38 characters long, so the 0x1A at 38 follows it directly. The eight 16-bit
// time fields fill 92 to 107, and the bytes not written here, such as 108 to 111, are expected to
// be zero.
Bytes HeaderBytes(uint32_t flags, uint32_t languageCopies) {
    Bytes b(116);
    PutAscii(b, 0, "This is a binary data file. Keep out !");
    Put8(b, 38, 0x1A);
    PutAscii(b, 80, "QZ");
    Put32(b, 84, 512);
    Put32(b, 88, flags);
    const uint16_t t[8] = {2024, 3, 5, 14, 23, 59, 58, 999};
    for (size_t i = 0; i < 8; ++i) Put16(b, 92 + 2 * i, t[i]);
    Put32(b, 112, languageCopies);
    return b;
}

// The size counts the payload alone, without these 8 bytes: a 520-byte payload makes a record of
// 528 bytes. Bytes 1 to 3 stay zero.
Bytes Head(uint8_t kind, uint32_t payloadSize) {
    Bytes b(8);
    Put8(b, 0, kind);
    Put32(b, 4, payloadSize);
    return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Only the first Size bytes belong to the record; the buffer may be larger than the record it
// holds.
Bytes Encoded(const LogRecordBytes& r) { return Bytes(r.Bytes, r.Bytes + r.Size); }

TEST(UninstallLogFormat, HeaderMatchesTheByteTable) {
    // The flags start from 4, and switching self-registration off adds 3 to make 7. The number of
    // copies is stored as given, zero included.
    const struct {
        bool noSelfRegistration;
        uint32_t copies;
        uint32_t flags;
    } cases[] = {{false, 3, 4}, {true, 1, 7}, {false, 0, 4}};
    for (const auto& c : cases) {
        uint8_t bytes[kLogHeaderSize];
        EncodeLogHeader(MakeLogHeader(c.noSelfRegistration, kTime, c.copies), bytes);
        EXPECT_EQ(Bytes(bytes, bytes + kLogHeaderSize), HeaderBytes(c.flags, c.copies)) << c.flags;
    }
}

TEST(UninstallLogFormat, RecordEncodersMatchTheByteTable) {
    // One buffer serves all the encoders in turn, so each must clear what the one before left
    // behind. The application record puts its folder at payload offset 160, where the path records
    // that follow expect zeros.
    LogRecordBytes r;

    EncodeLogApplication(u"Demo", u"C:\\Program Files\\Demo\\", 0, 1, r);
    Bytes app = Head(2, 688) + Bytes(688);
    PutWide(app, 8 + 0, u"Demo");
    PutWide(app, 8 + 160, u"C:\\Program Files\\Demo\\");
    Put32(app, 8 + 684, 1);
    EXPECT_EQ(Encoded(r), app);

    // The three path kinds share one payload of 260 UTF-16 units, 520 bytes, and differ only in
    // the code in the head.
    const struct {
        LogRecordKind kind;
        uint8_t code;
    } paths[] = {{LogRecordKind::InstalledFile, 3}, {LogRecordKind::SharedFile, 4}, {LogRecordKind::Directory, 5}};
    for (const auto& p : paths) {
        ASSERT_TRUE(EncodeLogPath(p.kind, u"C:\\Demo\\a.dll", r));
        Bytes expected = Head(p.code, 520) + Bytes(520);
        PutWide(expected, 8, u"C:\\Demo\\a.dll");
        EXPECT_EQ(Encoded(r), expected) << int{p.code};
    }
    // A kind whose payload is not a single path is refused through the return value.
    EXPECT_FALSE(EncodeLogPath(LogRecordKind::RegistryValue, u"x", r));

    RegistryEntry reg{};
    reg.RootKey = 2;
    Copy16(reg.KeyPath, 261, u"Software\\Demo");
    reg.IsString = 1;
    Copy16(reg.ValueName, 260, u"InstPath");
    Copy16(reg.ValueData, 512, u"C:\\Demo\\");
    reg.RemoveOnUninstall = 1;
    EncodeLogRegistryValue(reg, r);
    // The offsets follow from the field sizes. The key path starts at 2 and holds 261 units, so it
    // ends at 2 + 522 = 524, where the 4-byte string mark sits. The value name takes 528 to 1047,
    // the data 1048 to 2071 (512 units), and the removal mark the last 4 bytes.
    Bytes regBytes = Head(7, 2076) + Bytes(2076);
    Put8(regBytes, 8 + 0, 2);
    PutWide(regBytes, 8 + 2, u"Software\\Demo");
    Put32(regBytes, 8 + 524, 1);
    PutWide(regBytes, 8 + 528, u"InstPath");
    PutWide(regBytes, 8 + 1048, u"C:\\Demo\\");
    Put32(regBytes, 8 + 2072, 1);
    EXPECT_EQ(Encoded(r), regBytes);

    IniEntry ini{};
    ini.Location = 1;
    Copy16(ini.FileName, 260, u"demo.ini");
    Copy16(ini.Section, 260, u"S");
    Copy16(ini.Key, 260, u"K");
    Copy16(ini.Value, 260, u"V");
    EncodeLogIniEntry(ini, r);
    // Four fields of 520 bytes follow the 4-byte location, at 4, 524, 1044 and 1564, and end at
    // 2084. The last 4 bytes of the payload are zero for this entry.
    Bytes iniBytes = Head(8, 2088) + Bytes(2088);
    Put32(iniBytes, 8 + 0, 1);
    PutWide(iniBytes, 8 + 4, u"demo.ini");
    PutWide(iniBytes, 8 + 524, u"S");
    PutWide(iniBytes, 8 + 1044, u"K");
    PutWide(iniBytes, 8 + 1564, u"V");
    EXPECT_EQ(Encoded(r), iniBytes);

    EncodeLogUninstallRun(u"cleanup.exe", u"/quiet", r);
    Bytes run = Head(9, 1040) + Bytes(1040);
    PutWide(run, 8, u"cleanup.exe");
    PutWide(run, 8 + 520, u"/quiet");
    EXPECT_EQ(Encoded(r), run);
}

// A path of exactly 260 units fills its field and leaves no NUL, and one of 261 loses its last
// unit. Whoever reads such a field must therefore bound the length by the field size. The record
// size stays 528 whatever the length of the path.
TEST(UninstallLogFormat, PathFieldsAreCutAtTheirSizeWithoutRoomForATerminator) {
    const struct {
        size_t length;
        size_t stored;
    } cases[] = {{0, 0}, {259, 259}, {260, 260}, {261, 260}, {1000, 260}};
    for (const auto& c : cases) {
        std::u16string path(c.length, u'p');
        LogRecordBytes r;
        ASSERT_TRUE(EncodeLogPath(LogRecordKind::InstalledFile, path, r));
        ASSERT_EQ(r.Size, 8u + 520u);
        Bytes expected = Head(3, 520) + Bytes(520);
        PutWide(expected, 8, std::u16string(c.stored, u'p'));
        EXPECT_EQ(Encoded(r), expected) << c.length;
    }
    // A text is taken up to its first NUL even when the view runs on.
    LogRecordBytes r;
    const char16_t field[6] = {u'a', u'b', 0, u'z', u'z', 0};
    // The length is passed explicitly because a view made from the pointer alone would already end
    // at the first NUL and prove nothing about the encoder.
    EncodeLogUninstallRun(std::u16string_view(field, 6), u"", r);
    Bytes expected = Head(9, 1040) + Bytes(1040);
    PutWide(expected, 8, u"ab");
    EXPECT_EQ(Encoded(r), expected);
}

// A log with one record of every kind, in the order of a complete run.
Bytes GoldenLog() {
    // The damage test depends on this order: it expects a shared file record second, at 116 + 528
    // = 644, and the application record last, with its 688-byte payload ending the log.
    Bytes log = HeaderBytes(4, 3);
    Bytes file = Head(3, 520) + Bytes(520);
    PutWide(file, 8, u"C:\\Demo\\app.exe");
    Bytes shared = Head(4, 520) + Bytes(520);
    PutWide(shared, 8, u"C:\\Windows\\System32\\x.dll");
    Bytes dir = Head(5, 520) + Bytes(520);
    PutWide(dir, 8, u"C:\\Demo\\sub");
    Bytes run = Head(9, 1040) + Bytes(1040);
    PutWide(run, 8, u"cleanup.exe");
    Bytes reg = Head(7, 2076) + Bytes(2076);
    Put8(reg, 8, 1);
    PutWide(reg, 8 + 2, u"Software\\Demo");
    Bytes ini = Head(8, 2088) + Bytes(2088);
    PutWide(ini, 8 + 4, u"demo.ini");
    Bytes app = Head(2, 688) + Bytes(688);
    PutWide(app, 8, u"Demo");
    Put32(app, 8 + 684, 1);
    return log + file + shared + dir + run + reg + ini + app;
}

TEST(UninstallLogFormat, ReadsGoldenLog) {
    Bytes golden = GoldenLog();
    UninstallLogContent log;
    ASSERT_TRUE(ParseUninstallLog(golden, log));
    EXPECT_EQ(log.Header.Flags, 4u);
    EXPECT_EQ(log.Header.LanguageCopies, 3u);
    EXPECT_EQ(log.Header.InstallTime.Year, 2024);
    EXPECT_EQ(log.Header.InstallTime.Milliseconds, 999);
    ASSERT_EQ(log.Records.size(), 7u);
    const LogRecordKind kinds[] = {LogRecordKind::InstalledFile, LogRecordKind::SharedFile, LogRecordKind::Directory,
                                   LogRecordKind::UninstallRun,  LogRecordKind::RegistryValue, LogRecordKind::IniEntry,
                                   LogRecordKind::Application};
    // An offset names the start of the record's head, not of its payload. The steps are payload
    // plus 8: 528 for a path, 1048 for a run, 2084 for a registry value and 2096 for an ini entry,
    // which puts the last record at 6928.
    const uint32_t offsets[] = {116, 116 + 528, 116 + 2 * 528, 116 + 3 * 528, 116 + 3 * 528 + 1048,
                                116 + 3 * 528 + 1048 + 2084, 116 + 3 * 528 + 1048 + 2084 + 2096};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(log.Records[i].Kind, kinds[i]) << i;
        EXPECT_EQ(log.Records[i].Offset, offsets[i]) << i;
    }
    // The kind decides which payload type is held, and std::get throws if another one is asked
    // for. The indexes here follow the order in GoldenLog.
    EXPECT_EQ(std::u16string(std::get<LogPathPayload>(log.Records[1].Payload).Path), u"C:\\Windows\\System32\\x.dll");
    EXPECT_EQ(std::u16string(std::get<LogUninstallRunPayload>(log.Records[3].Payload).Program), u"cleanup.exe");
    EXPECT_EQ(std::get<RegistryEntry>(log.Records[4].Payload).RootKey, 1);
    EXPECT_EQ(std::u16string(std::get<IniEntry>(log.Records[5].Payload).FileName), u"demo.ini");
    const auto& app = std::get<LogApplicationPayload>(log.Records[6].Payload);
    EXPECT_EQ(std::u16string(app.AppName), u"Demo");
    EXPECT_EQ(app.AdminFlag, 1u);
}

// Ending right after the header is a valid log, not a truncated one.
TEST(UninstallLogFormat, HeaderOnlyLogHasNoRecords) {
    UninstallLogContent log;
    ASSERT_TRUE(ParseUninstallLog(HeaderBytes(7, 0), log));
    EXPECT_TRUE(log.Records.empty());
    EXPECT_EQ(log.Header.Flags, 7u);
}

TEST(UninstallLogFormat, DamagedLogsAreRefused) {
    const Bytes good = GoldenLog();
    const size_t second = 116 + 528;
    // Header errors report offset 0, record errors the offset of the head of the record at fault.
    // The payload size is judged against the kind before the bytes left are counted, so 0xFFFFFFFF
    // gives BadPayloadSize rather than TruncatedRecord, and 2076, right for a registry value, is
    // wrong for a shared file. Five stray bytes at the end count as a new record that starts at
    // the old end.
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        LogError error;
        size_t offset;
    } cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, LogError::TooShort, 0},
        {"115 bytes", [](Bytes& b) { b.resize(115); }, LogError::TooShort, 0},
        {"signature", [](Bytes& b) { b[80] = 'q'; }, LogError::BadSignature, 0},
        {"version", [](Bytes& b) { Put32(b, 84, 513); }, LogError::BadVersion, 0},
        {"kind 1", [&](Bytes& b) { b[second] = 1; }, LogError::UnknownKind, second},
        {"kind 6", [&](Bytes& b) { b[second] = 6; }, LogError::UnknownKind, second},
        {"kind 10", [&](Bytes& b) { b[second] = 10; }, LogError::UnknownKind, second},
        {"kind 0", [&](Bytes& b) { b[116] = 0; }, LogError::UnknownKind, 116},
        {"payload size one larger", [&](Bytes& b) { Put32(b, second + 4, 521); }, LogError::BadPayloadSize, second},
        {"payload size of another kind", [&](Bytes& b) { Put32(b, second + 4, 2076); }, LogError::BadPayloadSize,
         second},
        {"huge payload size", [&](Bytes& b) { Put32(b, 116 + 4, 0xFFFFFFFF); }, LogError::BadPayloadSize, 116},
        {"ends inside a record head", [](Bytes& b) { b.resize(b.size() + 5); }, LogError::TruncatedRecord,
         GoldenLog().size()},
        {"ends inside a payload", [](Bytes& b) { b.pop_back(); }, LogError::TruncatedRecord,
         GoldenLog().size() - 8 - 688},
    };
    for (const auto& c : cases) {
        Bytes b = good;
        c.damage(b);
        UninstallLogContent log;
        // Two records are put in beforehand so that the final check proves a failed parse empties
        // the list. The odd start value of the offset likewise shows that it is written even when
        // the answer is 0.
        log.Records.resize(2);
        LogError error = LogError::None;
        size_t offset = 12345;
        EXPECT_FALSE(ParseUninstallLog(b, log, &error, &offset)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(offset, c.offset) << c.what;
        EXPECT_TRUE(log.Records.empty()) << c.what;
    }
}

TEST(UninstallLogFormat, EncodedRecordsReadBack) {
    uint8_t header[kLogHeaderSize];
    EncodeLogHeader(MakeLogHeader(true, kTime, 1), header);
    Bytes log(header, header + kLogHeaderSize);
    LogRecordBytes r;
    std::u16string longPath(300, u'x');
    EncodeLogPath(LogRecordKind::Directory, longPath, r);
    log = log + Encoded(r);
    EncodeLogApplication(u"App", u"D:\\", 0, 0, r);
    log = log + Encoded(r);
    UninstallLogContent content;
    ASSERT_TRUE(ParseUninstallLog(log, content));
    ASSERT_EQ(content.Records.size(), 2u);
    const auto& dir = std::get<LogPathPayload>(content.Records[0].Payload);
    // The 300 units were cut to 260, which leaves no NUL in the field, so FieldLen16 has to bound
    // the read. The short destination path below ends in a NUL and needs no such care.
    EXPECT_EQ(std::u16string(dir.Path, FieldLen16(dir.Path, 260)), std::u16string(260, u'x'));
    EXPECT_EQ(std::u16string(std::get<LogApplicationPayload>(content.Records[1].Payload).DestinationPath), u"D:\\");
}

// Higher bits are dropped, so 0x12345678 gives 5678, and small values are padded to four digits.
// The name is always 17 characters, 18 units with its NUL.
TEST(UninstallLogName, LowSixteenBitsAsUpperCaseHex) {
    const struct {
        std::uint64_t seconds;
        const char* expected;
    } cases[] = {
        {0, "Uninstall0000.DAT"},
        {0xABCD, "UninstallABCD.DAT"},
        {0x12345678, "Uninstall5678.DAT"},
        {0x1000F, "Uninstall000F.DAT"},
        {1765000000, "UninstallC340.DAT"},  // 0x6933C340
    };
    for (const auto& c : cases) {
        char16_t out[260];
        FormatUninstallLogName(c.seconds, out, 260);
        EXPECT_EQ(U16ToUtf8(out), c.expected) << c.seconds;
    }
    // Runs 65536 seconds apart share a name.
    char16_t a[32], b[32];
    FormatUninstallLogName(1000, a, 32);
    FormatUninstallLogName(1000 + 65536, b, 32);
    EXPECT_EQ(std::u16string(a), std::u16string(b));
}

// The four digits count up as one hex number, with carry: 00FF becomes 0100, and FFFF wraps round
// to 0000. The match is strict about letter case in the prefix, the number of digits and anything
// after the extension.
TEST(UninstallLogName, NextFreeNameCountsOnInHex) {
    const struct {
        const char16_t* name;
        const char16_t* next;  // null: not a log name, left alone
    } cases[] = {
        {u"Uninstall0000.DAT", u"Uninstall0001.DAT"},
        {u"Uninstall00FF.DAT", u"Uninstall0100.DAT"},
        {u"Uninstall1239.DAT", u"Uninstall123A.DAT"},
        {u"UninstallFFFF.DAT", u"Uninstall0000.DAT"},
        {u"Uninstall12g4.DAT", nullptr},
        {u"uninstall1234.DAT", nullptr},
        {u"Uninstall1234.DAT2", nullptr},
        {u"Uninstall123.DAT", nullptr},
        {u"log.dat", nullptr},
        {u"", nullptr},
    };
    for (const auto& c : cases) {
        char16_t name[32] = {};
        // The name is changed in place, so each case works on its own writable copy. When the call
        // returns false, the copy must still equal the original.
        Copy16(name, 32, c.name);
        EXPECT_EQ(NextUninstallLogName(name), c.next != nullptr) << U16ToUtf8(c.name);
        EXPECT_EQ(std::u16string(name), std::u16string(c.next != nullptr ? c.next : c.name)) << U16ToUtf8(c.name);
    }
}

}  // namespace
