// Whether a file of the archive may replace the file at its target: the
// version and date rule, and the overwrite policy beside it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "format/options_format.h"

// The version of a file's fixed version information (dwFileVersionMS,
// dwFileVersionLS). False when the file has no version resource.
struct FileVersion {
    uint32_t Ms = 0;
    uint32_t Ls = 0;
};
bool ReadFileVersion(const WCHAR* path, FileVersion& version);

// The version and date rule: true when `newFile` may replace `target`.
//   target missing                                   -> replace
//   new has a version resource, target has none      -> replace
//   both have one: new >= target                     -> replace, else keep
//   new has none: either file cannot be opened       -> keep
//   new has none: target written earlier than new    -> replace, else keep
bool ShouldReplace(const WCHAR* newFile, const WCHAR* target);

// The rule, or the overwrite policy: with Overwrite::Always a file of a
// group other than "SYSTEM" (`systemFlag` 0) replaces whatever is there.
// The "SYSTEM" group never replaces against the rule.
bool MayReplace(const WCHAR* newFile, const WCHAR* target, int systemFlag, Overwrite overwriting);

// "1.2.3.4", or "none" for a file without a version, for the run log.
void VersionText(const WCHAR* path, WCHAR (&text)[48]);
