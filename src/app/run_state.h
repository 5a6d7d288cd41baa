// Process-wide run state shared by the start-up, the driver, the wizard
// and the installation phase.
#pragma once

// Set when the extension abandons the setup; tested between steps.
extern int AbortRequested;
// 1 when files wait for a restart of Windows; starts as the package's
// restart mode and is raised from 0 to 1 by file placement.
extern int RestartNeeded;
// Set by the finish page when the user keeps its restart box checked.
extern int RestartConfirmed;
