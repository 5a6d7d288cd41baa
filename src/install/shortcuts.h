// Shell link files (".lnk") made with the shell's link object. COM must be
// initialised on the calling thread.
#pragma once

#include <windows.h>

// Makes the link `linkFile` (with its extension). The target `path` must
// be found on the system's search path, as given or, failing that, by its
// bare file name (which then becomes the link's path); a path holding
// "://" is an address and is used without a search. The description is
// the part of `description` after its last backslash. Null arguments,
// working folder or icon file (or an empty icon file) leave those
// properties at the link object's defaults. An existing file of the link's
// name is replaced.
//
// 0 when no link could be made (target not found, link object not
// available, or, on the 9x family, a text that has no code-page copy);
// 1 otherwise, also when the link could not be saved.
int CreateShortcut(const WCHAR* linkFile, const WCHAR* description, const WCHAR* path, const WCHAR* arguments,
                   const WCHAR* workingFolder, const WCHAR* iconFile, int iconIndex);
