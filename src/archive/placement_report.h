// What placement tells the user and the run log: the message of a file
// that was not placed, and the line of what was decided for one that was.
#pragma once

#include <windows.h>

#include "archive/extract_entry.h"

// Shows the message of a result that is not handled (warning icon, no
// owner, caption "Setup V2.41"); nothing for the others. `appName` is the
// product's name for the messages of ReportNotPlaced.
void ReportPlacementFailure(PlacementResult result, const WCHAR* appName, const WCHAR* targetFolder,
                            const ArchiveEntry& entry);

// The box for a file or folder of the run that did not get to its place:
// the installation of `appName` is not complete ("ErrorText|Aborted"), and
// the user must know which file and why (the path and the reason on the
// lines below).
void ReportNotPlaced(const WCHAR* appName, const WCHAR* path, const WCHAR* reason);

// The run log's line of what became of one handled file. `temporary` is
// the file the archive's data went to (for the versions of a kept file);
// null when the file was written in its place.
void LogPlacementDecision(const WCHAR* target, const WCHAR* temporary, bool existed, PlacementStatus status);
