#include "uninstaller/remover.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <map>
#include <string_view>

#include "archive/self_register.h"
#include "format/text16.h"
#include "install/ini_entries.h"
#include "install/registry_records.h"
#include "options/variables.h"
#include "platform/file_io.h"
#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/restart_queue.h"
#include "platform/run_log.h"
#include "platform/sys.h"
#include "platform/system_info.h"
#include "platform/trust.h"
#include "platform/wide.h"
#include "uninstaller/handle_delete.h"
#include "ui/window_calls.h"

namespace {

constexpr WCHAR kPrimaryCopyName[] = L"UILANG1.UDB";
constexpr WCHAR kFallbackCopyName[] = L"UILANG2.UDB";
constexpr WCHAR kExtensionCopyName[] = L"UIEXT.DAT";
constexpr WCHAR kLogPattern[] = L"Uninstall*.DAT";
constexpr size_t kPathField = std::size(LogPathPayload{}.Path);

const WCHAR* W(const std::u16string& text) { return AsW(text.c_str()); }

std::u16string Text(const WCHAR* text) { return text != nullptr ? std::u16string(AsU16(text)) : std::u16string(); }

template <size_t N>
std::u16string FieldString(const char16_t (&field)[N]) {
    return std::u16string(FieldText(field));
}

bool IsGoneError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// A program holds the file: what a restart cures. Deleting a running
// program fails with "access denied" rather than a sharing violation; it
// shows itself by refusing to be opened for writing.
bool IsInUse(const WCHAR* path, DWORD error) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE)
        return true;
    if (error != ERROR_ACCESS_DENIED) return false;
    UniqueFile file(SysCreateFile(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    const DWORD openError = file ? NO_ERROR : GetLastError();
    return openError == ERROR_SHARING_VIOLATION || openError == ERROR_LOCK_VIOLATION;
}

class Remover {
public:
    Remover(const UninstallLogContent& log, const RemovalPlan& plan, const WCHAR* logPath, RemovalObserver& observer)
        : log_(log), plan_(plan), logPath_(Text(logPath)), observer_(observer) {
        total_ = plan.Programs.size() + plan.Items.size() + plan.EntryValues.size() + plan.Folders.size() + 1;
        for (const std::u16string& folder : plan.Folders) madeFolders_.push_back(folder);
        const DWORD length = SysGetModuleFileName(nullptr, self_, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) self_[0] = 0;
    }

    // A removal that died after its log was deleted: what the log leaves
    // beside it (its companions, unless another log needs them), and the
    // log's folder with the folders below it that are empty then (the
    // log's own folder records are gone with it; a folder that holds
    // anything stays, and no link is passed through).
    RemovalResult RunAfterLog() {
        if (AnotherLogBeside()) {
            LogLine({L"another uninstall log is left in ", W(LogFolder()), L": its language copies stay"});
            return std::move(result_);
        }
        RemoveCompanion(kPrimaryCopyName);
        RemoveCompanion(kFallbackCopyName);
        RemoveCompanion(kExtensionCopyName);
        RemoveEmptyFoldersBelow(LogFolder(), 0);
        for (const std::u16string& folder : plan_.Folders) RemoveFolder(folder);
        return std::move(result_);
    }

    void RemoveEmptyFoldersBelow(const std::u16string& folder, int depth) {
        WCHAR pattern[MAX_PATH];
        if (depth > 64 || !JoinPath(pattern, W(folder), L"*")) return;
        std::vector<std::u16string> below;
        {
            WIN32_FIND_DATAW found;
            UniqueFind find(SysFindFirstFile(pattern, &found));
            if (!find) return;
            do {
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
                    (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                    std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0)
                    continue;
                below.push_back(folder + AsU16(found.cFileName) + u"\\");
            } while (SysFindNextFile(find.get(), &found));
        }
        for (const std::u16string& inner : below) {
            RemoveEmptyFoldersBelow(inner, depth + 1);
            if (SysRemoveDirectory(W(inner))) LogLine({L"folder ", W(inner), L": removed, it was empty"});
        }
    }

    RemovalResult Run() {
        for (size_t index : plan_.Programs) RunProgram(index);
        // A shared file's count is given back once only: before any is,
        // the log loses the shared files' records, so that a run that dies
        // or fails later cannot give the counts back a second time. A log
        // that cannot be rewritten keeps them, and no count is given back.
        if (HasSharedFiles()) {
            countsRecorded_ = WriteLog([&](size_t, const LogRecord& record) {
                return record.Kind != LogRecordKind::SharedFile;
            });
            if (!countsRecorded_) LogLine({L"uninstall log ", W(logPath_), L": could not be rewritten; no shared "
                                           L"file's count is given back this time"});
        }
        for (size_t index : plan_.Items) UndoItem(index);
        if (result_.Failed) {
            Step(logPath_.c_str());
            RewriteLog();
            for (const std::u16string& folder : plan_.Folders) RemoveFolder(folder);
            return std::move(result_);
        }
        // The uninstall entry goes last of all, after the log, its
        // companions and the folders: a removal that dies on the way can
        // be started again from the list of installed programs (which
        // finishes it even once the log is gone).
        RemoveOwnFiles();
        for (const std::u16string& folder : plan_.Folders) RemoveFolder(folder);
        for (size_t index : plan_.EntryValues) UndoItem(index);
        return std::move(result_);
    }

private:
    void Step(const char16_t* what) { observer_.Step(AsW(what), done_++, total_); }

    // `retry`: a failure a later run may get past, for which the log and
    // the uninstall entry stay (a folder that cannot be removed does not
    // keep them: it holds nothing of the installation).
    void Leave(std::u16string what, LeftReason reason, DWORD error = 0, bool retry = true) {
        LogLine({W(what), L": left, ", LeftReasonText(reason), error != 0 ? L" (" : L"",
                 error != 0 ? ErrorText(error) : L"", error != 0 ? L")" : L""});
        if (reason == LeftReason::Failed && retry) result_.Failed = true;
        if (reason == LeftReason::InUse) result_.RestartNeeded = true;
        result_.Left.push_back({std::move(what), reason, error});
    }

    const WCHAR* ErrorText(DWORD error) {
        SystemErrorText(error, errorText_, std::size(errorText_));
        return errorText_;
    }

    void Keep(size_t index) { keep_.push_back(index); }

    // --- Paths ------------------------------------------------------------

    // A folder of the destination, or one the log names, that has become a
    // reparse point is not passed through: what lies behind it is not what
    // the installation put there.
    bool GuardedFolder(std::u16string_view folder) const {
        if (IsWithinFolder(folder, plan_.Destination, SameNameForFileSystem)) return true;
        for (const std::u16string& made : madeFolders_)
            if (SamePath(made, folder, SameNameForFileSystem)) return true;
        return false;
    }

    bool ReachedThroughLink(std::u16string_view path) const {
        for (std::u16string_view folder : LeadingFolders(path)) {
            if (!GuardedFolder(folder)) continue;
            std::u16string name(folder);
            const DWORD attributes = SysGetFileAttributes(W(name));
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
        }
        return false;
    }

    // The outermost guarded folder `path` lies in (the destination, or a
    // folder the log names), or empty.
    std::u16string GuardBase(std::u16string_view path) const {
        if (IsWithinFolder(path, plan_.Destination, SameNameForFileSystem)) return plan_.Destination;
        const std::u16string* outermost = nullptr;
        for (const std::u16string& made : madeFolders_) {
            if (!IsWithinFolder(path, made, SameNameForFileSystem)) continue;
            if (outermost == nullptr || made.size() < outermost->size()) outermost = &made;
        }
        return outermost != nullptr ? *outermost : std::u16string();
    }

    // Where a guarded path must lead: where its guarded folder leads, and
    // the rest of its name. Empty when the system cannot tell or nothing
    // guards it.
    std::u16string Expected(std::u16string_view path) {
        if (!CanDeleteThroughHandle()) return {};
        std::u16string base = GuardBase(path);
        if (base.empty()) return {};
        if (base.back() == u'\\') base.pop_back();
        std::u16string& final = finalPaths_[base];
        if (final.empty()) final = FinalPath(W(base));
        if (final.empty()) return {};
        return final + std::u16string(path.substr(base.size()));
    }

    // A link the attributes do not show (Wine's links to files) still
    // leads elsewhere.
    bool LeadsElsewhere(std::u16string_view path) {
        const std::u16string expected = Expected(path);
        if (expected.empty()) return false;
        const std::u16string name(path);
        const std::u16string final = FinalPath(W(name));
        return !final.empty() && !SamePath(final, expected, SameNameForFileSystem);
    }

    // The checks every path from the log passes before anything is done
    // with it; false after the path was left.
    bool Usable(const std::u16string& path, size_t capacity) {
        // On the 9x family a character above U+00FF would end the name
        // early: the call would reach another file.
        if (CheckRecordPath(path, capacity) != PathProblem::None || !ReachesSystemWhole(W(path))) {
            Leave(path, LeftReason::BadName);
            return false;
        }
        if (ReachedThroughLink(path) || LeadsElsewhere(path)) {
            Leave(path, LeftReason::ThroughLink);
            return false;
        }
        return true;
    }

    // --- Files --------------------------------------------------------------

    enum class FileOutcome { Removed, Gone, Left, Failed };

    // A deletion the system refused: a file a program holds waits for the
    // restart, anything else is a failure.
    FileOutcome Refused(const std::u16string& path, DWORD error) {
        const WCHAR* name = W(path);
        if (IsInUse(name, error) && QueueDeletionAtRestart(name)) {
            queued_.push_back(path);
            Leave(path, LeftReason::InUse);
            return FileOutcome::Left;
        }
        Leave(path, LeftReason::Failed, error);
        return FileOutcome::Failed;
    }

    // Deletes a file the log names (its path checked), or queues it for the
    // restart when a program holds it.
    FileOutcome DeleteNamedFile(const std::u16string& path) {
        const WCHAR* name = W(path);
        if (CanDeleteThroughHandle()) {
            DWORD error = 0;
            switch (DeleteThroughHandle(name, false, Expected(path), error)) {
            case HandleDeletion::Deleted:
                LogLine({L"file ", name, L": removed"});
                return FileOutcome::Removed;
            case HandleDeletion::Gone:
                LogLine({L"file ", name, L": already gone"});
                return FileOutcome::Gone;
            case HandleDeletion::Link:
                Leave(path, LeftReason::ThroughLink);
                return FileOutcome::Left;
            case HandleDeletion::WrongKind:
                Leave(path, LeftReason::IsFolder);
                return FileOutcome::Left;
            case HandleDeletion::Refused:
                break;
            }
            return Refused(path, error);
        }
        // Systems that cannot delete through a handle: by name, after the
        // same checks on the attributes.
        const DWORD attributes = SysGetFileAttributes(name);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            if (IsGoneError(error)) {
                LogLine({L"file ", name, L": already gone"});
                return FileOutcome::Gone;
            }
            Leave(path, LeftReason::Failed, error);
            return FileOutcome::Failed;
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            Leave(path, LeftReason::ThroughLink);
            return FileOutcome::Left;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            Leave(path, LeftReason::IsFolder);
            return FileOutcome::Left;
        }
        // A read-only file cannot be deleted; a hidden or system one can.
        const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        if (readOnly) SysSetFileAttributes(name, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
        if (SysDeleteFileChecked(name)) {
            LogLine({L"file ", name, L": removed"});
            return FileOutcome::Removed;
        }
        const DWORD error = GetLastError();
        if (readOnly && !IsInUse(name, error)) SysSetFileAttributes(name, attributes);
        return Refused(path, error);
    }

    void UndoFile(size_t index, const LogPathPayload& record) {
        const std::u16string path = FieldString(record.Path);
        Step(path.c_str());
        if (!Usable(path, kPathField)) return;
        if (DeleteNamedFile(path) == FileOutcome::Failed) Keep(index);
    }

    bool IsThisProgram(const std::u16string& path) const { return SamePath(path, AsU16(self_), SameNameForFileSystem); }

    void UndoSharedFile(size_t index, const LogPathPayload& record) {
        const std::u16string path = FieldString(record.Path);
        Step(path.c_str());
        if (!Usable(path, kPathField)) return;
        const WCHAR* name = W(path);
        if (!countsRecorded_) {
            Keep(index);
            Leave(path, LeftReason::Failed);
            return;
        }
        // The count is given back whatever becomes of the file: this
        // installation no longer uses it. A failed removal below does not
        // keep the record, so that a second run cannot give it back twice.
        if (ReleaseSharedReference(name) != 0) {
            Leave(path, LeftReason::Shared);
            return;
        }
        if (SysGetFileAttributes(name) == INVALID_FILE_ATTRIBUTES && IsGoneError(GetLastError())) {
            LogLine({L"shared file ", name, L": already gone"});
            return;
        }
        // The uninstaller serves every installation of this runtime; it
        // cannot delete itself while it runs, and a deletion queued for the
        // restart would take the copy the next installation counts.
        if (IsThisProgram(path)) {
            LogLine({L"shared file ", name, L": kept, it is this uninstaller"});
            return;
        }
        if (!observer_.RemoveSharedFile(name)) {
            Leave(path, LeftReason::Kept);
            return;
        }
        if (plan_.SelfRegistration && IsSelfRegisteringName(name)) SelfUnregister(name);
        DeleteNamedFile(path);
    }

    // --- Registry -------------------------------------------------------------

    static const WCHAR* RootName(int code) {
        static const WCHAR* const kRoots[] = {L"HKCR", L"HKCU", L"HKLM", L"HKU"};
        return code >= 0 && code <= 3 ? kRoots[code] : L"?";
    }

    void UndoRegistryValue(size_t index, const RegistryEntry& entry) {
        const std::u16string key = FieldString(entry.KeyPath);
        const std::u16string value = FieldString(entry.ValueName);
        const std::u16string what = Text(RootName(entry.RootKey)) + u"\\" + key + u"\\" + value;
        Step(what.c_str());
        if (entry.RemoveOnUninstall == 0) return;
        HKEY root = RegistryRootOfCode(entry.RootKey);
        // A field without its terminator was cut by the writer: the name it
        // holds is another key's or value's.
        if (root == nullptr || key.empty() || key.size() == std::size(entry.KeyPath) ||
            value.size() == std::size(entry.ValueName) || !ReachesSystemWhole(W(key)) ||
            !ReachesSystemWhole(W(value))) {
            Leave(what, LeftReason::BadName);
            return;
        }
        const LONG status = SysRegRemoveValue(root, W(key), W(value));
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            Leave(what, LeftReason::Failed, static_cast<DWORD>(status));
            Keep(index);
            return;
        }
        LogLine({L"registry value ", W(what), status == ERROR_SUCCESS ? L": removed" : L": already gone"});
        // The keys on the record's path that it leaves empty go with it,
        // never one that Windows or every installer shares.
        for (std::u16string_view path : KeyAndParents(key)) {
            if (IsSharedKey(entry.RootKey, path)) break;
            const std::u16string keyName(path);
            const LONG removed = SysRegRemoveEmptyKey(root, W(keyName));
            if (removed == ERROR_SUCCESS) {
                LogLine({L"registry key ", RootName(entry.RootKey), L"\\", W(keyName), L": removed, it was empty"});
            } else if (removed != ERROR_FILE_NOT_FOUND) {
                break;
            }
        }
    }

    // --- INI lines ------------------------------------------------------------

    void UndoIniLine(size_t index, const IniEntry& entry) {
        const std::u16string section = FieldString(entry.Section);
        const std::u16string key = FieldString(entry.Key);
        const std::u16string file = FieldString(entry.FileName);
        const std::u16string what = u"[" + section + u"] " + key + u" in " + file;
        Step(what.c_str());
        if (entry.RemoveOnUninstall == 0) return;
        WCHAR path[MAX_PATH];
        if (section.size() == std::size(entry.Section) || key.size() == std::size(entry.Key) ||
            file.size() == std::size(entry.FileName) || !FormIniPath(entry, path) || !ReachesSystemWhole(path) ||
            !ReachesSystemWhole(W(section)) || !ReachesSystemWhole(W(key))) {
            Leave(what, LeftReason::BadName);
            return;
        }
        // A path as the profile calls take it (a bare name is in the Windows
        // folder) is left to them; a full one is checked like any other.
        const std::u16string fullPath(AsU16(path));
        const bool full = CheckRecordPath(fullPath, MAX_PATH) == PathProblem::None;
        if (full && ReachedThroughLink(fullPath)) {
            Leave(what, LeftReason::ThroughLink);
            return;
        }
        // The profile calls would make the file to delete a line from it.
        if (full && SysGetFileAttributes(path) == INVALID_FILE_ATTRIBUTES && IsGoneError(GetLastError())) {
            LogLine({L"INI line ", W(what), L": already gone"});
            return;
        }
        if (!SysWriteProfileString(W(section), W(key), nullptr, path)) {
            Leave(what, LeftReason::Failed, GetLastError());
            Keep(index);
            return;
        }
        LogLine({L"INI line ", W(what), L": removed"});
        if (SysProfileKeyListLength(W(section), path) == 0 && SysWriteProfileString(W(section), nullptr, nullptr, path))
            LogLine({L"INI section [", W(section), L"] in ", path, L": removed, it was empty"});
        // The 9x family keeps profile files in memory: written out before
        // the file is looked at.
        SysWriteProfileString(nullptr, nullptr, nullptr, path);
        std::vector<uint8_t> bytes;
        if (full && ReadFileBytes(path, bytes) && IsBlankBytes(bytes.data(), bytes.size())) {
            if (SysDeleteFileChecked(path)) LogLine({L"INI file ", path, L": removed, it was empty"});
        }
    }

    // --- Programs -------------------------------------------------------------

    // A bare name is the destination's, as for the programs the setup runs
    // after the installation; it is never looked for along the search path.
    bool ProgramPath(const std::u16string& program, WCHAR (&path)[MAX_PATH]) const {
        if (CheckRecordPath(program, MAX_PATH) != PathProblem::NotFull) return JoinText(path, {W(program)});
        return JoinPath(path, W(plan_.Destination), W(program));
    }

    void RunProgram(size_t index) {
        const auto* run = std::get_if<LogUninstallRunPayload>(&log_.Records[index].Payload);
        if (run == nullptr) return;
        const LogUninstallRunPayload& record = *run;
        const std::u16string program = FieldString(record.Program);
        const std::u16string params = FieldString(record.Params);
        Step(program.c_str());
        if (program.empty()) return;
        WCHAR path[MAX_PATH];
        if (program.size() == std::size(record.Program) || params.size() == std::size(record.Params) ||
            !ProgramPath(program, path)) {
            LogLine({L"uninstall program ", W(program), L": not run, the log does not name it in full"});
            return;
        }
        LogLine({L"running ", path, L" ", W(params)});
        SHELLEXECUTEINFOW info = {};
        info.cbSize = sizeof(info);
        // A program that cannot be started is passed over: the shell's own
        // error box would stop an unattended removal.
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        info.lpFile = path;
        info.lpParameters = W(params);
        info.lpDirectory = W(plan_.Destination);
        info.nShow = SW_SHOW;
        if (!SysShellExecuteEx(&info) || info.hProcess == nullptr) {
            LogLine({L"could not start ", path, L" (error ", LogNumber(static_cast<long long>(GetLastError())), L")"});
            return;
        }
        UniqueFile process(info.hProcess);
        // The program's windows and ours go on working while it runs: a
        // program that sends to every window must not wait for this one.
        HANDLE handle = process.get();
        for (;;) {
            const DWORD wait = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
            if (wait != WAIT_OBJECT_0 + 1) break;
            DispatchThreadMessages();
        }
        DWORD exitCode = 0;
        GetExitCodeProcess(handle, &exitCode);
        LogLine({path, L" ended with exit code ", LogNumber(static_cast<long long>(static_cast<int>(exitCode)))});
    }

    // --- Records ----------------------------------------------------------------

    void UndoItem(size_t index) {
        const LogRecord& record = log_.Records[index];
        if (const auto* path = std::get_if<LogPathPayload>(&record.Payload)) {
            if (record.Kind == LogRecordKind::SharedFile) {
                UndoSharedFile(index, *path);
            } else {
                UndoFile(index, *path);
            }
        } else if (const auto* value = std::get_if<RegistryEntry>(&record.Payload)) {
            UndoRegistryValue(index, *value);
        } else if (const auto* line = std::get_if<IniEntry>(&record.Payload)) {
            UndoIniLine(index, *line);
        }
    }

    // --- The log and its companions ----------------------------------------------

    std::u16string LogFolder() const {
        const size_t cut = logPath_.rfind(u'\\');
        return cut == std::u16string::npos ? std::u16string() : logPath_.substr(0, cut + 1);
    }

    bool AnotherLogBeside() const {
        WCHAR pattern[MAX_PATH];
        if (!JoinPath(pattern, W(LogFolder()), kLogPattern)) return true;
        WIN32_FIND_DATAW found;
        UniqueFind find(SysFindFirstFile(pattern, &found));
        return static_cast<bool>(find);
    }

    void RemoveCompanion(const WCHAR* name) {
        WCHAR path[MAX_PATH];
        if (!JoinPath(path, W(LogFolder()), name)) return;
        const std::u16string companion(AsU16(path));
        if (!Usable(companion, MAX_PATH)) return;
        if (SysGetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) return;
        DeleteNamedFile(companion);
    }

    void RemoveOwnFiles() {
        Step(logPath_.c_str());
        if (!Usable(logPath_, MAX_PATH)) return;
        const FileOutcome outcome = DeleteNamedFile(logPath_);
        if (outcome == FileOutcome::Left || outcome == FileOutcome::Failed) return;
        // The copies serve every log of the folder: another installation's
        // uninstaller still reads them.
        if (AnotherLogBeside()) {
            LogLine({L"another uninstall log is left in ", W(LogFolder()), L": its language copies stay"});
            return;
        }
        if ((plan_.LanguageCopies & kLogLanguageCopyPrimary) != 0) RemoveCompanion(kPrimaryCopyName);
        if ((plan_.LanguageCopies & kLogLanguageCopyFallback) != 0) RemoveCompanion(kFallbackCopyName);
        RemoveCompanion(kExtensionCopyName);
    }

    bool HasSharedFiles() const {
        return std::any_of(plan_.Items.begin(), plan_.Items.end(),
                           [&](size_t index) { return log_.Records[index].Kind == LogRecordKind::SharedFile; });
    }

    // What is still to be undone: the application record, the uninstall
    // entry and what failed, so that the next run starts where this one
    // stopped.
    void RewriteLog() {
        const bool whole = WriteLog([&](size_t index, const LogRecord& record) {
            return record.Kind == LogRecordKind::Application || record.Kind == LogRecordKind::Directory ||
                   std::find(keep_.begin(), keep_.end(), index) != keep_.end() ||
                   std::find(plan_.EntryValues.begin(), plan_.EntryValues.end(), index) != plan_.EntryValues.end();
        });
        LogLine({L"uninstall log ", W(logPath_), whole ? L": kept with what is still to be removed"
                                                       : L": could not be rewritten"});
    }

    // Writes the log anew with the records `still` keeps, whole or not at
    // all: into a file beside it, which then takes its place. False when
    // the log is as it was.
    template <class Still>
    bool WriteLog(Still still) {
        std::vector<uint8_t> bytes(kLogHeaderSize);
        uint8_t header[kLogHeaderSize];
        EncodeLogHeader(log_.Header, header);
        std::copy(std::begin(header), std::end(header), bytes.begin());
        for (size_t index = 0; index < log_.Records.size(); ++index) {
            const LogRecord& record = log_.Records[index];
            if (!still(index, record)) continue;
            LogRecordBytes encoded;
            if (const auto* p = std::get_if<LogApplicationPayload>(&record.Payload)) {
                EncodeLogApplication(std::u16string_view(p->AppName, std::size(p->AppName)),
                                     std::u16string_view(p->DestinationPath, std::size(p->DestinationPath)),
                                     p->Reserved, p->AdminFlag, encoded);
            } else if (const auto* path = std::get_if<LogPathPayload>(&record.Payload)) {
                EncodeLogPath(record.Kind, std::u16string_view(path->Path, std::size(path->Path)), encoded);
            } else if (const auto* value = std::get_if<RegistryEntry>(&record.Payload)) {
                EncodeLogRegistryValue(*value, encoded);
            } else if (const auto* line = std::get_if<IniEntry>(&record.Payload)) {
                EncodeLogIniEntry(*line, encoded);
            } else {
                continue;
            }
            bytes.insert(bytes.end(), encoded.Bytes, encoded.Bytes + encoded.Size);
        }
        const std::u16string fresh = logPath_ + u".new";
        bool whole = false;
        {
            UniqueFile file(SysCreateFile(W(fresh), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
            DWORD written = 0;
            whole = file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && FlushFileBuffers(file.get());
        }
        if (whole) {
            const DWORD attributes = SysGetFileAttributes(W(logPath_));
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
                SysSetFileAttributes(W(logPath_), attributes & ~FILE_ATTRIBUTE_READONLY);
            whole = SysMoveFileEx(W(fresh), W(logPath_), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
            // The 9x family has no replacing move: the old log goes first.
            if (!whole && !IsUnicodePlatform() && SysDeleteFileChecked(W(logPath_)))
                whole = SysMoveFile(W(fresh), W(logPath_)) != FALSE;
        }
        if (!whole) SysDeleteFile(W(fresh));
        return whole;
    }

    // --- Folders ------------------------------------------------------------------

    // What a folder holds: nothing, only what waits for the restart (the
    // folder can go at the restart too, after its contents), or more.
    enum class Contents { Empty, OnlyQueued, More };

    Contents FolderContents(const std::u16string& folder) const {
        WCHAR pattern[MAX_PATH];
        if (!JoinPath(pattern, W(folder), L"*")) return Contents::More;
        WIN32_FIND_DATAW found;
        UniqueFind find(SysFindFirstFile(pattern, &found));
        if (!find) return Contents::More;
        Contents contents = Contents::Empty;
        do {
            if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) continue;
            WCHAR inside[MAX_PATH];
            if (!JoinPath(inside, W(folder), found.cFileName) || !IsQueued(AsU16(inside))) return Contents::More;
            contents = Contents::OnlyQueued;
        } while (SysFindNextFile(find.get(), &found));
        return contents;
    }

    void RemoveFolder(const std::u16string& folder) {
        Step(folder.c_str());
        // A folder's record may hold its backslash: one path form for the
        // checks below.
        std::u16string path = folder;
        if (path.size() > 3 && path.back() == u'\\') path.pop_back();
        if (!Usable(path, kPathField)) return;
        const WCHAR* name = W(path);
        DWORD error = 0;
        if (CanDeleteThroughHandle()) {
            switch (DeleteThroughHandle(name, true, Expected(path), error)) {
            case HandleDeletion::Deleted:
                LogLine({L"folder ", name, L": removed"});
                return;
            case HandleDeletion::Gone:
            case HandleDeletion::WrongKind:
                return;
            case HandleDeletion::Link:
                Leave(path, LeftReason::ThroughLink);
                return;
            case HandleDeletion::Refused:
                break;
            }
        } else {
            const DWORD attributes = SysGetFileAttributes(name);
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                error = GetLastError();
                if (!IsGoneError(error)) Leave(path, LeftReason::Failed, error, false);
                return;
            }
            if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                Leave(path, LeftReason::ThroughLink);
                return;
            }
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return;
            if (SysRemoveDirectory(name)) {
                LogLine({L"folder ", name, L": removed"});
                return;
            }
            error = GetLastError();
        }
        // The families differ in the error of a folder that is not empty:
        // its contents tell.
        switch (FolderContents(path)) {
        case Contents::OnlyQueued:
            if (QueueDeletionAtRestart(name)) {
                queued_.push_back(path);
                Leave(path, LeftReason::InUse);
                return;
            }
            Leave(path, LeftReason::NotEmpty);
            return;
        case Contents::More:
            Leave(path, LeftReason::NotEmpty);
            return;
        case Contents::Empty:
            Leave(path, LeftReason::Failed, error, false);
            return;
        }
    }

    bool IsQueued(std::u16string_view path) const {
        for (const std::u16string& queued : queued_)
            if (SamePath(queued, path, SameNameForFileSystem)) return true;
        return false;
    }

    const UninstallLogContent& log_;
    const RemovalPlan& plan_;
    const std::u16string logPath_;
    RemovalObserver& observer_;
    RemovalResult result_;
    std::vector<std::u16string> madeFolders_;
    std::vector<std::u16string> queued_;
    std::map<std::u16string, std::u16string> finalPaths_;
    std::vector<size_t> keep_;
    bool countsRecorded_ = true;  // the log no longer names the shared files whose counts are given back
    size_t done_ = 0;
    size_t total_ = 0;
    WCHAR self_[MAX_PATH] = {};
    WCHAR errorText_[256] = {};
};

}  // namespace

