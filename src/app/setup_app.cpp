#include "app/setup_app.h"

#include <commctrl.h>
#include <objbase.h>

#include <cstdlib>
#include <ctime>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/extension.h"
#include "app/setup_driver.h"
#include "format/uninstall_log_format.h"
#include "language/language_choice.h"
#include "language/language_files.h"
#include "options/folders.h"
#include "options/destination.h"
#include "options/options_reader.h"
#include "options/variables.h"
#include "package/archive_decoder.h"
#include "platform/paths.h"
#include "platform/run_log.h"
#include "platform/sys.h"
#include "platform/system_info.h"
#include "platform/system_library.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/common_controls.h"
#include "ui/language_dialog.h"
#include "ui/page_rules.h"
#include "ui/progress_dialogs.h"

namespace {

int ReadOptionsFile(const WCHAR* path, SetupApp& app) { return ReadOptions(Options, &app, app.Decoder, path); }
int OptionsRestartMode() { return Options.Main.RestartMode; }
// The two-letter code of a language ("de"), as the system names it.
std::u16string IsoCode(uint16_t language) {
    LANGID id = language;
    if (SUBLANGID(id) == SUBLANG_NEUTRAL) id = MAKELANGID(PRIMARYLANGID(id), SUBLANG_DEFAULT);
    char code[16] = {};
    if (GetLocaleInfoA(MAKELCID(id, SORT_DEFAULT), LOCALE_SISO639LANGNAME, code, sizeof code) <= 0) return {};
    return std::u16string(code, code + std::char_traits<char>::length(code));
}

std::u16string HexCode(uint16_t language) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string text(4, u'0');
    for (int digit = 0; digit < 4; ++digit) text[3 - digit] = kHex[(language >> (4 * digit)) & 0xF];
    return text;
}

// The language /LANG= names among those offered: its two-letter code
// ("de") or its number ("0407", or a neutral "0007" for any German).
std::optional<uint16_t> LanguageNamed(const std::vector<uint16_t>& offered, const std::u16string& name) {
    for (uint16_t language : offered) {
        if (SameNameIgnoringCase(name, IsoCode(language)) || SameNameIgnoringCase(name, HexCode(language)) ||
            SameNameIgnoringCase(name, HexCode(static_cast<uint16_t>(language & 0x3FFu))))
            return language;
    }
    return std::nullopt;
}

// The language of the run. The package may name its file; otherwise
// /LANG= when given, else, when the package carries more than one
// language and someone is there to answer, the "Select Setup Language"
// box (the user's language selected), else the user's language.
int LoadLanguage(SetupApp& app) {
    const std::u16string_view file = FieldText(Options.Main.LanguageFile);
    const WCHAR* setupDir = AsW(GetVariable("SETUPDIR"));
    if (!file.empty() && file.front() == u'!') return LoadLanguageSupport();
    const std::vector<uint16_t> offered = ChoosableLanguages(PackageLanguages(setupDir));
    if (app.Switches.Language) {
        const std::optional<uint16_t> named = LanguageNamed(offered, *app.Switches.Language);
        if (!named) {
            std::u16string codes;
            for (uint16_t language : offered) codes += (codes.empty() ? u"" : u", ") + IsoCode(language);
            const std::u16string text = u"The package has no language \"" + *app.Switches.Language +
                                        u"\"; it carries " + codes + u".\n\nSetup /? lists the switches.";
            LogLine({L"refused: ", AsW(text.c_str())});
            RunMessageBox(nullptr, AsW(text.c_str()), kSetupCaption, MB_OK | MB_ICONERROR);
            return 0;
        }
        LogLine({L"language ", AsW(HexCode(*named).c_str()), L", as /LANG= names it"});
        return LoadLanguageSupportFor(*named, setupDir, file);
    }
    if (offered.size() < 2 || UnattendedRun()) return LoadLanguageSupport();
    const uint16_t preselected = DefaultLanguage(offered, GetUserDefaultLangID()).value_or(offered.front());
    // The box speaks the language the user's own would have chosen.
    if (!LoadLanguageSupportFor(preselected, setupDir, file)) return 0;
    std::vector<LanguageOption> options;
    for (uint16_t language : offered) {
        LanguageOption option{language, {}};
        WCHAR path[MAX_PATH];
        const std::u16string name = u"lng" + HexCode(language) + u".udb";
        if (JoinPath(path, setupDir, AsW(name.c_str()))) {
            if (const auto table = LoadLanguageFile(path)) option.Name = table->WideInfo1;
        }
        options.push_back(std::move(option));
    }
    uint16_t chosen = preselected;
    if (!ChooseSetupLanguage(options, preselected, chosen)) {
        LogLine({L"the language box was left: setup cancelled"});
        return 0;
    }
    LogLine({L"language ", AsW(HexCode(chosen).c_str()), L", as the user chose"});
    return chosen == preselected ? 1 : LoadLanguageSupportFor(chosen, setupDir, file);
}

