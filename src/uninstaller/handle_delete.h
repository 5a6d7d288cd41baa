// Deletion through the handle that was checked. Where the system can say
// what an open handle leads to (Vista and later, and Wine on both
// families), a name is opened once, checked and deleted through that
// handle: a link put in its place after the check cannot redirect the
// deletion. Elsewhere the caller deletes by name.
#pragma once

#include <windows.h>

#include <string>

// Whether the calls are there.
bool CanDeleteThroughHandle();

// The place `path` leads to, as a plain full path ("C:\...", or
// "\\server\share\..."); empty when it cannot be opened or the system
// cannot tell.
std::u16string FinalPath(const WCHAR* path);

enum class HandleDeletion {
    Deleted,
    Gone,       // nothing of that name
    Link,       // a reparse point, or it leads somewhere other than `expected`
    WrongKind,  // a folder where a file was meant, or the other way round
    Refused,    // the system's error is in `error`
};

// Deletes the file, or the empty folder when `folder`, through one handle.
// `expected` (empty: no check) is the final path the name must lead to.
// A read-only file loses that attribute first, and gets it back when the
// deletion is refused.
HandleDeletion DeleteThroughHandle(const WCHAR* path, bool folder, const std::u16string& expected, DWORD& error);
