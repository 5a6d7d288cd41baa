// What the uninstaller makes of a log before it touches anything: whether
// the log can be used at all, and the order in which its records are
// undone. Portable, so that every decision here is reachable by native
// tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/uninstall_log_format.h"
#include "format/wininit_text.h"

// How two names are compared. By default ASCII letters without regard to
// case; the uninstaller passes the file system's own rule, which folds
// every letter ("über" and "Über" are one name).
using NameEquals = bool (*)(std::u16string_view, std::u16string_view);
bool SameAsciiName(std::u16string_view a, std::u16string_view b);

// Where the records of a log may lead. A log lies in the destination,
// which its users may be able to write: a record that names a file
// elsewhere, or a program to run from elsewhere, was not written by the
// installation.
struct RemovalBounds {
    std::u16string SystemFolder;                 // the shared files' folder (WINSYSDIR)
    std::vector<std::u16string> ShortcutFolders;  // the folders links are made in (program groups, desktop, ...)
    NameEquals Equals = SameAsciiName;
};

// Why a log that parsed is still not one to remove an installation by.
enum class LogRefusal {
    None,
    UnknownFlags,          // header flags other than the two the runtime writes
    UnknownLanguageCopies,  // language copy bits the runtime never sets
    NoApplication,         // no application record: the installation did not finish
    SeveralApplications,   // more than one application record
    BadDestination,        // the application record's folder is not a full path
    OutOfBounds,           // a record names a file, or a program to run, outside the installation's folders
};

const char* LogRefusalText(LogRefusal refusal);

// The undoing of one installation, as record indices into the log.
struct RemovalPlan {
    std::u16string AppName;
    // The destination folder with one trailing backslash.
    std::u16string Destination;
    bool AdminInstalled = false;  // the application record's administrator flag
    bool SelfRegistration = true;  // false when the log's flags say it was off
    uint32_t LanguageCopies = 0;
    // The programs to run before anything is removed (kind 9).
    std::vector<size_t> Programs;
    // Files, shared files, registry values and INI lines (kinds 3, 4, 7, 8)
    // in reverse log order, without the uninstall entry's values.
    std::vector<size_t> Items;
    // The values of the uninstall entry (kind 7 below HKLM's
    // "...\Uninstall\<AppName>"), undone last of all records so that an
    // interrupted removal can still be started again from the list of
    // installed programs.
    std::vector<size_t> EntryValues;
    // The folders the log names and the destination, each once, the
    // deepest first (a folder's record may come before the files in it).
    std::vector<std::u16string> Folders;
};

// Checks the log and orders its records. The log must have parsed
// (ParseUninstallLog); records that cannot be acted on safely (a cut
// path, a path that is not a full one) stay in the plan and are refused
// one by one when they are undone (see CheckRecordPath).
//
// With `bounds`, every file record must also lie where the installation
// writes files: an installed file in the destination, a folder the log
// names or a shortcut folder; a shared file in the system folder or the
// destination; a program to run in the destination (a bare name is the
// destination's). The first record that does not is refused
// (LogRefusal::OutOfBounds, its index in `refused`).
LogRefusal PlanRemoval(const UninstallLogContent& log, RemovalPlan& plan, const RemovalBounds* bounds = nullptr,
                       size_t* refused = nullptr);

// The key of the uninstall entry of `appName` below HKEY_LOCAL_MACHINE.
std::u16string UninstallEntryKey(std::u16string_view appName);

// --- Paths ------------------------------------------------------------

// Why a path from the log is not acted on.
enum class PathProblem {
    None,
    Cut,           // it fills its field: the writer cut a longer one
    NotFull,       // not "X:\..." or "\\server\share\..."
    NotPlain,      // ".", ".." or an empty component, a '/', a device or "\\?\" form, a ':' after the drive
};

// A path from the log is acted on only when it is a plain full path: a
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

// --- Registry -----------------------------------------------------------

// The key path and each parent of it, the key itself first: "A\B\C" gives
// "A\B\C", "A\B", "A". A trailing backslash is not a key.
std::vector<std::u16string_view> KeyAndParents(std::u16string_view keyPath);

// Whether a key (of root code 0..3) is one that Windows or every
// installer shares, and so never removed for being empty: the top-level
// keys of HKCU, HKLM and HKU (and a user's "Software" below HKU), and the
// well-known keys below "Software\Microsoft\Windows\CurrentVersion" that
// programs register themselves in.
bool IsSharedKey(int rootCode, std::u16string_view keyPath);

// --- Files ------------------------------------------------------------

// Whether a file holds nothing but blanks, line ends and a byte order
// mark (of UTF-8 or UTF-16): what the profile calls leave of an INI file
// once its last section is gone.
bool IsBlankBytes(const uint8_t* bytes, size_t size);