int CreateBackground(SetupApp& app) {
    app.MainWindow = CreateBackgroundWindow();
    return app.MainWindow ? 1 : 0;
}

int RunDriver(SetupApp& app) { return RunSetup(app) ? 1 : 0; }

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
    StartCommonControls(ICC_WIN95_CLASSES);
}

SetupApp::~SetupApp() { Teardown(); }

void SetSourceAndSetupDir(const char* commandLine, const WCHAR* packageFolder) {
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
    SetVariable("SETUPDIR", AsU16(packageFolder != nullptr ? packageFolder : programFolder));
}

namespace {

void TellDamagedDownload(const WCHAR* program, const wchar_t* reason) {
    LogLine({L"single-file installer ", program, L" is damaged: ", reason});
    RunMessageBox(nullptr,
                  L"The installer is damaged or incomplete and cannot run.\n\n"
                  L"Please download it again.",
                  kSetupCaption, MB_OK | MB_ICONERROR);
}

}  // namespace

bool SetupApp::PrepareSingleFile() {
    WCHAR program[MAX_PATH];
    const DWORD n = SysGetModuleFileName(nullptr, program, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return true;
    // The seal comes from this program's own image in memory: the file of
    // that name may have been replaced since the program started.
    switch (singleFile_.Prepare(program, OwnSingleFileSeal())) {
        case SingleFilePackage::Outcome::Plain:
            return true;
        case SingleFilePackage::Outcome::Unpacked:
            fromSingleFile_ = true;
            LogLine({L"single-file installer: package proven chunk by chunk (SHA-256) and unpacked into ",
                     singleFile_.Folder()});
            if (singleFile_.Archive() != nullptr)
                LogLine({L"single-file installer: SETUP.DA_ is read in place from the program's file, each chunk "
                         L"proven as it is read"});
            return true;
        case SingleFilePackage::Outcome::Damaged:
            TellDamagedDownload(program, singleFile_.Reason());
            return false;
        case SingleFilePackage::Outcome::Failed:
            break;
    }
    LogLine({L"single-file installer ", program, L" could not be unpacked: ", singleFile_.Reason()});
    RunMessageBox(nullptr,
                  L"Setup could not unpack its files into the temporary folder.\n\n"
                  L"Make sure the temporary folder has room and can be written, then run Setup again.",
                  kSetupCaption, MB_OK | MB_ICONERROR);
    return false;
}

bool SetupApp::TellDamagedSingleFile() {
    if (!fromSingleFile_ || !singleFile_.ArchiveDamaged()) return false;
    WCHAR program[MAX_PATH];
    const DWORD n = SysGetModuleFileName(nullptr, program, MAX_PATH);
    TellDamagedDownload(n != 0 && n < MAX_PATH ? program : L"", singleFile_.Reason());
    return true;
}

int SetupApp::Initialise(const char* commandLine) {
    com_.emplace();
    SetSystemFolderVariables();
    SetSourceAndSetupDir(commandLine, fromSingleFile_ ? singleFile_.Folder() : nullptr);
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

namespace {

void Refuse(const std::u16string& reason) {
    std::u16string text = reason + u"\n\nSetup /? lists the switches.";
    RunMessageBox(nullptr, AsW(text.c_str()), kSetupCaption, MB_OK | MB_ICONERROR);
}

// A value that cannot be used is refused before the package is even read.
bool CheckSwitchValues(const SetupSwitches& s, std::u16string& error) {
    if (s.Dir) {
        if (!IsUsableDestination(*s.Dir)) {
            error = u"The folder of /DIR=\"" + *s.Dir +
                    u"\" cannot be used: give a full path on a drive or a share, shorter than 259 characters.";
            return false;
        }
    }
    if (s.Group && CheckProgramGroupName(*s.Group) != GroupNameFault::None) {
        error = u"The program group of /GROUP=\"" + *s.Group +
                u"\" cannot be used: it must be a folder name below the Programs folder (no leading backslash, "
                u"no colon, no \"..\").";
        return false;
    }
    if (s.Group && s.Group->size() >= std::size(Options.Main.ProgramGroup)) {
        error = u"The program group of /GROUP= is longer than 259 characters.";
        return false;
    }
    if (s.SuppressBoxes && !s.Unattended()) {
        error = u"/SUPPRESSMSGBOXES needs /SILENT or /VERYSILENT.";
        return false;
    }
    return true;
}

// A setup type the package does not offer.
bool CheckTypeAgainstPackage(const SetupSwitches& s, std::u16string& error) {
    const SetupOptions& options = Options.Main;
    const bool offered = s.Type == 0 || s.Type == 1 || (s.Type == 2 && options.SetupType2Enabled != 0) ||
                         (s.Type == 3 && options.SetupType3Enabled != 0);
    if (offered) return true;
    error = u"The package has no setup type " + std::u16string(1, static_cast<char16_t>(u'0' + s.Type)) + u".";
    return false;
}

}  // namespace

bool SetupApp::StartFromSwitches(const char* commandLine, int& exitCode) {
    exitCode = -1;
    const std::u16string arguments = phases_.Arguments != nullptr ? std::u16string(AsU16(phases_.Arguments))
                                                                  : FromCodePage(commandLine);
    std::u16string error;
    const bool parsed = ParseSetupSwitches(arguments, Switches, error);
    // Even a refusal is answered as the switches ask, as far as they were
    // read.
    RunMode.Silent = Switches.Silent;
    RunMode.VerySilent = Switches.VerySilent;
    RunMode.NoRestart = Switches.NoRestart;
    SuppressMessageBoxes(Switches.SuppressBoxes && Switches.Unattended());
    if (Switches.Log && !OpenRunLog(AsW(Switches.Log->c_str()))) {
        // There is no log to say it in: a box when someone may read it, the
        // exit code alone when boxes are suppressed (nobody answers one).
        Refuse(u"The installation log \"" + *Switches.Log + u"\" could not be created.");
        return false;
    }
    LogLine({L"Setup V2.41 started; arguments: ", AsW(arguments.c_str())});
    if (!parsed || !CheckSwitchValues(Switches, error)) {
        LogLine({L"refused: ", AsW(error.c_str())});
        Refuse(error);
        return false;
    }
    if (Switches.Help) {
        // Asked for: shown even when boxes are suppressed.
        const bool suppressed = MessageBoxesSuppressed();
        SuppressMessageBoxes(false);
        RunMessageBox(nullptr, AsW(kSwitchHelp), kSetupCaption, MB_OK | MB_ICONINFORMATION);
        SuppressMessageBoxes(suppressed);
        exitCode = 0;
        return false;
    }
    return true;
}

int SetupApp::RunFromOptions() {
    std::u16string error;
    if (!CheckTypeAgainstPackage(Switches, error)) {
        LogLine({L"refused: ", AsW(error.c_str())});
        Refuse(error);
        return -1;
    }
    RestartNeeded = phases_.OptionsRestartMode();
    if (!phases_.LoadLanguage(*this)) return -1;
    // A very silent run has no window at all, not even the background.
    if (!RunMode.VerySilent && !phases_.CreateBackground(*this)) return -1;
    if (!phases_.RunDriver(*this)) return FailureExitCode;
    if (RestartOffered() && (RunMode.NoRestart || UnattendedRun())) {
        LogLine({L"files wait for a restart of Windows; not restarting (exit code 3010)"});
        return kExitRestartNeeded;
    }
    if (RestartOffered() && RestartConfirmed != 0) {
        // Nothing of the single-file installer's package is left behind by
        // a restart (what is still in use goes with it).
        singleFile_.Remove();
        LogLine({L"restarting Windows"});
        RestartWindows(phases_.ExitWindows);
    }
    return kExitDone;
}

int SetupApp::Run(HINSTANCE instance, const char* commandLine) {
    AppInstance = instance;
    int exitCode = -1;
    if (!StartFromSwitches(commandLine, exitCode)) {
        // Refused or answered: nothing was read or changed.
    } else if (!PrepareSingleFile()) {
        // A damaged download, or no room to unpack it: told.
    } else if (!Initialise(commandLine)) {
        // The extension refused: ends silently.
        LogLine({L"the extension library ended the run"});
    } else if (!ReadOptionsFiles()) {
        RunMessageBox(nullptr, L"Unable to read SETUP.OP_/SETUP.OPT\nAborting\n", kSetupCaption, MB_OK | MB_ICONERROR);
    } else {
        LogLine({L"package folder: ", AsW(GetVariable("SETUPDIR")), L"; options read: ", AsW(Options.Main.AppName),
                 L" ", AsW(Options.Main.AppVersion)});
        exitCode = RunFromOptions();
    }
    Teardown();
    // An unattended run whose log was cut has told nobody: its exit code
    // does, unless it has a worse or a more pressing one to give.
    if (RunLogLost() && MessageBoxesSuppressed() && exitCode == kExitDone) exitCode = kExitLogFailed;
    LogLine({L"exit code ", LogNumber(exitCode)});
    CloseRunLog();
    return exitCode;
}

void SetupApp::Teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    phases_.UnloadExtension(*this);
    FreeVariables();
    com_.reset();
    RichEditLibrary.reset();
    if (SavedCurrentDir[0] != 0) SysSetCurrentDirectory(SavedCurrentDir);
    MainWindow.reset();
    // After the extension library is unloaded: it may be one of the files.
    singleFile_.Remove();
}

void SetupApp::ReportProgress(int, uint64_t range, uint64_t position) {
    if (ProgressDialog == nullptr) return;
    reportedRange_ = range;
    reportedPosition_ = position;
    uint64_t step = ProgressThousandths(range, position);
    // The bar moves by thousandths at the pace of progress windows; a new
    // bar or range and the end are always shown.
    const bool sameBar = ProgressDialog == shownDialog_ && range == shownRange_;
    if (sameBar && step == 1000 && shownStep_ == 1000) return;
    if (sameBar && step != 1000 && step == shownStep_) return;
    if (sameBar && step != 1000 && !ProgressDue(shownTick_)) return;
    SetProgressBar(ProgressDialog, range, position);
    shownDialog_ = ProgressDialog;
    shownRange_ = range;
    shownStep_ = step;
    shownTick_ = GetTickCount();
}

void SetupApp::ShowLastProgress() {
    if (ProgressDialog == nullptr || ProgressDialog != shownDialog_ || reportedRange_ != shownRange_) return;
    if (ProgressThousandths(reportedRange_, reportedPosition_) == shownStep_) return;
    SetProgressBar(ProgressDialog, reportedRange_, reportedPosition_);
    shownStep_ = ProgressThousandths(reportedRange_, reportedPosition_);
    shownTick_ = GetTickCount();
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
        UniqueProcess token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return;
        TOKEN_PRIVILEGES privileges = {};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
        AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
    }
    exitWindows(EWX_REBOOT, 0);
}
