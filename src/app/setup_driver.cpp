#include "app/setup_driver.h"

#include <cstring>
#include <cwchar>
#include <iterator>
#include <vector>

#include "app/os_mask.h"
#include "app/setup_app.h"
#include "archive/create_path.h"
#include "install/disk_space.h"
#include "install/rollback.h"
#include "install/installation_run.h"
#include "install/registry_records.h"
#include "language/texts.h"
#include "options/destination.h"
#include "options/folders.h"
#include "options/option_texts.h"
#include "options/options_reader.h"
#include "options/variables.h"
#include "platform/handle.h"
#include "platform/run_log.h"
#include "platform/paths.h"
#include "platform/sys.h"
#include "platform/system_info.h"
#include "platform/system_library.h"
#include "platform/trust.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/background_window.h"
#include "ui/finish_page.h"
#include "ui/pages.h"
#include "ui/progress_dialogs.h"
#include "ui/splash_window.h"
#include "ui/window_calls.h"
#include "ui/wizard.h"

namespace {

// The splash stays at least this long when the package asks for it.
constexpr DWORD kSplashMilliseconds = 2000;
// The uninstaller this runtime registers; the only one it runs.
constexpr WCHAR kUninstallerName[] = L"PNUNS20.EXE";

HWND BackgroundOf(SetupApp& app) { return app.MainWindow ? app.MainWindow->Window() : nullptr; }

void ReportBroken(const WCHAR* detail) {
    ShowTextMessageWithDetail(nullptr, "ErrorText|BrokenDat", detail, kSetupCaption, MB_ICONWARNING);
}

void ReportBrokenOptions(const WCHAR* detail) {
    ShowTextMessageWithDetail(nullptr, "ErrorText|BrokenOpt", detail, kSetupCaption, MB_ICONWARNING);
}

// Waits for `handle` to be signalled, at most `limit` milliseconds
// (INFINITE: as long as it takes; without a handle: just that long), while
// the program's windows go on working: a child that sends to every window
// must not wait for this one.
void WaitWithMessages(HANDLE handle, DWORD limit) {
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD timeout = INFINITE;
        if (limit != INFINITE) {
            DWORD passed = GetTickCount() - start;
            if (passed >= limit) return;
            timeout = limit - passed;
        }
        DWORD count = handle != nullptr ? 1 : 0;
        DWORD result = MsgWaitForMultipleObjects(count, handle != nullptr ? &handle : nullptr, FALSE, timeout,
                                                 QS_ALLINPUT);
        if (handle != nullptr && result == WAIT_OBJECT_0) return;
        if (result == WAIT_FAILED) return;
        if (result == WAIT_TIMEOUT) return;
        DispatchThreadMessages();
    }
}

// Disables `owner` while a started program runs, so the user cannot go on
// with setup meanwhile.
class DisabledWhileRunning {
public:
    explicit DisabledWhileRunning(HWND owner) : owner_(owner) {
        if (owner_ != nullptr) EnableWindow(owner_, FALSE);
    }
    ~DisabledWhileRunning() {
        if (owner_ != nullptr) EnableWindow(owner_, TRUE);
    }
    DisabledWhileRunning(const DisabledWhileRunning&) = delete;
    DisabledWhileRunning& operator=(const DisabledWhileRunning&) = delete;

private:
    HWND owner_;
};

// The folder an absolute path's drive or share starts at ("C:\" or
// "\\server\share\"). False for a path that names neither.
bool VolumeRoot(const WCHAR* path, WCHAR (&root)[MAX_PATH]) {
    if (!IsFullPath(AsU16(path))) return false;
    size_t end = 3;
    if (path[0] == L'\\') {
        const WCHAR* share = std::wcschr(path + 2, L'\\') + 1;
        const WCHAR* afterShare = std::wcschr(share, L'\\');
        end = afterShare != nullptr ? static_cast<size_t>(afterShare - path) + 1 : std::wcslen(path);
    }
    // The share name may end the path; the root then gets its backslash.
    if (end + 1 >= MAX_PATH) return false;
    std::wmemcpy(root, path, end);
    root[end] = 0;
    AddBackslash(root);
    return true;
}

