// The restart queue: what Windows deletes or moves into place when it
// starts next.
#pragma once

#include <windows.h>

// Deletes `path` (a file, or a folder that will be empty by then) when
// Windows restarts next: a delayed move to nowhere where the system has it
// (the NT family), else a "NUL=" line of WININIT.INI (the 9x family).
// False when neither could be queued.
bool QueueDeletionAtRestart(const WCHAR* path);

// WININIT.INI in the Windows folder, which the 9x family's start-up works
// through. False when the path does not fit.
bool WininitPath(WCHAR (&path)[MAX_PATH]);

// Asks the 9x family's start-up to move `temporary` onto `target`: the
// line target=temporary in WININIT.INI's section "Rename". False when it
// could not be written.
bool QueueReplacementInWininit(const WCHAR* target, const WCHAR* temporary);
