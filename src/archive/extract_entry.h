// Placing one file of the archive at its target: its data streamed into a
// temporary file beside the target and stamped through the handle that
// wrote it; a file new to its folder then takes its name, while for an
// existing one the version and date rule decides whether it may replace
// what is there, now or at the next restart; its registration and the
// progress bar.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "format/archive_format.h"

class PlacementSink;

// Size of the buffer a file's data pass through on their way out of the
// archive: a file of any size installs in this much memory.
constexpr uint32_t kCopyBufferSize = 64 * 1024;

// The system calls of placement whose failures the real system does not
// produce on demand: a test puts its own in to reach those paths. The
// program uses DefaultPlacementCalls().
struct PlacementCalls {
    // The buffer the data pass through (null: memory is short).
    void* (*AllocateBuffer)(size_t size);
    void (*FreeBuffer)(void* buffer);
    // Creates the temporary file `path`, which must not exist yet, for
    // writing and renaming, with `attributes`.
    HANDLE (*CreateTemporary)(const WCHAR* path, DWORD attributes);
    // WriteFile into the temporary file.
    BOOL (*WriteTemporary)(HANDLE file, const void* data, DWORD size, DWORD* written);
    // SetFileTime through the handle that wrote the temporary file.
    BOOL (*SetTemporaryTimes)(HANDLE file, const FILETIME* created, const FILETIME* accessed, const FILETIME* written);
    // Asks the system to move `from` onto `to` at the next restart
    // (MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING).
    BOOL (*MoveAtRestart)(const WCHAR* from, const WCHAR* to);
};

PlacementCalls DefaultPlacementCalls();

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
    // With CopyFailed: the system's error code.
    DWORD SystemError = 0;
};

// True for the three results that leave the entry handled.
bool IsHandled(PlacementResult result);

// Places the file `entry` into `targetFolder`, taking its data from
// `content`. `systemFlag` is 1 for the "SYSTEM" group: shared-file
// registration, and never replacing against the version and date rule.
// Unless the entry says NoUninstall, a handled entry is registered with
// `log` whether it was placed, queued or kept; then the copy bar of
// `progressWindow` moves on. A failure leaves nothing behind (no temporary
// file, nothing registered, nothing counted) and shows nothing: the caller
// reports it. `entry.Attributes` loses its read-only and system bits when
// the file is queued.
PlacementResult PlaceEntry(HWND progressWindow, PlacementSink& log, const WCHAR* targetFolder, int systemFlag,
                           ArchiveEntry& entry, ArchiveFileData& content,
                           const PlacementCalls& calls = DefaultPlacementCalls());

// Shows the message of a result that is not handled (warning icon, no
// owner, caption "Setup V2.41"); nothing for the others.
void ReportPlacementFailure(PlacementResult result, const WCHAR* targetFolder, const ArchiveEntry& entry);

// The box for a file or folder of the run that did not get to its place:
// the installation is not complete ("ErrorText|Aborted" with the product
// name), and the user must know which file and why (the path and the
// reason on the lines below).
void ReportNotPlaced(const WCHAR* path, const WCHAR* reason);

// PlaceEntry followed by ReportPlacementFailure. True when the entry was
// handled; false after a failure that has been reported to the user.
bool ExtractEntry(HWND progressWindow, PlacementSink& log, const WCHAR* targetFolder, int systemFlag,
                  ArchiveEntry& entry, ArchiveFileData& content, const PlacementCalls& calls = DefaultPlacementCalls());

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
