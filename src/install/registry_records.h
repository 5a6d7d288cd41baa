// Registry values of the installation: the package's registry entries and
// the application's own values under "Software\<publisher>\<product>".
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string_view>

#include "format/options_format.h"
#include "install/uninstall_log.h"

// The predefined root of a record's root code 0..3, or null for any other
// code (4 must be resolved first; codes above 4 have no root).
HKEY RegistryRootOfCode(int code);

// Writes one entry. A root code of 4 is resolved in the record itself (2
// when `allUsers` is nonzero, else 1) so that its log record names the root
// that was written. Returns 1 when the value was written, 0 for an empty
// key path (the record is left unchanged), a code without a root or a
// failed write.
int ApplyRegistryEntry(RegistryEntry& entry, int allUsers);

// Writes "InstPath", "SourcePath" and "InstallDate" under
// "Software\P\A\V" (logged for removal) and "Last InstPath" and "Last
// Installed Version" under "Software\P\A" (kept after uninstallation),
// below the root that options.AllUsers selects. P, A and V are the
// options' Publisher, AppName and AppVersion. Write results are not
// examined.
void WriteApplicationValues(UninstallLog& log, const SetupOptions& options, const WCHAR* destinationPath);

// Joins `parts` into a field of `capacity` units. False, with an empty
// field, when the whole text does not fit: a cut key or file path would
// name another key or file.
bool JoinText(char16_t* dest, size_t capacity, std::initializer_list<std::u16string_view> parts);

// The text of a fixed options field (up to its first zero or its end).
template <size_t N>
std::u16string_view FieldText(const char16_t (&field)[N]) {
    size_t length = 0;
    while (length < N && field[length] != 0) ++length;
    return {field, length};
}
