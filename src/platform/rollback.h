// The rollback journal of the installation phase on the system: every
// layer that changes something tells it first, with what was there
// before, so that a phase that fails puts everything back, and the next
// start after a phase that was killed can.
//
// The journal lives in a private folder of the run (platform/
// private_folder.h) as "JOURNAL.DAT", beside the copies of the files the
// phase replaces; HKEY_CURRENT_USER\Software\PNSetup\Rollback names that
// folder under the product's name while the phase runs. The records are
// kept in memory as well, so that the phase can be undone even when no
// journal file could be made. Outside the phase every call does nothing.
#pragma once

#include <windows.h>

#include "format/rollback_journal.h"

// The key below HKEY_CURRENT_USER whose values name unfinished journals.
extern const WCHAR kRollbackKey[];

// Starts the journal of `product` installing into `destination`. False
// when no journal file could be made (the records are still kept in
// memory).
bool StartRollbackJournal(const WCHAR* product, const WCHAR* destination);
bool RollbackJournalActive();

void JournalFolderCreated(const WCHAR* path);
void JournalFileCreated(const WCHAR* path);
// Before `path` is replaced: keeps a copy of it, with its attributes and
// times. False when no copy could be kept; the file must then not be
// replaced.
bool JournalBeforeReplace(const WCHAR* path);
// `temporary` waits to replace `target` at the next restart.
void JournalFileQueued(const WCHAR* target, const WCHAR* temporary);
// Before a value is written: the value as it is (or that it is missing),
// and every level of the key that does not exist yet.
void JournalBeforeRegistryWrite(HKEY root, const WCHAR* key, const WCHAR* name);
// Before an INI line is written: the file, kept whole once a phase (or
// recorded as new when it does not exist yet).
void JournalBeforeIniWrite(const WCHAR* file, const WCHAR* section, const WCHAR* key);
// Before a SharedDLLs count is raised.
void JournalBeforeSharedCount(const WCHAR* path);
void JournalSelfRegistered(const WCHAR* path);

// The records of the running phase, in the order they were made.
const JournalContents& JournalRecords();

// Ends the journal: writes that the phase ended well (`committed`) or that
// it has been undone, then removes the copies, the journal, its folder and
// the name under kRollbackKey.
void EndRollbackJournal(bool committed);

// Lets go of the running journal without ending it, as a run that dies
// does: the journal, the copies and the name under kRollbackKey stay for
// the next start.
void AbandonRollbackJournal();

// An unfinished journal of `product` a killed run left: its folder
// (with a trailing backslash) into `folder`. False when there is none.
bool FindUnfinishedJournal(const WCHAR* product, WCHAR (&folder)[MAX_PATH]);
// Reads it. False when it is no journal; the caller then only forgets it.
bool ReadJournalFolder(const WCHAR* folder, JournalContents& contents);
// Removes the copies, the journal, the folder and the name under
// kRollbackKey.
void ForgetJournalFolder(const WCHAR* product, const WCHAR* folder);

// Registry values as they are, any type: for the journal and its undoing.
bool ReadRegistryValue(HKEY root, const WCHAR* key, const WCHAR* name, DWORD& type, std::vector<uint8_t>& data);
bool WriteRegistryValue(HKEY root, const WCHAR* key, const WCHAR* name, DWORD type, const std::vector<uint8_t>& data);
HKEY RootOfIndex(uint32_t index);
