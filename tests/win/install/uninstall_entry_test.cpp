// The uninstall registration: the system uninstall key below
// HKEY_LOCAL_MACHINE, "UninstEXE"/"UninstFile" below the profile's root,
// and the log records of all of them, in order.
#include <gtest/gtest.h>

#include <iterator>

#include "registry_test_util.h"
#include "install/uninstall_entry.h"
#include "options/variables.h"
#include "platform/wide.h"

using namespace regtest;

namespace {

// Ends in a backslash, so the application name can be appended to it directly.
const wchar_t kUninstallRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The two paths of the command are quoted independently. In the second case only the destination
// has a blank, so only the DAT path gets quotes; in the third it is the system folder, so only the
// program does.
TEST(UninstallCommand, QuotesOnlyPathsWithBlanks) {
    struct Case {
        const wchar_t* system;
        const wchar_t* destination;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"C:\\windows\\system32\\", L"C:\\App\\", L"C:\\windows\\system32\\PNUNS20.EXE C:\\App\\Uninstall0409.DAT"},
        {L"C:\\windows\\system32\\", L"C:\\Program Files\\App\\",
         L"C:\\windows\\system32\\PNUNS20.EXE \"C:\\Program Files\\App\\Uninstall0409.DAT\""},
        {L"C:\\My Windows\\system\\", L"C:\\App\\", L"\"C:\\My Windows\\system\\PNUNS20.EXE\" C:\\App\\Uninstall0409.DAT"},
    };
    for (const Case& c : cases) {
        WCHAR out[600];
        ASSERT_TRUE(FormatUninstallCommand(c.system, c.destination, L"Uninstall0409.DAT", out, std::size(out)));
        EXPECT_STREQ(out, c.expected);
    }
    // The program path alone, 20 characters of folder plus 11 of file name, is already too long
    // for 20 elements. The preset "x" shows that a failed call empties the buffer and leaves
    // neither old text nor half a command.
    WCHAR small[20] = L"x";
    EXPECT_FALSE(FormatUninstallCommand(L"C:\\windows\\system32\\", L"C:\\App\\", L"Uninstall0409.DAT", small,
                                        std::size(small)));
    EXPECT_STREQ(small, L"");
}

// Works on the real registry: SetUp chooses the names and derives the expected key paths from
// them, Run does one registration and reads back its log, ExpectLoggedValues checks the records,
// and TearDown deletes the keys and the folder.
class UninstallEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        appName_ = UniqueName(L"SetupUninstEntry");
        publisher_ = appName_ + L"-Pub";
        uninstallKey_ = kUninstallRoot + appName_;
        versionKey_ = L"Software\\" + publisher_ + L"\\" + appName_ + L"\\3.1";
        folder_ = TempFolder(L"setup-uninst");
        // Zeroing the structure makes the text fields empty and AllUsers 0, so a test sets only
        // the options it is about.
        std::memset(&options_, 0, sizeof(options_));
        SetField(options_.AppName, std::size(options_.AppName), appName_);
        SetField(options_.Publisher, std::size(options_.Publisher), publisher_);
        SetField(options_.AppVersion, std::size(options_.AppVersion), L"3.1");
        SetVariable("WINSYSDIR", u"C:\\windows\\system32\\");
        SetVariable("SEL_DESTPATH", AsU16(folder_.c_str()));
        // Both are blanked here because another test of this fixture sets them; a value left over
        // would add RegOwner or RegCompany to the values.
        SetVariable("SEL_USERNAME", u"");
        SetVariable("SEL_COMPANYNAME", u"");
    }
    void TearDown() override {
        // The version key lies in either root, depending on AllUsers, so both are cleaned.
        // Deleting at the publisher level takes the application and version keys below it along; a
        // key that was not written only gives an error code, which is ignored.
        SHDeleteKeyW(HKEY_LOCAL_MACHINE, uninstallKey_.c_str());
        SHDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\" + publisher_).c_str());
        SHDeleteKeyW(HKEY_LOCAL_MACHINE, (L"Software\\" + publisher_).c_str());
        RemoveTree(folder_);
    }
    // Runs the registration with a real log and returns its records.
    std::vector<LogRecord> Run(DWORD adminFlag, const UninstallEntryDetails& details = {}) {
        UninstallLog log;
        EXPECT_TRUE(OpenLog(log, folder_));
        WriteUninstallEntry(log, options_, folder_.c_str(), L"Uninstall0409.DAT", adminFlag, details);
        // Closing has to come before reading: until then the log exists only under its temporary
        // name.
        CloseUninstallLog(log);
        return ReadLogRecords(folder_);
    }
    // Expects the application record first, then one record for each of `names` in that order,
    // then UninstEXE and UninstFile. With 10 names that makes 13 records: 0 is the application, 1
    // to 10 are the names, 11 and 12 the two version key values. `versionRoot` is the logged root
    // of the version key: 1 for HKEY_CURRENT_USER, 2 for HKEY_LOCAL_MACHINE.
    void ExpectLoggedValues(const std::vector<LogRecord>& records, const std::vector<std::wstring>& names,
                            int versionRoot) {
        ASSERT_EQ(records.size(), names.size() + 3);
        for (size_t i = 0; i < names.size() + 2; ++i) {
            SCOPED_TRACE(i);
            // Checked before the payload is taken out, since std::get throws when the variant
            // holds another type.
            ASSERT_EQ(records[i + 1].Kind, LogRecordKind::RegistryValue);
            const RegistryEntry& r = std::get<RegistryEntry>(records[i + 1].Payload);
            EXPECT_EQ(r.RemoveOnUninstall, 1);
            if (i < names.size()) {
                EXPECT_EQ(r.IsString, IsNumber(names[i]) ? 0 : 1) << names[i];
                EXPECT_EQ(FieldW(r.ValueName), names[i]);
                // The values of the uninstall key are expected under root 2, whatever root the
                // version key has.
                EXPECT_EQ(r.RootKey, 2);
                EXPECT_EQ(FieldW(r.KeyPath), uninstallKey_);
            } else {
                EXPECT_EQ(FieldW(r.ValueName), i == names.size() ? L"UninstEXE" : L"UninstFile");
                EXPECT_EQ(r.RootKey, versionRoot);
                EXPECT_EQ(FieldW(r.KeyPath), versionKey_);
            }
        }
    }
    // Decides by name whether a value is expected as REG_DWORD with a logged IsString of 0. A new
    // numeric value has to be added to this list, or both tests that use it will expect a string.
    static bool IsNumber(const std::wstring& name) {
        for (const wchar_t* number : {L"EstimatedSize", L"NoModify", L"NoRepair", L"VersionMajor", L"VersionMinor"})
            if (name == number) return true;
        return false;
    }
    // Today as Windows' list reads InstallDate: YYYYMMDD of the local date.
    static std::wstring Today() {
        SYSTEMTIME now;
        GetLocalTime(&now);
        // Month and day are padded to two digits, so 7 March 2024 gives 20240307: eight characters
        // and the terminator.
        wchar_t text[16];
        swprintf(text, 16, L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
        return text;
    }
    // versionKey_ contains the version text, so a test that changes options_.AppVersion has to
    // rebuild it as well.
    std::wstring appName_, publisher_, uninstallKey_, versionKey_, folder_;
    SetupOptions options_;
};

