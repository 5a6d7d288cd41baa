// The path rules every program of the runtime shares: which texts are
// plain full paths, whether one path lies in a folder, and how names are
// compared. Portable, so that every rule is reachable by native tests.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// How two names are compared. By default ASCII letters without regard to
// case; the uninstaller passes the file system's own rule, which folds
// every letter ("über" and "Über" are one name).
using NameEquals = bool (*)(std::u16string_view, std::u16string_view);
bool SameAsciiName(std::u16string_view a, std::u16string_view b);

// Why a path read from a file (the uninstall log, the rollback journal)
// is not acted on.
enum class PathProblem {
    None,
    Cut,           // it fills its field: the writer cut a longer one
    NotFull,       // not "X:\..." or "\\server\share\..."
    NotPlain,      // ".", ".." or an empty component, a '/', a device or "\\?\" form, a ':' after the drive
};

// A path from a file is acted on only when it is a plain full path: a
// relative one would be taken from the current folder, and ".." or a
// second separator would let a name reach beyond the folder it seems to
// be in.
PathProblem CheckRecordPath(std::u16string_view field, size_t fieldCapacity);

// Whether `path` lies in `folder` (a full path ending with a backslash) or
// is that folder itself (with or without its backslash). Letters compare
// without regard to ASCII case, as Windows names do.
bool IsWithinFolder(std::u16string_view path, std::u16string_view folder, NameEquals equals = SameAsciiName);

// Whether two paths name the same place, ignoring ASCII case and one
// trailing backslash.
bool SamePath(std::u16string_view a, std::u16string_view b, NameEquals equals = SameAsciiName);

// The folders that lead to `path`, outermost first, each without its
// trailing backslash: "C:\A\B\c.txt" gives "C:\A" and "C:\A\B"; the drive
// ("C:") and a share's "\\server\share" are not folders of the path.
std::vector<std::u16string_view> LeadingFolders(std::u16string_view path);

// The length of the root of a full path: 2 for "C:" (the backslash after
// it starts the first folder), the length of "\\server\share" for a
// share; 0 when the path has neither form.
size_t RootLength(std::u16string_view path);

// Whether `name` can stand as one component of a path as it is: not
// empty, not "." or "..", no trailing dot or blank (Windows drops them),
// no character a file name cannot hold.
bool IsPlainComponent(std::u16string_view name);

// Whether `text` begins with `prefix`, compared by `equals`.
bool StartsWithText(std::u16string_view text, std::u16string_view prefix, NameEquals equals = SameAsciiName);

// `path` without one trailing backslash.
std::u16string_view WithoutTrailingBackslash(std::u16string_view path);
