// Registry entries and the application values, written to the real
// registry and read back with RegQueryValueExW; their log records read
// back with the log parser.
#include <gtest/gtest.h>

#include <cwctype>
#include <iterator>

#include "install/registry_records.h"
#include "options/variables.h"
#include "platform/wide.h"
#include "registry_test_util.h"

using namespace regtest;

namespace {

// Checks that registry entries and the application values land in the real registry with the right
// root, type and bytes, and that the uninstall log records match what was written. The fixture
// gives each test a key below Software and a temporary folder for the log, and removes both
// afterwards. Tests fill a zeroed entry or options block, call the install code, then read the
// registry back and, where a log was opened, close and parse it. Setting the publisher to the same
// unique name makes the install code write below the fixture's own key.
class RegistryRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = L"Software\\" + UniqueName(L"SetupRegRecords");
        folder_ = TempFolder(L"setup-regrec");
    }
    // The name depends only on the prefix, platform family and process id, so every test in one
    // run gets the same key and folder; leftovers would be seen by the next test. Both roots are
    // cleared because the all-users setting decides which one is written.
    void TearDown() override {
        SHDeleteKeyW(HKEY_CURRENT_USER, base_.c_str());
        SHDeleteKeyW(HKEY_LOCAL_MACHINE, base_.c_str());
        RemoveTree(folder_);
    }
    // Builds an entry with every field not passed in left at zero. A text that fills its whole
    // field is stored without a terminator, which the unterminated key test relies on.
    RegistryEntry Entry(int8_t root, const std::wstring& key, int isString, const std::wstring& name,
                        const std::wstring& data) {
        RegistryEntry e;
        std::memset(&e, 0, sizeof(e));
        e.RootKey = root;
        SetField(e.KeyPath, std::size(e.KeyPath), key);
        e.IsString = isString;
        SetField(e.ValueName, std::size(e.ValueName), name);
        SetField(e.ValueData, std::size(e.ValueData), data);
        return e;
    }
    std::wstring base_;
    std::wstring folder_;
};

TEST_F(RegistryRecordsTest, AppliesEntries) {
    struct Case {
        const char* what;
        int8_t root;
        int allUsers;
        int isString;
        const wchar_t* name;
        const wchar_t* data;
        int result;
        // The root code held by the entry after the call: applying an entry replaces code 4 with
        // the root chosen, 2 for all users or 1 for this user. Other codes stay as they were.
        int8_t rootAfter;
        HKEY readRoot;  // null: nothing may be written anywhere
        DWORD type;
        // Raw stored bytes, terminator included: "lm" is two UTF-16 little-endian units plus a
        // zero unit, six bytes, while the DWORD 1 is the four bytes 1, 0, 0, 0.
        std::vector<BYTE> bytes;
    };
    const Case cases[] = {
        {"profile root, all users", 4, 1, 1, L"V", L"lm", 1, 2, HKEY_LOCAL_MACHINE, REG_SZ,
         {'l', 0, 'm', 0, 0, 0}},
        {"profile root, this user", 4, 0, 1, L"V", L"cu", 1, 1, HKEY_CURRENT_USER, REG_SZ,
         {'c', 0, 'u', 0, 0, 0}},
        {"current user kept whatever all users says", 1, 1, 1, L"V", L"x", 1, 1, HKEY_CURRENT_USER, REG_SZ,
         {'x', 0, 0, 0}},
        {"decimal text as DWORD", 1, 0, 0, L"V", L"1", 1, 1, HKEY_CURRENT_USER, REG_DWORD, {1, 0, 0, 0}},
        {"same text as string", 1, 0, 1, L"V", L"1", 1, 1, HKEY_CURRENT_USER, REG_SZ, {'1', 0, 0, 0}},
        {"any nonzero string flag", 1, 0, 7, L"V", L"1", 1, 1, HKEY_CURRENT_USER, REG_SZ, {'1', 0, 0, 0}},
        {"empty value name is the default value", 1, 0, 1, L"", L"d", 1, 1, HKEY_CURRENT_USER, REG_SZ,
         {'d', 0, 0, 0}},
        {"code above 4 has no root", 5, 1, 1, L"V", L"x", 0, 5, nullptr, 0, {}},
        {"negative code has no root", -1, 1, 1, L"V", L"x", 0, -1, nullptr, 0, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh subkey for each case, so a value left by an earlier case cannot satisfy a later
        // one or break the check that the other root is untouched.
        std::wstring key = base_ + L"\\" + std::to_wstring(n++);
        RegistryEntry e = Entry(c.root, key, c.isString, c.name, c.data);
        EXPECT_EQ(ApplyRegistryEntry(e, c.allUsers), c.result);
        EXPECT_EQ(e.RootKey, c.rootAfter);
        if (c.readRoot == nullptr) {
            EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key));
            EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key));
            continue;
        }
        StoredValue v = ReadValue(c.readRoot, key, c.name);
        ASSERT_TRUE(v.Found);
        EXPECT_EQ(v.Type, c.type);
        EXPECT_EQ(v.Data, c.bytes);
        HKEY other = c.readRoot == HKEY_LOCAL_MACHINE ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        EXPECT_FALSE(KeyExists(other, key));
    }
}

