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
// to `position`, in the caller's units (100 compressed bytes while
// unpacking, 256 bytes while copying). The bar takes a 16-bit range: a
// larger range is halved, with the position, until it fits, so the bar
// shows the same share of any total; the position never passes the end.
void SetProgressBar(HWND dialog, uint64_t range, uint64_t position);

// The share of `range` that `position` is, in thousandths: 1000 at or past
// the end, and for an empty range. Every new position repaints a bar at
// once (about a millisecond under Wine), so a caller that reports often
// moves the bar only when this changes.
uint64_t ProgressThousandths(uint64_t range, uint64_t position);

// The pace of a progress window: every new text or position repaints it
// at once, which for small files costs more than placing them, so it
// follows the work at most this often. ProgressDue is true, and moves
// `last` to now, when that much time has passed since `last`.
constexpr DWORD kProgressRefreshMs = 40;
bool ProgressDue(DWORD& last);
