// The uninstall log and its companion files, written to real folders.
// The golden test compares a whole log with bytes laid out here by hand
// from the byte tables of the log format, not by its encoders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_files.h"
#include "format/language_format.h"
#include "format/uninstall_log_format.h"
#include "install/uninstall_log.h"
#include "platform/sys.h"

namespace {

using Bytes = std::vector<uint8_t>;



// Creates the file or replaces its content. The handle is closed before the count is checked,
// because a failed ASSERT returns at once and an open handle would keep the file from being
// deleted.
void WriteAll(const std::wstring& path, const Bytes& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    ASSERT_EQ(written, bytes.size());
}


// --- Hand layout -------------------------------------------------------

class Layout {
public:
    // Appends `size` zero bytes and returns their offset.
    size_t Block(size_t size) {
        // Callers get an offset and not a pointer, since a later resize may move the buffer.
        size_t at = bytes_.size();
        bytes_.resize(at + size, 0);
        return at;
    }
    // The other writers all end up here, and at() throws when a field is laid beyond the bytes
    // appended so far.
    void U8(size_t at, uint8_t v) { bytes_.at(at) = v; }
    // Low byte first: 0x0409 becomes 09 04.
    void U16(size_t at, uint16_t v) {
        U8(at, static_cast<uint8_t>(v));
        U8(at + 1, static_cast<uint8_t>(v >> 8));
    }
    // The low half goes first as well, so 512 becomes 00 02 00 00.
    void U32(size_t at, uint32_t v) {
        U16(at, static_cast<uint16_t>(v));
        U16(at + 2, static_cast<uint16_t>(v >> 16));
    }
    // Writes no terminator; the zeros that Block filled in serve as one where the text is shorter
    // than its field.
    void Ascii(size_t at, const char* text) {
        for (size_t i = 0; text[i] != 0; ++i) U8(at + i, static_cast<uint8_t>(text[i]));
    }
    void Wide(size_t at, const std::u16string& text) {
        for (size_t i = 0; i < text.size(); ++i) U16(at + 2 * i, text[i]);
    }
    // A record head (kind, three zero bytes, payload size) and its
    // zero-filled payload; returns the payload's offset.
    size_t Record(uint8_t kind, uint32_t payloadSize) {
        // A record with a payload of 520 bytes takes 528 in the file. Only the kind and the size
        // are written, as Block has already zeroed the three bytes between them.
        size_t head = Block(8);
        U8(head, kind);
        U32(head + 4, payloadSize);
        return Block(payloadSize);
    }
    const Bytes& Get() const { return bytes_; }

private:
    Bytes bytes_;
};

// Clears the 16 bytes of the SYSTEMTIME at offset 92, which differ from run to run, so that the
// rest can be compared whole. A log too short to hold them is left as it is.
void MaskInstallTime(Bytes& log) {
    if (log.size() >= 108) std::fill(log.begin() + 92, log.begin() + 108, uint8_t{0});
}

// Zeroes the whole field first, because the log takes entries over byte for byte, including what
// follows the text. Text beyond N units is cut, and text of exactly N leaves no terminator. N
// comes from the array type, so a plain pointer does not compile.
template <size_t N>
void Copy16(char16_t (&field)[N], const std::u16string& text) {
    std::fill_n(field, N, u'\0');
    for (size_t i = 0; i < text.size() && i < N; ++i) field[i] = text[i];
}

// Converts unit by unit, which keeps the text intact because wchar_t is 16 bits wide on Windows.
std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// A table with two entries; `info` is what tells one table from another.
LanguageTable SmallTable(const char* info) {
    LanguageTable t;
    t.NarrowInfo1 = info;
    t.NarrowInfo2 = "1.0";
    t.WideInfo1 = u"English";
    t.WideInfo2 = u"";
    t.InfoValue = 0x0409;
    t.Entries.push_back({"ErrorText|BrokenDat", u"Broken archive"});
    t.Entries.push_back({"Template|UninstallLink", u"Uninstall %s"});
    return t;
}

// Gives each test an empty destination and a package folder below one base folder. setup_ only
// points into dest_ and package_, so those strings must stay unchanged while it is used.
class UninstallLogTest : public testing::Test {
protected:
    void SetUp() override {
        WCHAR temp[MAX_PATH] = {};
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        // The process id keeps test processes that run at the same time apart. Since ids are
        // reused, leftovers under the same name are removed before the folders are created.
        base_ = std::wstring(temp) + L"srt-log-" + (IsUnicodePlatform() ? L"nt-" : L"9x-") +
                std::to_wstring(GetCurrentProcessId());
        RemoveTree(base_);
        dest_ = base_ + L"\\Demo App";
        package_ = base_ + L"\\package";
        // The parent has to come first: CreateDirectoryW creates only the last folder of a path.
        ASSERT_TRUE(CreateDirectoryW(base_.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(dest_.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(package_.c_str(), nullptr));
        setup_.Destination = dest_.c_str();
        setup_.ExtensionFolder = package_.c_str();
    }
    void TearDown() override { RemoveTree(base_); }

    std::wstring In(const wchar_t* name) const { return dest_ + L"\\" + name; }
    Bytes LogBytes() const { return ReadAll(In(L"Uninstall00A1.DAT")); }

    std::wstring base_, dest_, package_;
    UninstallLogSetup setup_;
};

constexpr wchar_t kLogName[] = L"Uninstall00A1.DAT";

// Logs one record of each of the seven kinds, lays the same file out by hand, and compares the two
// byte by byte.
TEST_F(UninstallLogTest, GoldenLogOfASmallRun) {
    LanguageTable primary = SmallTable("Deutsch");
    LanguageTable fallback = SmallTable("English");
    setup_.Primary = &primary;
    setup_.Fallback = &fallback;
    WriteAll(package_ + L"\\PNEX.DLL", Bytes{'M', 'Z', 1, 2, 3});

    // Read before the opening and again after the closing, so that the logged time can be checked
    // between the two.
    SYSTEMTIME before;
    GetSystemTime(&before);
    UninstallLog log;
    ASSERT_TRUE(OpenUninstallLog(log, kLogName, setup_));
    EXPECT_TRUE(log.IsOpen());
    RegistryEntry reg{};
    reg.RootKey = 1;
    reg.Reserved1 = 0x5A;  // logged byte for byte
    Copy16(reg.KeyPath, u"Software\\Velmar\\Demo");
    reg.IsString = 1;
    Copy16(reg.ValueName, u"Colour");
    Copy16(reg.ValueData, u"blue");
    reg.RemoveOnUninstall = 1;
    IniEntry ini{};
    ini.Location = 3;
    Copy16(ini.FileName, u"C:\\demo.ini");
    Copy16(ini.Section, u"Main");
    Copy16(ini.Key, u"Size");
    Copy16(ini.Value, u"10");
    ini.RemoveOnUninstall = 1;

    // The order of these calls is the order of the records expected below: kinds 3, 4, 5, 9, 7, 8
    // and 2.
    EXPECT_TRUE(LogInstalledFile(log, L"C:\\Demo\\app.exe"));
    EXPECT_TRUE(LogSharedFile(log, L"C:\\Windows\\System32\\demo.dll"));
    EXPECT_TRUE(LogDirectory(log, L"C:\\Demo\\data"));
    EXPECT_TRUE(LogUninstallRun(log, L"C:\\Demo\\cleanup.exe", L"/quiet"));
    EXPECT_TRUE(LogRegistryValue(log, reg));
    EXPECT_TRUE(LogIniEntry(log, ini));
    EXPECT_TRUE(LogApplication(log, L"Demo", L"C:\\Demo\\", 0, 1));
    // Until its end the log is only under its temporary name: nothing may
    // take a log that is still being written for a whole one.
    EXPECT_EQ(GetFileAttributesW(In(kLogName).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(In(L"Uninstall00A1.TMP").c_str()), INVALID_FILE_ATTRIBUTES);
    // Only closing puts the log under its final name, which is where LogBytes reads it.
    EXPECT_TRUE(CloseUninstallLog(log));
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(GetFileAttributesW(In(L"Uninstall00A1.TMP").c_str()), INVALID_FILE_ATTRIBUTES);
    SYSTEMTIME after;
    GetSystemTime(&after);

    Layout x;
    // The header has 116 bytes. Its text is 38 characters long, so the 0x1A at offset 38 follows
    // directly. Bytes 92 to 107 stay zero here, to match the masked time.
    size_t h = x.Block(116);
    x.Ascii(h, "This is a binary data file. Keep out !");
    x.U8(h + 38, 0x1A);
    x.Ascii(h + 80, "QZ");
    x.U32(h + 84, 512);
    // The flags are 4 because NoSelfRegistration is not set. The 3 at offset 112 stands for both
    // language copies, 1 for the primary and 2 for the fallback.
    x.U32(h + 88, 4);
    x.U32(h + 112, 3);
    // 520 bytes are one path field of 260 UTF-16 units.
    size_t p = x.Record(3, 520);
    x.Wide(p, u"C:\\Demo\\app.exe");
    p = x.Record(4, 520);
    x.Wide(p, u"C:\\Windows\\System32\\demo.dll");
    p = x.Record(5, 520);
    x.Wide(p, u"C:\\Demo\\data");
    // Two such fields, the program at 0 and its arguments at 520.
    p = x.Record(9, 1040);
    x.Wide(p, u"C:\\Demo\\cleanup.exe");
    x.Wide(p + 520, u"/quiet");
    // The key path starts at 2 and ends at 522; two zero bytes then align the 32-bit IsString at
    // 524. The name takes 528 to 1047 and the data 1024 bytes from 1048, which puts
    // RemoveOnUninstall at 2072 and the end at 2076.
    p = x.Record(7, 2076);
    x.U8(p, 1);
    x.U8(p + 1, 0x5A);
    x.Wide(p + 2, u"Software\\Velmar\\Demo");
    x.U32(p + 524, 1);
    x.Wide(p + 528, u"Colour");
    x.Wide(p + 1048, u"blue");
    x.U32(p + 2072, 1);
    // Here the first field has four bytes, so no padding is needed: four texts of 520 bytes start
    // at 4, 524, 1044 and 1564, and the last number is at 2084.
    p = x.Record(8, 2088);
    x.U32(p, 3);
    x.Wide(p + 4, u"C:\\demo.ini");
    x.Wide(p + 524, u"Main");
    x.Wide(p + 1044, u"Size");
    x.Wide(p + 1564, u"10");
    x.U32(p + 2084, 1);
    // The name field has 80 units, or 160 bytes, and the folder runs from 160 to 679. The four
    // bytes at 680 stay zero, and the last argument, 1, is at 684.
    p = x.Record(2, 688);
    x.Wide(p, u"Demo");
    x.Wide(p + 160, u"C:\\Demo\\");
    x.U32(p + 684, 1);

    Bytes actual = LogBytes();
    // Asserted first, because the copy and the comparison below rely on the log being this long.
    ASSERT_EQ(actual.size(), x.Get().size());
    // The time of the opening: UTC between the two readings around it.
    SYSTEMTIME logged{};
    std::memcpy(&logged, actual.data() + 92, sizeof(logged));
    // SYSTEMTIME has no direct comparison, so the three times are converted to FILETIME. A result
    // of 0 or less means that the first time is not later than the second.
    FILETIME t0, t1, t;
    ASSERT_TRUE(SystemTimeToFileTime(&before, &t0));
    ASSERT_TRUE(SystemTimeToFileTime(&after, &t1));
    ASSERT_TRUE(SystemTimeToFileTime(&logged, &t));
    EXPECT_LE(CompareFileTime(&t0, &t), 0);
    EXPECT_LE(CompareFileTime(&t, &t1), 0);
    // Checked separately, since SystemTimeToFileTime ignores the day of the week.
    EXPECT_LE(logged.wDayOfWeek, 6);
    MaskInstallTime(actual);
    EXPECT_EQ(actual, x.Get());

    EXPECT_TRUE(Exists(In(L"UILANG1.UDB")));
    EXPECT_TRUE(Exists(In(L"UILANG2.UDB")));
    // The extension library is copied unchanged, only under another name.
    EXPECT_EQ(ReadAll(In(L"UIEXT.DAT")), (Bytes{'M', 'Z', 1, 2, 3}));
}

// Flags and language bits for the option and the tables the run had; the
// companion files follow the tables.
TEST_F(UninstallLogTest, HeaderFlagsAndLanguageBits) {
    LanguageTable table = SmallTable("x");
    // NoSelfRegistration adds 3 to the flags, turning 4 into 7. The language bits add up from the
    // tables present: 1 for the primary, 2 for the fallback.
    struct Case {
        bool noSelfRegistration;
        const LanguageTable* primary;
        const LanguageTable* fallback;
        uint32_t flags;
        uint32_t languageBits;
    } cases[] = {
        {false, &table, &table, 4, 3},
        {true, &table, &table, 7, 3},
        {false, &table, nullptr, 4, 1},
        {true, nullptr, nullptr, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " bits " << c.languageBits);
        // Copies left by the case before would make the Exists checks below pass or fail for the
        // wrong reason.
        DeleteFileW(In(L"UILANG1.UDB").c_str());
        DeleteFileW(In(L"UILANG2.UDB").c_str());
        setup_.NoSelfRegistration = c.noSelfRegistration;
        setup_.Primary = c.primary;
        setup_.Fallback = c.fallback;
        // The old log must go too: with its name taken, the new log would get the next number, and
        // LogBytes would read the one from the case before.
        DeleteFileW(In(kLogName).c_str());
        UninstallLog log;
        ASSERT_TRUE(OpenUninstallLog(log, kLogName, setup_));
        CloseUninstallLog(log);
        Bytes bytes = LogBytes();
        // Without records the file is just the header.
        ASSERT_EQ(bytes.size(), 116u);
        UninstallLogContent content;
        ASSERT_TRUE(ParseUninstallLog(bytes, content));
        EXPECT_EQ(content.Header.Flags, c.flags);
        EXPECT_EQ(content.Header.LanguageCopies, c.languageBits);
        EXPECT_EQ(Exists(In(L"UILANG1.UDB")), c.primary != nullptr);
        EXPECT_EQ(Exists(In(L"UILANG2.UDB")), c.fallback != nullptr);
    }
}

// A language copy is the language file layout: laid out by hand here.
TEST_F(UninstallLogTest, LanguageCopyBytes) {
    LanguageTable table;
    table.NarrowInfo1 = std::string(130, 'n');  // cut to its 128 bytes
    table.NarrowInfo2 = "N2";
    table.WideInfo1 = u"W1";
    table.WideInfo2 = std::u16string(128, u'w');  // fills its field, no terminator
    table.InfoValue = 0x12345678;
    table.Entries.push_back({"A|b", u"T\u00e9xt"});
    table.Entries.push_back({"Empty|Text", u""});
    setup_.Primary = &table;
    UninstallLog log;
    ASSERT_TRUE(OpenUninstallLog(log, kLogName, setup_));
    CloseUninstallLog(log);

    Layout x;
    // 904 bytes: a signature of 128, two narrow fields of 128, two wide fields of 128 units or 256
    // bytes, then the entry count and InfoValue with four bytes each.
    size_t h = x.Block(904);
    x.Ascii(h, kLanguageSignature);
    // All 128 bytes are used, so the next field at 256 starts right after the last n, with no zero
    // between them.
    for (size_t i = 0; i < 128; ++i) x.U8(h + 128 + i, 'n');
    x.Ascii(h + 256, "N2");
    x.Wide(h + 384, u"W1");
    for (size_t i = 0; i < 128; ++i) x.U16(h + 640 + 2 * i, u'w');
    x.U32(h + 896, 2);
    x.U32(h + 900, 0x12345678);
    size_t e = x.Block(4 + 3 + 4 + 8);
    x.U32(e, 3);
    x.Ascii(e + 4, "A|b");
    x.U32(e + 7, 4);
    x.Wide(e + 11, u"T\u00e9xt");
    // An empty text is stored as length 0 with nothing after it, which makes 18 bytes.
    e = x.Block(4 + 10 + 4);
    x.U32(e, 10);
    x.Ascii(e + 4, "Empty|Text");
    x.U32(e + 14, 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(kLanguageSignature).rfind("Velmar Language File Format 1.0,", 0), 0u);
    EXPECT_EQ(ReadAll(In(L"UILANG1.UDB")), x.Get());
    EXPECT_FALSE(Exists(In(L"UILANG2.UDB")));
}

// Without an extension library there is no "UIEXT.DAT", and the header is
// the same as with one.
TEST_F(UninstallLogTest, ExtensionCopyOnlyWhenPresent) {
    UninstallLog log;
    ASSERT_TRUE(OpenUninstallLog(log, kLogName, setup_));
    CloseUninstallLog(log);
    EXPECT_FALSE(Exists(In(L"UIEXT.DAT")));
    Bytes without = LogBytes();

    // The default source is the running program's folder, which holds no
    // extension library.
    setup_.ExtensionFolder = nullptr;
    ASSERT_TRUE(OpenUninstallLog(log, kLogName, setup_));
    CloseUninstallLog(log);
    EXPECT_FALSE(Exists(In(L"UIEXT.DAT")));

    setup_.ExtensionFolder = package_.c_str();
    // 70000 bytes are more than a 16-bit count can express. Multiplying by 7 runs through all 256
    // byte values before the pattern repeats, so a lost or shifted part of the copy would show.
    Bytes library(70000);
    for (size_t i = 0; i < library.size(); ++i) library[i] = static_cast<uint8_t>(i * 7);
    WriteAll(package_ + L"\\PNEX.DLL", library);
    ASSERT_TRUE(OpenUninstallLog(log, kLogName, setup_));
    CloseUninstallLog(log);
    EXPECT_EQ(ReadAll(In(L"UIEXT.DAT")), library);
    Bytes with = LogBytes();
    MaskInstallTime(without);
    MaskInstallTime(with);
    EXPECT_EQ(with, without);
}

// A destination given with its trailing backslash names the same log.
TEST_F(UninstallLogTest, DestinationWithTrailingBackslash) {
    // Kept in a variable because setup_ stores only the pointer, which must stay valid until the
    // log is open.
    std::wstring withSlash = dest_ + L"\\";
    setup_.Destination = withSlash.c_str();
    UninstallLog log;
    ASSERT_TRUE(OpenUninstallLog(log, kLogName, setup_));
    CloseUninstallLog(log);
    EXPECT_EQ(LogBytes().size(), 116u);
}

// Another installation's log in the same folder may still be named by its
// uninstall entry: it is never replaced, the log takes the next free name.
TEST_F(UninstallLogTest, ExistingLogsAreKept) {
    // The four characters before ".DAT" count as a hexadecimal number. 12FF is followed by 1300,
    // which also exists in that case, so 1301 is taken; after FFFF the count goes on at 0000.
    struct Case {
        const wchar_t* name;
        std::vector<const wchar_t*> existing;
        const wchar_t* taken;  // null: no log
    } cases[] = {
        {L"Uninstall1234.DAT", {}, L"Uninstall1234.DAT"},
        {L"Uninstall1234.DAT", {L"Uninstall1234.DAT"}, L"Uninstall1235.DAT"},
        {L"Uninstall12FF.DAT", {L"Uninstall12FF.DAT", L"Uninstall1300.DAT"}, L"Uninstall1301.DAT"},
        {L"UninstallFFFF.DAT", {L"UninstallFFFF.DAT"}, L"Uninstall0000.DAT"},
        // A name not of that form has no next name: no log rather than a
        // replaced file.
        {L"custom.log", {L"custom.log"}, nullptr},
    };
    // Longer than the 644 bytes of the new log and filled with a byte unlike its content, so
    // writing over it, even in part, would be noticed.
    const Bytes old(5000, 0xEE);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.existing.size() << " before " << std::wstring(c.name).c_str());
        for (const wchar_t* name : c.existing) WriteAll(In(name), old);
        // The preset shows that the name is handed back only when a log was opened.
        WCHAR used[MAX_PATH] = L"untouched";
        UninstallLog log;
        EXPECT_EQ(OpenUninstallLog(log, c.name, setup_, used), c.taken != nullptr);
        // For the refused log this call does nothing; for the others it adds the one record
        // counted below.
        LogDirectory(log, L"C:\\x");
        CloseUninstallLog(log);
        for (const wchar_t* name : c.existing) {
            EXPECT_EQ(ReadAll(In(name)), old) << std::wstring(name).c_str();
        }
        if (c.taken != nullptr) {
            EXPECT_EQ(std::wstring(used), c.taken);
            Bytes bytes = ReadAll(In(c.taken));
            EXPECT_EQ(bytes.size(), 116u + 8 + 520);
            UninstallLogContent content;
            EXPECT_TRUE(ParseUninstallLog(bytes, content));
            // The cases share one folder, so both the new log and the existing ones are deleted; a
            // name left over could change which one the next case gets.
            DeleteFileW(In(c.taken).c_str());
        } else {
            EXPECT_EQ(std::wstring(used), L"untouched");
        }
        for (const wchar_t* name : c.existing) DeleteFileW(In(name).c_str());
    }
}

// A log that cannot be created: no companion files, and every writer does
// nothing but still reports success.
TEST_F(UninstallLogTest, LogThatCannotBeCreated) {
    // Both tables and the library are provided, so missing companion files can only come from the
    // log that failed to open.
    LanguageTable table = SmallTable("x");
    setup_.Primary = &table;
    setup_.Fallback = &table;
    WriteAll(package_ + L"\\PNEX.DLL", Bytes{1});
    // In the last case the folder, the backslash and the name together have 260 characters.
    // MAX_PATH, also 260, includes the terminator, so the path is one character too long.
    struct Case {
        const char* name;
        std::wstring destination;
        std::wstring logName;
    } cases[] = {
        {"a folder holds the name", dest_, L"Blocked.DAT"},
        {"missing destination", base_ + L"\\missing", kLogName},
        {"name too long for a path", dest_, std::wstring(MAX_PATH - dest_.size() - 1, L'L')},
    };
    // The folder occupies the name, and "Blocked.DAT" has no number from which a next name could
    // be formed.
    ASSERT_TRUE(CreateDirectoryW(In(L"Blocked.DAT").c_str(), nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup_.Destination = c.destination.c_str();
        UninstallLog log;
        EXPECT_FALSE(OpenUninstallLog(log, c.logName.c_str(), setup_));
        EXPECT_FALSE(log.IsOpen());
        // Writers report success on a log that is not open, so an installation can go on without
        // one.
        EXPECT_TRUE(LogInstalledFile(log, L"C:\\a"));
        EXPECT_TRUE(LogApplication(log, L"A", L"C:\\", 0, 1));
        EXPECT_TRUE(LogUninstallRun(log, L"p", L"q"));
        CloseUninstallLog(log);
        EXPECT_FALSE(Exists(In(L"UILANG1.UDB")));
        EXPECT_FALSE(Exists(In(L"UILANG2.UDB")));
        EXPECT_FALSE(Exists(In(L"UIEXT.DAT")));
    }
    // Nothing of the long name was made under a shorter one.
    WIN32_FIND_DATAW data;
    // The long name consists of L only, so a file made under a shortened form of it would match
    // this pattern.
    HANDLE find = FindFirstFileW((dest_ + L"\\L*").c_str(), &data);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE);
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

// After closing, writers append nothing; a log opened a second time
// starts over.
TEST_F(UninstallLogTest, ClosedLogTakesNoRecords) {
    UninstallLog log;
    // The log has not been opened yet, so this record must not turn up in the file created next.
    EXPECT_TRUE(LogDirectory(log, L"C:\\never"));
    ASSERT_TRUE(OpenUninstallLog(log, kLogName, setup_));
    LogInstalledFile(log, L"C:\\one");
    CloseUninstallLog(log);
    RegistryEntry reg{};
    IniEntry ini{};
    EXPECT_TRUE(LogInstalledFile(log, L"C:\\a"));
    EXPECT_TRUE(LogSharedFile(log, L"C:\\a"));
    EXPECT_TRUE(LogDirectory(log, L"C:\\a"));
    EXPECT_TRUE(LogRegistryValue(log, reg));
    EXPECT_TRUE(LogIniEntry(log, ini));
    EXPECT_TRUE(LogUninstallRun(log, L"p", L"q"));
    EXPECT_TRUE(LogApplication(log, L"A", L"C:\\", 0, 1));
    // Closing a second time must leave the finished file alone, as the size check below confirms:
    // the header and the single record of "C:\\one".
    CloseUninstallLog(log);
    EXPECT_EQ(LogBytes().size(), 116u + 8 + 520);
}

// Text fields: a text that fills its field has no terminator, a longer one
// is cut, a null one is empty.
TEST_F(UninstallLogTest, TextFieldLimits) {
    std::u16string p260(260, u'p');
    // The r characters lie beyond the 260 units of the field, so none of them may reach the log.
    // The name further down works the same way with 80 units and "overflow".
    std::u16string p300 = std::u16string(260, u'q') + std::u16string(40, u'r');
    std::u16string name80(80, u'n');
    std::u16string name99 = std::u16string(80, u'm') + u"overflow";
    UninstallLog log;
    ASSERT_TRUE(OpenUninstallLog(log, kLogName, setup_));
    LogInstalledFile(log, W(p260).c_str());
    LogSharedFile(log, W(p300).c_str());
    LogDirectory(log, nullptr);
    LogApplication(log, W(name80).c_str(), W(p260).c_str(), 0, 0);
    LogApplication(log, W(name99).c_str(), nullptr, 0, 1);
    LogUninstallRun(log, W(p300).c_str(), W(p260).c_str());
    CloseUninstallLog(log);

    Layout x;
    // The header is left zero, because the comparison at the end starts only at byte 116.
    x.Block(116);
    size_t p = x.Record(3, 520);
    x.Wide(p, p260);
    p = x.Record(4, 520);
    x.Wide(p, p300.substr(0, 260));
    // The null path gives a full record whose payload is all zero; the record is not left out.
    x.Record(5, 520);
    p = x.Record(2, 688);
    // 80 units fill the 160 bytes of the name, so the folder at 160 follows without a terminator
    // between them.
    x.Wide(p, name80);
    x.Wide(p + 160, p260);
    p = x.Record(2, 688);
    x.Wide(p, name99.substr(0, 80));
    x.U32(p + 684, 1);
    p = x.Record(9, 1040);
    x.Wide(p, p300.substr(0, 260));
    x.Wide(p + 520, p260);

    Bytes actual = LogBytes();
    ASSERT_EQ(actual.size(), x.Get().size());
    EXPECT_TRUE(std::equal(actual.begin() + 116, actual.end(), x.Get().begin() + 116));
}

// The 9x family passes a name on only up to its first character above
// U+00FF: such a log is refused there, so that no file named by the
// shorter text is replaced.
TEST_F(UninstallLogTest, NameBeyondLatin1) {
    // The name to which the folder name below would be shortened. Its single byte is checked
    // twice, after opening the log and after saving a table directly.
    WriteAll(In(L"rep"), Bytes{'k'});
    std::wstring odd = dest_ + L"\\rep\x20AC" L"x";
    ASSERT_TRUE(CreateDirectoryW(odd.c_str(), nullptr));
    LanguageTable table = SmallTable("x");
    setup_.Destination = odd.c_str();
    setup_.Primary = &table;
    UninstallLog log;
    // The expected result is the platform itself: the log opens on a Unicode platform and is
    // refused on the 9x family.
    EXPECT_EQ(OpenUninstallLog(log, kLogName, setup_), IsUnicodePlatform());
    CloseUninstallLog(log);
    EXPECT_EQ(ReadAll(In(L"rep")), Bytes{'k'});
    EXPECT_EQ(Exists(odd + L"\\UILANG1.UDB"), IsUnicodePlatform());
    EXPECT_EQ(SaveLanguageTable(&table, (odd + L"\\copy.udb").c_str()), IsUnicodePlatform());
    EXPECT_EQ(ReadAll(In(L"rep")), Bytes{'k'});
}

TEST_F(UninstallLogTest, SaveLanguageTableFailures) {
    LanguageTable table = SmallTable("x");
    std::wstring path = In(L"copy.udb");
    // A null table has to fail before the file is created, not leave an empty one behind.
    EXPECT_FALSE(SaveLanguageTable(nullptr, path.c_str()));
    EXPECT_FALSE(Exists(path));
    std::wstring intoMissing = base_ + L"\\missing\\copy.udb";
    EXPECT_FALSE(SaveLanguageTable(&table, intoMissing.c_str()));
    EXPECT_TRUE(SaveLanguageTable(&table, path.c_str()));
    LanguageTable back;
    // Reads the saved file back through the parser, so that the keys and texts are checked as a
    // reader of the file gets them.
    ASSERT_TRUE(ParseLanguageFile(ReadAll(path), back));
    ASSERT_EQ(back.Entries.size(), 2u);
    EXPECT_EQ(back.Entries[1].Key, "Template|UninstallLink");
    EXPECT_EQ(back.Entries[1].Text, u"Uninstall %s");
    // The file was read just above, so it exists. That matters here, since INVALID_FILE_ATTRIBUTES
    // has all bits set, the archive bit included.
    DWORD attributes = GetFileAttributesW(path.c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_ARCHIVE, 0u);
}

}  // namespace
