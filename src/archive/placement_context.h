// What placement takes from the run: made once by the installation phase
// and handed to the walk of every group and to the placement of every
// file. Placement reads nothing else of the run; what it changes of the
// run (the bytes copied, the restart flag) it changes through here.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "format/options_format.h"

class ArchiveCatalog;
class PlacementSink;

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
    // Copies the temporary file over the existing target (CopyFile,
    // overwriting allowed); the last error says why it failed.
    BOOL (*CopyOverTarget)(const WCHAR* temporary, const WCHAR* target);
    // Asks the system to move `from` onto `to` at the next restart
    // (MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING).
    BOOL (*MoveAtRestart)(const WCHAR* from, const WCHAR* to);
};

PlacementCalls DefaultPlacementCalls();

struct PlacementContext {
    // The catalogue the groups are read from, open and proven.
    ArchiveCatalog& Catalog;
    // Where placement tells what it put on the system (the uninstall log).
    PlacementSink& Records;
    // The overwrite policy (the options' OverwriteMode): with Always, files
    // of the groups other than "SYSTEM" replace existing ones whatever the
    // version and date rule says.
    Overwrite Overwriting = Overwrite::ByRule;
    // The self-registration policy (the options' NoSelfRegistration).
    bool NoSelfRegistration = false;
    // The product's name, for the message of a file that did not get to
    // its place.
    const WCHAR* AppName = L"";
    // The progress: the total of every group the run installs (the bar's
    // range) and what has been placed so far.
    uint32_t& BytesToCopy;
    uint32_t& BytesCopied;
    // Raised from 0 to 1 when a file waits in WININIT.INI for the restart.
    int& RestartNeeded;
    PlacementCalls Calls = DefaultPlacementCalls();
};
