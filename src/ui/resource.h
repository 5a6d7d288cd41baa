// Control ids of the program's dialog templates (setup.rc). Shared by the
// resource script and the code, so keep this file preprocessor-only.
#pragma once

// Text lines of the progress dialogs.
#define IDC_PROGRESS_TEXT1 101
#define IDC_PROGRESS_TEXT2 102
// The "msctls_progress32" bar of PREPAREDLG and COPYINGDLG; SetupApp's
// progress sink addresses it by this number.
#define IDC_PROGRESS_BAR 131
// COPYINGDLG's hidden cancel button.
#define IDC_COPYING_CANCEL 1003
