#include "uninstaller/uninstaller_app.h"

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <cwchar>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "format/text16.h"
#include "format/uninstall_log_format.h"
#include "format/language_format.h"
#include "install/uninstall_entry.h"
#include "language/text_format.h"
#include "options/folders.h"
#include "options/variables.h"
#include "platform/file_io.h"
#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/run_log.h"
#include "platform/sys.h"
#include "platform/system_info.h"
#include "platform/system_library.h"
#include "platform/trust.h"
#include "platform/wide.h"
#include "ui/common_controls.h"
#include "ui/progress_dialogs.h"
#include "ui/window_calls.h"
#include "ui/window_placement.h"
#include "uninstaller/removal_plan.h"
#include "uninstaller/remover.h"
#include "uninstaller/uninstall_switches.h"
#include "uninstaller/uninstall_texts.h"
#include "uninstaller/uninstaller_resource.h"

namespace {

// The most items the summary lists; the log of the removal has them all.
constexpr size_t kListedItems = 12;

HINSTANCE Instance = nullptr;

// --- Texts ------------------------------------------------------------------

// The language copies beside the log: the installation's language, then
// English. The setup's own lookup is not used: it lives with the run state
// of an installation, which the uninstaller has no use for.
std::unique_ptr<LanguageTable> Primary;
std::unique_ptr<LanguageTable> Fallback;

// A copy that cannot be read whole is passed over like a missing one.
std::unique_ptr<LanguageTable> LoadCopy(const WCHAR* path) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes)) return nullptr;
    auto table = std::make_unique<LanguageTable>();
    if (!ParseLanguageFile(std::span<const uint8_t>(bytes), *table)) return nullptr;
    return table;
}

// The copies' text, or the built-in English one for copies made before
// the uninstaller's keys existed.
const WCHAR* UText(const char* key) {
    for (const LanguageTable* table : {Primary.get(), Fallback.get()}) {
        if (table == nullptr) continue;
        if (const char16_t* text = FindLanguageText(*table, key)) return AsW(text);
    }
    return AsW(BuiltInUninstallText(key));
}

// A text filled with one argument; the language's text is a format from
// outside: only its "%s" is filled.
std::u16string Filled(const char* key, const std::u16string& argument) {
    const char16_t* args[] = {argument.c_str()};
    const char16_t* format = AsU16(UText(key));
    // Room for the text and the argument: FillTextArguments cuts at it.
    std::u16string out(Len16(format) + argument.size() + 1, u'\0');
    FillTextArguments(out.data(), out.size(), format, args, 1);
    out.resize(Len16(out.c_str()));
    return out;
}

std::u16string Plain(const char* key) { return std::u16string(AsU16(UText(key))); }

const WCHAR* Caption() { return UText("Uninstall|Caption"); }

int Box(HWND owner, const std::u16string& text, UINT style) {
    return RunMessageBox(owner, AsW(text.c_str()), Caption(), style);
}

// A refusal before anything was changed; with boxes suppressed it is
// logged only.
int Refuse(const std::u16string& text, const WCHAR* why) {
    LogLine({L"refused: ", why});
    Box(nullptr, text, MB_OK | MB_ICONERROR);
    return kUninstallRefused;
}

// --- Start-up -------------------------------------------------------------------

// The arguments without the program's name: the wide command line on the
// NT family, the ANSI one (in the code page) on the 9x family.
std::u16string Arguments(const char* ansiArguments) {
    const WCHAR* wide = WideProgramArguments();
    return wide != nullptr ? std::u16string(AsU16(wide)) : FromCodePage(ansiArguments);
}

// What a record of the log names, for the refusal that names it.
std::u16string RecordTarget(const LogRecord& record) {
    if (const auto* path = std::get_if<LogPathPayload>(&record.Payload)) return std::u16string(FieldText(path->Path));
    if (const auto* run = std::get_if<LogUninstallRunPayload>(&record.Payload))
        return std::u16string(FieldText(run->Program));
    return u"(a record)";
}

