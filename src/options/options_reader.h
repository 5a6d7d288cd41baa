// The process-wide options of the run, read from "SETUP.OP_" or
// "SETUP.OPT" at start-up.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "format/options_format.h"

class ArchiveDecoder;
class ProgressSink;

// The options object: the main record (Options().Main), the three record
// lists in file order and the licence and readme texts. It exists, empty,
// before the entry point runs; the run changes some fields in place.
OptionsData& Options();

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

// Reads a whole file, opened for shared reading, into `bytes`. 0 when it
// cannot be opened or read, or memory is short.
int ReadFileBytes(const WCHAR* path, std::vector<uint8_t>& bytes);
