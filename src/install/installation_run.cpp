// The installation phase. Every step runs on the GUI thread; the copying
// dialog is updated by direct control calls and no messages are drained.
#include "install/installation_run.h"

#include <shlobj.h>

#include <cwchar>
#include <iterator>
#include <span>

#include "archive/create_path.h"
#include "archive/file_groups.h"
#include "archive/placement_context.h"
#include "archive/self_register.h"
#include "format/exit_codes.h"
#include "install/ini_entries.h"
#include "install/registry_records.h"
#include "install/rollback.h"
#include "install/shortcuts.h"
#include "install/uninstall_entry.h"
#include "install/uninstall_log.h"
#include "language/texts.h"
#include "options/variables.h"
#include "platform/paths.h"
#include "platform/rollback.h"
#include "platform/run_log.h"
#include "platform/sys.h"
#include "platform/system_info.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/progress_dialogs.h"
#include "ui/resource.h"

namespace {

void LogShortcut(const WCHAR* linkFile, const WCHAR* target, int made) {
    LogLine({L"shortcut ", linkFile, L" -> ", target, made ? L": made" : L": could not be made"});
}

const WCHAR* VariableText(const char* name) { return AsW(GetVariable(name)); }

bool Contains(const WCHAR* text, const WCHAR* part) { return wcsstr(text, part) != nullptr; }

bool IsFolder(const WCHAR* path) {
    const DWORD attributes = SysGetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A relative name is taken below the destination; one with a drive or an
// address (any ':') stands as written.
bool FullName(WCHAR (&out)[MAX_PATH], const char16_t* name, const WCHAR* destination) {
    if (Contains(AsW(name), L":")) return JoinText(out, {AsW(name)});
    return JoinText(out, {destination, AsW(name)});
}

// The icon Windows' list shows for the program: the first link's own icon
// ("file,index"), else the first link's program; empty when no link names
// a program.
std::u16string ListIcon(const std::vector<ShortcutEntry>& shortcuts, const WCHAR* destination) {
    for (const ShortcutEntry& entry : shortcuts) {
        WCHAR path[MAX_PATH];
        if (entry.HasIcon != 0 && entry.IconFile[0] != 0 && FullName(path, entry.IconFile, destination)) {
            char16_t index[kDecimalSize];
            FormatDecimal(entry.IconIndex, index);
            return std::u16string(AsU16(path)) + u"," + index;
        }
        const size_t length = std::char_traits<char16_t>::length(entry.Target);
        if (length > 4 && lstrcmpiW(AsW(entry.Target + length - 4), L".exe") == 0 &&
            FullName(path, entry.Target, destination))
            return std::u16string(AsU16(path));
    }
    return {};
}

// CreatePath, with every folder it made told to the rollback journal.
void MakeFolder(const WCHAR* path, CreatedFolders& made) {
    const size_t before = made.Count();
    CreatePath(path, &made);
    for (size_t i = before; i < made.Count(); ++i) JournalFolderCreated(made.At(i));
}

// A link about to be saved: one that is there is kept for an undoing, a
// new one is recorded once it is made.
int SaveLink(InstallWrites* writes, const WCHAR* linkFile, const WCHAR* description, const WCHAR* target,
             const WCHAR* arguments, const WCHAR* workingFolder, const WCHAR* iconFile, int iconIndex) {
    const bool existed = SysGetFileAttributes(linkFile) != INVALID_FILE_ATTRIBUTES;
    if (existed && !JournalBeforeReplace(linkFile)) {
        FailWrite(writes, {linkFile}, GetLastError());
        return 0;
    }
    const int made =
        CreateShortcut(linkFile, description, target, arguments, workingFolder, iconFile, iconIndex, writes);
    if (!existed && SysGetFileAttributes(linkFile) != INVALID_FILE_ATTRIBUTES) JournalFileCreated(linkFile);
    return made;
}

// The folder a shortcut of `location` goes into; false for an unknown
// location or a folder that cannot be formed. The program group's folder
// is created here when missing.
bool ShortcutFolder(ShortcutLocation location, const WCHAR* programGroup, WCHAR (&folder)[MAX_PATH],
                    CreatedFolders& made) {
    switch (location) {
    case ShortcutLocation::ProgramGroup:
        if (!JoinText(folder, {VariableText("SEL_PROGRAMSDIR"), programGroup})) return false;
        MakeFolder(folder, made);
        return true;
    case ShortcutLocation::Desktop:
        return JoinText(folder, {VariableText("SEL_DESKTOPDIR")});
    case ShortcutLocation::Startup:
        return JoinText(folder, {VariableText("SEL_STARTUPDIR")});
    case ShortcutLocation::SendTo: {
        LPITEMIDLIST list = nullptr;
        folder[0] = 0;
        if (SHGetSpecialFolderLocation(nullptr, CSIDL_SENDTO, &list) != S_OK || list == nullptr) return false;
        const BOOL found = SysGetPathFromIdList(list, folder);
        CoTaskMemFree(list);
        return found != FALSE && folder[0] != 0;
    }
    case ShortcutLocation::QuickLaunch:
        return JoinText(folder, {VariableText("QUICKLAUNCH")});
    }
    return false;
}

// Every folder in `made`, the innermost first, so that each is recorded
// before the folder that holds it.
void RecordCreatedFolders(UninstallLog& log, const CreatedFolders& made) {
    for (size_t i = made.Count(); i != 0; --i) LogDirectory(log, made.At(i - 1));
}

// One shortcut of the list. The program group's folder, when row 0 made
// it, is added to `groupMade` and recorded after the last link; a
// sub-folder of the link's name is recorded as soon as it is made, before
// the link's own records.
void MakeShortcut(UninstallLog& log, const SetupOptions& options, const ShortcutEntry& entry, const WCHAR* destination,
                  CreatedFolders& groupMade) {
    const bool noSelfRegistration = options.NoSelfRegistration != 0;
    WCHAR folder[MAX_PATH];
    if (!ShortcutFolder(AsMode<ShortcutLocation>(entry.Location), AsW(options.ProgramGroup), folder, groupMade))
        return;
    AddBackslash(folder);

    // A name with a backslash puts the link into a sub-folder; the link
    // cannot be saved unless that folder exists, so it is made here, with
    // every missing level.
    const WCHAR* name = AsW(entry.Name);
    const WCHAR* lastBackslash = wcsrchr(name, L'\\');
    if (lastBackslash != nullptr) {
        WCHAR subFolder[MAX_PATH];
        if (!JoinText(subFolder, {folder, name})) return;
        subFolder[wcslen(folder) + static_cast<size_t>(lastBackslash - name)] = 0;
        CreatedFolders subMade;
        MakeFolder(subFolder, subMade);
        RecordCreatedFolders(log, subMade);
    }

    WCHAR linkBase[MAX_PATH];
    WCHAR pifFile[MAX_PATH];
    WCHAR linkFile[MAX_PATH];
    if (!JoinText(linkBase, {folder, name}) || !JoinText(pifFile, {linkBase, L".pif"}) ||
        !JoinText(linkFile, {linkBase, L".lnk"}))
        return;
    RegisterInstalledFile(log, pifFile, noSelfRegistration);
    RegisterInstalledFile(log, linkFile, noSelfRegistration);

    WCHAR target[MAX_PATH];
    WCHAR iconFile[MAX_PATH];
    if (!FullName(target, entry.Target, destination) || !FullName(iconFile, entry.IconFile, destination)) return;

    const bool isAddress = Contains(target, L"://");
    if (isAddress || IsFolder(target)) {
        if (!isAddress) AddBackslash(target);
        LogShortcut(linkFile, target, SaveLink(log.Writes(), linkFile, name, target, nullptr, nullptr, nullptr, 0));
        return;
    }

    WCHAR workingFolder[MAX_PATH];
    if (entry.WorkingDir[0] != 0) {
        if (!JoinText(workingFolder, {AsW(entry.WorkingDir)})) return;
    } else {
        wcscpy(workingFolder, target);
        if (WCHAR* last = wcsrchr(workingFolder, L'\\')) *last = 0;
    }
    const bool hasIcon = entry.HasIcon != 0;
    LogShortcut(linkFile, target,
                SaveLink(log.Writes(), linkFile, name, target, AsW(entry.Arguments), workingFolder,
                         hasIcon ? iconFile : nullptr, hasIcon ? entry.IconIndex : 0));
}

void MakeShortcuts(UninstallLog& log, const OptionsData& data, const WCHAR* destination) {
    CreatedFolders groupMade;
    for (const ShortcutEntry& entry : data.Shortcuts) {
        if (entry.Name[0] == 0) continue;
        MakeShortcut(log, data.Main, entry, destination, groupMade);
    }
    // After the links inside it.
    RecordCreatedFolders(log, groupMade);
}

void MakeUninstallShortcut(UninstallLog& log, const SetupOptions& options, const WCHAR* destination,
                           const WCHAR* logName) {
    const WCHAR* systemFolder = VariableText("WINSYSDIR");

    WCHAR uninstaller[MAX_PATH];
    if (!JoinText(uninstaller, {systemFolder, L"PNUNS20.EXE"})) return;
    WCHAR arguments[2 * MAX_PATH];
    if (!FormatUninstallArguments(destination, logName, arguments, std::size(arguments))) return;

    WCHAR groupFolder[MAX_PATH];
    if (!JoinText(groupFolder, {VariableText("SEL_PROGRAMSDIR"), AsW(options.ProgramGroup)})) return;
    // A folder the list's shortcuts did not make is this link's: recorded
    // before it.
    CreatedFolders made;
    MakeFolder(groupFolder, made);
    RecordCreatedFolders(log, made);

    WCHAR linkFile[MAX_PATH];
    if (!JoinText(linkFile, {groupFolder, L"\\Uninstall.lnk"})) return;
    RegisterInstalledFile(log, linkFile, options.NoSelfRegistration != 0);

    WCHAR description[MAX_PATH] = {};
    FormatText(description, "Template|UninstallLink", VariableText("APPNAME"));
    LogShortcut(linkFile, uninstaller,
                SaveLink(log.Writes(), linkFile, description, uninstaller, arguments, systemFolder, nullptr, 0));
}

int ReportWarning(HWND owner, const char* key, const WCHAR* detail) {
    ShowTextMessageWithDetail(owner, key, detail, kSetupCaption, MB_ICONWARNING);
    return 0;
}

// The one way out of a phase that stops once it began changing the
// system: the uninstall log closed as it is (the undoing removes it),
// every change undone, then the message, if the step that stopped has not
// shown its own. A phase that reaches its end keeps what it did.
class PhaseUndo {
public:
    PhaseUndo(UninstallLog& log, const HWND& dialog) : log_(log), dialog_(dialog) {}
    ~PhaseUndo() { Undo(); }
    PhaseUndo(const PhaseUndo&) = delete;
    PhaseUndo& operator=(const PhaseUndo&) = delete;

    // The phase's result after a stop: 0.
    int Stop() {
        Undo();
        return 0;
    }
    int Stop(HWND owner, const char* key, const WCHAR* detail) {
        Undo();
        return ReportWarning(owner, key, detail);
    }
    // After a write that failed.
    int Stop(HWND owner, const InstallWrites& writes) {
        Undo();
        ReportWriteFailure(owner, writes);
        return 0;
    }
    void Keep() { armed_ = false; }

private:
    void Undo() {
        if (!armed_) return;
        armed_ = false;
        log_.Close();
        RollBackInstallation(dialog_);
        FailureExitCode = kExitInstallFailed;
    }

    UninstallLog& log_;
    const HWND& dialog_;
    bool armed_ = true;
};

}  // namespace

int RunInstallation(HWND background, const WCHAR* destination, WCHAR* uninstallLogName, HWND* copyingDialog,
                    const CreatedFolders* destinationFolders, const InstallationProbe* probe) {
    OptionsData& data = Options;
    const SetupOptions& options = data.Main;
    const WCHAR* logName = uninstallLogName;

    BytesCopied = 0;
    HWND dialog = nullptr;
    if (copyingDialog != nullptr) *copyingDialog = nullptr;
    // A very silent run shows no window: the steps below are the same.
    if (!RunMode.VerySilent && !OpenCopyingDialog(background, &dialog))
        return ReportWarning(nullptr, "ErrorText|DialogError", L"\nSetup failed !\n[CopyingDlg]");
    if (copyingDialog != nullptr) *copyingDialog = dialog;

    SetLocalizedItemText(dialog, IDC_PROGRESS_TEXT1, "CopyingDlg|1");
    SetLocalizedItemText(dialog, IDC_PROGRESS_TEXT2, "CopyingDlg|2");

    // Everything from here on is recorded, so that a phase that does not
    // end leaves the machine as it found it. The folders the destination
    // page made for this run are the run's as well.
    char16_t productId[MAX_PATH] = {};
    ProductKey(options, productId);
    StartRollbackJournal(AsW(options.AppName), AsW(productId), destination);
    InstallWrites writes(probe != nullptr && probe->Calls != nullptr ? *probe->Calls : DefaultInstallationCalls());
    UninstallLog log;
    log.UseWrites(&writes);
    PhaseUndo undo(log, dialog);
    if (destinationFolders != nullptr) {
        for (size_t i = 0; i < destinationFolders->Count(); ++i) JournalFolderCreated(destinationFolders->At(i));
    }
    CreatedFolders destinationMade;
    const bool destinationReady = SysGetFileAttributes(destination) != INVALID_FILE_ATTRIBUTES ||
                                  CreatePath(destination, &destinationMade);
    for (size_t i = 0; i < destinationMade.Count(); ++i) JournalFolderCreated(destinationMade.At(i));
    if (!destinationReady) return undo.Stop(background, "ErrorText|CreateDirErr", L"\nUnable to create target directory.");

    if (options.CreateUninstall != 0) {
        UninstallLogSetup setup;
        setup.Destination = destination;
        setup.NoSelfRegistration = options.NoSelfRegistration != 0;
        setup.Primary = PrimaryTable.get();
        setup.Fallback = FallbackTable.get();
        // Without its log the uninstall entry would name a file that is
        // not there: an entry nobody could remove.
        if (!OpenUninstallLog(log, uninstallLogName, setup, uninstallLogName)) {
            writes.Fail({destination, uninstallLogName}, ERROR_FILENAME_EXCED_RANGE);
            return undo.Stop(background, writes);
        }
    }

    SetLocalizedItemText(dialog, IDC_PROGRESS_TEXT2, "CopyingDlg|3");
    InstalledGroup groups[kArchiveGroupCount];
    const size_t groupCount = GroupsToInstall(options.SetupTypeGroups, SelectedSetupType, groups);
    if (!CalcCopySize(Catalog, std::span<const InstalledGroup>(groups, groupCount), BytesToCopy))
        return undo.Stop(nullptr, "ErrorText|BrokenDat", L"\n[CalcCopySize decoder]");

    SetLocalizedItemText(dialog, IDC_PROGRESS_TEXT1, "CopyingDlg|4");
    SetLocalizedItemText(dialog, IDC_PROGRESS_TEXT2, "CopyingDlg|5");

    // What placement takes of the run, once for every group.
    const PlacementContext placement{
        .Catalog = Catalog,
        .Records = log,
        .Overwriting = AsMode<Overwrite>(options.OverwriteMode),
        .NoSelfRegistration = options.NoSelfRegistration != 0,
        .AppName = AsW(options.AppName),
        .BytesToCopy = BytesToCopy,
        .BytesCopied = BytesCopied,
        .RestartNeeded = RestartNeeded,
    };
    const WCHAR* systemFolder = VariableText("WINSYSDIR");
    for (size_t i = 0; i < groupCount; ++i) {
        const InstalledGroup& group = groups[i];
        // CopyGroup has reported why it stopped.
        if (!CopyGroup(dialog, placement, group.Name, group.SystemFlag != 0 ? systemFolder : destination,
                       group.SystemFlag))
            return undo.Stop();
        if (writes.Failed()) return undo.Stop(background, writes);
    }
    // A step after which a test ends the phase.
    auto stopped = [&](InstallStep step) {
        return probe != nullptr && probe->Continue != nullptr && !probe->Continue(step, probe->Context);
    };
    if (stopped(InstallStep::Files)) return undo.Stop();

    if (options.UseProgManDlg != 0) {
        MakeShortcuts(log, data, destination);
        if (options.CreateUninstall != 0 && options.NoUninstallShortcut == 0)
            MakeUninstallShortcut(log, options, destination, logName);
    }
    if (writes.Failed()) return undo.Stop(background, writes);
    if (stopped(InstallStep::Shortcuts)) return undo.Stop();

    if (background != nullptr) SetFocus(background);
    SetFocus(dialog);

    if (options.CreateUninstall != 0 && options.UninstallRunEnabled != 0)
        LogUninstallRun(log, AsW(options.UninstallRunProgram), AsW(options.UninstallRunParams));

    SetLocalizedItemText(dialog, IDC_PROGRESS_TEXT2, "CopyingDlg|8");
    for (RegistryEntry& entry : data.RegistryEntries) {
        // A record that names no value it could write (no key, no root,
        // a text that fills its field) is skipped, as before; a write the
        // system refuses stops the phase.
        ApplyRegistryEntry(entry, options.AllUsers, &writes);
        if (entry.RemoveOnUninstall != 0) LogRegistryValue(log, entry);
        if (writes.Failed()) return undo.Stop(background, writes);
    }
    if (stopped(InstallStep::RegistryEntries)) return undo.Stop();

    SetLocalizedItemText(dialog, IDC_PROGRESS_TEXT2, "CopyingDlg|9");
    for (const IniEntry& entry : data.IniEntries) {
        ApplyIniEntry(entry, &writes);
        if (entry.RemoveOnUninstall != 0) LogIniEntry(log, entry);
        if (writes.Failed()) return undo.Stop(background, writes);
    }
    if (stopped(InstallStep::IniEntries)) return undo.Stop();

    WriteApplicationValues(log, options, destination);
    if (options.UseUserInfoDlg != 0) RecordUserInfoValues(log, options);
    // The destination and the folders above it that the run made: without
    // their records the uninstaller could not take them, and a folder that
    // was there before is not its to take.
    if (destinationFolders != nullptr) RecordCreatedFolders(log, *destinationFolders);
    RecordCreatedFolders(log, destinationMade);
    if (writes.Failed()) return undo.Stop(background, writes);
    if (stopped(InstallStep::ApplicationValues)) return undo.Stop();

    if (options.CreateUninstall != 0) {
        const UninstallEntryDetails details{.InstalledBytes = BytesCopied,
                                            .DisplayIcon = ListIcon(data.Shortcuts, destination)};
        WriteUninstallEntry(log, options, destination, logName, IsAdministrator() ? 1 : 0, details);
        // Whole and under its own name, or the entry just written goes
        // with the undoing.
        if (!CloseUninstallLog(log) || writes.Failed()) return undo.Stop(background, writes);
    }
    if (stopped(InstallStep::UninstallEntry)) return undo.Stop();

    // The phase ended: what it replaced is let go.
    undo.Keep();
    EndRollbackJournal(true);
    CloseCopyingDialog(&dialog);
    if (copyingDialog != nullptr) *copyingDialog = nullptr;
    return 1;
}
