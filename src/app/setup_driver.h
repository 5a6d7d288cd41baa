// The setup driver: the body of one run between start-up and teardown.
// Each step is a function of its own, so that a stand-in for the wizard can
// run the same steps.
#pragma once

#include <windows.h>

#include <cstdint>

class SetupApp;

// The whole run: prepare, the previous version, the wizard, the choices
// applied, the installation phase, the user's values, the programs run
// afterwards and the finish page. True when the installation was carried
// out.
bool RunSetup(SetupApp& app);

// The prepare phase: the user's name, the product variables, the rich-edit
// library, rights and the target system, the default destination, the
// splash and the prepare dialog, the archive unpacked and proven, the
// licence and readme texts there. False after a failure it reported.
bool Prepare(SetupApp& app);

// Looks for an earlier installation of the product (first the user's, then
// the machine's record) and offers to run its uninstaller. False only when
// the user declines a removal the package requires.
bool DetectPreviousVersion();

// "Name" (and, when the package asks for the company, "Company") under the
// product version's key below HKEY_LOCAL_MACHINE. Always true.
bool WriteUserInfoValues();

// The running system's bit of TargetOsMask, or 0 when the mask has none.
uint32_t GetOsMask();

// Starts `program` through the shell and waits for it to end, keeping the
// program's windows alive meanwhile (messages are handled, `owner` is
// disabled). False when it cannot be started or gives no process to wait
// for.
bool RunAndWait(HWND owner, const WCHAR* verb, const WCHAR* program, const WCHAR* parameters, const WCHAR* folder,
                int show);

// Prepare, step 2: "APPNAME" and "APPVERSION" from the options.
void SetProductVariables();

// Prepare, step 5: the options' DefaultDestPath, variables expanded, as
// DestinationPath.
void SetDefaultDestination();

// Prepare, steps 9 and 10: makes sure "SETUP.DA_" is in the package folder
// and opens it as the run's catalogue, through the app's decoder unless
// the options say the archive is stored unpacked, with the app as progress
// sink. False after the failure has been reported ("ErrorText|BrokenDat"
// with "[SETUP.DA_ not found]" or one of the two decompression details).
bool OpenSetupArchive(SetupApp& app);

// After the wizard (steps 6 to 11 of the run): the selected folder
// variables for the chosen profile, DestinationPath with its trailing
// backslash in "SEL_DESTPATH" (the folder is created with every missing
// level), its short form in "SEL_DESTPATH_SHORT", and the %NAME%
// references of the option texts expanded. False after the destination
// was refused or could not be created (reported to the user): a
// destination must be absolute (a drive or a share) and fit with its
// backslash.
bool ApplyWizardChoices(SetupApp& app);

// The switches the package or the system cannot take (/ALLUSERS without
// the rights, an unattended run without the user information the package
// requires): refused, shown, false. Asked before the previous version is
// looked at, so that a refused run changes nothing.
bool RefuseUnusableSwitches(SetupApp& app);

// The values of the command line's switches, applied before the pages
// (which show them) or instead of them: destination, program group, setup
// type, profile, user information.
void ApplySwitches(SetupApp& app);

// Steps 12 to 16: the extension told, the installation phase into
// DestinationPath (logging under the app's UninstallLogName, which it moves
// on to the name the log really took), the extension told again; when the
// phase stops, the copying dialog it leaves goes away after the
// "ErrorText|Aborted" message. False when the phase did not run or
// stopped.
bool InstallPackage(SetupApp& app);

// Steps 17 to 19: the user's values, the programs run afterwards, the
// finish page (or, without it, the word that files wait for a restart).
void FinishRun(SetupApp& app);
