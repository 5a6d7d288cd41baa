// The two modeless progress dialogs: PREPAREDLG while the setup archive is
// unpacked, COPYINGDLG during the installation phase. Neither runs a
// message loop; the code doing the work updates them with direct messages.
#pragma once

#include <windows.h>

#include <cstdint>

// Creates PREPAREDLG from the program's module (AppInstance) without an
// owner and shows it. Null when it cannot be created; the caller reports.
HWND OpenPrepareDialog();

// Creates COPYINGDLG owned by `owner` (the background window; may be null)
// and stores it in `*dialog` (null on failure). True when the window exists.
bool OpenCopyingDialog(HWND owner, HWND* dialog);

// Destroys the copying dialog held in `*dialog` and clears the place.
void CloseCopyingDialog(HWND* dialog);

// Sets the progress bar (control 131) of either dialog to 0..range, then
// to `position`. The bar's range is 16 bits wide.
void SetDialogProgress(HWND dialog, unsigned short range, unsigned position);

// The copying bar in units of 256 bytes. When the total does not fit the
// 16-bit range in those units, both values are scaled down further by
// the same power of two so that the bar still shows the right share; the
// position never passes the end.
void ReportCopyProgress(HWND dialog, uint64_t bytesToCopy, uint64_t bytesCopied);
