#include "install/rollback.h"

#include <cstring>
#include <string>

#include "archive/self_register.h"
#include "language/texts.h"
#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/restart_queue.h"
#include "platform/rollback.h"
#include "platform/run_log.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "ui/resource.h"

namespace {

// A journal text as a terminated wide text of MAX_PATH characters; false
// when it does not fit (the journal was not written by this program).
bool Path(const std::u16string& text, WCHAR (&out)[MAX_PATH]) {
    if (text.size() >= MAX_PATH) return false;
    std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
    out[text.size()] = 0;
    return true;
}

void Told(const WCHAR* what, const WCHAR* path, bool done) {
    LogLine({L"rollback: ", what, L" ", path, done ? L"" : L": could not be undone"});
}

// The system keeps INI files it wrote in memory (the 9x family) and would
// write them out again after they were put back or removed.
void FlushIfProfile(const WCHAR* path) {
    const size_t length = lstrlenW(path);
    if (length > 4 && lstrcmpiW(path + length - 4, L".ini") == 0) SysWriteProfileString(nullptr, nullptr, nullptr, path);
}

bool UndoFileCreated(const WCHAR* path) {
    FlushIfProfile(path);
    if (SysGetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) return true;
    SysSetFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
    if (SysDeleteFileChecked(path)) return true;
    // Held open by a program it started: gone at the next restart.
    return QueueDeletionAtRestart(path);
}

bool UndoFileReplaced(const JournalRecord& r, const WCHAR* path) {
    WCHAR copy[MAX_PATH];
    if (!Path(r.Other, copy)) return false;
    FlushIfProfile(path);
    SysSetFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
    if (!SysCopyFile(copy, path, FALSE)) return false;
    // The times it had: CopyFile carries the last write over, not always
    // the others.
    if (r.Data.size() == 3 * sizeof(FILETIME)) {
        FILETIME times[3];
        std::memcpy(times, r.Data.data(), sizeof times);
        UniqueFile file(SysCreateFile(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        if (file) SetFileTime(file.get(), &times[0], &times[1], &times[2]);
    }
    SysSetFileAttributes(path, r.Number);
    return true;
}

bool UndoRegistryValue(const JournalRecord& r, const WCHAR* key) {
    WCHAR name[MAX_PATH];
    if (!Path(r.Name, name)) return false;
    HKEY root = RootOfIndex(r.Root);
    if (r.Existed != 0) return WriteRegistryValue(root, key, name, r.Number, r.Data);
    const LONG removed = SysRegRemoveValue(root, key, name);
    return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
}

bool UndoOne(const JournalRecord& r) {
    WCHAR path[MAX_PATH];
    if (!Path(r.Path, path)) return false;
    bool done = false;
    switch (r.Kind) {
    case JournalKind::FolderCreated:
        // Only when empty: whatever else is in it was not the phase's.
        done = SysRemoveDirectory(path) != FALSE || SysGetFileAttributes(path) == INVALID_FILE_ATTRIBUTES;
        Told(L"folder removed", path, done);
        break;
    case JournalKind::FileCreated:
        done = UndoFileCreated(path);
        Told(L"file removed", path, done);
        break;
    case JournalKind::FileReplaced:
        done = UndoFileReplaced(r, path);
        Told(L"file put back", path, done);
        break;
    case JournalKind::FileQueued: {
        // Without the file it would move in, the move at the restart does
        // nothing.
        WCHAR temporary[MAX_PATH];
        done = Path(r.Other, temporary) &&
               (SysDeleteFileChecked(temporary) || SysGetFileAttributes(temporary) == INVALID_FILE_ATTRIBUTES);
        Told(L"replacement at the restart called off for", path, done);
        break;
    }
    case JournalKind::RegistryValue:
        done = UndoRegistryValue(r, path);
        Told(r.Existed != 0 ? L"registry value put back in" : L"registry value removed from", path, done);
        break;
    case JournalKind::RegistryKeyCreated: {
        const LONG removed = SysRegRemoveEmptyKey(RootOfIndex(r.Root), path);
        done = removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
        Told(L"registry key removed", path, done);
        break;
    }
    case JournalKind::SelfRegistered:
        SelfUnregister(path);
        done = true;
        Told(L"registration undone of", path, done);
        break;
    case JournalKind::Begin:
    case JournalKind::Committed:
        done = true;
        break;
    }
    return done;
}

}  // namespace

size_t UndoJournal(const JournalContents& contents) {
    size_t failed = 0;
    for (const JournalRecord* r : UndoOrder(contents)) {
        if (!UndoOne(*r)) ++failed;
    }
    return failed;
}

void RollBackInstallation(HWND dialog) {
    if (!RollbackJournalActive()) return;
    if (dialog != nullptr) {
        SetLocalizedItemText(dialog, IDC_PROGRESS_TEXT1, "CopyingDlg|RollBack");
        SysSetDlgItemText(dialog, IDC_PROGRESS_TEXT2, L"");
    }
    LogLine({L"rollback: the installation did not end; undoing what it changed"});
    // The group walk leaves the current folder inside the destination, and
    // a folder that is some process's current one cannot be removed.
    WCHAR temporary[MAX_PATH];
    const DWORD length = SysGetTempPath(MAX_PATH, temporary);
    if (length != 0 && length < MAX_PATH) SysSetCurrentDirectory(temporary);
    const size_t failed = UndoJournal(JournalRecords());
    LogLine({L"rollback: done", failed == 0 ? L"" : L"; some changes could not be undone (above)"});
    EndRollbackJournal(false);
}

void FinishUnfinishedRollback(HWND owner, const WCHAR* product, bool unattended) {
    WCHAR folder[MAX_PATH];
    if (!FindUnfinishedJournal(product, folder)) return;
    JournalContents contents;
    if (!ReadJournalFolder(folder, contents) || contents.Committed) {
        ForgetJournalFolder(product, folder);
        return;
    }
    WCHAR question[1024] = {};
    FormatText(question, "ErrorText|Unfinished", product);
    // An unattended run asks nobody: it undoes.
    if (!unattended && question[0] != 0 &&
        RunMessageBox(owner, question, kSetupCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) != IDYES) {
        LogLine({L"rollback: the unfinished installation in ", folder, L" is left as it is"});
        return;
    }
    LogLine({L"rollback: undoing the unfinished installation recorded in ", folder});
    const size_t failed = UndoJournal(contents);
    LogLine({L"rollback: done", failed == 0 ? L"" : L"; some changes could not be undone (above)"});
    ForgetJournalFolder(product, folder);
}
