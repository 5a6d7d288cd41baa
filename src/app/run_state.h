// Process-wide run state shared by the start-up, the driver, the wizard
// and the installation phase. The copy counters and the chosen setup type
// are in archive/copy_state.h.
#pragma once

#include <windows.h>

// Set when the extension abandons the setup; tested between steps.
extern int AbortRequested;
// 1 when files wait for a restart of Windows; starts as the package's
// restart mode and is raised from 0 to 1 by file placement.
extern int RestartNeeded;
// Set by the finish page when the user keeps its restart box checked.
extern int RestartConfirmed;

// The destination folder: filled from the options before the wizard,
// changed by the destination page, given its trailing backslash before the
// installation phase.
extern WCHAR DestinationPath[MAX_PATH];
// The user's name (the logged-on user's until the user information page
// changes it) and company; at most 79 characters each.
constexpr size_t kUserInfoSize = 80;
extern WCHAR UserName[kUserInfoSize];
extern WCHAR CompanyName[kUserInfoSize];
