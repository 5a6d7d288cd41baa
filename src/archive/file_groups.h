// Installing the file groups of the archive: which groups a setup type
// installs, their total size for the progress range and the walk of a
// group's stream of entries.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/placement_context.h"
#include "format/archive_format.h"

class ArchiveCatalog;

// One group the run installs. `SystemFlag` 1 is "SYSTEM": into the system
// folder, shared-file registration, never replacing against the version
// and date rule.
struct InstalledGroup {
    const WCHAR* Name;
    int SystemFlag;
};

// The groups setup type `setupType` installs, in the order they are
// placed: "NORMAL", "SYSTEM", then those of "OPT1", "OPT2" and "OPT3"
// whose flag in the type's row of SetupTypeGroups (the options field) is
// nonzero; a type outside 0..2 includes no optional group. Returns how
// many it put into `groups`.
size_t GroupsToInstall(const int32_t (&setupTypeGroups)[3][3], int setupType,
                       InstalledGroup (&groups)[kArchiveGroupCount]);

// total = the sum of the TotalSize of `groups` in `catalog`. False as soon
// as one of them is missing from the archive.
bool CalcCopySize(const ArchiveCatalog& catalog, std::span<const InstalledGroup> groups, uint32_t& total);

// Places the whole group `group` of the context's catalogue below
// `targetFolder`, showing each name in `copyingDialog` (null: none) and
// moving its bar. True on success; every failure has been reported.
bool CopyGroup(HWND copyingDialog, const PlacementContext& context, const WCHAR* group, const WCHAR* targetFolder,
               int systemFlag);

// Places the entries of the level of the stream at the catalogue's read
// cursor into `folder` (which becomes the current directory), folders and
// all. True when the level's terminator was reached. The walk is the
// archive walker of the format code; this is its visitor: each folder is
// created, entered, filled and then told to the records; each file placed
// by PlaceEntry.
bool CopyLevel(HWND copyingDialog, const PlacementContext& context, const WCHAR* folder, int systemFlag);
