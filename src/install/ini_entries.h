// Lines of INI (profile) files that the package asks for.
#pragma once

#include <windows.h>

#include "format/options_format.h"

// Forms the file's path from the entry's Location (0 SEL_DESTPATH, 1
// WINDIR, 2 WINSYSDIR, each followed by FileName; 3 FileName alone) into
// `path` (260 characters). False for an empty FileName, any other
// Location, or a path that does not fit.
bool FormIniPath(const IniEntry& entry, WCHAR* path);

// Writes Key=Value into Section of the entry's file (the file and the
// section are created when missing, an existing key is replaced, an empty
// value stays as an empty value). 1 when the line was written, else 0.
int ApplyIniEntry(const IniEntry& entry);
