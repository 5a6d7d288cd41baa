// Resource identifiers of PNUNS20.EXE, shared by its resource script and
// its code.
#pragma once

#define IDD_UNINSTALL 100
#define IDC_UNINSTALL_TEXT 1101
#define IDC_UNINSTALL_ITEM 1102
// The number SetProgressBar (ui/progress_dialogs.h) knows its bar by.
#define IDC_UNINSTALL_BAR 131
