// Loads a Windows library from the system folder by its full path, never
// through the search order: a setup program runs from download folders
// where anyone may have left a DLL named like a system one.
#pragma once

#include <windows.h>

// Null when the library is missing. The handle is the caller's.
HMODULE LoadSystemLibrary(const char* fileName);

// Keeps the current folder and the program's own folder out of the search
// for every library loaded by name from now on (the program's imports
// included): only the system folder is searched where the system allows
// that choice, and the current folder is dropped from the older search
// order. Called first thing at start-up.
void RestrictLibrarySearch();

// Loads a library the run placed or the package carries, by its full path.
// The libraries it imports are looked for in its own folder and in the
// system folder only (on systems without that choice: its own folder
// first, then the classic order without the program's folder), so a
// component that ships its own helper DLL beside it loads, and nothing
// beside SETUP.EXE ever does. Null when the path does not reach the system
// whole (9x family) or the library does not load. The handle is the
// caller's.
HMODULE LoadLibraryBeside(const WCHAR* path);

// Looks up `name` in a library; null when either is missing.
template <typename Fn>
Fn SystemProc(HMODULE library, const char* name) {
    if (library == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}
