// The installation phase. Every step runs on the GUI thread; the copying
// dialog is updated by direct control calls and no messages are drained.
#include "install/installation_run.h"

#include <shlobj.h>

#include <cwchar>

#include "app/run_state.h"
#include "app/setup_app.h"
#include "app/setup_driver.h"
#include "archive/copy_state.h"
#include "archive/create_path.h"
#include "archive/file_groups.h"
#include "archive/self_register.h"
#include "install/ini_entries.h"
#include "install/registry_records.h"
#include "install/shortcuts.h"
#include "install/uninstall_entry.h"
#include "install/uninstall_log.h"
#include "language/language_files.h"
#include "language/texts.h"
#include "options/options_reader.h"
#include "options/variables.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "ui/progress_dialogs.h"

namespace {

constexpr int kCopyTitleControl = 101;
constexpr int kCopyTextControl = 102;

const WCHAR* VariableText(const char* name) {
    const char16_t* value = GetVariable(name);
    return value != nullptr ? AsW(value) : L"";
}

// Appends `part` to the 260-character path `path`. False when it does not
// fit: a cut path would name another file or folder.
bool Append(WCHAR* path, const WCHAR* part) {
    const size_t used = wcslen(path);
    const size_t extra = wcslen(part);
    if (used + extra >= MAX_PATH) return false;
    wmemcpy(path + used, part, extra + 1);
    return true;
}

bool Join(WCHAR* path, const WCHAR* first, const WCHAR* second) {
    path[0] = 0;
    return Append(path, first) && Append(path, second);
}

bool Contains(const WCHAR* text, const WCHAR* part) { return wcsstr(text, part) != nullptr; }

bool IsFolder(const WCHAR* path) {
    const DWORD attributes = SysGetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A relative name is taken below the destination; one with a drive or an
// address (any ':') stands as written.
bool FullName(WCHAR* out, const char16_t* name, const WCHAR* destination) {
    if (Contains(AsW(name), L":")) return Join(out, AsW(name), L"");
    return Join(out, destination, AsW(name));
}

// The folder a shortcut of `location` goes into; false for an unknown
// location or a folder that cannot be formed. Row 0 notes the program
// group folder in `groupFolder` when it made it.
bool ShortcutFolder(int location, WCHAR* folder, WCHAR* groupFolder, bool& groupFolderCreated) {
    const SetupOptions& options = Options().Main;
    switch (location) {
    case 0:
        if (!Join(folder, VariableText("SEL_PROGRAMSDIR"), AsW(options.ProgramGroup))) return false;
        if (CreatePath(folder)) {
            groupFolderCreated = true;
            wcscpy(groupFolder, folder);
        }
        return true;
    case 1:
        return Join(folder, VariableText("SEL_DESKTOPDIR"), L"");
    case 2:
        return Join(folder, VariableText("SEL_STARTUPDIR"), L"");
    case 3: {
        LPITEMIDLIST list = nullptr;
        folder[0] = 0;
        if (SHGetSpecialFolderLocation(nullptr, CSIDL_SENDTO, &list) != S_OK || list == nullptr) return false;
        const BOOL found = SysGetPathFromIdList(list, folder);
        CoTaskMemFree(list);
        return found != FALSE && folder[0] != 0;
    }
    case 4:
        return Join(folder, VariableText("QUICKLAUNCH"), L"");
    default:
        return false;
    }
}

void MakeShortcut(UninstallLog& log, const ShortcutEntry& entry, const WCHAR* destination, WCHAR* groupFolder,
                  bool& groupFolderCreated) {
    const bool noSelfRegistration = Options().Main.NoSelfRegistration != 0;
    WCHAR folder[MAX_PATH];
    if (!ShortcutFolder(entry.Location, folder, groupFolder, groupFolderCreated)) return;
    AddBackslash(folder);

    // A name with a backslash puts the link into a sub-folder; the link
    // cannot be saved unless that folder exists, so it is made here and
    // logged for removal when this run made it.
    const WCHAR* name = AsW(entry.Name);
    const WCHAR* lastBackslash = wcsrchr(name, L'\\');
    if (lastBackslash != nullptr) {
        WCHAR subFolder[MAX_PATH];
        if (!Join(subFolder, folder, name)) return;
        subFolder[wcslen(folder) + static_cast<size_t>(lastBackslash - name)] = 0;
        if (CreatePath(subFolder)) LogDirectory(log, subFolder);
    }

    WCHAR linkBase[MAX_PATH];
    WCHAR pifFile[MAX_PATH];
    WCHAR linkFile[MAX_PATH];
    if (!Join(linkBase, folder, name) || !Join(pifFile, linkBase, L".pif") || !Join(linkFile, linkBase, L".lnk"))
        return;
    RegisterInstalledFile(log, pifFile, noSelfRegistration);
    RegisterInstalledFile(log, linkFile, noSelfRegistration);

    WCHAR target[MAX_PATH];
    WCHAR iconFile[MAX_PATH];
    if (!FullName(target, entry.Target, destination) || !FullName(iconFile, entry.IconFile, destination)) return;

    const bool isAddress = Contains(target, L"://");
    if (isAddress || IsFolder(target)) {
        if (!isAddress) AddBackslash(target);
        CreateShortcut(linkFile, name, target, nullptr, nullptr, nullptr, 0);
        return;
    }

    WCHAR workingFolder[MAX_PATH];
    if (entry.WorkingDir[0] != 0) {
        if (!Join(workingFolder, AsW(entry.WorkingDir), L"")) return;
    } else {
        wcscpy(workingFolder, target);
        if (WCHAR* last = wcsrchr(workingFolder, L'\\')) *last = 0;
    }
    const bool hasIcon = entry.HasIcon != 0;
    CreateShortcut(linkFile, name, target, AsW(entry.Arguments), workingFolder, hasIcon ? iconFile : nullptr,
                   hasIcon ? entry.IconIndex : 0);
}

void MakeShortcuts(UninstallLog& log, const WCHAR* destination) {
    bool groupFolderCreated = false;
    WCHAR groupFolder[MAX_PATH] = {};
    for (const ShortcutEntry& entry : Options().Shortcuts) {
        if (entry.Name[0] == 0) continue;
        MakeShortcut(log, entry, destination, groupFolder, groupFolderCreated);
    }
    // Logged after the links inside it so that the uninstaller removes the
    // links before it tries the folder.
    if (groupFolderCreated) LogDirectory(log, groupFolder);
}

void MakeUninstallShortcut(UninstallLog& log, const WCHAR* destination, const WCHAR* logName) {
    const SetupOptions& options = Options().Main;
    const WCHAR* systemFolder = VariableText("WINSYSDIR");

    WCHAR uninstaller[MAX_PATH];
    if (!Join(uninstaller, systemFolder, L"PNUNS20.EXE")) return;

    // The log path is one argument even when the destination holds a blank.
    WCHAR arguments[MAX_PATH + 2];
    const bool quoted = Contains(destination, L" ");
    const int length =
        _snwprintf(arguments, MAX_PATH + 2, quoted ? L"\"%ls%ls\"" : L"%ls%ls", destination, logName);
    if (length < 0 || length >= MAX_PATH + 2) return;

    WCHAR groupFolder[MAX_PATH];
    if (!Join(groupFolder, VariableText("SEL_PROGRAMSDIR"), AsW(options.ProgramGroup))) return;
    if (CreatePath(groupFolder)) LogDirectory(log, groupFolder);

    WCHAR linkFile[MAX_PATH];
    if (!Join(linkFile, groupFolder, L"\\Uninstall.lnk")) return;
    RegisterInstalledFile(log, linkFile, options.NoSelfRegistration != 0);

    WCHAR description[MAX_PATH] = {};
    FormatText(description, "Template|UninstallLink", VariableText("APPNAME"));
    CreateShortcut(linkFile, description, uninstaller, arguments, systemFolder, nullptr, 0);
}

int ReportWarning(HWND owner, const char* key, const WCHAR* detail) {
    ShowTextMessageWithDetail(owner, key, detail, kSetupCaption, MB_ICONWARNING);
    return 0;
}

}  // namespace

int RunInstallation(SetupApp& app, HWND* copyingDialog) {
    OptionsData& data = Options();
    const SetupOptions& options = data.Main;
    const WCHAR* destination = DestinationPath;
    const WCHAR* logName = app.UninstallLogName;
    HWND background = app.MainWindow ? app.MainWindow->Window() : nullptr;

    BytesCopied = 0;
    HWND dialog = nullptr;
    if (copyingDialog != nullptr) *copyingDialog = nullptr;
    if (!OpenCopyingDialog(background, &dialog))
        return ReportWarning(nullptr, "ErrorText|DialogError", L"\nSetup failed !\n[CopyingDlg]");
    if (copyingDialog != nullptr) *copyingDialog = dialog;

    SetLocalizedItemText(dialog, kCopyTitleControl, "CopyingDlg|1");
    SetLocalizedItemText(dialog, kCopyTextControl, "CopyingDlg|2");

    if (SysGetFileAttributes(destination) == INVALID_FILE_ATTRIBUTES && !CreatePath(destination))
        return ReportWarning(background, "ErrorText|CreateDirErr", L"\nUnable to create target directory.");

    UninstallLog log;
    if (options.CreateUninstall != 0) {
        UninstallLogSetup setup;
        setup.Destination = destination;
        setup.NoSelfRegistration = options.NoSelfRegistration != 0;
        setup.Primary = PrimaryTable();
        setup.Fallback = FallbackTable();
        // Without a log file the run goes on; nothing is logged then.
        OpenUninstallLog(log, logName, setup);
    }

    SetLocalizedItemText(dialog, kCopyTextControl, "CopyingDlg|3");
    if (!CalcCopySize(BytesToCopy)) {
        CloseUninstallLog(log);
        return ReportWarning(nullptr, "ErrorText|BrokenDat", L"\n[CalcCopySize decoder]");
    }

    SetLocalizedItemText(dialog, kCopyTitleControl, "CopyingDlg|4");
    SetLocalizedItemText(dialog, kCopyTextControl, "CopyingDlg|5");

    const WCHAR* installFolder = VariableText("SEL_DESTPATH");
    bool placed = CopyGroup(dialog, log, L"NORMAL", installFolder, 0) &&
                  CopyGroup(dialog, log, L"SYSTEM", VariableText("WINSYSDIR"), 1);
    static const WCHAR* const kOptionalGroups[] = {L"OPT1", L"OPT2", L"OPT3"};
    const int setupType = SelectedSetupType;
    for (int group = 0; placed && group < 3; ++group) {
        if (setupType < 0 || setupType > 2 || options.SetupTypeGroups[setupType][group] == 0) continue;
        placed = CopyGroup(dialog, log, kOptionalGroups[group], installFolder, 0);
    }
    if (!placed) {
        CloseUninstallLog(log);
        return 0;
    }

    if (options.UseProgManDlg != 0) {
        MakeShortcuts(log, destination);
        if (options.CreateUninstall != 0 && options.NoUninstallShortcut == 0) MakeUninstallShortcut(log, destination, logName);
    }

    if (background != nullptr) SetFocus(background);
    SetFocus(dialog);

    if (options.CreateUninstall != 0 && options.UninstallRunEnabled != 0)
        LogUninstallRun(log, AsW(options.UninstallRunProgram), AsW(options.UninstallRunParams));

    SetLocalizedItemText(dialog, kCopyTextControl, "CopyingDlg|8");
    for (RegistryEntry& entry : data.RegistryEntries) {
        ApplyRegistryEntry(entry, options.AllUsers);
        if (entry.RemoveOnUninstall != 0) LogRegistryValue(log, entry);
    }

    SetLocalizedItemText(dialog, kCopyTextControl, "CopyingDlg|9");
    for (const IniEntry& entry : data.IniEntries) {
        ApplyIniEntry(entry);
        if (entry.RemoveOnUninstall != 0) LogIniEntry(log, entry);
    }

    WriteApplicationValues(log, options, destination);

    if (options.CreateUninstall != 0) {
        WriteUninstallEntry(log, options, destination, logName, IsAdministrator() ? 1 : 0);
        CloseUninstallLog(log);
    }

    CloseCopyingDialog(&dialog);
    if (copyingDialog != nullptr) *copyingDialog = nullptr;
    return 1;
}