// Whether a file whose attributes could not be read (the error is still
// the thread's last one) is gone, rather than out of reach: missing from a
// drive or share that is there. A share that is offline, or a removable
// or network drive that is not there now, can answer "not found" as well;
// its root cannot be read then.
bool IsGone(const WCHAR* path) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
    WCHAR root[MAX_PATH];
    // A relative path lies on the current folder's drive, which is there.
    if (!VolumeRoot(path, root)) return true;
    return SysGetFileAttributes(root) != INVALID_FILE_ATTRIBUTES;
}

// A text value; false when it is missing, not a text, or does not fit.
bool ReadText(HKEY root, const WCHAR* key, const WCHAR* name, WCHAR (&value)[MAX_PATH]) {
    value[0] = 0;
    return SysRegValueType(root, key, name) == REG_SZ && SysRegReadString(root, key, name, value, MAX_PATH);
}

// Whether a file's version resource says it is `internalName`: the
// InternalName of its US English table (the 8-bit form on the 9x family).
bool VersionResourceNames(const WCHAR* path, const char* internalName) {
    DWORD handle = 0;
    const DWORD size = SysGetFileVersionInfoSize(path, &handle);
    if (size == 0 || size > 1024 * 1024) return false;
    std::vector<uint8_t> block(size);
    if (!SysGetFileVersionInfo(path, handle, size, block.data())) return false;
    void* value = nullptr;
    UINT length = 0;
    if (!SysVerQueryValue(block.data(), L"\\StringFileInfo\\040904B0\\InternalName", &value, &length) ||
        value == nullptr || length == 0)
        return false;
    const size_t wanted = std::strlen(internalName);
    for (size_t i = 0; i <= wanted; ++i) {
        const unsigned got = IsUnicodePlatform() ? static_cast<const WCHAR*>(value)[i]
                                                 : static_cast<unsigned char>(static_cast<const char*>(value)[i]);
        if (got != static_cast<unsigned char>(internalName[i])) return false;
    }
    return true;
}

// The uninstaller a record names is run only when it is the one this
// runtime registers, in the system folder where it places it, and the
// file says it is that program: any program of the user can write the
// record, and only the name would prove nothing.
bool IsOurUninstaller(const WCHAR* path) {
    WCHAR registered[MAX_PATH];
    if (!JoinText(registered, {AsW(GetVariable("WINSYSDIR")), kUninstallerName}) ||
        !SameNameForFileSystem(AsU16(path), AsU16(registered))) {
        LogLine({L"previous version: its uninstaller ", path, L" is not this runtime's ", registered, L"; not run"});
        return false;
    }
    DWORD attributes = SysGetFileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !VersionResourceNames(path, "PNUNS20")) {
        LogLine({L"previous version: ", path, L" is not this runtime's uninstaller; not run"});
        return false;
    }
    return true;
}

// How long an unattended run waits for the earlier version's uninstaller:
// nobody is there to answer a window it might show.
constexpr DWORD kUninstallerLimit = 10 * 60 * 1000;

// Runs the old uninstaller by its own path, never through the shell's
// association of a name, in the run's own mode, and waits for it. False
// when it could not be started, ran out of time or did not remove the
// earlier version (exit code 3010: removed, files wait for the restart).
bool RunUninstaller(const WCHAR* uninstaller, const WCHAR* logFile) {
    // The old uninstaller shows no more than this run does.
    const WCHAR* mode = RunMode.VerySilent ? L" /VERYSILENT" : RunMode.Silent ? L" /SILENT" : L"";
    const WCHAR* boxes = MessageBoxesSuppressed() && UnattendedRun() ? L" /SUPPRESSMSGBOXES" : L"";
    WCHAR commandLine[3 * MAX_PATH];
    if (!JoinText(commandLine, {L"\"", uninstaller, L"\" \"", logFile, L"\" -YES -UPDATE", mode, boxes})) return false;
    LogLine({L"previous version: running ", commandLine});
    PROCESS_INFORMATION started = {};
    if (!SysCreateProcess(uninstaller, commandLine, nullptr, 0, &started)) {
        LogLine({L"previous version: its uninstaller could not be started (error ",
                 LogNumber(static_cast<long long>(GetLastError())), L")"});
        return false;
    }
    UniqueProcess process(started.hProcess);
    UniqueProcess thread(started.hThread);
    WaitWithMessages(process.get(), UnattendedRun() ? kUninstallerLimit : INFINITE);
    if (WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(process.get(), static_cast<UINT>(-1));
        LogLine({L"previous version: its uninstaller did not end within ten minutes; ended"});
        return false;
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.get(), &exitCode);
    LogLine({L"previous version: its uninstaller ended with exit code ",
             LogNumber(static_cast<long long>(static_cast<int>(exitCode)))});
    if (exitCode == 3010) {
        // Removed; what it could not delete goes at the restart.
        if (AsMode<RestartOffer>(RestartNeeded) == RestartOffer::WhenNeeded)
            RestartNeeded = ModeNumber(RestartOffer::Offer);
        return true;
    }
    return exitCode == 0;
}

