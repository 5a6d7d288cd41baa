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

// The wizard pages' common controls.
#define IDC_PAGE_BAR 99
#define IDC_PAGE_BITMAP 100
#define IDC_PAGE_TEXT1 101
#define IDC_PAGE_TEXT2 102
#define IDC_PAGE_TEXT3 103
#define IDC_PAGE_TEXT4 104
#define IDC_WIZARD_NEXT 1002
#define IDC_WIZARD_CANCEL 1003
#define IDC_WIZARD_BACK 1004
#define IDC_LICENSE_NO 10033
// ABORTDLG: "$$ExitSetup"; its "$$WizardBack" is IDC_WIZARD_BACK.
#define IDC_ABORT_EXIT 10
