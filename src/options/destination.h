// The one rule of the destination folder, for every way a destination
// comes in: the destination page, the /DIR switch, the driver before the
// installation phase, and the uninstaller reading the folder a log names.
// A destination is first brought to its one plain form, as Windows would
// resolve it ("." and ".." taken out, doubled separators made one, the
// trailing blanks and dots Windows drops from every name dropped), so that
// every program that later reads it (the uninstaller above all) finds the
// same folder by the same text; what cannot be brought so is refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Why a destination cannot be used.
enum class DestinationFault {
    None,
    NotFull,       // not "X:\..." nor "\\server\share...": it would land wherever the current folder is
    BadCharacter,  // a character no file name may hold (a control character, < > " | ? * / or a ':' past the drive)
    TooLong,       // with its trailing backslash it leaves a file no room in a path of 259 characters
    AboveRoot,     // a ".." would leave the drive or share
    NoName,        // a name of blanks and dots only (other than "." and ".."), which Windows would drop
};

// The plain form of `path` into `plain`: the root ("X:\" or
// "\\server\share\") and its names, each once separated, without "." and
// ".." and without the trailing blanks and dots of a name, and without a
// trailing backslash but the root's. DestinationFault::None when `path`
// could be brought to it (its shape and characters are CheckDestination's
// to judge).
DestinationFault PlainDestination(std::u16string_view path, std::u16string& plain);

// With its trailing backslash a destination holds fewer characters than
// this.
constexpr size_t kDestinationLimit = 259;

// The fault of `path` in its plain form (None when it is usable).
DestinationFault CheckDestination(std::u16string_view path);
// The shape part of the rule (no fault but TooLong): a full path on a
// drive or a share with no character a name may not hold. The driver asks
// it of the other full paths it takes from outside (an uninstaller and a
// log that a registry value names).
bool IsFullPath(std::u16string_view path);
inline bool IsUsableDestination(std::u16string_view path) { return CheckDestination(path) == DestinationFault::None; }

// The destination as the run uses it: `path` in its plain form with one
// trailing backslash, into `destination` (`capacity` units;
// kDestinationLimit is enough).
// False, `destination` untouched, for a path CheckDestination refuses (and
// empty when it is shorter than the destination).
// Every caller goes through here, so that what a destination is made into
// is decided in this one place.
bool FormDestination(std::u16string_view path, char16_t* destination, size_t capacity);
template <size_t N>
bool FormDestination(std::u16string_view path, char16_t (&destination)[N]) {
    return FormDestination(path, destination, N);
}
