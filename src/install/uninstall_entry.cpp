/*
 * Registers the product with the system's list of installed programs and composes the command line
 * that removes it. WriteUninstallEntry builds the command first, logs the application, then passes
 * one reused record through WriteLoggedValue, which writes each value and records it for removal.
 * The record's state carries over between calls: root code, key path and the string or number flag
 * apply until they are changed, so the order of the blocks matters. The entry itself goes below
 * the machine root, and the last two values go to the product's version key below the root that
 * AllUsers selects.
 */
#include "install/uninstall_entry.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "format/uninstall_log_format.h"
#include "install/registry_records.h"
#include "options/variables.h"
#include "platform/sys.h"
#include "platform/run_log.h"
#include "platform/wide.h"

namespace {

constexpr std::u16string_view kUninstallerName = u"PNUNS20.EXE";

bool HasBlank(std::u16string_view text) { return text.find(u' ') != std::u16string_view::npos; }

// "3.1.4" gives 3 and 1, "2" gives 2 and 0; false when the version does
// not begin with a number.
bool LeadingVersionNumbers(std::u16string_view version, uint32_t& major, uint32_t& minor) {
    // Reads digits from `at` and leaves `at` behind them. The loop stops once the value reaches
    // 0xFFFFFFFF, so the 64-bit product cannot overflow, and the result is clamped: "99999999999"
    // stops after ten digits at 9999999999 and gives 4294967295.
    auto number = [&](size_t& at, uint32_t& out) {
        const size_t start = at;
        uint64_t value = 0;
        while (at < version.size() && version[at] >= u'0' && version[at] <= u'9' && value < 0xFFFFFFFFull)
            value = value * 10 + (version[at++] - u'0');
        out = static_cast<uint32_t>(std::min<uint64_t>(value, 0xFFFFFFFFull));
        return at > start;
    };
    size_t at = 0;
    minor = 0;
    if (!number(at, major)) return false;
    if (at < version.size() && version[at] == u'.') {
        ++at;
        // The result is ignored on purpose of the format: with no digit after the dot, as in
        // "3.x", `minor` is set to 0 and the version still counts.
        number(at, minor);
    }
    return true;
}

// Sets name and data in the record, writes and logs it.
void WriteLoggedValue(UninstallLog& log, RegistryEntry& record, int allUsers, std::u16string_view name,
                      std::u16string_view data) {
    JoinText(record.ValueName, std::size(record.ValueName), {name});
    JoinText(record.ValueData, std::size(record.ValueData), {data});
    ApplyRegistryEntry(record, allUsers, log.Writes());
    // ApplyRegistryEntry has resolved the root by now, so the log names the one used. The record
    // is logged whether or not the write succeeded.
    LogRegistryValue(log, record);
}

}  // namespace

bool FormatUninstallArguments(const WCHAR* destinationPath, const WCHAR* logName, WCHAR* out, size_t capacity) {
    std::u16string_view destination = destinationPath != nullptr ? AsU16(destinationPath) : u"";
    std::u16string_view log = logName != nullptr ? AsU16(logName) : u"";
    // One pair of quotes encloses both texts, which are joined without a separator: "C:\My App\"
    // and "UN.LOG" give one quoted argument, C:\My App\UN.LOG. The destination must therefore
    // bring its own final backslash.
    std::u16string_view quote = HasBlank(destination) || HasBlank(log) ? u"\"" : u"";
    return JoinText(AsU16(out), capacity, {quote, destination, log, quote});
}

bool FormatUninstallCommand(const WCHAR* systemFolder, const WCHAR* destinationPath, const WCHAR* logName,
                            WCHAR* out, size_t capacity) {
    std::u16string_view folder = systemFolder != nullptr ? AsU16(systemFolder) : u"";
    std::u16string_view quote = HasBlank(folder) ? u"\"" : u"";
    WCHAR arguments[2 * MAX_PATH];
    if (!FormatUninstallArguments(destinationPath, logName, arguments, std::size(arguments))) {
        // With a capacity of 0 there is no unit to hold even the terminator.
        if (capacity != 0) out[0] = 0;
        return false;
    }
    // The program path is quoted apart from the arguments, which carry their own quotes, so a
    // blank in one does not affect the other.
    return JoinText(AsU16(out), capacity, {quote, folder, kUninstallerName, quote, u" ", AsU16(arguments)});
}