enum class RecordOutcome { GoOn, Declined, Failed };

// One installation record (the user's or the machine's).
RecordOutcome CheckRecord(HKEY root) {
    const SetupOptions& options = Options.Main;
    WCHAR product[MAX_PATH];
    if (!ProductKey(options, AsU16(product), MAX_PATH)) return RecordOutcome::GoOn;
    WCHAR lastPath[MAX_PATH];
    WCHAR lastVersion[MAX_PATH];
    if (!ReadText(root, product, L"Last InstPath", lastPath) ||
        !ReadText(root, product, L"Last Installed Version", lastVersion))
        return RecordOutcome::GoOn;
    if (options.IgnoreLastInstPath == 0) JoinText(DestinationPath, {lastPath});

    WCHAR version[MAX_PATH];
    WCHAR uninstaller[MAX_PATH];
    WCHAR logFile[MAX_PATH];
    if (!VersionKey(options, AsU16(lastVersion), AsU16(version), MAX_PATH) || !ReadText(root, version, L"UninstEXE", uninstaller) ||
        !ReadText(root, version, L"UninstFile", logFile))
        return RecordOutcome::GoOn;
    if (SysGetFileAttributes(logFile) == INVALID_FILE_ATTRIBUTES) {
        // Only a log that is really gone makes the record stale; one out of
        // reach keeps it for the next time.
        if (IsGone(logFile)) {
            SysRegDeleteValue(root, version, L"UninstEXE");
            SysRegDeleteValue(root, version, L"UninstFile");
        }
        return RecordOutcome::GoOn;
    }
    if (!IsOurUninstaller(uninstaller)) return RecordOutcome::GoOn;

    const UINT style = MB_YESNO | MB_ICONQUESTION;
    bool remove = false;
    if (AsMode<PreviousVersion>(options.PreviousVersionMode) == PreviousVersion::RequireRemoval) {
        if (ShowTextMessage(nullptr, "Question|OldVersionForceUninstall", kSetupCaption, style) != IDYES)
            return RecordOutcome::Declined;
        remove = true;
    } else {
        remove = ShowTextMessage(nullptr, "Question|OldVersion", kSetupCaption, style) == IDYES;
    }
    if (remove && !RunUninstaller(uninstaller, logFile)) {
        // An earlier version half removed is not installed over as if it
        // were gone.
        ShowTextMessageWithDetail(nullptr, "ErrorText|OldVersionFailed", L"\n[previous version]", kSetupCaption,
                                  MB_ICONWARNING);
        return RecordOutcome::Failed;
    }
    return RecordOutcome::GoOn;
}

bool LoadRichEdit(SetupApp& app) {
    // Neither library is one Windows always takes from the system folder:
    // by its path there, never by name.
    app.RichEditLibrary.reset(LoadSystemLibrary("riched20.dll"));
    if (!app.RichEditLibrary) app.RichEditLibrary.reset(LoadSystemLibrary("riched32.dll"));
    return static_cast<bool>(app.RichEditLibrary);
}

void ReadUserName() {
    DWORD length = kUserInfoSize;
    if (!SysGetUserName(UserName, &length)) UserName[0] = 0;
    UserName[kUserInfoSize - 1] = 0;
}

