// Placing one file of the archive at its target: its data streamed into a
// temporary file beside the target and stamped through the handle that
// wrote it; a file new to its folder then takes its name, while for an
// existing one the version and date rule (archive/replace_rule.h) decides
// whether it may replace what is there, now or at the next restart; then
// its registration and its share of the progress. What placement takes
// from the run comes in its PlacementContext.
#pragma once

#include <windows.h>

#include <cstdint>

#include "archive/placement_context.h"
#include "format/archive_format.h"

// Size of the buffer a file's data pass through on their way out of the
// archive: a file of any size installs in this much memory.
constexpr uint32_t kCopyBufferSize = 64 * 1024;

// What became of one entry.
enum class PlacementStatus {
    Placed,           // the target holds the entry now
    Queued,           // the target is in use: the entry replaces it at the next restart
    Kept,             // the file at the target stays, by the version and date rule
    NoBuffer,         // the copy buffer cannot be had
    DataUnreadable,   // the archive cannot deliver the entry's data
    TargetTooLong,    // the target path does not fit 259 characters
    NoTempFile,       // no temporary file can be made
    TempWriteFailed,  // the temporary file cannot be written in full
    TempTimeFailed,   // the temporary file's times cannot be set
    TargetIsFolder,   // a folder of the file's name is in the way
    CopyFailed,       // the target cannot be written for another reason than being in use
    NotQueued,        // the target is in use and neither restart queue takes the entry
    NoBackup,         // the file at the target cannot be kept for an undoing, so it is not replaced
};

struct PlacementResult {
    PlacementStatus Status = PlacementStatus::Placed;
    // With CopyFailed and NoBackup: the system's error code; with
    // NoTempFile and TempWriteFailed, that of a file beside the target
    // (0 when the file was the temporary folder's).
    DWORD SystemError = 0;
};

// True for the three results that leave the entry handled.
bool IsHandled(PlacementResult result);

// Places the file `entry` into `targetFolder`, taking its data from
// `content`. `systemFlag` is 1 for the "SYSTEM" group: shared-file
// registration, and never replacing against the version and date rule.
// Unless the entry says NoUninstall, a handled entry is registered with
// the context's records (and self-registered unless the context says not)
// whether it was placed, queued or kept; its Size is added to the
// context's BytesCopied. A failure leaves nothing behind (no temporary
// file, nothing registered, nothing counted) and shows nothing: the caller
// reports it. `entry.Attributes` loses its read-only and system bits when
// the file is queued.
PlacementResult PlaceEntry(const PlacementContext& context, const WCHAR* targetFolder, int systemFlag,
                           ArchiveEntry& entry, ArchiveFileData& content);

// PlaceEntry, then the message of a failure (ReportPlacementFailure), or
// for a handled entry the copy bar of `progressWindow` (null: none), in
// units of 256 bytes, moved when the share copied grew by a thousandth.
// True when the entry was handled; false after a failure that has been
// reported to the user.
bool ExtractEntry(HWND progressWindow, const PlacementContext& context, const WCHAR* targetFolder, int systemFlag,
                  ArchiveEntry& entry, ArchiveFileData& content);