// The folder of the log's full path, with its backslash.
std::u16string LogFolder(const std::u16string& logPath) {
    const size_t cut = logPath.rfind(u'\\');
    return cut == std::u16string::npos ? logPath : logPath.substr(0, cut + 1);
}

// Where this machine's installations put files: its system folder and the
// folders links are made in, for the users and for all of them.
RemovalBounds MachineBounds() {
    RemovalBounds bounds;
    bounds.Equals = SameNameForFileSystem;
    bounds.SystemFolder = GetVariable("WINSYSDIR");
    bounds.ShortcutFolders = ShortcutFolders();
    return bounds;
}

// The log's full path: a relative one is taken from the current folder,
// before the program leaves it.
bool FullLogPath(const std::u16string& given, std::u16string& full) {
    full = given;
    if (CheckRecordPath(full, MAX_PATH) == PathProblem::NotFull) {
        WCHAR current[MAX_PATH];
        const DWORD length = SysGetCurrentDirectory(MAX_PATH, current);
        if (length == 0 || length >= MAX_PATH) return false;
        WCHAR joined[MAX_PATH];
        if (!JoinPath(joined, current, AsW(given.c_str()))) return false;
        full = AsU16(joined);
    }
    return CheckRecordPath(full, MAX_PATH) == PathProblem::None && ReachesSystemWhole(AsW(full.c_str()));
}

// The language copies the installation left beside the log; either may be
// missing (the built-in English texts stand in).
void LoadLanguageCopies(const std::u16string& logPath) {
    const std::u16string folder = logPath.substr(0, logPath.rfind(u'\\') + 1);
    WCHAR path[MAX_PATH];
    if (JoinPath(path, AsW(folder.c_str()), L"UILANG1.UDB")) Primary = LoadCopy(path);
    if (JoinPath(path, AsW(folder.c_str()), L"UILANG2.UDB")) Fallback = LoadCopy(path);
}

// --- The progress window ----------------------------------------------------------

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CenterOnScreen(dialog);
        // Focus counts as set: the window only shows progress.
        return FALSE;
    case WM_CLOSE:
        // A removal half done cannot be taken back: the window stays.
        return TRUE;
    default:
        return FALSE;
    }
}

class ProgressWindow final : public RemovalObserver {
public:
    ProgressWindow(bool show, bool quiet, const std::u16string& appName) : quiet_(quiet) {
        if (!show) return;
        dialog_ = IsUnicodePlatform()
                      ? CreateDialogParamW(Instance, MAKEINTRESOURCEW(IDD_UNINSTALL), nullptr, ProgressDialogProc, 0)
                      : CreateDialogParamA(Instance, MAKEINTRESOURCEA(IDD_UNINSTALL), nullptr, ProgressDialogProc, 0);
        if (dialog_ == nullptr) return;
        SysSetWindowText(dialog_, AsW(Filled("Uninstall|Topic", appName).c_str()));
        SysSetWindowText(GetDlgItem(dialog_, IDC_UNINSTALL_TEXT), AsW(Filled("Uninstall|Progress", appName).c_str()));
        SysSetWindowText(GetDlgItem(dialog_, IDC_UNINSTALL_ITEM), L"");
        ShowWindow(dialog_, SW_SHOW);
        UpdateWindow(dialog_);
    }
    ~ProgressWindow() {
        if (dialog_ != nullptr) DestroyWindow(dialog_);
    }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    HWND Window() const { return dialog_; }

    void Step(const WCHAR* what, size_t done, size_t total) override {
        if (dialog_ == nullptr) return;
        SysSetWindowText(GetDlgItem(dialog_, IDC_UNINSTALL_ITEM), what);
        // Every new position repaints the bar: only when it shows.
        const uint64_t step = ProgressThousandths(total, done);
        if (step != shownStep_) {
            SetProgressBar(dialog_, total, done);
            shownStep_ = step;
        }
        DispatchThreadMessages();
    }

