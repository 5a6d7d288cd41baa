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

// The welcome page's About box.
#define IDC_ABOUT_OK 20
#define IDC_ABOUT_APP_GROUP 21
#define IDC_ABOUT_TOOL_LINK 22
#define IDC_ABOUT_TOOL_GROUP 23
#define IDC_ABOUT_EMAIL 24
#define IDC_ABOUT_HOME_PAGE 25
#define IDC_ABOUT_PHONE 200
#define IDC_ABOUT_APP 201
#define IDC_ABOUT_PUBLISHER 202
#define IDC_ABOUT_TOOL_LINE 521
#define IDC_ABOUT_LEGAL 3546
#define IDC_ABOUT_HOME_ICON 210
#define IDC_ABOUT_EMAIL_ICON 211
#define IDC_ABOUT_PHONE_ICON 212
#define IDC_ABOUT_TOOL_ICON 213

// The licence and readme pages' text, a rich edit control made at run time.
#define IDC_TEXT_VIEW 102

// The user information page's fields and their labels.
#define IDC_USER_NAME_LABEL 102
#define IDC_USER_COMPANY_LABEL 103
#define IDC_USER_NAME 105
#define IDC_USER_COMPANY 106

// Radio buttons of the profile and setup-type pages, and their frame.
#define IDC_CHOICE_GROUP 10099
#define IDC_CHOICE_1 1202
#define IDC_CHOICE_2 1203
#define IDC_CHOICE_3 1204
#define IDC_SETUP_TYPE_CUSTOM 107

// The destination page.
#define IDC_DEST_FRAME 1032
#define IDC_DEST_PATH 105
#define IDC_DEST_BROWSE 106
// The space the installation needs and the space free on the destination's drive.
#define IDC_DEST_SPACE 108

// The program group page.
#define IDC_GROUP_NAME 104
#define IDC_GROUP_LIST 130

// The summary page.
#define IDC_SUMMARY 103

// The folder chooser's own edit; its other controls are those of the
// classic open-file dialog (dlgs.h).
#define IDC_CHOOSER_PATH 1161

// LANGUAGEDLG: the list of the package's languages.
#define IDC_LANGUAGE_LIST 1310
