// Reading the options of the run from "SETUP.OP_" or "SETUP.OPT" at
// start-up. The options object itself is run state (state/run_state.h).
#pragma once

#include <windows.h>

#include "format/options_format.h"

class ArchiveDecoder;
class ProgressSink;

// The licence and readme texts as NUL-terminated ANSI text, or null when
// the package has none.
const char* LicenseText();
bool LicenseIsRich();
const char* ReadmeText();
bool ReadmeIsRich();

// Unpacks the PackedFile at `path` through `decoder` into a temporary
// file, reads the options stream from it into `options` and deletes the
// temporary file before returning. Returns 1 on success. On any failure
// (no decoder, a missing or damaged file, a stream that ends early, a
// version other than 512, short memory) it returns 0 and leaves `options`
// empty: no records and no texts remain from this or an earlier attempt.
// Shows no message. `sink` may be null.
int ReadOptions(OptionsData& options, ProgressSink* sink, ArchiveDecoder* decoder, const WCHAR* path);

// Releases the lists and texts of the process-wide options (process exit).
void FreeOptions();

