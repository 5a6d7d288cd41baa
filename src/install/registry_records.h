// Registry values of the installation: the package's registry entries and
// the application's own values under "Software\<publisher>\<product>".
#pragma once

#include <windows.h>

#include <cstdint>
#include <ctime>

#include "format/options_format.h"
#include "format/text16.h"
#include "install/uninstall_log.h"

// The product's key, "Software\<Publisher>\<AppName>", and the key of one
// of its versions, "Software\<Publisher>\<AppName>\<version>", with the
// options' Publisher and AppName: where the application values, the
// uninstall entry's two values and the user's values are written, and
// where a later run looks for them. False, with an empty result, when the
// key does not fit `capacity` units (a cut key would name another).
bool ProductKey(const SetupOptions& options, char16_t* out, size_t capacity);
bool VersionKey(const SetupOptions& options, std::u16string_view version, char16_t* out, size_t capacity);
template <size_t N>
bool ProductKey(const SetupOptions& options, char16_t (&out)[N]) {
    return ProductKey(options, out, N);
}
template <size_t N>
bool VersionKey(const SetupOptions& options, std::u16string_view version, char16_t (&out)[N]) {
    return VersionKey(options, version, out, N);
}

// The predefined root of a record's root code 0..3, or null for any other
// code (4 must be resolved first; codes above 4 have no root).
HKEY RegistryRootOfCode(int code);

// Writes one entry. A root code of 4 is resolved in the record itself (2
// when `allUsers` is nonzero, else 1) so that its log record names the root
// that was written. Returns 1 when the value was written, 0 for an empty
// key path (the record is left unchanged), a code without a root or a
// failed write; a failed write is told to `writes` (may be null), whose
// calls write the value.
int ApplyRegistryEntry(RegistryEntry& entry, int allUsers, InstallWrites* writes = nullptr);

// Writes "InstPath", "SourcePath" and "InstallDate" (`installTime`, in
// seconds since 1970, as decimal text) under "Software\P\A\V" (logged for
// removal) and "Last InstPath" and "Last Installed Version" under
// "Software\P\A" (kept after uninstallation), below the root that
// options.AllUsers selects. P, A and V are the options' Publisher, AppName
// and AppVersion. A value or record that cannot be written is told to the
// log's InstallWrites; the rest are still written, for the undoing to
// find.
void WriteApplicationValues(UninstallLog& log, const SetupOptions& options, const WCHAR* destinationPath,
                            int64_t installTime = static_cast<int64_t>(std::time(nullptr)));

// Records for removal the values "Name" and, when the package asks for the
// company, "Company" under "Software\<P>\<A>\<V>" below
// HKEY_LOCAL_MACHINE, which the driver writes after the installation phase
// (WriteUserInfoValues, app), when the log is closed already.
void RecordUserInfoValues(UninstallLog& log, const SetupOptions& options);
