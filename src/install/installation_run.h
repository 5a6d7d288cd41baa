// The installation phase of one setup run: the copying dialog, the file
// groups, shortcuts, registry and INI entries, the application values and
// the uninstall registration, in one fixed order.
#pragma once

#include <windows.h>

#include "install/install_writes.h"

class CreatedFolders;

// Installs into `destination` (with its trailing backslash), the one
// destination of the run. Reads the process-wide run state the phase
// works on: SelectedSetupType, the options and the variable table, the two
// language tables, the catalogue, the progress counters and RestartNeeded,
// which it hands to placement in a PlacementContext. `background` (may be null) owns the copying dialog;
// `uninstallLogName` (MAX_PATH characters) is the log's file name, which
// the run moves on to the next free name when a file of that name exists
// in the destination already. Returns 1 when the run reached its end, 0
// when it stopped early (everything done before the stop stays; every stop
// has been reported to the user). On a stop after the dialog was made, the
// copying dialog is left for the caller's abort message; `*copyingDialog`
// (may be null) receives it. `destinationFolders` (may be null) are the
// folders made for the destination before the run; the log names them,
// with the ones the run makes for it, for the uninstaller to remove when
// they are empty.
//
// A phase that stops early after it began changing the system undoes
// every change first (install/rollback.h), so that the machine is as it
// was; the phase's message follows. Every write the installation depends
// on is checked, to its last byte: the uninstall log and its companions
// (the log cannot be made: the phase stops, for an uninstall entry would
// name a log that is not there), the links, the registry values, the INI
// lines, the log's end and its rename into place. The first that fails
// stops the phase at the end of its step with "ErrorText|NotWritten",
// what could not be written and the system's reason. A stop sets
// FailureExitCode to kExitInstallFailed.
//
// `probe` (null in the program) lets a test end the phase after any of its
// steps, as a failure the real system cannot produce there on demand
// would: the phase is undone and gives 0, with no message of its own
// (`Continue` may be null: no such end). Its `Calls` (null: the
// program's) are the system calls of the phase's writers, which a test
// makes fail.
enum class InstallStep { Files, Shortcuts, RegistryEntries, IniEntries, ApplicationValues, UninstallEntry };
struct InstallationProbe {
    bool (*Continue)(InstallStep step, void* context) = nullptr;
    void* Context = nullptr;
    const InstallationCalls* Calls = nullptr;
};
int RunInstallation(HWND background, const WCHAR* destination, WCHAR* uninstallLogName, HWND* copyingDialog = nullptr,
                    const CreatedFolders* destinationFolders = nullptr, const InstallationProbe* probe = nullptr);
