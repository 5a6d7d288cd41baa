// Placing one file of the archive at its target: copy out of SETUP.DAT into
// a temporary file, stamp it, decide whether it may replace what is there,
// replace it now or at the next restart, register it and count progress.
#pragma once

#include <windows.h>

#include <cstdint>

#include "format/archive_format.h"

class PlacementSink;

// Size of the buffer a file's data pass through on their way out of the
// archive: a file of any size installs in this much memory.
constexpr uint32_t kCopyBufferSize = 64 * 1024;

// Places the file `entry` (just read by the catalogue, whose cursor stands
// on the entry's data) into `targetFolder`. `systemFlag` is 1 for the
// "SYSTEM" group: shared-file registration, and never replacing against
// the version and date rule. True when the entry was handled (placed,
// queued for the next restart, or the existing file kept); false after a
// failure that has been reported to the user. `entry.Attributes` may lose
// its read-only and system bits when the file is queued.
bool ExtractEntry(HWND progressWindow, PlacementSink& log, const WCHAR* targetFolder, int systemFlag,
                  ArchiveEntry& entry);

// The version and date rule: true when `newFile` may replace `target`.
//   target missing                                   -> replace
//   new has a version resource, target has none      -> replace
//   both have one: new >= target                     -> replace, else keep
//   new has none: either file cannot be opened       -> keep
//   new has none: target written earlier than new    -> replace, else keep
bool ShouldReplace(const WCHAR* newFile, const WCHAR* target);

// The version of a file's fixed version information (dwFileVersionMS,
// dwFileVersionLS). False when the file has no version resource.
struct FileVersion {
    uint32_t Ms = 0;
    uint32_t Ls = 0;
};
bool ReadFileVersion(const WCHAR* path, FileVersion& version);

// Test seams. The real system never refuses a delayed move on demand (Wine
// always schedules it), nor runs short of a 64 KiB buffer, nor fills the
// temporary folder's disk, nor lets another program seize the temporary
// file between its writing and its stamping: with the first set, the
// delayed move is treated as refused; with the second, the copy buffer
// cannot be had; with the third, every write into the temporary file takes
// only half its bytes, as on a disk that is full; with the fourth, the
// temporary file cannot be opened again to set its times.
void RefuseDelayedMoveForTest(bool refuse);
void FailCopyBufferForTest(bool fail);
void ShortenTempFileWritesForTest(bool shorten);
void FailTempFileReopenForTest(bool fail);