bool CheckRightsAndProfile() {
    SetupOptions& options = Options.Main;
    if (RunsUnderWow64()) {
        LogLine({L"a 32-bit program on 64-bit Windows (WOW64): its system folder is SysWOW64, its "
                 L"HKEY_LOCAL_MACHINE\\Software the 32-bit view"});
    }
    if (!IsUnicodePlatform()) {
        options.AllUsers = 0;
        options.UseProfileSelDlg = 0;
        return true;
    }
    const bool admin = IsAdministrator();
    if (options.AdminRequired != 0 && !admin) {
        ShowTextMessage(nullptr, "ErrorText|AdminRequired", kSetupCaption, MB_ICONERROR);
        return false;
    }
    if (options.AllUsersIfAdmin != 0) options.AllUsers = admin ? 1 : 0;
    LogLine({L"Windows NT family; administrator: ", admin ? L"yes" : L"no"});
    return true;
}

// The programs the package runs once the files are in place, one after
// the other.
void RunProgramsAfter(SetupApp& app) {
    const SetupOptions& options = Options.Main;
    if (options.RunAfterEnabled == 0) return;
    for (size_t i = 0; i < std::size(options.RunAfterProgram); ++i) {
        if (options.RunAfterProgram[i][0] == 0) continue;
        WCHAR program[MAX_PATH];
        if (!ResolveInDestination(AsW(options.RunAfterProgram[i]), program)) continue;
        LogLine({L"running ", program, L" ", AsW(options.RunAfterParams[i])});
        RunAndWait(BackgroundOf(app), nullptr, program, AsW(options.RunAfterParams[i]), DestinationPath, SW_SHOW);
    }
}

}  // namespace

uint32_t GetOsMask() {
    OSVERSIONINFOEXA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    bool extended = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)) != FALSE;
    if (!extended) {
        // Systems before the extended record know only the plain one.
        info = {};
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) return 0;
    }
    OsFacts facts;
    facts.Nt = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    if (!facts.Nt && info.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS) return 0;
    facts.Major = info.dwMajorVersion;
    facts.Minor = info.dwMinorVersion;
    facts.Build = info.dwBuildNumber;
    facts.Workstation = extended && info.wProductType == VER_NT_WORKSTATION;
    facts.ServerR2 = GetSystemMetrics(SM_SERVERR2) != 0;
    using NativeInfoFn = void(WINAPI*)(SYSTEM_INFO*);
    auto nativeInfo = SystemProc<NativeInfoFn>(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo");
    if (nativeInfo != nullptr) {
        SYSTEM_INFO system = {};
        nativeInfo(&system);
        facts.X64 = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    }
    return OsMaskOf(facts);
}

void SetProductVariables() {
    SetVariable("APPNAME", Options.Main.AppName);
    SetVariable("APPVERSION", Options.Main.AppVersion);
}

void SetDefaultDestination() {
    ExpandVariables(Options.Main.DefaultDestPath, AsU16(DestinationPath), MAX_PATH);
}

bool OpenSetupArchive(SetupApp& app) {
    ByteSource* inPlace = app.SingleFileArchive();
    WCHAR archive[MAX_PATH];
    if (inPlace == nullptr && (!JoinPath(archive, AsW(GetVariable("SETUPDIR")), L"SETUP.DA_") ||
                               SysGetFileAttributes(archive) == INVALID_FILE_ATTRIBUTES)) {
        ReportBroken(L"\n[SETUP.DA_ not found]");
        return false;
    }
    bool outOfSpace = false;
    ArchiveDecoder* decoder = Options.Main.ArchiveUncompressed != 0 ? nullptr : app.Decoder;
    const bool opened = inPlace != nullptr ? Catalog.Open(&app, *inPlace, decoder, outOfSpace)
                                           : Catalog.Open(&app, archive, decoder, outOfSpace);
    // The bar ends where the unpacking did.
    app.ShowLastProgress();
    if (!opened) {
        // A chunk of the download that is not the one it was built with.
        if (inPlace != nullptr && app.TellDamagedSingleFile()) return false;
        ReportBroken(outOfSpace ? L"\n[SETUP.DA_ decompression failed, probably out of disk space (temp drive)]"
                                : L"\n[SETUP.DA_ decompression failed]");
        return false;
    }
    return true;
}

