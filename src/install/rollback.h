// Undoing an installation phase: the changes its journal records, put
// back last first; at the end of a phase that failed, and at the next
// start after a phase that was killed.
#pragma once

#include <windows.h>

#include "format/rollback_journal.h"

// Undoes the records of `contents`, last first, each told in the
// installation log. A file that was there before the phase is only ever
// put back, never removed. Returns how many could not be undone.
size_t UndoJournal(const JournalContents& contents);

// The installation phase failed: "CopyingDlg|RollBack" in `dialog` (may be
// null), every change of the running journal undone, the journal ended.
void RollBackInstallation(HWND dialog);

// At start: an unfinished journal that a killed installation of `product`
// left behind is undone, after the user agreed (or at once when the run is
// `unattended`), and forgotten. Nothing happens when there is none.
void FinishUnfinishedRollback(HWND owner, const WCHAR* product, bool unattended);
