// Forming paths in the program's fixed 260-character buffers, and the test
// whether a path reaches the system whole on the 9x family.
#pragma once

#include <windows.h>

#include <cstddef>
#include <initializer_list>

// The caption of every message box of the program.
inline constexpr WCHAR kSetupCaption[] = L"Setup V2.41";

// Writes `parts` one after the other into `out` (`capacity` characters).
// False, with `out` empty, when the whole text does not fit: a cut path
// names another file or folder. Null parts count as empty.
bool JoinText(WCHAR* out, size_t capacity, std::initializer_list<const WCHAR*> parts);
template <size_t N>
bool JoinText(WCHAR (&out)[N], std::initializer_list<const WCHAR*> parts) {
    return JoinText(out, N, parts);
}

// `folder`, a backslash unless the folder is empty or already ends with
// one, then `name`, into `out`. False, with `out` empty, when the path
// does not fit.
bool JoinPath(WCHAR* out, size_t capacity, const WCHAR* folder, const WCHAR* name);
template <size_t N>
bool JoinPath(WCHAR (&out)[N], const WCHAR* folder, const WCHAR* name) {
    return JoinPath(out, N, folder, name);
}

// On the 9x family a path is handed to the system up to its first
// character above U+00FF only (conversion F): the shorter name is another
// file, which a call could create, replace, load or count. True on the NT
// family, and on the 9x family when no character of `path` is above
// U+00FF.
bool ReachesSystemWhole(const WCHAR* path);
