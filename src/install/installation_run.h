// The installation phase of one setup run: the copying dialog, the file
// groups, shortcuts, registry and INI entries, the application values and
// the uninstall registration, in one fixed order.
#pragma once

#include <windows.h>

class SetupApp;

// Reads the process-wide run state: DestinationPath (with its trailing
// backslash), the app's UninstallLogName and background window,
// SelectedSetupType, the options and the variable table, the two language
// tables. Returns 1 when the run reached its end, 0 when it stopped early
// (everything done before the stop stays; every stop has been reported to
// the user). On a stop after the dialog was made, the copying dialog is
// left for the caller's abort message; `*copyingDialog` (may be null)
// receives it.
int RunInstallation(SetupApp& app, HWND* copyingDialog = nullptr);
