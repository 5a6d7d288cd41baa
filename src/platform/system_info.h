// What the program asks of the running system.
#pragma once

#include <windows.h>

#include <cstddef>

// True for a user who may install for the whole machine: on the 9x family
// always; on NT when the service control manager opens for read, write
// and execute access.
bool IsAdministrator();

// The system's own words for an error code (without a line break at the
// end), or "Windows error N" when it has none. `out` holds `capacity`
// characters; the text is cut to fit.
void SystemErrorText(DWORD error, WCHAR* out, size_t capacity);
