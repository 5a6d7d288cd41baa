// Lines of INI (profile) files that the package asks for.
#pragma once

#include <windows.h>

#include "format/options_format.h"
#include "install/install_writes.h"

// Forms the file's path from the entry's Location (0 SEL_DESTPATH, 1
// WINDIR, 2 WINSYSDIR, each followed by FileName; 3 FileName alone) into
// `path` (260 characters). False for an empty FileName, any other
// Location, or a path that does not fit.
bool FormIniPath(const IniEntry& entry, WCHAR* path);

// Writes Key=Value into Section of the entry's file (the file and the
// section are created when missing, an existing key is replaced, an empty
// value stays as an empty value), through the calls of `writes` (may be
// null). The line counts as written when the file, read again from the
// disk, holds it: a profile call can report success for a line that the
// full disk never got. 1 when the line was written, else 0, and a line
// that could not be written is told to `writes`; an entry that names no
// file gives 0 without a write.
int ApplyIniEntry(const IniEntry& entry, InstallWrites* writes = nullptr);