TEST_F(RegistryRecordsTest, EmptyKeyPathWritesNothingAndKeepsProfileCode) {
    RegistryEntry e = Entry(4, L"", 1, L"V", L"x");
    EXPECT_EQ(ApplyRegistryEntry(e, 1), 0);
    // Code 4 is not resolved to 1 or 2 when the entry is refused.
    EXPECT_EQ(e.RootKey, 4);
}

TEST_F(RegistryRecordsTest, UnterminatedKeyPathIsNotCutToAnotherKey) {
    RegistryEntry e = Entry(1, L"", 1, L"V", L"x");
    // As many k's as the field holds, after the base key, so the text is longer than the field
    // whatever the length of the base.
    std::wstring full = base_ + L"\\" + std::wstring(std::size(e.KeyPath), L'k');
    // Cutting the text to exactly the field's capacity leaves no room for a terminator.
    SetField(e.KeyPath, std::size(e.KeyPath), full.substr(0, std::size(e.KeyPath)));
    EXPECT_EQ(ApplyRegistryEntry(e, 0), 0);
    // Checks the parent, since creating any shortened key below it would have created it too.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, base_));
}

TEST_F(RegistryRecordsTest, ApplicationValues) {
    for (int allUsers : {0, 1}) {
        SCOPED_TRACE(allUsers);
        HKEY root = allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        HKEY other = allUsers ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        SetupOptions options;
        std::memset(&options, 0, sizeof(options));
        // The same name SetUp used, so Software plus this publisher is base_, and TearDown also
        // covers what is written here.
        std::wstring publisher = UniqueName(L"SetupRegRecords");
        SetField(options.Publisher, std::size(options.Publisher), publisher);
        SetField(options.AppName, std::size(options.AppName), L"Demo App");
        SetField(options.AppVersion, std::size(options.AppVersion), L"2.5");
        options.AllUsers = allUsers;
        // The SourcePath value is expected to come from this variable, not from the options.
        ASSERT_EQ(SetVariable("SOURCEDIR", u"D:\\Source\\"), 1);
        const std::wstring destination = L"C:\\Program Files\\Demo App\\";

        UninstallLog log;
        ASSERT_TRUE(OpenLog(log, folder_));
        WriteApplicationValues(log, options, destination.c_str());
        CloseUninstallLog(log);

        const std::wstring versionKey = base_ + L"\\Demo App\\2.5";
        const std::wstring productKey = base_ + L"\\Demo App";
        StoredValue instPath = ReadValue(root, versionKey, L"InstPath");
        EXPECT_EQ(instPath.Type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(instPath.Text(), destination);
        EXPECT_EQ(ReadValue(root, versionKey, L"SourcePath").Text(), L"D:\\Source\\");
        StoredValue date = ReadValue(root, versionKey, L"InstallDate");
        EXPECT_EQ(date.Type, static_cast<DWORD>(REG_SZ));
        std::wstring digits = date.Text();
        // No time is passed, so only the form can be checked: a count of seconds has had ten
        // digits since 2001.
        EXPECT_GE(digits.size(), 10u);
        for (wchar_t ch : digits) EXPECT_TRUE(std::iswdigit(ch)) << static_cast<int>(ch);
        EXPECT_EQ(ReadValue(root, productKey, L"Last InstPath").Text(), instPath.Text());
        StoredValue last = ReadValue(root, productKey, L"Last Installed Version");
        EXPECT_EQ(last.Type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(last.Text(), L"2.5");
        EXPECT_FALSE(KeyExists(other, base_));

        std::vector<LogRecord> records = ReadLogRecords(folder_);
        // Only the three values of the version key are logged, in this order. The two "Last"
        // values of the product key are written to the registry but get no record.
        const wchar_t* names[] = {L"InstPath", L"SourcePath", L"InstallDate"};
        // Must stop the test on a mismatch, as the loop indexes names by record number and
        // records[2] is read after it.
        ASSERT_EQ(records.size(), std::size(names));
        for (size_t i = 0; i < records.size(); ++i) {
            ASSERT_EQ(records[i].Kind, LogRecordKind::RegistryValue);
            const RegistryEntry& r = std::get<RegistryEntry>(records[i].Payload);
            // The record carries the resolved root, 2 or 1, not the profile code 4.
            EXPECT_EQ(r.RootKey, allUsers ? 2 : 1);
            EXPECT_EQ(FieldW(r.KeyPath), versionKey);
            EXPECT_EQ(FieldW(r.ValueName), names[i]);
            EXPECT_EQ(r.IsString, 1);
            EXPECT_EQ(r.RemoveOnUninstall, 1);
        }
        // The log and the registry must hold the same time text.
        EXPECT_EQ(FieldW(std::get<RegistryEntry>(records[2].Payload).ValueData), digits);

        // The second pass expects nothing under HKEY_CURRENT_USER, which is where the first pass
        // wrote.
        SHDeleteKeyW(root, base_.c_str());
    }
}

TEST_F(RegistryRecordsTest, ApplicationValuesWithoutLogAreStillWritten) {
    SetupOptions options;
    std::memset(&options, 0, sizeof(options));
    SetField(options.Publisher, std::size(options.Publisher), UniqueName(L"SetupRegRecords"));
    SetField(options.AppName, std::size(options.AppName), L"A");
    SetField(options.AppVersion, std::size(options.AppVersion), L"1");
    // Never opened, so there is nowhere to record the values. The zeroed options mean this user,
    // hence the reads from HKEY_CURRENT_USER.
    UninstallLog log;
    WriteApplicationValues(log, options, L"C:\\A\\");
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, base_ + L"\\A\\1", L"InstPath").Text(), L"C:\\A\\");
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, base_ + L"\\A", L"Last Installed Version").Text(), L"1");
}

