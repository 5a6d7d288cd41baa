#include "install/rollback.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "archive/self_register.h"
#include "format/uninstall_log_format.h"
#include "install/registry_records.h"
#include "language/texts.h"
#include "options/folders.h"
#include "options/variables.h"
#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/restart_queue.h"
#include "platform/rollback.h"
#include "platform/run_log.h"
#include "platform/sys.h"
#include "platform/system_info.h"
#include "platform/trust.h"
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
    case JournalKind::Written:
        done = true;
        break;
    }
    return done;
}

// Whether the file or value a record changed is still as the run left it
// (its Written record says how). Without such a record the run did not
// get so far, and nobody else can have built on its change.
bool AsTheRunLeftIt(const JournalContents& contents, const JournalRecord& r) {
    const JournalRecord* after = AfterStateOf(contents, r);
    if (after == nullptr) return true;
    if (after->Number == kWrittenFile) {
        uint64_t size = 0;
        uint64_t time = 0;
        WCHAR path[MAX_PATH];
        if (!Path(r.Path, path) || !FileSizeAndTime(path, size, time)) return after->Data.empty();
        uint64_t wasSize = 0;
        uint64_t wasTime = 0;
        if (after->Data.size() != 16) return false;
        std::memcpy(&wasSize, after->Data.data(), 8);
        std::memcpy(&wasTime, after->Data.data() + 8, 8);
        return size == wasSize && time == wasTime;
    }
    WCHAR key[MAX_PATH];
    WCHAR name[MAX_PATH];
    if (!Path(r.Path, key) || !Path(r.Name, name)) return false;
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
    if (!ReadRegistryValue(RootOfIndex(r.Root), key, name, type, data)) return after->Existed == 0;
    if (after->Existed == 0 || after->Data.size() < 4) return false;
    uint32_t wasType = 0;
    std::memcpy(&wasType, after->Data.data(), 4);
    return type == wasType && std::equal(data.begin(), data.end(), after->Data.begin() + 4, after->Data.end());
}

// What a record names, for the log.
std::wstring Target(const JournalRecord& r) {
    std::u16string text = r.Path;
    if (r.Kind == JournalKind::RegistryValue) text += u" \"" + r.Name + u"\"";
    return std::wstring(AsW(text.c_str()));
}

// The places the product's run writes, read from the running system and
// the package's options.
JournalBounds BoundsOf(const OptionsData& options, const WCHAR* journalFolder) {
    JournalBounds bounds;
    bounds.Equals = SameNameForFileSystem;
    bounds.JournalFolder = AsU16(journalFolder);
    WCHAR temporary[MAX_PATH];
    const DWORD length = SysGetTempPath(MAX_PATH, temporary);
    if (length != 0 && length < MAX_PATH) bounds.TemporaryFolder = AsU16(temporary);
    bounds.SystemFolder = GetVariable("WINSYSDIR");
    bounds.WindowsFolder = GetVariable("WINDIR");
    bounds.ShortcutFolders = ShortcutFolders();
    for (const IniEntry& ini : options.IniEntries) {
        if (AsMode<IniLocation>(ini.Location) == IniLocation::AsWritten) bounds.IniFiles.emplace_back(FieldText(ini.FileName));
    }
    // Root code 4 is the machine's or the user's, as the users page chose.
    auto addKey = [&](int rootCode, std::u16string_view key) {
        if (key.empty()) return;
        if (rootCode == 4) {
            bounds.Keys.push_back({1, std::u16string(key)});
            bounds.Keys.push_back({2, std::u16string(key)});
        } else if (rootCode >= 0 && rootCode <= 3) {
            bounds.Keys.push_back({static_cast<uint32_t>(rootCode), std::u16string(key)});
        }
    };
    for (const RegistryEntry& entry : options.RegistryEntries) addKey(entry.RootKey, FieldText(entry.KeyPath));
    char16_t product[MAX_PATH];
    if (ProductKey(options.Main, product)) addKey(4, product);
    addKey(2, UninstallEntryKey(FieldText(options.Main.AppName)));
    bounds.SharedDllsKey = AsU16(kSharedDllsKey);
    return bounds;
}

}  // namespace

size_t UndoJournal(const JournalContents& contents, const JournalBounds* bounds) {
    size_t failed = 0;
    const std::u16string destination = contents.Records.empty() ? std::u16string() : contents.Records.front().Path;
    for (const JournalRecord* r : UndoOrder(contents)) {
        if (bounds != nullptr && !RecordInBounds(*r, destination, *bounds)) {
            LogLine({L"rollback: not undone, it lies outside what this product's setup writes: ", Target(*r).c_str()});
            ++failed;
            continue;
        }
        if (!AsTheRunLeftIt(contents, *r)) {
            // Another program changed it after the run: putting the old
            // state back would undo that program's change, not the run's.
            LogLine({L"rollback: left as it is, changed by another program since: ", Target(*r).c_str()});
            continue;
        }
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

void FinishUnfinishedRollback(HWND owner, const OptionsData& options, bool unattended) {
    const WCHAR* product = AsW(options.Main.AppName);
    WCHAR folder[MAX_PATH];
    if (!FindUnfinishedJournal(product, folder)) return;
    // Nothing is read from, or removed in, a folder that is not where this
    // run keeps journals: only the name of it is dropped.
    if (const WCHAR* problem = ProveJournalFolder(folder)) {
        LogLine({L"rollback: the journal named for ", product, L" (", folder, L") is not used: ", problem});
        ForgetJournalPointer(product);
        return;
    }
    JournalContents contents;
    if (!ReadJournalFolder(folder, contents) || contents.Committed) {
        if (!contents.Committed) LogLine({L"rollback: ", folder, L" holds no whole journal; it is forgotten"});
        ForgetJournalFolder(product, folder);
        return;
    }
    char16_t id[MAX_PATH];
    if (!ProductKey(options.Main, id) || !JournalOfProduct(contents, FieldText(options.Main.AppName), id,
                                                            SameNameForFileSystem)) {
        LogLine({L"rollback: the journal in ", folder, L" is not one of ", product, L"; it is not undone"});
        ForgetJournalPointer(product);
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
    const JournalBounds bounds = BoundsOf(options, folder);
    const size_t failed = UndoJournal(contents, &bounds);
    LogLine({L"rollback: done", failed == 0 ? L"" : L"; some changes could not be undone (above)"});
    ForgetJournalFolder(product, folder);
}
