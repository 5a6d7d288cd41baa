// Installing the file groups of the archive: the total size for the
// progress range and the walk of a group's stream of entries.
#pragma once

#include <windows.h>

#include <cstdint>

class PlacementSink;

// total = the TotalSize of "NORMAL" and "SYSTEM", plus those of "OPT1",
// "OPT2" and "OPT3" that `setupType` (0..2; others include no optional
// group) includes by the options field SetupTypeGroups. False as soon as
// one of them is missing from the archive.
bool CalcCopySize(uint32_t& total, int setupType);
// The same for the setup type chosen on the setup-type page.
bool CalcCopySize(uint32_t& total);

// Places the whole group `group` of the run's catalogue below
// `targetFolder`. `systemFlag` is 1 for "SYSTEM". True on success; every
// failure has been reported.
bool CopyGroup(HWND copyingDialog, PlacementSink& log, const WCHAR* group, const WCHAR* targetFolder, int systemFlag);

// Places the entries of the level of the stream at the catalogue's read
// cursor into `folder` (which becomes the current directory), folders and
// all. True when the level's terminator was reached. The walk is the
// archive walker of the format code; this is its visitor: each folder is
// created, entered, filled and then told to the log; each file placed by
// ExtractEntry.
bool CopyLevel(HWND copyingDialog, PlacementSink& log, const WCHAR* folder, int systemFlag);