// "InstallDate" is the time as a whole decimal number, also past 2038.
TEST_F(RegistryRecordsTest, InstallDateIsTheWholeTime) {
    // The values straddle the 32-bit limits: 2147483648 is one past the signed maximum, and
    // 4294967301 is 2^32 + 5, which would come out as "5" if cut to 32 bits.
    const struct {
        int64_t seconds;
        const wchar_t* text;
    } cases[] = {
        {1765000000, L"1765000000"},
        {2147483647, L"2147483647"},
        {2147483648, L"2147483648"},  // 2038-01-19T03:14:08Z
        {4294967301, L"4294967301"},  // 2106
    };
    SetupOptions options;
    std::memset(&options, 0, sizeof(options));
    SetField(options.Publisher, std::size(options.Publisher), UniqueName(L"SetupRegRecords"));
    SetField(options.AppName, std::size(options.AppName), L"A");
    SetField(options.AppVersion, std::size(options.AppVersion), L"1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        UninstallLog log;
        // Opening deletes the previous pass's log, so each pass finds exactly three records, with
        // InstallDate last.
        ASSERT_TRUE(OpenLog(log, folder_));
        WriteApplicationValues(log, options, L"C:\\A\\", c.seconds);
        CloseUninstallLog(log);
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, base_ + L"\\A\\1", L"InstallDate").Text(), c.text);
        std::vector<LogRecord> records = ReadLogRecords(folder_);
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(FieldW(std::get<RegistryEntry>(records[2].Payload).ValueData), c.text);
    }
}

// The product's keys, where the run writes its values and a later run
// looks for them; a key that does not fit is no key at all.
TEST(ProductKeys, AreSoftwarePublisherAppAndVersion) {
    SetupOptions options{};
    SetField(options.Publisher, std::size(options.Publisher), L"Velmar Software");
    SetField(options.AppName, std::size(options.AppName), L"Velmar Demo");
    char16_t key[64];
    ASSERT_TRUE(ProductKey(options, key));
    EXPECT_EQ(std::u16string(key), u"Software\\Velmar Software\\Velmar Demo");
    // Reuses the buffer, so the version key must replace the product key, not be appended to it.
    ASSERT_TRUE(VersionKey(options, u"1.0", key));
    EXPECT_EQ(std::u16string(key), u"Software\\Velmar Software\\Velmar Demo\\1.0");
    // One unit short of the key and its terminator.
    char16_t tight[std::size(u"Software\\Velmar Software\\Velmar Demo") - 1];
    EXPECT_FALSE(ProductKey(options, tight));
    // The buffer starts uninitialised, so the failed call itself must have left an empty string.
    EXPECT_EQ(tight[0], u'\0');
    // The size of the literal counts its terminator: 36 characters plus one gives 37 units, the
    // smallest buffer that succeeds.
    char16_t exact[std::size(u"Software\\Velmar Software\\Velmar Demo")];
    EXPECT_TRUE(ProductKey(options, exact));
}

}  // namespace
