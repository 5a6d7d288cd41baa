// Creating every missing folder of a path, outermost level first.
#pragma once

#include <windows.h>

// Creates the missing levels of `path` (at most 259 characters: absolute
// with a drive letter, absolute UNC, or a single relative name). True when
// the path did not exist at the call and exists now; false when it existed
// already (a file of that name counts), when a level could not be created
// (the levels made before it stay), or when the path is empty, null or too
// long. The first level of a relative path and the server of a UNC path are
// never created.
//
// The wide form runs on the NT family; on the 9x family it converts the
// path byte for byte (characters up to U+00FF) and runs the 8-bit form.
bool CreatePath(const WCHAR* path);
// The 8-bit form: the same walk over ANSI text with the ANSI calls.
bool CreatePath(const char* path);