const WCHAR* LeftReasonText(LeftReason reason) {
    switch (reason) {
    case LeftReason::InUse: return L"in use; removed when Windows restarts";
    case LeftReason::Shared: return L"a shared file other programs still count";
    case LeftReason::Kept: return L"a shared file no program counts; kept";
    case LeftReason::NotEmpty: return L"the folder is not empty";
    case LeftReason::ThroughLink: return L"it is, or is reached through, a link (reparse point); not followed";
    case LeftReason::IsFolder: return L"a folder of that name is there";
    case LeftReason::BadName: return L"the log does not name it in full";
    case LeftReason::Failed: return L"could not be removed";
    }
    return L"left";
}

RemovalResult RemoveInstallation(const UninstallLogContent& log, const RemovalPlan& plan, const WCHAR* logPath,
                                 RemovalObserver& observer) {
    SetVariable("SEL_DESTPATH", plan.Destination.c_str());
    return Remover(log, plan, logPath, observer).Run();
}

RemovalResult FinishRemovalAfterLog(const WCHAR* logPath, RemovalObserver& observer) {
    const std::u16string path = AsU16(logPath);
    const size_t cut = path.rfind(u'\\');
    RemovalPlan plan;
    plan.Destination = path.substr(0, cut + 1);
    if (cut != std::u16string::npos) plan.Folders.push_back(plan.Destination);
    const UninstallLogContent none{};
    return Remover(none, plan, logPath, observer).RunAfterLog();
}
