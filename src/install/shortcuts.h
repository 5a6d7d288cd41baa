// Shell link files (".lnk") made with the shell's link object. COM must be
// initialised on the calling thread.
#pragma once

#include <windows.h>

#include "install/install_writes.h"

// Makes the link `linkFile` (with its extension). The target `path` must
// be found on the system's search path, as given or, failing that, by its
// bare file name (which then becomes the link's path); a path holding
// "://" is an address and is used without a search. The description is
// the part of `description` after its last backslash. Null arguments,
// working folder or icon file (or an empty icon file) leave those
// properties at the link object's defaults. An existing file of the link's
// name is replaced.
//
// 0 when no link was made: the target is not found, or, on the 9x family,
// a text has no code-page copy (nothing is written then), or the link
// object is not available or the link could not be saved, which is told
// to `writes` (may be null; its calls save the link). 1 when the link file
// is there.
int CreateShortcut(const WCHAR* linkFile, const WCHAR* description, const WCHAR* path, const WCHAR* arguments,
                   const WCHAR* workingFolder, const WCHAR* iconFile, int iconIndex, InstallWrites* writes = nullptr);
