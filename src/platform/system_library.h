// Loads a Windows library from the system folder by its full path, never
// through the search order: a setup program runs from download folders
// where anyone may have left a DLL named like a system one.
#pragma once

#include <windows.h>

// Null when the library is missing. The handle is the caller's.
HMODULE LoadSystemLibrary(const char* fileName);

// Looks up `name` in a library; null when either is missing.
template <typename Fn>
Fn SystemProc(HMODULE library, const char* name) {
    if (library == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}