    bool RemoveSharedFile(const WCHAR* path) override {
        if (quiet_) {
            LogLine({L"shared file ", path, L": no program counts it; kept without a question (the safe answer)"});
            return false;
        }
        // No is the default button: Enter keeps the file.
        return Box(dialog_, Filled("Uninstall|SharedFile", AsU16(path)),
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    }

private:
    HWND dialog_ = nullptr;
    bool quiet_;
    uint64_t shownStep_ = UINT64_MAX;
};

// --- The summary --------------------------------------------------------------------

const char* ReasonKey(LeftReason reason) {
    switch (reason) {
    case LeftReason::InUse: return "Uninstall|WhyInUse";
    case LeftReason::Shared: return "Uninstall|WhyShared";
    case LeftReason::Kept: return "Uninstall|WhyKept";
    case LeftReason::NotEmpty: return "Uninstall|WhyNotEmpty";
    case LeftReason::ThroughLink: return "Uninstall|WhyLink";
    case LeftReason::IsFolder: return "Uninstall|WhyFolder";
    case LeftReason::BadName: return "Uninstall|WhyName";
    case LeftReason::Failed: return "Uninstall|WhyFailed";
    }
    return "Uninstall|WhyFailed";
}

std::u16string Summary(const RemovalPlan& plan, const RemovalResult& result) {
    std::u16string text = Filled(result.Failed ? "Uninstall|Incomplete" : "Uninstall|Removed", plan.AppName);
    if (!result.Left.empty()) {
        text += u"\n\n" + Plain("Uninstall|LeftIntro");
        size_t listed = 0;
        for (const LeftItem& item : result.Left) {
            if (listed == kListedItems) break;
            std::u16string reason;
            if (item.Reason == LeftReason::Failed) {
                WCHAR error[256];
                SystemErrorText(item.SystemError, error, std::size(error));
                reason = Filled(ReasonKey(item.Reason), AsU16(error));
            } else {
                reason = Plain(ReasonKey(item.Reason));
            }
            text += u"\n" + item.What + u" (" + reason + u")";
            ++listed;
        }
        if (result.Left.size() > listed) {
            WCHAR count[24];
            _snwprintf(count, std::size(count), L"%u", static_cast<unsigned>(result.Left.size() - listed));
            count[std::size(count) - 1] = 0;
            text += u"\n" + Filled("Uninstall|More", AsU16(count));
        }
    }
    if (result.RestartNeeded && !result.Failed) text += u"\n\n" + Plain("Uninstall|Restart");
    return text;
}

// --- The run ------------------------------------------------------------------------

// Vista and later hold an administrator's rights back until they are asked
// for (the manifest asks for none, so that a setup can run the uninstaller
// of an earlier version as it is).
bool RightsHeldBack() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    UniqueFile owner(token);
    // TokenElevationType and TokenElevationTypeLimited, which the headers
    // declare for Vista and later only.
    constexpr auto kElevationType = static_cast<TOKEN_INFORMATION_CLASS>(18);
    constexpr DWORD kLimited = 3;
    DWORD type = 0;
    DWORD size = 0;
    return GetTokenInformation(token, kElevationType, &type, sizeof(type), &size) && type == kLimited;
}

