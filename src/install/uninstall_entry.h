// Registration of the installed application in Windows' list of installed
// programs, and the two values by which a later setup run finds the
// uninstaller of this installation.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "format/options_format.h"
#include "install/uninstall_log.h"

// The uninstaller's argument: the log's path "<destination><log name>", in
// double quotes when it holds a blank so that the uninstaller gets it as
// one argument. False (empty result) when it does not fit `capacity`
// units.
bool FormatUninstallArguments(const WCHAR* destinationPath, const WCHAR* logName, WCHAR* out, size_t capacity);

// The uninstaller's command line: "<WINSYSDIR>PNUNS20.EXE", in double
// quotes when it holds a blank (so that Windows cannot take a prefix of
// the path for the program), a blank and the argument above. The
// "UninstallString" value and the "Uninstall.lnk" link both take their
// text from here. False (empty result) when it does not fit.
bool FormatUninstallCommand(const WCHAR* systemFolder, const WCHAR* destinationPath, const WCHAR* logName,
                            WCHAR* out, size_t capacity);

// What the list of installed programs shows beside the package's texts:
// the size of what was placed and the icon (a file, or "file,index").
struct UninstallEntryDetails {
    uint64_t InstalledBytes = 0;
    std::u16string DisplayIcon;
};

// Writes the application record of the log (`adminFlag` is its
// administrator flag), the values of
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<AppName>" below
// HKEY_LOCAL_MACHINE and "UninstEXE"/"UninstFile" under
// "Software\<Publisher>\<AppName>\<AppVersion>" below the root that
// options.AllUsers selects; every value is logged for removal, whether or
// not it could be written. "Readme" is named when README.TXT lies in
// `destinationPath`. Beside them the values Windows' list and deployment
// tools read: "InstallLocation", "InstallDate" (YYYYMMDD, the local date),
// "EstimatedSize" (KiB), "DisplayIcon" (when `details` names one),
// "NoModify" and "NoRepair" (1: the runtime offers neither),
// "VersionMajor"/"VersionMinor" (from a version that begins with numbers)
// and "QuietUninstallString" (the uninstaller with /VERYSILENT
// /SUPPRESSMSGBOXES). Takes WINSYSDIR, SEL_USERNAME and SEL_COMPANYNAME
// from the variable table.
void WriteUninstallEntry(UninstallLog& log, const SetupOptions& options, const WCHAR* destinationPath,
                         const WCHAR* uninstallLogName, DWORD adminFlag, const UninstallEntryDetails& details = {});
