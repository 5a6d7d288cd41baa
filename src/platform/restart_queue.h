// The restart queue: what Windows deletes when it starts next.
#pragma once

#include <windows.h>

// Deletes `path` (a file, or a folder that will be empty by then) when
// Windows restarts next: a delayed move to nowhere where the system has it
// (the NT family), else a "NUL=" line of WININIT.INI (the 9x family).
// False when neither could be queued.
bool QueueDeletionAtRestart(const WCHAR* path);
