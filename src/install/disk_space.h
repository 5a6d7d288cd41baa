// The space an installation needs, measured before anything is written:
// for the destination page, and for the driver before the installation
// phase, which refuses to start a phase that cannot fit.
#pragma once

#include <windows.h>

#include "ui/page_rules.h"

// What the run as chosen so far (the options, the catalogue and
// SelectedSetupType of the run state) puts on the drive of `destination`
// (a folder that may not exist yet) and on that of the system folder: the
// files of the groups the setup type installs, each taking whole
// clusters, and the uninstall log with its language and extension
// copies, estimated
// from the records the run writes. The free space is the user's, on the
// volume where the deepest existing folder of each path lies (the system
// follows junctions and mounted folders there). False, with `figures`
// empty, when the catalogue has not every group or a drive cannot be
// asked.
bool MeasureInstallSpace(const WCHAR* destination, SpaceFigures& figures);
