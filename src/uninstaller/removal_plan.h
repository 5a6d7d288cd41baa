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

#include "format/path_rules.h"
#include "format/uninstall_log_format.h"
#include "format/wininit_text.h"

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

