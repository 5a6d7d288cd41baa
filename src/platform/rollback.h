// The rollback journal of the installation phase on the system: every
// layer that changes something tells it first, with what was there
// before, so that a phase that fails puts everything back, and the next
// start after a phase that was killed can.
//
// The journal lives in a private folder of the run (platform/
// private_folder.h) as "JOURNAL.DAT", beside the copies of the files the
// phase replaces; "Software\PNSetup\Rollback" names that folder under the
// product's name while the phase runs. A run with administrator rights
// keeps both where only the administrators can write (the folder below the
// Windows folder's "Temp" with an access list of SYSTEM and the
// Administrators, the name below HKEY_LOCAL_MACHINE), so that nothing a
// standard user's programs can write decides what a later run undoes; any
// other run keeps them in the user's own profile (HKEY_CURRENT_USER and
// the user's temporary folder). Each record is written through to the
// disk before the change it announces. The records are
// kept in memory as well, so that the phase can be undone even when no
// journal file could be made. Outside the phase every call does nothing.
#pragma once

#include <windows.h>

#include <cstdint>

#include "format/rollback_journal.h"

// The key (below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, as the run's
// rights decide) whose values name unfinished journals.
extern const WCHAR kRollbackKey[];

// Starts the journal of `product` (whose id, its registry key, tells it
// from another publisher's product of that name) installing into
// `destination`. False when no journal file could be made (the records are
// still kept in memory).
bool StartRollbackJournal(const WCHAR* product, const WCHAR* productId, const WCHAR* destination);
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
// After a file was placed whole, or a value written: what is there now, so
// that a later undoing can tell whether another program changed it since.
void JournalFileWritten(const WCHAR* path);
void JournalRegistryWritten(HKEY root, const WCHAR* key, const WCHAR* name);
// A file's size and last write time (as a FILETIME's 64 bits).
bool FileSizeAndTime(const WCHAR* path, uint64_t& size, uint64_t& time);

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

// An unfinished journal of `product` a killed run with this run's rights
// left: its folder (with a trailing backslash) into `folder`. False when
// there is none.
bool FindUnfinishedJournal(const WCHAR* product, WCHAR (&folder)[MAX_PATH]);
// Why the folder a pointer names is not one this run's journals are kept
// in (not a private folder of the run's home; for an administrator's run,
// a folder or journal others than the administrators may write); null
// when it is.
const WCHAR* ProveJournalFolder(const WCHAR* folder);
// Reads it. False when it is no journal; the caller then only forgets it.
bool ReadJournalFolder(const WCHAR* folder, JournalContents& contents);
// Removes the copies, the journal, the folder (when nothing else is in
// it) and the name under kRollbackKey.
void ForgetJournalFolder(const WCHAR* product, const WCHAR* folder);
// Removes only the name under kRollbackKey: the folder it named is left
// as it is.
void ForgetJournalPointer(const WCHAR* product);

// Registry values as they are, any type: for the journal and its undoing.
bool ReadRegistryValue(HKEY root, const WCHAR* key, const WCHAR* name, DWORD& type, std::vector<uint8_t>& data);
bool WriteRegistryValue(HKEY root, const WCHAR* key, const WCHAR* name, DWORD type, const std::vector<uint8_t>& data);
HKEY RootOfIndex(uint32_t index);