void WriteUninstallEntry(UninstallLog& log, const SetupOptions& options, const WCHAR* destinationPath,
                         const WCHAR* uninstallLogName, DWORD adminFlag, const UninstallEntryDetails& shown) {
    const std::u16string_view appName = FieldText(options.AppName);
    const std::u16string_view destination = destinationPath != nullptr ? AsU16(destinationPath) : u"";
    const std::u16string_view logName = uninstallLogName != nullptr ? AsU16(uninstallLogName) : u"";
    const char16_t* systemFolder = GetVariable("WINSYSDIR");
    const int allUsers = options.AllUsers;

    WCHAR command[2 * MAX_PATH];
    FormatUninstallCommand(AsW(systemFolder), destinationPath, uninstallLogName, command, std::size(command));

    // The name may fill its field with no terminator, so the copy has one unit more to hold it.
    char16_t appNameText[sizeof(SetupOptions::AppName) / sizeof(char16_t) + 1];
    JoinText(appNameText, std::size(appNameText), {appName});
    LogApplication(log, AsW(appNameText), destinationPath != nullptr ? destinationPath : L"", 0, adminFlag);
    LogLine({L"uninstall entry of ", AsW(appNameText), L": ", command});

    RegistryEntry record;
    std::memset(&record, 0, sizeof(record));
    // ApplyRegistryEntry changes only code 4, so this 2 holds for the whole entry whatever
    // `allUsers` says.
    record.RootKey = 2;
    record.IsString = 1;
    record.RemoveOnUninstall = 1;
    JoinText(record.KeyPath, std::size(record.KeyPath), {UninstallEntryKey(appName)});

    struct OptionalValue {
        std::u16string_view Name;
        std::u16string_view Data;
    };
    const OptionalValue details[] = {
        {u"Publisher", FieldText(options.Publisher)},         {u"URLInfoAbout", FieldText(options.UrlInfoAbout)},
        {u"Contact", FieldText(options.ContactEmail)},        {u"HelpLink", FieldText(options.HelpLink)},
        {u"HelpTelephone", FieldText(options.HelpTelephone)}, {u"URLUpdateInfo", FieldText(options.UrlUpdateInfo)},
    };

    WriteLoggedValue(log, record, allUsers, u"DisplayName", appName);
    WriteLoggedValue(log, record, allUsers, u"DisplayVersion", FieldText(options.AppVersion));
    for (const OptionalValue& value : details)
        if (!value.Data.empty()) WriteLoggedValue(log, record, allUsers, value.Name, value.Data);

    char16_t readme[MAX_PATH];
    // The file is looked up on disk at this moment, so a readme has to be installed before this
    // call to be recorded.
    if (JoinText(readme, std::size(readme), {destination, u"README.TXT"}) &&
        SysGetFileAttributes(AsW(readme)) != INVALID_FILE_ATTRIBUTES)
        WriteLoggedValue(log, record, allUsers, u"Readme", readme);

    const OptionalValue owner[] = {
        {u"RegOwner", GetVariable("SEL_USERNAME")},
        {u"RegCompany", GetVariable("SEL_COMPANYNAME")},
        {u"StartMenuFolder", FieldText(options.ProgramGroup)},
    };
    for (const OptionalValue& value : owner)
        if (!value.Data.empty()) WriteLoggedValue(log, record, allUsers, value.Name, value.Data);
    WriteLoggedValue(log, record, allUsers, u"InstallLocation", destination);
    SYSTEMTIME today;
    GetLocalTime(&today);
    char16_t date[12];
    // Packs the local date as year, month, day: 7 March 2024 is 20240000 + 300 + 7 = 20240307. The
    // InstallDate of WriteApplicationValues holds seconds instead.
    FormatDecimal(static_cast<int64_t>(today.wYear) * 10000 + today.wMonth * 100 + today.wDay, date);
    WriteLoggedValue(log, record, allUsers, u"InstallDate", date);
    if (!shown.DisplayIcon.empty()) WriteLoggedValue(log, record, allUsers, u"DisplayIcon", shown.DisplayIcon);
    // Numbers are written as DWORD values.
    record.IsString = 0;
    char16_t number[kDecimalSize];
    // Kilobytes, rounded up: 1025 bytes give 2048 / 1024 = 2. The cap keeps the number within a
    // positive signed 32-bit value.
    FormatDecimal(static_cast<int64_t>(std::min<uint64_t>((shown.InstalledBytes + 1023) / 1024, 0x7FFFFFFF)), number);
    WriteLoggedValue(log, record, allUsers, u"EstimatedSize", number);
    WriteLoggedValue(log, record, allUsers, u"NoModify", u"1");
    WriteLoggedValue(log, record, allUsers, u"NoRepair", u"1");
    uint32_t major = 0;
    uint32_t minor = 0;
    if (LeadingVersionNumbers(FieldText(options.AppVersion), major, minor)) {
        FormatDecimal(major, number);
        WriteLoggedValue(log, record, allUsers, u"VersionMajor", number);
        FormatDecimal(minor, number);
        WriteLoggedValue(log, record, allUsers, u"VersionMinor", number);
    }
    record.IsString = 1;
    WriteLoggedValue(log, record, allUsers, u"UninstallString", AsU16(command));
    // What deployment tools run to remove the program without a window.
    char16_t quiet[2 * MAX_PATH + 40];
    // The added switches take 30 units and the command at most 519, so with the terminator 550 of
    // the buffer's 560 are enough.
    if (JoinText(quiet, std::size(quiet), {AsU16(command), u" /VERYSILENT /SUPPRESSMSGBOXES"}))
        WriteLoggedValue(log, record, allUsers, u"QuietUninstallString", quiet);

    // From here the values belong to the product's version key, so both root code and key path
    // change. The flag was set back to string above.
    record.RootKey = 4;
    VersionKey(options, FieldText(options.AppVersion), record.KeyPath);
    char16_t uninstaller[MAX_PATH];
    JoinText(uninstaller, std::size(uninstaller), {systemFolder, kUninstallerName});
    WriteLoggedValue(log, record, allUsers, u"UninstEXE", uninstaller);
    // The previous call may have replaced the 4 with 1 or 2, so it is set again for this value.
    record.RootKey = 4;
    char16_t logPath[MAX_PATH];
    JoinText(logPath, std::size(logPath), {destination, logName});
    WriteLoggedValue(log, record, allUsers, u"UninstFile", logPath);
}
