/*
 * Records what an installation phase changes, on disk and in memory at once, so that this run or a
 * later one can undo it. StartRollbackJournal opens the one journal of the process; the recording
 * calls then hand their records to Append, which writes each out and adds it to the list
 * JournalRecords shows. Calls with "Before" in their name run ahead of the change, those ending in
 * "Written" after it. EndRollbackJournal or AbandonRollbackJournal closes the phase. A later start
 * uses FindUnfinishedJournal, ProveJournalFolder and ReadJournalFolder in that order, then forgets
 * the folder or only its pointer.
 */
#include "platform/rollback.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/run_log.h"
#include "platform/sys.h"
#include "platform/sys_internal.h"
#include "platform/system_info.h"
#include "platform/trust.h"
#include "platform/wide.h"

const WCHAR kRollbackKey[] = L"Software\\PNSetup\\Rollback";

using sys_detail::FArg;

namespace {

constexpr WCHAR kJournalName[] = L"JOURNAL.DAT";

// The state of the running phase. Assigning a fresh Journal() is how it is started, ended and
// abandoned: that closes the file, empties the records and sets Active to false in one step.
struct Journal {
    bool Active = false;
    FolderHome Home = FolderHome::User;
    JournalContents Contents;
    UniqueFile File;
    WCHAR Folder[MAX_PATH] = {};  // with a trailing backslash; empty without one
    WCHAR Product[MAX_PATH] = {};
    // Numbers the copies within one phase. It goes up even when a copy then fails, so a name is
    // not tried twice.
    unsigned Copies = 0;
    std::vector<std::wstring> IniFilesKept;  // INI files copied already in this phase
};

Journal& Current() {
    static Journal journal;
    return journal;
}

std::u16string Text(const WCHAR* text) { return text != nullptr ? std::u16string(AsU16(text)) : std::u16string(); }

// Writes the record to the file while there is one, then keeps it in memory in either case. After
// a failed write File is empty, so later records go to memory only and the file never has a gap
// followed by more records.
void Append(JournalRecord record) {
    Journal& j = Current();
    if (j.File) {
        std::vector<uint8_t> bytes;
        if (EncodeJournalRecord(record, bytes)) {
            DWORD written = 0;
            if (!WriteFile(j.File.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
                written != bytes.size()) {
                // The journal on disk stops here; the one in memory goes on.
                j.File.reset();
                LogLine({L"rollback journal: cannot be written further; a killed run could not be undone"});
            }
        }
    }
    if (record.Kind == JournalKind::Committed) j.Contents.Committed = true;
    j.Contents.Records.push_back(std::move(record));
}

// Where this run keeps its journal: an administrator's where only the
// administrators can write (HKEY_LOCAL_MACHINE and the Windows folder's
// temporary folder), anyone else's in their own profile. The 9x family
// has no such difference.
FolderHome HomeOfRun() {
    return IsUnicodePlatform() && IsAdministrator() ? FolderHome::Machine : FolderHome::User;
}

HKEY PointerRoot(FolderHome home) { return home == FolderHome::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

JournalRecord Record(JournalKind kind, const WCHAR* path) {
    JournalRecord r;
    r.Kind = kind;
    r.Path = Text(path);
    return r;
}

// A root's handle is stored in a record as a small number, which RootOfIndex turns back. Both
// lists must keep the same order, and must not be renumbered, since a journal may be read by a
// later run than the one that wrote it.
uint32_t RootIndex(HKEY root) {
    if (root == HKEY_CLASSES_ROOT) return 0;
    if (root == HKEY_CURRENT_USER) return 1;
    if (root == HKEY_LOCAL_MACHINE) return 2;
    return 3;
}

// Opens the key rather than creating it, so that asking does not itself make the level whose
// absence is to be recorded.
bool KeyExists(HKEY root, const WCHAR* key) {
    UniqueKey opened;
    if (IsUnicodePlatform()) return RegOpenKeyExW(root, key, 0, KEY_READ, opened.put()) == ERROR_SUCCESS;
    FArg k(key);
    return k.fits() && RegOpenKeyExA(root, k.get(), 0, KEY_READ, opened.put()) == ERROR_SUCCESS;
}

// The names the journal's folder holds: the journal and the copies.
bool IsJournalFileName(const WCHAR* name) {
    if (lstrcmpiW(name, kJournalName) == 0) return true;
    // Ten characters are "B", five digits and ".BAK", as in "B00001.BAK", so the ending starts at
    // index 6 and the digits stand at 1 to 5. The length is tested first, which keeps those
    // indexes inside the name.
    if (wcslen(name) != 10 || (name[0] != L'B' && name[0] != L'b') || lstrcmpiW(name + 6, L".BAK") != 0) return false;
    for (int i = 1; i < 6; ++i)
        if (name[i] < L'0' || name[i] > L'9') return false;
    return true;
}

// Deletes the journal and the copies in the journal's folder, then the
// folder when nothing else is left in it: whatever else is there was not
// put there by a journal.
void RemoveFolder(const WCHAR* folder) {
    WCHAR pattern[MAX_PATH];
    if (folder[0] == 0 || !JoinText(pattern, {folder, L"*"})) return;
    WIN32_FIND_DATAW found;
    UniqueFind find(SysFindFirstFile(pattern, &found));
    if (find) {
        do {
            if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
            if (!IsJournalFileName(found.cFileName)) continue;
            WCHAR path[MAX_PATH];
            if (!JoinText(path, {folder, found.cFileName})) continue;
            // A copy takes over the attributes of the file it was made from, and Windows does not
            // delete a file that is read-only.
            SysSetFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
            SysDeleteFile(path);
        } while (SysFindNextFile(find.get(), &found));
    }
    SysRemoveDirectory(folder);
}

// The name goes, and the keys that held only it.
void ForgetPointer(HKEY root, const WCHAR* product) {
    SysRegRemoveValue(root, kRollbackKey, product);
    if (SysRegRemoveEmptyKey(root, kRollbackKey) == ERROR_SUCCESS) SysRegRemoveEmptyKey(root, L"Software\\PNSetup");
}

}  // namespace

HKEY RootOfIndex(uint32_t index) {
    switch (index) {
    case 0: return HKEY_CLASSES_ROOT;
    case 1: return HKEY_CURRENT_USER;
    case 2: return HKEY_LOCAL_MACHINE;
    default: return HKEY_USERS;
    }
}

// Asks for the size first, then for the bytes. The data is resized again afterwards because the
// second call may report fewer bytes than the first. On false `data` may already have been
// resized, so callers must not use it. On the 9x family text comes in the code page's bytes, which
// WriteRegistryValue hands back through the same kind of call.
bool ReadRegistryValue(HKEY root, const WCHAR* key, const WCHAR* name, DWORD& type, std::vector<uint8_t>& data) {
    UniqueKey opened;
    DWORD size = 0;
    if (IsUnicodePlatform()) {
        if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, opened.put()) != ERROR_SUCCESS) return false;
        if (RegQueryValueExW(opened.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
        data.resize(size);
        return RegQueryValueExW(opened.get(), name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS &&
               (data.resize(size), true);
    }
    FArg k(key);
    FArg n(name);
    if (!k.fits() || !n.fits()) return false;
    if (RegOpenKeyExA(root, k.get(), 0, KEY_QUERY_VALUE, opened.put()) != ERROR_SUCCESS) return false;
    if (RegQueryValueExA(opened.get(), n.get(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    data.resize(size);
    return RegQueryValueExA(opened.get(), n.get(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS &&
           (data.resize(size), true);
}

// RegCreateKey opens the key when it exists and otherwise makes it with every missing level, so a
// value can be put back after its key has gone.
bool WriteRegistryValue(HKEY root, const WCHAR* key, const WCHAR* name, DWORD type, const std::vector<uint8_t>& data) {
    UniqueKey opened;
    const auto size = static_cast<DWORD>(data.size());
    if (IsUnicodePlatform()) {
        return RegCreateKeyW(root, key, opened.put()) == ERROR_SUCCESS &&
               RegSetValueExW(opened.get(), name, 0, type, data.data(), size) == ERROR_SUCCESS;
    }
    FArg k(key);
    FArg n(name);
    return k.fits() && n.fits() && RegCreateKeyA(root, k.get(), opened.put()) == ERROR_SUCCESS &&
           RegSetValueExA(opened.get(), n.get(), 0, type, data.data(), size) == ERROR_SUCCESS;
}

bool StartRollbackJournal(const WCHAR* product, const WCHAR* productId, const WCHAR* destination) {
    Journal& j = Current();
    // Drops what an earlier phase left in memory. The home is settled here once and kept, so that
    // the folder and the pointer of this phase belong together until its end.
    j = Journal();
    j.Active = true;
    j.Home = HomeOfRun();
    lstrcpynW(j.Product, product, MAX_PATH);
    WCHAR path[MAX_PATH];
    if (CreatePrivateFolder(j.Folder, j.Home) && JoinText(path, {j.Folder, kJournalName})) {
        // Each record is on the disk before the change it announces: a
        // power cut leaves a journal that names every change made.
        j.File.reset(SysCreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
        // CreateFile reports failure as INVALID_HANDLE_VALUE, not as null. Releasing it leaves
        // File empty, which the tests below take to mean that there is no journal on disk.
        if (j.File.get() == INVALID_HANDLE_VALUE) j.File.release();
        const std::vector<uint8_t> header = EncodeJournalHeader();
        DWORD written = 0;
        if (j.File && (!WriteFile(j.File.get(), header.data(), static_cast<DWORD>(header.size()), &written, nullptr) ||
                       written != header.size()))
            j.File.reset();
    }
    // The first record names what is being installed and where. It goes through Append like the
    // others, so its write can fail too; that is why File is tested only after it.
    JournalRecord begin = Record(JournalKind::Begin, destination);
    begin.Name = Text(product);
    begin.Value = Text(productId);
    Append(std::move(begin));
    if (!j.File) {
        LogLine({L"rollback journal: none on disk; a failure of this run is undone, a killed run could not be"});
        return false;
    }
    // Where the next start looks for it, should this run be killed.
    SysRegWriteValue(PointerRoot(j.Home), kRollbackKey, 1, product, j.Folder);
    LogLine({L"rollback journal: ", j.Folder, kJournalName});
    return true;
}

bool RollbackJournalActive() { return Current().Active; }

void JournalFolderCreated(const WCHAR* path) {
    if (Current().Active) Append(Record(JournalKind::FolderCreated, path));
}

void JournalFileCreated(const WCHAR* path) {
    if (Current().Active) Append(Record(JournalKind::FileCreated, path));
}

// The order matters: the copy is complete before the record naming it is written, and the caller
// replaces the file only after both. Without a running phase the answer is true, so that callers
// may go ahead.
bool JournalBeforeReplace(const WCHAR* path) {
    Journal& j = Current();
    if (!j.Active) return true;
    // The folder may be missing because StartRollbackJournal could not make it. The copies are
    // needed even when the records are in memory only, so it is tried again here.
    if (j.Folder[0] == 0 && !CreatePrivateFolder(j.Folder, j.Home)) return false;
    WCHAR copy[MAX_PATH];
    // Room for the largest unsigned number: "B4294967295.BAK" is 15 characters and the terminator.
    WCHAR name[16];
    wsprintfW(name, L"B%05u.BAK", ++j.Copies);
    if (!JoinText(copy, {j.Folder, name})) return false;
    const DWORD attributes = SysGetFileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    FILETIME times[3] = {};
    {
        // Opened without read or write access, which is enough for the times and gets along with
        // programs that have the file open. They are read before the copying, which could change
        // the last access time. If the opening fails they stay zero and the copy is still tried.
        UniqueFile file(SysCreateFile(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) {
            file.release();
        } else {
            GetFileTime(file.get(), &times[0], &times[1], &times[2]);
        }
    }
    if (!SysCopyFile(path, copy, TRUE)) return false;
    JournalRecord r = Record(JournalKind::FileReplaced, path);
    r.Other = Text(copy);
    r.Number = attributes;
    // Three FILETIMEs of 8 bytes, 24 in all, in the order creation, last access, last write.
    r.Data.resize(sizeof times);
    std::memcpy(r.Data.data(), times, sizeof times);
    Append(std::move(r));
    return true;
}

void JournalFileQueued(const WCHAR* target, const WCHAR* temporary) {
    if (!Current().Active) return;
    JournalRecord r = Record(JournalKind::FileQueued, target);
    r.Other = Text(temporary);
    Append(std::move(r));
}

void JournalBeforeRegistryWrite(HKEY root, const WCHAR* key, const WCHAR* name) {
    if (!Current().Active || key == nullptr || key[0] == 0) return;
    // Every level of the key that is missing, outermost first, so that the
    // undoing removes the innermost first.
    WCHAR level[MAX_PATH];
    const size_t length = std::wcslen(key);
    for (size_t i = 1; i <= length && i < MAX_PATH; ++i) {
        // Stops at each backslash and at the end. For "Software\Foo\Bar" that is at 8, 12 and 16,
        // giving "Software", "Software\Foo" and the whole key.
        if (i != length && key[i] != L'\\') continue;
        std::wmemcpy(level, key, i);
        level[i] = 0;
        if (KeyExists(root, level)) continue;
        JournalRecord r = Record(JournalKind::RegistryKeyCreated, level);
        r.Root = RootIndex(root);
        Append(std::move(r));
    }
    JournalRecord r = Record(JournalKind::RegistryValue, key);
    r.Root = RootIndex(root);
    r.Name = Text(name);
    DWORD type = REG_NONE;
    if (ReadRegistryValue(root, key, name, type, r.Data)) {
        r.Existed = 1;
        r.Number = type;
    } else {
        // A reading that failed halfway may have left bytes behind, and a record of a missing
        // value must carry none.
        r.Data.clear();
    }
    Append(std::move(r));
}

void JournalBeforeIniWrite(const WCHAR* file, const WCHAR* section, const WCHAR* key) {
    (void)section;
    (void)key;
    Journal& j = Current();
    if (!j.Active) return;
    // Only the first write to a file in a phase is recorded. A copy made before the second would
    // already hold the phase's own lines. The comparison ignores case, as Windows does with file
    // names.
    for (const std::wstring& kept : j.IniFilesKept) {
        if (lstrcmpiW(kept.c_str(), file) == 0) return;
    }
    j.IniFilesKept.emplace_back(file);
    if (SysGetFileAttributes(file) == INVALID_FILE_ATTRIBUTES) {
        Append(Record(JournalKind::FileCreated, file));
        return;
    }
    // The whole file is kept: putting it back gives its bytes and times as
    // they were, which taking a line out again would not. What the system
    // holds of it in memory goes to the file first.
    SysWriteProfileString(nullptr, nullptr, nullptr, file);
    JournalBeforeReplace(file);
}

// SharedDLLs holds one value per file, named by its path, so the count is recorded like any other
// registry value, including that it was missing.
void JournalBeforeSharedCount(const WCHAR* path) {
    JournalBeforeRegistryWrite(HKEY_LOCAL_MACHINE, kSharedDllsKey, path);
}

void JournalFileWritten(const WCHAR* path) {
    if (!Current().Active) return;
    JournalRecord r = Record(JournalKind::Written, path);
    r.Number = kWrittenFile;
    uint64_t size = 0;
    uint64_t time = 0;
    if (FileSizeAndTime(path, size, time)) {
        // The size in the first 8 bytes, the last write time in the next 8. When the file cannot
        // be read the record goes out without data.
        r.Data.resize(16);
        std::memcpy(r.Data.data(), &size, 8);
        std::memcpy(r.Data.data() + 8, &time, 8);
    }
    Append(std::move(r));
}

void JournalRegistryWritten(HKEY root, const WCHAR* key, const WCHAR* name) {
    if (!Current().Active || key == nullptr || key[0] == 0) return;
    JournalRecord r = Record(JournalKind::Written, key);
    r.Number = kWrittenValue;
    r.Root = RootIndex(root);
    r.Name = Text(name);
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
    if (ReadRegistryValue(root, key, name, type, data)) {
        r.Existed = 1;
        // The type in the first 4 bytes, then the value's own bytes: a REG_DWORD makes 8 bytes.
        // Number cannot hold the type as it does in JournalBeforeRegistryWrite, because here it
        // tells a value from a file.
        r.Data.resize(4);
        std::memcpy(r.Data.data(), &type, 4);
        r.Data.insert(r.Data.end(), data.begin(), data.end());
    }
    Append(std::move(r));
}

bool FileSizeAndTime(const WCHAR* path, uint64_t& size, uint64_t& time) {
    UniqueFile file(SysCreateFile(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        return false;
    }
    LARGE_INTEGER length{};
    FILETIME written{};
    if (!GetFileSizeEx(file.get(), &length) || !GetFileTime(file.get(), nullptr, nullptr, &written)) return false;
    size = static_cast<uint64_t>(length.QuadPart);
    // Joins the two halves of the time: a high part of 1 and a low part of 5 give 0x100000005. The
    // outputs are set only once both queries have succeeded.
    time = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    return true;
}

void JournalSelfRegistered(const WCHAR* path) {
    if (Current().Active) Append(Record(JournalKind::SelfRegistered, path));
}

// A reference to the live list, not a copy. EndRollbackJournal and AbandonRollbackJournal empty
// it, so an undoing must be done with the records before either is called.
const JournalContents& JournalRecords() { return Current().Contents; }

void EndRollbackJournal(bool committed) {
    Journal& j = Current();
    if (!j.Active) return;
    // Written before anything is removed: if the run dies during the clean-up, the journal left
    // behind says that the phase ended well.
    if (committed) Append(Record(JournalKind::Committed, L""));
    // The file was opened without sharing, so it cannot be deleted until this handle is closed.
    // The pointer goes after the folder, so that a clean-up cut short can still be found.
    j.File.reset();
    RemoveFolder(j.Folder);
    if (j.Product[0] != 0) ForgetPointer(PointerRoot(j.Home), j.Product);
    j = Journal();
}

void AbandonRollbackJournal() { Current() = Journal(); }

bool FindUnfinishedJournal(const WCHAR* product, WCHAR (&folder)[MAX_PATH]) {
    folder[0] = 0;
    if (product == nullptr || product[0] == 0) return false;
    // Looks only under the root that fits this run's rights, so a run without administrator rights
    // does not find an administrator's journal.
    if (SysRegReadString(PointerRoot(HomeOfRun()), kRollbackKey, product, folder, MAX_PATH) == 0) return false;
    return folder[0] != 0;
}

const WCHAR* ProveJournalFolder(const WCHAR* folder) {
    const FolderHome home = HomeOfRun();
    WCHAR parent[MAX_PATH];
    if (!PrivateFolderParent(home, parent)) return L"the folder for journals cannot be found";
    const size_t length = wcslen(folder);
    const size_t parentLength = wcslen(parent);
    // "<parent>~PNS<24 digits>\" and nothing else.
    if (length != parentLength + 29 || folder[length - 1] != L'\\' ||
        !SameNameForFileSystem(std::u16string_view(AsU16(folder), parentLength), AsU16(parent)))
        return L"it does not lie where this run keeps its journals";
    WCHAR name[MAX_PATH];
    // A limit of 29 counts the terminator, so 28 characters are copied and the closing backslash
    // is left out.
    lstrcpynW(name, folder + parentLength, 29);
    if (!IsPrivateFolderName(name)) return L"it is not a journal's folder";
    const DWORD attributes = SysGetFileAttributes(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES) return L"it does not exist";
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return L"it is not a plain folder";
    if (home != FolderHome::Machine) return nullptr;
    // An administrator's journal must be out of every other user's reach:
    // what a standard user could write must not decide what is undone.
    WCHAR journal[MAX_PATH];
    if (!JoinText(journal, {folder, kJournalName})) return L"its journal's path does not fit";
    for (const WCHAR* path : {folder, static_cast<const WCHAR*>(journal)}) {
        if (SysGetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) continue;
        if (JudgeFileSecurity(path).Problem != TrustProblem::None) return L"users other than the administrators may write it";
    }
    return nullptr;
}

// Checks the content only, not where the folder lies or who may write it: that is
// ProveJournalFolder's part, and it comes first.
bool ReadJournalFolder(const WCHAR* folder, JournalContents& contents) {
    WCHAR path[MAX_PATH];
    if (!JoinText(path, {folder, kJournalName})) return false;
    UniqueFile file(SysCreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        return false;
    }
    LARGE_INTEGER size{};
    // At most 64 MiB, which also keeps the size within the DWORD that ReadFile takes. An empty
    // file skips the reading and is left to ReadJournal to judge.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 64 * 1024 * 1024) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() &&
        (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size()))
        return false;
    return ReadJournal(bytes, contents);
}

void ForgetJournalFolder(const WCHAR* product, const WCHAR* folder) {
    if (folder != nullptr) RemoveFolder(folder);
    ForgetJournalPointer(product);
}

void ForgetJournalPointer(const WCHAR* product) {
    if (product != nullptr && product[0] != 0) ForgetPointer(PointerRoot(HomeOfRun()), product);
}
