// Registration of placed files: the uninstall record, the system-wide
// SharedDLLs use count of shared files, and self-registration of libraries
// and controls through their DllRegisterServer export.
#pragma once

#include <windows.h>

class PlacementSink;

// A placed file: its uninstall record (kind 3), then self-registration when
// its lower-case path contains ".dll" or ".ocx" and `noSelfRegistration`
// (the option NoSelfRegistration) is false. Always true.
bool RegisterInstalledFile(PlacementSink& records, const WCHAR* path, bool noSelfRegistration);
// A placed file of the "SYSTEM" group: its uninstall record (kind 4), one
// more SharedDLLs use, then self-registration as above. Always true.
bool RegisterSharedFile(PlacementSink& records, const WCHAR* path, bool noSelfRegistration);

// Raises the SharedDLLs count of `path` by one; a missing value, or one
// that does not fit four bytes, counts as 0.
void AddSharedReference(const WCHAR* path);

// Lowers it by one, for the uninstaller, and returns what is left. At 0
// the value is deleted: no program counts the file any more (a missing
// value counts as 1, so it gives 0 as well). On the 9x family a path that
// would not reach the system whole leaves the count alone and gives 1.
DWORD ReleaseSharedReference(const WCHAR* path);

// Whether the placement registers the file `path` by its DllRegisterServer:
// its lower-case path contains ".dll" or ".ocx".
bool IsSelfRegisteringName(const WCHAR* path);

// Loads the library `path` (a full path; the libraries it imports are
// found in its own folder and the system folder) and calls its
// DllRegisterServer, when it has one, with COM initialised and
// critical-error boxes off.
void SelfRegister(const WCHAR* path);
// The same with DllUnregisterServer, before the uninstaller removes the
// file.
void SelfUnregister(const WCHAR* path);