// The same removal, with the rights the system asks the user for; its exit
// code, or -1 when it could not be started (the user said no).
int RunWithRights(const std::u16string& arguments) {
    WCHAR program[MAX_PATH];
    const DWORD length = SysGetModuleFileName(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return kUninstallRefused;
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";
    info.lpFile = program;
    info.lpParameters = AsW(arguments.c_str());
    info.nShow = SW_SHOWNORMAL;
    if (!SysShellExecuteEx(&info) || info.hProcess == nullptr) return kUninstallRefused;
    UniqueFile process(info.hProcess);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD exitCode = static_cast<DWORD>(kUninstallRefused);
    GetExitCodeProcess(process.get(), &exitCode);
    return static_cast<int>(exitCode);
}

constexpr WCHAR kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The entry of Windows' list (below HKEY_LOCAL_MACHINE, where only
// administrators write) whose command is the one this runtime registers
// for `logPath`: its key's name, or empty.
std::wstring EntryNamingLog(const std::u16string& logPath) {
    const size_t cut = logPath.rfind(u'\\');
    const char16_t* system = GetVariable("WINSYSDIR");
    if (cut == std::u16string::npos || system == nullptr) return {};
    const std::u16string folder = logPath.substr(0, cut + 1);
    WCHAR expected[2 * MAX_PATH];
    if (!FormatUninstallCommand(AsW(system), AsW(folder.c_str()), AsW(logPath.c_str() + cut + 1), expected,
                                std::size(expected)))
        return {};
    UniqueKey uninstall;
    const bool nt = IsUnicodePlatform();
    const LONG opened = nt ? RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, uninstall.put())
                           : RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                                           KEY_READ, uninstall.put());
    if (opened != ERROR_SUCCESS) return {};
    for (DWORD i = 0;; ++i) {
        WCHAR name[256] = {};
        if (nt) {
            DWORD length = std::size(name);
            if (RegEnumKeyExW(uninstall.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
        } else {
            char ansi[256];
            DWORD length = sizeof ansi;
            if (RegEnumKeyExA(uninstall.get(), i, ansi, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            if (MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(length), name, std::size(name) - 1) <= 0) continue;
        }
        WCHAR key[MAX_PATH];
        WCHAR command[2 * MAX_PATH];
        if (!JoinText(key, {kUninstallKey, L"\\", name})) continue;
        if (SysRegReadString(HKEY_LOCAL_MACHINE, key, L"UninstallString", command, std::size(command)) == 0) continue;
        if (SameNameForFileSystem(AsU16(command), AsU16(expected))) return name;
    }
    return {};
}

// A removal that died after deleting its log, its entry still in the list:
// run again from there, it finishes what is left and takes the entry away.
int FinishWithoutLog(const UninstallSwitches& s, const std::u16string& logPath, const std::wstring& entry) {
    WCHAR key[MAX_PATH];
    WCHAR name[256] = {};
    if (!JoinText(key, {kUninstallKey, L"\\", entry.c_str()})) return kUninstallRefused;
    if (SysRegReadString(HKEY_LOCAL_MACHINE, key, L"DisplayName", name, std::size(name)) == 0)
        lstrcpynW(name, entry.c_str(), static_cast<int>(std::size(name)));
    LogLine({L"uninstall log ", AsW(logPath.c_str()), L" is gone, but the entry \"", entry.c_str(),
             L"\" still names it: the removal had ended but for that"});
    if (!s.Confirmed() &&
        Box(nullptr, Filled("Uninstall|Confirm", AsU16(name)), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        LogLine({L"the removal was declined"});
        return kUninstallRefused;
    }
    RemovalResult result;
    {
        ProgressWindow progress(!s.VerySilent, s.Quiet(), AsU16(name));
        result = FinishRemovalAfterLog(AsW(logPath.c_str()), progress);
    }
    AnsiText ansiKey(key);
    const LONG removed = IsUnicodePlatform()        ? RegDeleteKeyW(HKEY_LOCAL_MACHINE, key)
                         : ansiKey.get() != nullptr ? RegDeleteKeyA(HKEY_LOCAL_MACHINE, ansiKey.get())
                                                    : ERROR_NOT_ENOUGH_MEMORY;
    if (removed != ERROR_SUCCESS) {
        LogLine({L"the entry ", key, L" could not be removed"});
        result.Failed = true;
    }
    RemovalPlan plan;
    plan.AppName = AsU16(name);
    const std::u16string summary = Summary(plan, result);
    if (s.NoFinalBox()) {
        LogLine({L"summary: ", AsW(summary.c_str())});
    } else {
        Box(nullptr, summary, MB_OK | (result.Failed ? MB_ICONWARNING : MB_ICONINFORMATION));
    }
    return result.Failed ? kUninstallRefused : kUninstallDone;
}

int Run(const UninstallSwitches& s, const std::u16string& arguments) {
    std::u16string logPath;
    if (!FullLogPath(s.LogFile, logPath)) {
        return Refuse(Filled("Uninstall|NoLog", s.LogFile), L"the uninstall log is not a usable path");
    }
    // The current folder may be the destination, which would then be in
    // use until the end.
    WCHAR system[MAX_PATH];
    const UINT systemLength = SysGetSystemDirectory(system, MAX_PATH);
    if (systemLength != 0 && systemLength < MAX_PATH) SysSetCurrentDirectory(system);

    LoadLanguageCopies(logPath);
    const WCHAR* logName = AsW(logPath.c_str());
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(logName, bytes)) {
        SetSystemFolderVariables();
        const bool gone = SysGetFileAttributes(logName) == INVALID_FILE_ATTRIBUTES &&
                          (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
        // The log still under its temporary name: the installation was
        // killed before its end, which its setup undoes; nothing here is a
        // removal to finish.
        std::u16string unfinished = logPath;
        if (unfinished.size() > 4) unfinished.replace(unfinished.size() - 4, 4, u".TMP");
        const bool installing = SysGetFileAttributes(AsW(unfinished.c_str())) != INVALID_FILE_ATTRIBUTES;
        if (gone && !installing) {
            const std::wstring entry = EntryNamingLog(logPath);
            if (!entry.empty()) return FinishWithoutLog(s, logPath, entry);
        }
        return Refuse(Filled("Uninstall|NoLog", logPath), L"the uninstall log cannot be read");
    }
    UninstallLogContent log;
    LogError error = LogError::None;
    size_t errorOffset = 0;
    if (!ParseUninstallLog(bytes, log, &error, &errorOffset)) {
        LogLine({L"uninstall log ", logName, L": ", AsW(Utf8ToU16(LogErrorText(error)).c_str()), L" (at offset ",
                 LogNumber(static_cast<long long>(errorOffset)), L")"});
        return Refuse(Filled("Uninstall|BadLog", logPath), L"the uninstall log is damaged");
    }
    // The folders the records may lead into: the system folder and the
    // shortcut folders of this machine.
    SetSystemFolderVariables();
    const RemovalBounds bounds = MachineBounds();
    RemovalPlan plan;
    size_t refused = 0;
    const LogRefusal refusal = PlanRemoval(log, plan, &bounds, &refused);
    if (refusal == LogRefusal::OutOfBounds) {
        const std::u16string what = RecordTarget(log.Records[refused]);
        LogLine({L"uninstall log ", logName, L": record ", LogNumber(static_cast<long long>(refused) + 1), L" (",
                 AsW(what.c_str()), L"): ", AsW(Utf8ToU16(LogRefusalText(refusal)).c_str())});
        return Refuse(Filled("Uninstall|Tampered", what), L"a record of the log leads outside the installation");
    }
    if (refusal != LogRefusal::None) {
        LogLine({L"uninstall log ", logName, L": ", AsW(Utf8ToU16(LogRefusalText(refusal)).c_str())});
        return Refuse(Filled("Uninstall|BadLog", logPath), L"the uninstall log is not one of this setup");
    }
    LogLine({L"uninstall log ", logName, L" read: ", AsW(plan.AppName.c_str()), L" in ",
             AsW(plan.Destination.c_str())});

    const bool nt = IsUnicodePlatform();
    const bool admin = IsAdministrator();
    LogLine({nt ? L"Windows NT family; administrator: " : L"Windows 95/98 family",
             nt ? (admin ? L"yes" : L"no") : L""});
    if (RunsUnderWow64()) {
        LogLine({L"a 32-bit program on 64-bit Windows (WOW64): its system folder is SysWOW64, its "
                 L"HKEY_LOCAL_MACHINE\\Software the 32-bit view"});
    }
    // Half a removal is worse than none: the values below HKEY_LOCAL_MACHINE
    // and the files of the machine's folders need the rights that made them.
    if (plan.AdminInstalled && nt && !admin) {
        if (RightsHeldBack()) {
            // The run with the rights writes the log of the removal anew.
            LogLine({L"an administrator installed it: the removal runs again with the administrator's rights"});
            CloseRunLog();
            return RunWithRights(arguments);
        }
        return Refuse(Filled("Uninstall|AdminRequired", plan.AppName), L"an administrator installed it");
    }
    // An administrator's removal does what the log says: a log that users
    // could have written would let them choose what an administrator
    // deletes and runs.
    if (plan.AdminInstalled && nt) {
        for (const std::u16string& place : {LogFolder(logPath), logPath}) {
            const TrustVerdict verdict = JudgeFileSecurity(AsW(place.c_str()));
            if (verdict.Problem == TrustProblem::None) continue;
            LogLine({L"uninstall log ", logName, L": ", AsW(place.c_str()), L": ", TrustProblemText(verdict.Problem),
                     verdict.Who.empty() ? L"" : L" (", verdict.Who.c_str(), verdict.Who.empty() ? L"" : L")"});
            return Refuse(Filled("Uninstall|Unprotected", logPath),
                          L"the log lies where others than the administrators may write");
        }
    }

    if (!s.Confirmed() &&
        Box(nullptr, Filled("Uninstall|Confirm", plan.AppName), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        LogLine({L"the removal was declined"});
        return kUninstallRefused;
    }

    RemovalResult result;
    {
        ProgressWindow progress(!s.VerySilent, s.Quiet(), plan.AppName);
        result = RemoveInstallation(log, plan, logName, progress);
    }
    const std::u16string summary = Summary(plan, result);
    if (s.NoFinalBox()) {
        LogLine({L"summary: ", AsW(summary.c_str())});
    } else {
        Box(nullptr, summary, MB_OK | (result.Failed ? MB_ICONWARNING : MB_ICONINFORMATION));
    }
    if (result.Failed) return kUninstallRefused;
    if (result.RestartNeeded) {
        LogLine({L"files wait for a restart of Windows (exit code 3010)"});
        return kUninstallRestart;
    }
    return kUninstallDone;
}

}  // namespace

int RunUninstallerProgram(HINSTANCE instance, const char* ansiArguments) {
    // Uninstallers run from the system folder, but also from wherever a
    // user copied one: no DLL beside it is ever loaded.
    RestrictLibrarySearch();
    Instance = instance;
    // The progress bar's class.
    StartCommonControls(ICC_PROGRESS_CLASS);
    // The shell's calls that start the log's program want COM on the thread.
    ComScope com;

    const std::u16string arguments = Arguments(ansiArguments);
    UninstallSwitches s;
    std::u16string error;
    const bool parsed = ParseUninstallSwitches(arguments, s, error);
    SuppressMessageBoxes(parsed && s.SuppressBoxes);
    if (parsed && s.Log && !OpenRunLog(AsW(s.Log->c_str()))) {
        // No box when boxes are suppressed: the exit code says it.
        Box(nullptr, u"The log \"" + *s.Log + u"\" could not be created.", MB_OK | MB_ICONERROR);
        return kUninstallRefused;
    }
    LogLine({L"PNUNS20 started; arguments: ", AsW(arguments.c_str())});
    int exitCode = kUninstallRefused;
    if (!parsed) {
        Refuse(error + u"\n\nPNUNS20 /? lists the switches.", AsW(error.c_str()));
    } else if (s.Help) {
        // Asked for: shown even when boxes are suppressed.
        SuppressMessageBoxes(false);
        Box(nullptr, kUninstallSwitchHelp, MB_OK | MB_ICONINFORMATION);
        exitCode = kUninstallDone;
    } else {
        exitCode = Run(s, arguments);
    }
    FreeVariables();
    Primary.reset();
    Fallback.reset();
    LogLine({L"exit code ", LogNumber(exitCode)});
    CloseRunLog();
    return exitCode;
}