bool Prepare(SetupApp& app) {
    ReadUserName();
    SetProductVariables();
    if (!LoadRichEdit(app)) {
        ShowTextMessage(nullptr, "ErrorText|RichEdDLLs", kSetupCaption, MB_ICONERROR);
        return false;
    }
    if (!CheckRightsAndProfile()) return false;
    SetDefaultDestination();

    SplashWindow splash;
    WCHAR picture[MAX_PATH];
    // An unattended run does not wait for a picture.
    if (!UnattendedRun() && JoinPath(picture, AsW(GetVariable("SETUPDIR")), L"SPLASH.BMP") &&
        splash.Open(AppInstance, picture) && Options.Main.ShowSplash != 0 && splash.Show()) {
        WaitWithMessages(nullptr, kSplashMilliseconds);
    }

    LogLine({L"preparing: unpacking and checking SETUP.DA_"});
    app.ProgressDialog = RunMode.VerySilent ? nullptr : OpenPrepareDialog();
    if (app.ProgressDialog == nullptr && !RunMode.VerySilent) {
        ShowTextMessageWithDetail(nullptr, "ErrorText|DialogError", L"\nSetup failed !\n[PrepareDlg]", kSetupCaption,
                                  MB_ICONWARNING);
        return false;
    }
    const uint32_t os = GetOsMask();
    if (os != 0 && (os & Options.Main.TargetOsMask) == 0) {
        ShowTextMessage(app.ProgressDialog, "ErrorText|NotTargetOS", kSetupCaption, MB_OK);
        return false;
    }
    // The extension may have asked to stop in its initialisation: nothing is
    // unpacked then.
    if (AbortRequested != 0) return false;
    if (!OpenSetupArchive(app)) return false;
    if (Options.Main.UseLicenseDlg != 0 && LicenseText() == nullptr) {
        ReportBrokenOptions(L"\n[No License Text found]");
        return false;
    }
    if (Options.Main.UseReadmeDlg != 0 && ReadmeText() == nullptr) {
        ReportBrokenOptions(L"\n[No Readme Text found]");
        return false;
    }
    if (app.ProgressDialog != nullptr) DestroyWindow(app.ProgressDialog);
    app.ProgressDialog = nullptr;
    LogLine({L"the package is whole: SETUP.DA_ unpacked and its checksum proven"});
    return true;
}

bool DetectPreviousVersion() {
    const SetupOptions& options = Options.Main;
    WCHAR product[MAX_PATH];
    WCHAR lastPath[MAX_PATH];
    if (options.IgnoreLastInstPath == 0 && ProductKey(options, AsU16(product), MAX_PATH) &&
        ReadText(HKEY_CURRENT_USER, product, L"Last InstPath", lastPath))
        JoinText(DestinationPath, {lastPath});
    if (AsMode<PreviousVersion>(options.PreviousVersionMode) == PreviousVersion::Ignore) return true;
    if (CheckRecord(HKEY_CURRENT_USER) != RecordOutcome::GoOn) return false;
    if (IsAdministrator() && CheckRecord(HKEY_LOCAL_MACHINE) != RecordOutcome::GoOn) return false;
    return true;
}

bool WriteUserInfoValues() {
    WCHAR version[MAX_PATH];
    if (!VersionKey(Options.Main, FieldText(Options.Main.AppVersion), AsU16(version), MAX_PATH)) return true;
    SysRegWriteValue(HKEY_LOCAL_MACHINE, version, 1, L"Name", UserName);
    if (Options.Main.AskCompany != 0) SysRegWriteValue(HKEY_LOCAL_MACHINE, version, 1, L"Company", CompanyName);
    return true;
}

bool RunAndWait(HWND owner, const WCHAR* verb, const WCHAR* program, const WCHAR* parameters, const WCHAR* folder,
                int show) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // A program that cannot be started is passed over without a word: the
    // shell's own error box would stop the run until someone answers it.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = owner;
    info.lpVerb = verb;
    info.lpFile = program;
    info.lpParameters = parameters;
    info.lpDirectory = folder;
    info.nShow = show;
    if (!SysShellExecuteEx(&info) || info.hProcess == nullptr) {
        LogLine({L"could not start ", program, L" (error ", LogNumber(static_cast<long long>(GetLastError())), L")"});
        return false;
    }
    UniqueProcess process(info.hProcess);
    {
        DisabledWhileRunning disabled(owner);
        WaitWithMessages(process.get(), INFINITE);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.get(), &exitCode);
    LogLine({program, L" ended with exit code ", LogNumber(static_cast<long long>(static_cast<int>(exitCode)))});
    return true;
}

