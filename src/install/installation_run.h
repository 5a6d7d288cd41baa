// The installation phase of one setup run: the copying dialog, the file
// groups, shortcuts, registry and INI entries, the application values and
// the uninstall registration, in one fixed order.
#pragma once

#include <windows.h>

#include "format/language_format.h"

// What the run takes from the driver besides the options object and the
// variable table.
struct InstallationInputs {
    // The background window: owner of the copying dialog and of the
    // message about a destination that cannot be created. May be null.
    HWND Background = nullptr;
    // The destination folder with its trailing backslash.
    const WCHAR* DestinationPath = nullptr;
    // The log's file name ("Uninstall%04X.DAT").
    const WCHAR* UninstallLogName = nullptr;
    // The log's administrator flag.
    DWORD AdminFlag = 0;
    // The two loaded language tables for the uninstaller (either may be
    // null) and the folder of "PNEX.DLL" (null: the running program's).
    const LanguageTable* PrimaryLanguage = nullptr;
    const LanguageTable* FallbackLanguage = nullptr;
    const WCHAR* ExtensionFolder = nullptr;
};

// 1 when the run reached its end, 0 when it stopped early (everything done
// before the stop stays; every stop has been reported to the user). On a
// stop after the dialog was made, the copying dialog is left for the
// caller's abort message; `*copyingDialog` (may be null) receives it.
int RunInstallation(const InstallationInputs& inputs, HWND* copyingDialog = nullptr);
