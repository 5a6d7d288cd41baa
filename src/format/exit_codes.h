// The exit codes of SETUP.EXE and of the uninstaller, in one place. The
// values are those deployment tools already know from Windows Installer,
// so that a script or a software-distribution system reads them without
// a table of ours.
#pragma once

// Installed (removed): nothing waits for a restart.
constexpr int kExitDone = 0;
// Refused, cancelled or failed before anything was changed, or a failure
// without a code of its own.
constexpr int kExitFailed = -1;
// ERROR_DISK_FULL: the destination's drive (or the system folder's) has
// less free space than the installation needs; nothing was written.
constexpr int kExitNoSpace = 112;
// ERROR_INSTALL_FAILURE: the installation phase stopped (a write failed,
// a file could not be placed) and was undone.
constexpr int kExitInstallFailed = 1603;
// ERROR_INSTALL_LOG_FAILURE: installed, but the installation log (/LOG)
// could not be written to its end, and boxes were suppressed, so nobody
// was told otherwise.
constexpr int kExitLogFailed = 1622;
// ERROR_SUCCESS_REBOOT_REQUIRED: done, and files wait for a restart of
// Windows that was not made.
constexpr int kExitRestartNeeded = 3010;
