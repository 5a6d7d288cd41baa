// The setup driver: the body of one run between start-up and teardown.
#pragma once

class SetupApp;

// True for a user who may install for the whole machine: on the 9x family
// always; on NT when the service control manager opens for read, write
// and execute access.
bool IsAdministrator();

// Turns the wizard's choices into run state before the installation phase:
// the selected folder variables for the chosen profile, DestinationPath
// with its trailing backslash in "SEL_DESTPATH" (the folder is created
// with every missing level), its short form in "SEL_DESTPATH_SHORT", and
// the %NAME% references of the option texts expanded. False after the
// destination could not be created (reported to the user).
bool ApplyWizardChoices(SetupApp& app);