TEST_F(UninstallEntryTest, EveryValueWrittenAndLoggedInOrder) {
    SetField(options_.UrlInfoAbout, std::size(options_.UrlInfoAbout), L"http://about.example/");
    SetField(options_.ContactEmail, std::size(options_.ContactEmail), L"help@example.com");
    SetField(options_.HelpLink, std::size(options_.HelpLink), L"http://help.example/");
    SetField(options_.HelpTelephone, std::size(options_.HelpTelephone), L"+1 555 0100");
    SetField(options_.UrlUpdateInfo, std::size(options_.UrlUpdateInfo), L"http://update.example/");
    SetField(options_.ProgramGroup, std::size(options_.ProgramGroup), L"Demo Group");
    SetVariable("SEL_USERNAME", u"Ann");
    SetVariable("SEL_COMPANYNAME", u"Acme");
    // The Readme value is expected only when README.TXT is in the destination folder. An empty
    // file is enough, but it must exist before Run.
    HANDLE readme = CreateFileW((folder_ + L"README.TXT").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(readme, INVALID_HANDLE_VALUE);
    CloseHandle(readme);

    // 5121 bytes are one more than 5 KiB, so rounding down would give 5 where 6 is expected.
    std::vector<LogRecord> records = Run(1, {.InstalledBytes = 5 * 1024 + 1, .DisplayIcon = u"C:\\App\\app.exe,2"});

    // Written without quotes, which fits a test folder whose path has no blanks. folder_ ends in a
    // backslash, so the file name follows directly.
    const std::wstring command = L"C:\\windows\\system32\\PNUNS20.EXE " + folder_ + L"Uninstall0409.DAT";
    // The order of the rows matters: their names are collected below and compared with the order
    // of the log records.
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"DisplayName", appName_},
        {L"DisplayVersion", L"3.1"},
        {L"Publisher", publisher_},
        {L"URLInfoAbout", L"http://about.example/"},
        {L"Contact", L"help@example.com"},
        {L"HelpLink", L"http://help.example/"},
        {L"HelpTelephone", L"+1 555 0100"},
        {L"URLUpdateInfo", L"http://update.example/"},
        {L"Readme", folder_ + L"README.TXT"},
        {L"RegOwner", L"Ann"},
        {L"RegCompany", L"Acme"},
        {L"StartMenuFolder", L"Demo Group"},
        {L"InstallLocation", folder_},
        {L"InstallDate", Today()},
        {L"DisplayIcon", L"C:\\App\\app.exe,2"},
        // Numbers, as DWORD values: the size in KiB, rounded up.
        {L"EstimatedSize", L"6"},
        {L"NoModify", L"1"},
        {L"NoRepair", L"1"},
        {L"VersionMajor", L"3"},
        {L"VersionMinor", L"1"},
        {L"UninstallString", command},
        {L"QuietUninstallString", command + L" /VERYSILENT /SUPPRESSMSGBOXES"},
    };
    std::vector<std::wstring> names;
    for (const auto& [name, data] : expected) {
        SCOPED_TRACE(name);
        StoredValue v = ReadValue(HKEY_LOCAL_MACHINE, uninstallKey_, name);
        if (IsNumber(name)) {
            EXPECT_EQ(v.Type, static_cast<DWORD>(REG_DWORD));
            // The size is settled before the bytes are read as a DWORD. The number is then
            // compared as decimal text, so one table can hold both kinds of value.
            ASSERT_EQ(v.Data.size(), 4u);
            EXPECT_EQ(std::to_wstring(*reinterpret_cast<const DWORD*>(v.Data.data())), data);
        } else {
            EXPECT_EQ(v.Type, static_cast<DWORD>(REG_SZ));
            EXPECT_EQ(v.Text(), data);
        }
        names.push_back(name);
    }
    ASSERT_FALSE(records.empty());
    ASSERT_EQ(records[0].Kind, LogRecordKind::Application);
    const auto& app = std::get<LogApplicationPayload>(records[0].Payload);
    EXPECT_EQ(FieldW(app.AppName), appName_);
    EXPECT_EQ(FieldW(app.DestinationPath), folder_);
    EXPECT_EQ(app.AdminFlag, 1u);
    ExpectLoggedValues(records, names, 1);

    // Unlike UninstallString, these two values hold plain paths, the program and its log, and not
    // a command line.
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, versionKey_, L"UninstEXE").Text(), L"C:\\windows\\system32\\PNUNS20.EXE");
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, versionKey_, L"UninstFile").Text(), folder_ + L"Uninstall0409.DAT");
    // With AllUsers 0 the version key belongs to the current user alone.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, versionKey_));
}

