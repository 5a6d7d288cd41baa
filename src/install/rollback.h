// Undoing an installation phase: the changes its journal records, put
// back last first; at the end of a phase that failed, and at the next
// start after a phase that was killed.
#pragma once

#include <windows.h>

#include "format/options_format.h"
#include "format/rollback_journal.h"

// Undoes the records of `contents`, last first, each told in the
// installation log. A file that was there before the phase is only ever
// put back, never removed; a file or value another program changed after
// the run's change is left as it is. With `bounds`, a record that leads
// outside them is not undone (and counted). Returns how many could not be
// undone.
size_t UndoJournal(const JournalContents& contents, const JournalBounds* bounds = nullptr);

// The installation phase failed: "CopyingDlg|RollBack" in `dialog` (may be
// null), every change of the running journal undone, the journal ended.
void RollBackInstallation(HWND dialog);

// At start: an unfinished journal that a killed installation of the
// package's product left behind is undone, after the user agreed (or at
// once when the run is `unattended`), and forgotten. Nothing happens when
// there is none. Only a journal kept where this run keeps its journals
// (ProveJournalFolder), whose Begin record names the product and its id,
// is read, and only its records within the places the product's run
// writes are undone.
void FinishUnfinishedRollback(HWND owner, const OptionsData& options, bool unattended);
