#include "app/setup_app.h"

#include <commctrl.h>
#include <objbase.h>

#include <cstdlib>
#include <ctime>
#include <string_view>

#include "app/command_line.h"
#include "app/extension.h"
#include "app/setup_driver.h"
#include "format/uninstall_log_format.h"
#include "language/language_files.h"
#include "options/folders.h"
#include "options/options_reader.h"
#include "options/variables.h"
#include "package/archive_decoder.h"
#include "platform/paths.h"
#include "platform/sys.h"
#include "platform/system_library.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/progress_dialogs.h"

namespace {

int ReadOptionsFile(const WCHAR* path, SetupApp& app) { return ReadOptions(Options, &app, app.Decoder, path); }
int OptionsRestartMode() { return Options.Main.RestartMode; }
int LoadLanguage(SetupApp&) { return LoadLanguageSupport(); }

int CreateBackground(SetupApp& app) {
    app.MainWindow = CreateBackgroundWindow();
    return app.MainWindow ? 1 : 0;
}

int RunDriver(SetupApp& app) { return RunSetup(app) ? 1 : 0; }

// The common controls are loaded from the system folder rather than
// imported, so that a comctl32.dll beside the program is never used. The
// library stays loaded: its window classes are needed until the end.
void InitCommonControlsLibrary() {
    HMODULE comctl = LoadSystemLibrary("comctl32.dll");
    using InitExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    using InitFn = void(WINAPI*)();
    INITCOMMONCONTROLSEX icc = {};
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_WIN95_CLASSES;
    auto initEx = SystemProc<InitExFn>(comctl, "InitCommonControlsEx");
    if (initEx != nullptr && initEx(&icc)) return;
    auto init = SystemProc<InitFn>(comctl, "InitCommonControls");
    if (init != nullptr) init();
}

// The program's own folder, with one trailing backslash.
void ProgramFolder(WCHAR* folder) {
    folder[0] = 0;
    DWORD n = SysGetModuleFileName(nullptr, folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        folder[0] = 0;
        return;
    }
    folder[MAX_PATH - 1] = 0;
    RemoveLastComponent(folder);
    AddBackslash(folder);
}

}  // namespace

SetupPhases DefaultPhases() {
    SetupPhases p;
    p.LoadExtension = [](SetupApp& app) -> int { return LoadExtension(app); };
    p.UnloadExtension = UnloadExtension;
    p.ReadOptions = ReadOptionsFile;
    p.OptionsRestartMode = OptionsRestartMode;
    p.LoadLanguage = LoadLanguage;
    p.CreateBackground = CreateBackground;
    p.RunDriver = RunDriver;
    p.ExitWindows = ExitWindowsEx;
    return p;
}

SetupApp::SetupApp(const SetupPhases& phases) : Decoder(&ProcessDecoder()), phases_(phases) {
    DWORD n = SysGetCurrentDirectory(MAX_PATH, SavedCurrentDir);
    if (n == 0 || n >= MAX_PATH) SavedCurrentDir[0] = 0;
    InitCommonControlsLibrary();
}

SetupApp::~SetupApp() { Teardown(); }

void SetSourceAndSetupDir(const char* commandLine) {
    WCHAR programFolder[MAX_PATH];
    ProgramFolder(programFolder);

    WCHAR source[MAX_PATH] = {};
    std::string_view folder;
    if (commandLine != nullptr && FindSourceSwitch(commandLine, &folder) && !folder.empty()) {
        // The switch's text is shorter than 260 bytes, so it fits.
        int n = MultiByteToWideChar(CP_ACP, 0, folder.data(), static_cast<int>(folder.size()), source, MAX_PATH - 1);
        source[n > 0 ? n : 0] = 0;
    }
    if (source[0] == 0) lstrcpynW(source, programFolder, MAX_PATH);
    AddBackslash(source);

    SetVariable("SOURCEDIR", AsU16(source));
    SetVariable("SETUPDIR", AsU16(programFolder));
}

int SetupApp::Initialise(const char* commandLine) {
    comInitialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    SetSystemFolderVariables();
    SetSourceAndSetupDir(commandLine);
    FormatUninstallLogName(static_cast<std::uint64_t>(std::time(nullptr)), AsU16(UninstallLogName), MAX_PATH);
    return phases_.LoadExtension(*this);
}

int SetupApp::ReadOptionsFiles() {
    static const char16_t* const kNames[] = {u"SETUP.OP_", u"SETUP.OPT"};
    const char16_t* setupDir = GetVariable("SETUPDIR");
    for (const char16_t* name : kNames) {
        WCHAR path[MAX_PATH];
        if (!JoinPath(path, AsW(setupDir), AsW(name))) continue;
        if (phases_.ReadOptions(path, *this)) return 1;
    }
    return 0;
}

int SetupApp::Run(HINSTANCE instance, const char* commandLine) {
    AppInstance = instance;
    int exitCode = -1;
    if (!Initialise(commandLine)) {
        // The extension refused: ends silently.
    } else if (!ReadOptionsFiles()) {
        MessageBoxW(nullptr, L"Unable to read SETUP.OP_/SETUP.OPT\nAborting\n", kSetupCaption, MB_OK | MB_ICONERROR);
    } else {
        RestartNeeded = phases_.OptionsRestartMode();
        if (phases_.LoadLanguage(*this) && phases_.CreateBackground(*this) && phases_.RunDriver(*this)) {
            if (RestartNeeded == 1 && RestartConfirmed != 0) RestartWindows(phases_.ExitWindows);
            exitCode = 0;
        }
    }
    Teardown();
    return exitCode;
}

void SetupApp::Teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    phases_.UnloadExtension(*this);
    if (ExtensionLibrary != nullptr) {
        FreeLibrary(ExtensionLibrary);
        ExtensionLibrary = nullptr;
    }
    FreeVariables();
    if (comInitialised_) {
        CoUninitialize();
        comInitialised_ = false;
    }
    if (RichEditLibrary != nullptr) {
        FreeLibrary(RichEditLibrary);
        RichEditLibrary = nullptr;
    }
    if (SavedCurrentDir[0] != 0) SysSetCurrentDirectory(SavedCurrentDir);
    MainWindow.reset();
}

void SetupApp::ReportProgress(int, uint64_t range, uint64_t position) {
    if (ProgressDialog == nullptr) return;
    uint64_t step = ProgressThousandths(range, position);
    if (ProgressDialog == shownDialog_ && range == shownRange_ && step == shownStep_ && step != 1000) return;
    SetProgressBar(ProgressDialog, range, position);
    shownDialog_ = ProgressDialog;
    shownRange_ = range;
    shownStep_ = step;
}

int RunSetupProgram(HINSTANCE instance, const char* commandLine, const SetupPhases& phases) {
    // Setup programs are run from download folders where anyone may have
    // left a DLL named like a system one.
    RestrictLibrarySearch();
    // At process exit the options are released first, then the archive is
    // closed and its temporary unpacked copy deleted (atexit runs in
    // reverse order).
    std::atexit([] { Catalog.Close(); });
    std::atexit(FreeOptions);
    SetupApp app(phases);
    return app.Run(instance, commandLine);
}

void RestartWindows(BOOL(WINAPI* exitWindows)(UINT, DWORD)) {
    if (IsUnicodePlatform()) {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
        TOKEN_PRIVILEGES privileges = {};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        CloseHandle(token);
    }
    exitWindows(EWX_REBOOT, 0);
}