// The switches this package cannot take, before anything on the machine is
// changed (the previous version's removal included).
bool RefuseUnusableSwitches(SetupApp& app) {
    const SetupSwitches& s = app.Switches;
    const SetupOptions& options = Options.Main;
    auto refuse = [](const WCHAR* text) {
        LogLine({L"refused: ", text});
        RunMessageBox(nullptr, text, kSetupCaption, MB_OK | MB_ICONERROR);
        return false;
    };
    // As the profile page: for all users only where that can be done.
    if (s.AllUsers && (!IsUnicodePlatform() || !IsAdministrator()))
        return refuse(L"/ALLUSERS needs an administrator on Windows NT, 2000 or later.");
    if (UnattendedRun() && options.UseUserInfoDlg != 0) {
        if (options.UserNameRequired != 0 && !(s.UserName && !s.UserName->empty()) && UserName[0] == 0)
            return refuse(L"The package needs a user name: /USERNAME=\"...\".");
        if (options.CompanyRequired != 0 && !(s.Company && !s.Company->empty()))
            return refuse(L"The package needs a company name: /COMPANY=\"...\".");
    }
    return true;
}

void ApplySwitches(SetupApp& app) {
    const SetupSwitches& s = app.Switches;
    SetupOptions& options = Options.Main;
    if (s.AllUsers) options.AllUsers = 1;
    if (s.CurrentUser) options.AllUsers = 0;
    if (s.Dir) {
        // Checked before the package was read; the folder as the run names it.
        char16_t formed[kDestinationLimit];
        if (FormDestination(*s.Dir, formed)) JoinText(DestinationPath, {AsW(formed)});
    }
    if (s.Group) lstrcpynW(AsW(options.ProgramGroup), AsW(s.Group->c_str()), static_cast<int>(std::size(options.ProgramGroup)));
    if (s.Type != 0) SelectedSetupType = s.Type - 1;
    // As the user information page: cut to 79 characters, and published
    // for the option texts and the uninstall entry.
    if (s.UserName) {
        lstrcpynW(UserName, AsW(s.UserName->c_str()), kUserInfoSize);
        SetVariable("SEL_USERNAME", AsU16(UserName));
    }
    if (s.Company) {
        lstrcpynW(CompanyName, AsW(s.Company->c_str()), kUserInfoSize);
        SetVariable("SEL_COMPANYNAME", AsU16(CompanyName));
    }
    LogLine({L"destination: ", DestinationPath, L"; program group: ", AsW(options.ProgramGroup), L"; setup type ",
             LogNumber(SelectedSetupType + 1), L"; for all users: ", options.AllUsers == 1 ? L"yes" : L"no"});
}

bool ApplyWizardChoices(SetupApp& app) {
    SelectProfileFolders(Options.Main.AllUsers);

    HWND owner = BackgroundOf(app);
    // The page and /DIR have applied the same rule; the extension or a
    // previous installation's record may have put anything here since.
    char16_t destination[kDestinationLimit];
    if (!FormDestination(AsU16(DestinationPath), destination)) {
        ShowTextMessageWithDetail(owner, "ErrorText|CreateDirErr", L"\nUnable to create target directory.",
                                  kSetupCaption, MB_ICONWARNING);
        return false;
    }
    JoinText(DestinationPath, {AsW(destination)});
    // Before anything is made: the page checked the space when it was
    // passed (an unattended run has no page), and the drive may have
    // filled since.
    SpaceFigures figures;
    if (MeasureInstallSpace(DestinationPath, figures) && !EnoughSpace(owner, figures)) {
        FailureExitCode = kExitNoSpace;
        return false;
    }
    SetVariable("SEL_DESTPATH", AsU16(DestinationPath));
    if (SysGetFileAttributes(DestinationPath) == INVALID_FILE_ATTRIBUTES &&
        !CreatePath(DestinationPath, &app.DestinationFolders)) {
        ShowTextMessageWithDetail(owner, "ErrorText|CreateDirErr", L"\nUnable to create target directory.",
                                  kSetupCaption, MB_ICONWARNING);
        return false;
    }

    // The short form serves programs that cannot take blanks in a path; a
    // form that does not fit (or cannot be had) leaves the variable empty
    // rather than naming another folder.
    WCHAR shortPath[MAX_PATH] = {};
    const DWORD shortLength = SysGetShortPathName(DestinationPath, shortPath, MAX_PATH);
    if (shortLength == 0 || shortLength >= MAX_PATH) shortPath[0] = 0;
    AddBackslash(shortPath);
    SetVariable("SEL_DESTPATH_SHORT", AsU16(shortPath));

    ExpandOptionTexts(Options);
    AddBackslash(DestinationPath);
    return true;
}

