// The installation phase. Every step runs on the GUI thread; the copying
// dialog is updated by direct control calls and no messages are drained.
#include "install/installation_run.h"

#include <shlobj.h>

#include <cwchar>

#include "archive/create_path.h"
#include "archive/file_groups.h"
#include "archive/self_register.h"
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

// The folder a shortcut of `location` goes into; false for an unknown
// location or a folder that cannot be formed. The program group folder of
// row 0 is created here when missing.
// CreatePath, with every folder it made told to the rollback journal.
void MakeFolder(const WCHAR* path, CreatedFolders& made) {
    const size_t before = made.Count();
    CreatePath(path, &made);
    for (size_t i = before; i < made.Count(); ++i) JournalFolderCreated(made.At(i));
}

// A link about to be saved: one that is there is kept for an undoing, a
// new one is recorded once it is made.
int SaveLink(const WCHAR* linkFile, const WCHAR* description, const WCHAR* target, const WCHAR* arguments,
             const WCHAR* workingFolder, const WCHAR* iconFile, int iconIndex) {
    const bool existed = SysGetFileAttributes(linkFile) != INVALID_FILE_ATTRIBUTES;
    if (existed && !JournalBeforeReplace(linkFile)) return 0;
    const int made = CreateShortcut(linkFile, description, target, arguments, workingFolder, iconFile, iconIndex);
    if (!existed && SysGetFileAttributes(linkFile) != INVALID_FILE_ATTRIBUTES) JournalFileCreated(linkFile);
    return made;
}

bool ShortcutFolder(int location, WCHAR (&folder)[MAX_PATH], CreatedFolders& made) {
    switch (location) {
    case 0:
        if (!JoinText(folder, {VariableText("SEL_PROGRAMSDIR"), AsW(Options.Main.ProgramGroup)})) return false;
        MakeFolder(folder, made);
        return true;
    case 1:
        return JoinText(folder, {VariableText("SEL_DESKTOPDIR")});
    case 2:
        return JoinText(folder, {VariableText("SEL_STARTUPDIR")});
    case 3: {
        LPITEMIDLIST list = nullptr;
        folder[0] = 0;
        if (SHGetSpecialFolderLocation(nullptr, CSIDL_SENDTO, &list) != S_OK || list == nullptr) return false;
        const BOOL found = SysGetPathFromIdList(list, folder);
        CoTaskMemFree(list);
        return found != FALSE && folder[0] != 0;
    }
    case 4:
        return JoinText(folder, {VariableText("QUICKLAUNCH")});
    default:
        return false;
    }
}

void MakeShortcut(UninstallLog& log, const ShortcutEntry& entry, const WCHAR* destination, CreatedFolders& made) {
    const bool noSelfRegistration = Options.Main.NoSelfRegistration != 0;
    WCHAR folder[MAX_PATH];
    if (!ShortcutFolder(entry.Location, folder, made)) return;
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
        MakeFolder(subFolder, made);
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
        LogShortcut(linkFile, target, SaveLink(linkFile, name, target, nullptr, nullptr, nullptr, 0));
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
                SaveLink(linkFile, name, target, AsW(entry.Arguments), workingFolder, hasIcon ? iconFile : nullptr,
                         hasIcon ? entry.IconIndex : 0));
}

void MakeShortcuts(UninstallLog& log, const WCHAR* destination, CreatedFolders& made) {
    for (const ShortcutEntry& entry : Options.Shortcuts) {
        if (entry.Name[0] == 0) continue;
        MakeShortcut(log, entry, destination, made);
    }
}

void MakeUninstallShortcut(UninstallLog& log, const WCHAR* destination, const WCHAR* logName, CreatedFolders& made) {
    const SetupOptions& options = Options.Main;
    const WCHAR* systemFolder = VariableText("WINSYSDIR");

    WCHAR uninstaller[MAX_PATH];
    if (!JoinText(uninstaller, {systemFolder, L"PNUNS20.EXE"})) return;
    WCHAR arguments[2 * MAX_PATH];
    if (!FormatUninstallArguments(destination, logName, arguments, std::size(arguments))) return;

    WCHAR groupFolder[MAX_PATH];
    if (!JoinText(groupFolder, {VariableText("SEL_PROGRAMSDIR"), AsW(options.ProgramGroup)})) return;
    MakeFolder(groupFolder, made);

    WCHAR linkFile[MAX_PATH];
    if (!JoinText(linkFile, {groupFolder, L"\\Uninstall.lnk"})) return;
    RegisterInstalledFile(log, linkFile, options.NoSelfRegistration != 0);

    WCHAR description[MAX_PATH] = {};
    FormatText(description, "Template|UninstallLink", VariableText("APPNAME"));
    LogShortcut(linkFile, uninstaller, SaveLink(linkFile, description, uninstaller, arguments, systemFolder, nullptr, 0));
}

// Every folder the shortcut step made, the innermost first and after the
// links inside it, so that the uninstaller finds each one empty.
void LogCreatedFolders(UninstallLog& log, const CreatedFolders& made) {
    for (size_t i = made.Count(); i != 0; --i) LogDirectory(log, made.At(i - 1));
}

int ReportWarning(HWND owner, const char* key, const WCHAR* detail) {
    ShowTextMessageWithDetail(owner, key, detail, kSetupCaption, MB_ICONWARNING);
    return 0;
}

}  // namespace