TEST_F(UninstallEntryTest, EmptyOptionalFieldsAndNoReadmeAreLeftOut) {
    // Moves the version key to HKEY_LOCAL_MACHINE; the uninstall key is there in either case.
    options_.AllUsers = 1;
    // No version numbers from a version without any.
    SetField(options_.AppVersion, std::size(options_.AppVersion), L"beta");
    versionKey_ = L"Software\\" + publisher_ + L"\\" + appName_ + L"\\beta";
    // Runs without details, yet EstimatedSize is still expected, while DisplayIcon is not.
    std::vector<LogRecord> records = Run(0);

    // The publisher stays: it names the version key. No icon without a
    // link to a program.
    const std::vector<std::wstring> names = {L"DisplayName",  L"DisplayVersion", L"Publisher",
                                             L"InstallLocation", L"InstallDate", L"EstimatedSize",
                                             L"NoModify",     L"NoRepair",       L"UninstallString",
                                             L"QuietUninstallString"};
    ExpectLoggedValues(records, names, 2);
    EXPECT_EQ(std::get<LogApplicationPayload>(records.at(0).Payload).AdminFlag, 0u);
    // An optional value without content must be missing altogether, not stored as an empty string.
    for (const wchar_t* absent : {L"URLInfoAbout", L"Contact", L"HelpLink", L"HelpTelephone", L"URLUpdateInfo",
                                  L"Readme", L"RegOwner", L"RegCompany", L"StartMenuFolder", L"DisplayIcon",
                                  L"VersionMajor", L"VersionMinor"})
        EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, uninstallKey_, absent).Found) << absent;
    for (const std::wstring& name : names) EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, uninstallKey_, name).Found);
    EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, versionKey_, L"UninstEXE").Found);
    EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, versionKey_, L"UninstFile").Found);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, versionKey_));
}

TEST_F(UninstallEntryTest, WithoutLogValuesAreStillWritten) {
    // This log is not opened, so the test shows that the registry values do not depend on a
    // working log. The destination has a blank: it is quoted inside UninstallString but stands
    // unquoted in UninstFile.
    UninstallLog log;
    WriteUninstallEntry(log, options_, L"C:\\Program Files\\App\\", L"Uninstall0409.DAT", 1);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, uninstallKey_, L"UninstallString").Text(),
              L"C:\\windows\\system32\\PNUNS20.EXE \"C:\\Program Files\\App\\Uninstall0409.DAT\"");
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, versionKey_, L"UninstFile").Text(),
              L"C:\\Program Files\\App\\Uninstall0409.DAT");
}

}  // namespace