bool InstallPackage(SetupApp& app) {
    LogLine({L"installation phase: into ", DestinationPath});
    ExtensionEnterState(PNEX_STATE_INSTALLING);
    if (AbortRequested != 0) return false;
    HWND background = BackgroundOf(app);
    HWND copyingDialog = nullptr;
    const int installed =
        RunInstallation(background, DestinationPath, app.UninstallLogName, &copyingDialog, &app.DestinationFolders);
    ExtensionEnterState(PNEX_STATE_INSTALLED);
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
    LogLine({installed ? L"installation phase ended" : L"installation phase failed"});
    if (installed) return true;
    WCHAR text[1024] = {};
    if (FormatText(text, "ErrorText|Aborted", Options.Main.AppName))
        RunMessageBox(background, text, kSetupCaption, MB_TASKMODAL | MB_ICONWARNING);
    CloseCopyingDialog(&copyingDialog);
    return false;
}

void FinishRun(SetupApp& app) {
    if (Options.Main.UseUserInfoDlg != 0) WriteUserInfoValues();
    RunProgramsAfter(app);
    if (UnattendedRun()) {
        // No finish page: nothing runs or opens that a user would have
        // had to tick, and no restart is asked for.
        if (RestartOffered()) LogLine({L"some files are replaced when Windows restarts"});
        return;
    }
    bool finishShown = Options.Main.UseFinishDlg != 0 && app.MainWindow && RunFinishPage(*app.MainWindow);
    // Without the finish page nobody is asked to restart; the user must
    // still learn that files wait for the restart.
    if (!finishShown && RestartOffered())
        ShowTextMessage(BackgroundOf(app), "FinishDlg|FilesLocked", kSetupCaption, MB_ICONINFORMATION);
}

bool RunSetup(SetupApp& app) {
    bool result = false;
    SetSpaceMeasure(MeasureInstallSpace);
    // An installation of this product that was killed half-way is undone
    // before anything else looks at the machine.
    const bool prepared = Prepare(app);
    if (prepared) FinishUnfinishedRollback(BackgroundOf(app), Options, UnattendedRun());
    // A switch the package cannot take is refused before the previous
    // version is removed: a refused run changes nothing.
    if (prepared && AbortRequested == 0 && RefuseUnusableSwitches(app) && DetectPreviousVersion() &&
        AbortRequested == 0) {
        OutputDebugStringA("Pre RunDialog\r\n");
        ApplySwitches(app);
        bool wizard = true;
        if (UnattendedRun()) {
            LogLine({L"no pages: unattended run"});
            if (app.MainWindow) app.MainWindow->Show();
            // The user information page, had it been passed with Next,
            // would have published what it showed; without the page the
            // run knows only what /USERNAME and /COMPANY said.
            if (Options.Main.UseUserInfoDlg != 0) {
                SetVariable("SEL_USERNAME", AsU16(UserName));
                SetVariable("SEL_COMPANYNAME", AsU16(CompanyName));
            }
        } else {
            wizard = app.MainWindow && RunWizard(*app.MainWindow);
            LogLine({wizard ? L"the pages were passed" : L"the pages were left: setup cancelled"});
        }
        OutputDebugStringA(wizard ? "RunDialog ok\r\n" : "unDialog Cancel\r\n");
        if (wizard && AbortRequested == 0) {
            SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
            if (ApplyWizardChoices(app) && InstallPackage(app)) {
                FinishRun(app);
                result = true;
            }
        }
    }
    DeletePageBitmaps();
    return result;
}