int RunInstallation(HWND background, WCHAR* uninstallLogName, HWND* copyingDialog,
                    const CreatedFolders* destinationFolders, const InstallationProbe* probe) {
    OptionsData& data = Options;
    const SetupOptions& options = data.Main;
    const WCHAR* destination = DestinationPath;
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
    StartRollbackJournal(AsW(options.AppName), destination);
    if (destinationFolders != nullptr) {
        for (size_t i = 0; i < destinationFolders->Count(); ++i) JournalFolderCreated(destinationFolders->At(i));
    }
    CreatedFolders destinationMade;
    const bool destinationReady = SysGetFileAttributes(destination) != INVALID_FILE_ATTRIBUTES ||
                                  CreatePath(destination, &destinationMade);
    for (size_t i = 0; i < destinationMade.Count(); ++i) JournalFolderCreated(destinationMade.At(i));
    if (!destinationReady) {
        RollBackInstallation(dialog);
        return ReportWarning(background, "ErrorText|CreateDirErr", L"\nUnable to create target directory.");
    }

    UninstallLog log;
    if (options.CreateUninstall != 0) {
        UninstallLogSetup setup;
        setup.Destination = destination;
        setup.NoSelfRegistration = options.NoSelfRegistration != 0;
        setup.Primary = PrimaryTable.get();
        setup.Fallback = FallbackTable.get();
        // Without a log file the run goes on; nothing is logged then.
        OpenUninstallLog(log, uninstallLogName, setup, uninstallLogName);
    }

    SetLocalizedItemText(dialog, IDC_PROGRESS_TEXT2, "CopyingDlg|3");
    if (!CalcCopySize(BytesToCopy)) {
        CloseUninstallLog(log);
        RollBackInstallation(dialog);
        return ReportWarning(nullptr, "ErrorText|BrokenDat", L"\n[CalcCopySize decoder]");
    }

    SetLocalizedItemText(dialog, IDC_PROGRESS_TEXT1, "CopyingDlg|4");
    SetLocalizedItemText(dialog, IDC_PROGRESS_TEXT2, "CopyingDlg|5");

    const WCHAR* installFolder = VariableText("SEL_DESTPATH");
    bool placed = CopyGroup(dialog, log, L"NORMAL", installFolder, 0) &&
                  CopyGroup(dialog, log, L"SYSTEM", VariableText("WINSYSDIR"), 1);
    static const WCHAR* const kOptionalGroups[] = {L"OPT1", L"OPT2", L"OPT3"};
    const int setupType = SelectedSetupType;
    for (int group = 0; placed && group < 3; ++group) {
        if (setupType < 0 || setupType > 2 || options.SetupTypeGroups[setupType][group] == 0) continue;
        placed = CopyGroup(dialog, log, kOptionalGroups[group], installFolder, 0);
    }
    // A step after which a test ends the phase.
    auto stopped = [&](InstallStep step) {
        if (probe == nullptr || probe->Continue(step, probe->Context)) return false;
        CloseUninstallLog(log);
        RollBackInstallation(dialog);
        return true;
    };
    if (!placed) {
        CloseUninstallLog(log);
        RollBackInstallation(dialog);
        return 0;
    }
    if (stopped(InstallStep::Files)) return 0;

    if (options.UseProgManDlg != 0) {
        CreatedFolders made;
        MakeShortcuts(log, destination, made);
        if (options.CreateUninstall != 0 && options.NoUninstallShortcut == 0)
            MakeUninstallShortcut(log, destination, logName, made);
        LogCreatedFolders(log, made);
    }
    if (stopped(InstallStep::Shortcuts)) return 0;

    if (background != nullptr) SetFocus(background);
    SetFocus(dialog);

    if (options.CreateUninstall != 0 && options.UninstallRunEnabled != 0)
        LogUninstallRun(log, AsW(options.UninstallRunProgram), AsW(options.UninstallRunParams));

    SetLocalizedItemText(dialog, IDC_PROGRESS_TEXT2, "CopyingDlg|8");
    for (RegistryEntry& entry : data.RegistryEntries) {
        ApplyRegistryEntry(entry, options.AllUsers);
        if (entry.RemoveOnUninstall != 0) LogRegistryValue(log, entry);
    }
    if (stopped(InstallStep::RegistryEntries)) return 0;

    SetLocalizedItemText(dialog, IDC_PROGRESS_TEXT2, "CopyingDlg|9");
    for (const IniEntry& entry : data.IniEntries) {
        ApplyIniEntry(entry);
        if (entry.RemoveOnUninstall != 0) LogIniEntry(log, entry);
    }
    if (stopped(InstallStep::IniEntries)) return 0;

    WriteApplicationValues(log, options, destination);
    if (options.UseUserInfoDlg != 0) LogUserInfoValues(log, options);
    // The destination and the folders above it that the run made: without
    // their records the uninstaller could not take them, and a folder that
    // was there before is not its to take.
    if (destinationFolders != nullptr) LogCreatedFolders(log, *destinationFolders);
    LogCreatedFolders(log, destinationMade);
    if (stopped(InstallStep::ApplicationValues)) return 0;

    if (options.CreateUninstall != 0) {
        WriteUninstallEntry(log, options, destination, logName, IsAdministrator() ? 1 : 0);
        CloseUninstallLog(log);
    }
    if (stopped(InstallStep::UninstallEntry)) return 0;

    // The phase ended: what it replaced is let go.
    EndRollbackJournal(true);
    CloseCopyingDialog(&dialog);
    if (copyingDialog != nullptr) *copyingDialog = nullptr;
    return 1;
}
