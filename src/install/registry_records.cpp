/*
 * Builds the registry paths of a product and its versions, and passes registry values through one
 * routine that journals, writes and logs them. WriteApplicationValues fills one zeroed record and
 * reuses it: WriteValue sets root code, name and data, ApplyRegistryEntry resolves the root and
 * writes, and the uninstall log then takes the record if it asks for removal. RecordUserInfoValues
 * adds records to that log without writing to the registry. As the record is shared between calls,
 * its key path and removal flag must be right before each one.
 */
#include "install/registry_records.h"

#include <cstring>
#include <iterator>

#include "options/variables.h"
#include "platform/rollback.h"
#include "platform/sys.h"
#include "platform/run_log.h"
#include "platform/wide.h"

bool ProductKey(const SetupOptions& options, char16_t* out, size_t capacity) {
    return JoinText(out, capacity, {u"Software\\", FieldText(options.Publisher), u"\\", FieldText(options.AppName)});
}

bool VersionKey(const SetupOptions& options, std::u16string_view version, char16_t* out, size_t capacity) {
    return JoinText(out, capacity,
                    {u"Software\\", FieldText(options.Publisher), u"\\", FieldText(options.AppName), u"\\", version});
}

HKEY RegistryRootOfCode(int code) {
    switch (code) {
    case 0: return HKEY_CLASSES_ROOT;
    case 1: return HKEY_CURRENT_USER;
    case 2: return HKEY_LOCAL_MACHINE;
    case 3: return HKEY_USERS;
    default: return nullptr;
    }
}

int ApplyRegistryEntry(RegistryEntry& entry, int allUsers, InstallWrites* writes) {
    if (entry.KeyPath[0] == 0) return 0;
    // The resolved code stays in the record: 4 with `allUsers` 0 becomes 1, HKEY_CURRENT_USER. A
    // caller that reuses the record must set 4 again to have it resolved anew.
    if (entry.RootKey == 4) entry.RootKey = allUsers != 0 ? 2 : 1;
    HKEY root = RegistryRootOfCode(entry.RootKey);
    // This check also guards the array lookups below: past it the code is 0 to 3, the valid
    // indexes of kRoots and kRootNames.
    if (root == nullptr) return 0;
    // The record comes from a file: a text that fills its field has no
    // terminator, and cutting it would name another key or value.
    if (FieldText(entry.KeyPath).size() == std::size(entry.KeyPath) ||
        FieldText(entry.ValueName).size() == std::size(entry.ValueName) ||
        FieldText(entry.ValueData).size() == std::size(entry.ValueData))
        return 0;
    // Rollback puts the earlier value back from the journal, so this has to come before the write
    // replaces it.
    JournalBeforeRegistryWrite(root, AsW(entry.KeyPath), AsW(entry.ValueName));
    const int written = CallsOf(writes).WriteRegistryValue(root, AsW(entry.KeyPath), entry.IsString,
                                                           AsW(entry.ValueName), AsW(entry.ValueData));
    // Taken at once, since the journal and log calls that follow may change the thread's last
    // error before FailWrite gets it.
    const DWORD error = GetLastError();
    // Rollback compares the value it finds with this state and leaves a differing one alone, so
    // the state is recorded right after the write.
    JournalRegistryWritten(root, AsW(entry.KeyPath), AsW(entry.ValueName));
    static const WCHAR* const kRoots[] = {L"HKCR", L"HKCU", L"HKLM", L"HKU"};
    static const WCHAR* const kRootNames[] = {L"HKEY_CLASSES_ROOT", L"HKEY_CURRENT_USER", L"HKEY_LOCAL_MACHINE",
                                              L"HKEY_USERS"};
    LogLine({L"registry value ", kRoots[entry.RootKey], L"\\", AsW(entry.KeyPath), L" \"", AsW(entry.ValueName),
             L"\" = ", AsW(entry.ValueData), written ? L": written" : L": could not be written"});
    if (!written) {
        FailWrite(writes, {kRootNames[entry.RootKey], L"\\", AsW(entry.KeyPath), L" \"",
                           AsW(entry.ValueName), L"\""},
                  error);
    }
    return written;
}

namespace {

// Sets name and data, resolves root code 4 again and writes; logs when the
// record asks for removal.
void WriteValue(UninstallLog& log, RegistryEntry& record, int allUsers, std::u16string_view name,
                std::u16string_view data) {
    record.RootKey = 4;
    JoinText(record.ValueName, sizeof(record.ValueName) / sizeof(char16_t), {name});
    JoinText(record.ValueData, sizeof(record.ValueData) / sizeof(char16_t), {data});
    ApplyRegistryEntry(record, allUsers, log.Writes());
    // Logged after the write so that the record carries the resolved root. The result of the write
    // is not consulted.
    if (record.RemoveOnUninstall != 0) LogRegistryValue(log, record);
}

}  // namespace

void WriteApplicationValues(UninstallLog& log, const SetupOptions& options, const WCHAR* destinationPath,
                            int64_t installTime) {
    const std::u16string_view version = FieldText(options.AppVersion);
    const std::u16string_view destination = destinationPath != nullptr ? AsU16(destinationPath) : u"";
    const int allUsers = options.AllUsers;

    RegistryEntry record;
    std::memset(&record, 0, sizeof(record));
    record.IsString = 1;
    record.RemoveOnUninstall = 1;
    // A key that does not fit leaves the path empty, and ApplyRegistryEntry then writes none of
    // the three values below.
    VersionKey(options, version, record.KeyPath);

    char16_t installDate[kDecimalSize];
    FormatDecimal(installTime, installDate);
    WriteValue(log, record, allUsers, u"InstPath", destination);
    WriteValue(log, record, allUsers, u"SourcePath", GetVariable("SOURCEDIR"));
    WriteValue(log, record, allUsers, u"InstallDate", installDate);

    record.RemoveOnUninstall = 0;
    ProductKey(options, record.KeyPath);
    WriteValue(log, record, allUsers, u"Last InstPath", destination);
    WriteValue(log, record, allUsers, u"Last Installed Version", version);
}

void RecordUserInfoValues(UninstallLog& log, const SetupOptions& options) {
    RegistryEntry record;
    std::memset(&record, 0, sizeof(record));
    // Nothing here calls ApplyRegistryEntry, which would resolve a 4, so the machine root is given
    // directly.
    record.RootKey = 2;
    record.IsString = 1;
    record.RemoveOnUninstall = 1;
    if (!VersionKey(options, FieldText(options.AppVersion), record.KeyPath)) return;
    JoinText(record.ValueName, sizeof(record.ValueName) / sizeof(char16_t), {u"Name"});
    LogRegistryValue(log, record);
    if (options.AskCompany == 0) return;
    JoinText(record.ValueName, sizeof(record.ValueName) / sizeof(char16_t), {u"Company"});
    LogRegistryValue(log, record);
}
