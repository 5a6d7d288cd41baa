// The setup driver: the body of one run between start-up and teardown.
// Its steps are built one by one; each is a function of its own so that a
// stand-in for the wizard can run the same steps.
#pragma once

#include <windows.h>

class SetupApp;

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
// could not be created (reported to the user).
bool ApplyWizardChoices(SetupApp& app);

// Steps 14 and 16: the installation phase into DestinationPath, logging
// under the app's UninstallLogName (which it moves on to the name the log
// really took). When the phase stops, the copying dialog it leaves behind
// goes away after the "ErrorText|Aborted" message. False when the phase
// stopped.
bool InstallPackage(SetupApp& app);
