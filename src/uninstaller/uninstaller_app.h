// The uninstaller program, PNUNS20.EXE: the command line, the log checked
// before anything is touched, the question, the progress window, the
// removal and the summary.
#pragma once

#include <windows.h>

#include "format/exit_codes.h"

// Exit codes.
constexpr int kUninstallDone = kExitDone;
constexpr int kUninstallRefused = kExitFailed;  // refused, cancelled or failed
constexpr int kUninstallRestart = kExitRestartNeeded;  // removed once Windows restarts

// The whole program. `ansiArguments` is WinMain's command line (the 9x
// family has nothing else); on the NT family the wide command line is
// read instead.
int RunUninstallerProgram(HINSTANCE instance, const char* ansiArguments);
