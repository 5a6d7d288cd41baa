/*
 * Runs a whole SetupApp with its phases replaced by fakes, then checks which phases ran, in what
 * order and with which exit code. FakePhases overwrites entries of DefaultPhases with captureless
 * lambdas that report through g_trace, which the fixture points at its own Trace for the length of
 * a test. A test sets the result fields of that Trace, calls RunWith, and compares the recorded
 * steps, restart flags and message boxes. RestartNeeded, RestartConfirmed, AbortRequested and
 * RunMode outlive a run, so SetUp resets them, and loops whose cases depend on them or on the
 * Trace set those again.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "platform/run_log.h"
#include "state/run_state.h"
#include "app/setup_app.h"
#include "format/text16.h"
#include "options/variables.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "message_box_watcher.h"

namespace {

std::string Utf8(const char16_t* text) { return U16ToUtf8(text); }

// Keeps the trailing backslash, since SETUPDIR and SOURCEDIR are compared with it as text:
// "C:\T\x.exe" has its last backslash at index 4, so substr(0, 5) gives "C:\T\".
std::string ProgramFolder() {
    WCHAR path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path);
    return U16ToUtf8(AsU16(p.substr(0, p.rfind(L'\\') + 1).c_str()));
}

// What a fake step saw and in which order the steps ran.
struct Trace {
    std::vector<std::string> steps;
    std::string sourceDir, setupDir;
    std::vector<std::string> optionFiles;
    // In the result fields 1 lets a phase succeed and 0 makes it fail, so a fresh Trace describes
    // a run that gets through the driver and asks for no restart.
    int optionsResult = 1, restartMode = 0, languageResult = 1, backgroundResult = 1, driverResult = 1;
    int extensionResult = 1;
    // The fake driver copies this into RestartConfirmed, so the answer arrives in the middle of
    // the run, not before it.
    int confirmOnFinish = 0;
    // Sampled inside RecordRestart, because the privilege has to be on at the moment of the
    // restart call, not merely at some time during the run.
    bool privilegeEnabledAtRestart = false;
    UINT restartFlags = 0;
};
// The fake phases capture nothing and reach their test through this pointer. It is set between
// SetUp and TearDown and null otherwise, so a fake phase must not be called outside a test.
Trace* g_trace = nullptr;

// Searches the process token for the shutdown privilege and reads its enabled bit. A token lists
// privileges that are held but switched off, so finding the entry is not enough. Any call that
// fails leaves the answer false.
bool ShutdownPrivilegeEnabled() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    // The privilege list has a variable length. If it did not fit here, GetTokenInformation would
    // fail and the function would answer false.
    BYTE buffer[4096];
    DWORD size = 0;
    bool enabled = false;
    LUID luid;
    if (GetTokenInformation(token, TokenPrivileges, buffer, sizeof(buffer), &size) &&
        LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &luid)) {
        auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer);
        for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
            // A LUID is one number kept in two halves, so both must match before the attributes
            // count.
            const auto& p = privileges->Privileges[i];
            if (p.Luid.LowPart == luid.LowPart && p.Luid.HighPart == luid.HighPart)
                enabled = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
        }
    }
    CloseHandle(token);
    return enabled;
}

// Takes the place of the call that restarts Windows. It returns TRUE, so the run sees a restart
// that was accepted while the machine stays up.
BOOL WINAPI RecordRestart(UINT flags, DWORD) {
    g_trace->steps.push_back("restart");
    g_trace->restartFlags = flags;
    g_trace->privilegeEnabledAtRestart = ShutdownPrivilegeEnabled();
    return TRUE;
}

// Starting from DefaultPhases keeps a working entry for whatever is not replaced below. Tests that
// need other behaviour overwrite single entries of the returned copy.
SetupPhases FakePhases() {
    SetupPhases p = DefaultPhases();
    p.LoadExtension = [](SetupApp&) {
        g_trace->steps.push_back("extension");
        return g_trace->extensionResult;
    };
    p.UnloadExtension = [](SetupApp&) { g_trace->steps.push_back("unload"); };
    // The folders are copied here because the teardown frees the variables, so reading them after
    // Run would give empty texts. A run that tries both option files passes through twice and
    // records two "options" steps.
    p.ReadOptions = [](const WCHAR* path, SetupApp&) {
        g_trace->steps.push_back("options");
        g_trace->optionFiles.push_back(U16ToUtf8(AsU16(path)));
        g_trace->sourceDir = Utf8(GetVariable("SOURCEDIR"));
        g_trace->setupDir = Utf8(GetVariable("SETUPDIR"));
        return g_trace->optionsResult;
    };
    // Leaves no step behind, so the expected step lists do not mention it.
    p.OptionsRestartMode = [] { return g_trace->restartMode; };
    p.LoadLanguage = [](SetupApp&) {
        g_trace->steps.push_back("language");
        return g_trace->languageResult;
    };
    p.CreateBackground = [](SetupApp&) {
        g_trace->steps.push_back("background");
        return g_trace->backgroundResult;
    };
    p.RunDriver = [](SetupApp&) {
        g_trace->steps.push_back("driver");
        RestartConfirmed = g_trace->confirmOnFinish;
        return g_trace->driverResult;
    };
    p.ExitWindows = RecordRestart;
    return p;
}

class SetupAppTest : public testing::Test {
protected:
    void SetUp() override {
        g_trace = &trace;
        RestartNeeded = 0;
        RestartConfirmed = 0;
        AbortRequested = 0;
        RunMode = RunModeSettings{};
    }
    void TearDown() override { g_trace = nullptr; }
    // The app is local and gets new fakes on each call, so it is already destroyed when the caller
    // looks at the trace.
    int RunWith(const char* commandLine) {
        SetupApp app(FakePhases());
        return app.Run(GetModuleHandleW(nullptr), commandLine);
    }
    Trace trace;
};

TEST_F(SetupAppTest, SourceAndSetupDirFromCommandLine) {
    // Static, because the lambda below must stay captureless and can still name variables of
    // static storage.
    static std::string sourceDir, setupDir;
    const std::string self = ProgramFolder();
    const struct {
        const char* commandLine;
        std::string sourceDir;
    } cases[] = {
        {"", self},
        {"/NORESTART", self},
        {"/S:\"C:\\Pkg\"", "C:\\Pkg\\"},
        {"/S:\"C:\\Pkg\\\"", "C:\\Pkg\\"},
        {"/S:\"\"", self},
        {"/S:\"D:\\A B\" /NORESTART", "D:\\A B\\"},
        {"/SILENT /S:\"C:\\x\\\" /TYPE=1", "C:\\x\\"},
    };
    for (const auto& c : cases) {
        SetupPhases phases = FakePhases();
        // Stop right after initialisation, while the variables still exist.
        phases.LoadExtension = [](SetupApp&) {
            sourceDir = Utf8(GetVariable("SOURCEDIR"));
            setupDir = Utf8(GetVariable("SETUPDIR"));
            return 0;
        };
        SetupApp app(phases);
        // The -1 is caused by the lambda's 0, which refuses the extension; it says nothing about
        // the command line.
        EXPECT_EQ(app.Run(GetModuleHandleW(nullptr), c.commandLine), -1) << c.commandLine;
        EXPECT_EQ(sourceDir, c.sourceDir) << c.commandLine;
        EXPECT_EQ(setupDir, self) << c.commandLine;
    }
}

// A box shown during a run blocks the run until it is answered, and the
// watcher records each box before it answers it: once the run has
// returned, stopping the watcher gives every box there was, without
// waiting for any time to pass.
TEST_F(SetupAppTest, ExtensionRefusalEndsSilentlyWithTeardown) {
    trace.extensionResult = 0;
    MessageBoxWatcher watcher;
    EXPECT_EQ(RunWith(""), -1);
    // Unload is recorded even though the extension refused: the teardown runs on failing paths
    // too.
    EXPECT_EQ(trace.steps, (std::vector<std::string>{"extension", "unload"}));
    EXPECT_EQ(watcher.Stop().size(), 0u);
    EXPECT_STREQ(AsW(GetVariable("SETUPDIR")), L"") << "the teardown frees the variables";
}

// With both option files failing, the run names them in one box, returns -1 and goes no further
// than the teardown.
TEST_F(SetupAppTest, UnreadableOptionsShowTheBoxAndFail) {
    trace.optionsResult = 0;
    MessageBoxWatcher watcher;
    EXPECT_EQ(RunWith(""), -1);
    std::vector<SeenBox> boxes = watcher.Stop();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Setup V2.41");
    EXPECT_EQ(boxes[0].text, L"Unable to read SETUP.OP_/SETUP.OPT\nAborting\n");
    const std::string self = ProgramFolder();
    // The order matters: SETUP.OP_ is tried before SETUP.OPT, both in the folder of the program.
    EXPECT_EQ(trace.optionFiles, (std::vector<std::string>{self + "SETUP.OP_", self + "SETUP.OPT"}));
    EXPECT_EQ(trace.steps, (std::vector<std::string>{"extension", "options", "options", "unload"}));
}

// A phase that returns 0 stops the ones after it and turns the exit code into -1, while unload
// still comes last. With language 0, for example, neither background nor driver appears.
TEST_F(SetupAppTest, PhaseOutcomes) {
    const struct {
        const char* name;
        int options, language, background, driver;
        int exitCode;
        std::vector<std::string> steps;
    } cases[] = {
        {"first options file read", 1, 1, 1, 1, 0,
         {"extension", "options", "language", "background", "driver", "unload"}},
        {"language fails", 1, 0, 1, 1, -1, {"extension", "options", "language", "unload"}},
        {"background fails", 1, 1, 0, 1, -1, {"extension", "options", "language", "background", "unload"}},
        {"driver fails", 1, 1, 1, 0, -1, {"extension", "options", "language", "background", "driver", "unload"}},
    };
    for (const auto& c : cases) {
        // Steps are appended, so without a new Trace the list of the previous case would still be
        // in front.
        trace = Trace{};
        trace.optionsResult = c.options;
        trace.languageResult = c.language;
        trace.backgroundResult = c.background;
        trace.driverResult = c.driver;
        EXPECT_EQ(RunWith(""), c.exitCode) << c.name;
        EXPECT_EQ(trace.steps, c.steps) << c.name;
    }
}

TEST_F(SetupAppTest, SecondOptionsFileIsTriedWhenTheFirstFails) {
    SetupPhases phases = FakePhases();
    // Accepts the second name alone. This replacement records the paths but no "options" step, so
    // the test looks at optionFiles.
    phases.ReadOptions = [](const WCHAR* path, SetupApp&) {
        std::string name = U16ToUtf8(AsU16(path));
        g_trace->optionFiles.push_back(name);
        return name.ends_with("SETUP.OPT") ? 1 : 0;
    };
    SetupApp app(phases);
    EXPECT_EQ(app.Run(GetModuleHandleW(nullptr), ""), 0);
    ASSERT_EQ(trace.optionFiles.size(), 2u);
    EXPECT_TRUE(trace.optionFiles[0].ends_with("\\SETUP.OP_"));
}

// A restart takes both mode 1 and a confirmation: (1, 1) restarts, while (1, 0) and (2, 1) do not.
// The exit code is 0 either way.
TEST_F(SetupAppTest, RestartOnlyForModeOneWhenConfirmed) {
    const struct {
        int restartMode, confirmed;
        bool restart;
    } cases[] = {
        {1, 1, true}, {1, 0, false}, {2, 1, false}, {0, 1, false}, {2, 0, false},
    };
    for (const auto& c : cases) {
        trace = Trace{};
        trace.restartMode = c.restartMode;
        trace.confirmOnFinish = c.confirmed;
        EXPECT_EQ(RunWith(""), 0) << "mode " << c.restartMode << " confirmed " << c.confirmed;
        // Unload is last, so a restart sits just before it: in extension, options, language,
        // background, driver, restart, unload there are 7 steps and index 5 is "restart".
        bool restarted = !trace.steps.empty() && trace.steps[trace.steps.size() - 2] == "restart";
        EXPECT_EQ(restarted, c.restart) << "mode " << c.restartMode << " confirmed " << c.confirmed;
        if (c.restart) {
            EXPECT_EQ(trace.restartFlags, static_cast<UINT>(EWX_REBOOT));
            // Windows 9x has no token privileges, so there is nothing to look at there.
            if (IsUnicodePlatform()) {
                EXPECT_TRUE(trace.privilegeEnabledAtRestart);
            }
        }
    }
}

// Covers what the switches change when the phases themselves succeed: whether the background
// window is made, whether the restart is called, and whether the exit code is 0 or 3010.
// /NORESTART with a confirmed restart gives 3010 and no restart step.
TEST_F(SetupAppTest, SwitchesDecideTheWindowsTheRestartAndTheExitCode) {
    const struct {
        const char* commandLine;
        int restartMode, confirmed;
        int exitCode;
        bool background, restart;
    } cases[] = {
        // No restart needed: 0 in every mode; a very silent run makes no
        // background window.
        {"/SILENT", 0, 0, 0, true, false},
        {"/VERYSILENT", 0, 0, 0, false, false},
        {"/NORESTART", 0, 0, 0, true, false},
        // A restart needed and confirmed on the finish page.
        {"", 1, 1, 0, true, true},
        {"/NORESTART", 1, 1, 3010, true, false},
        // Unattended runs never restart, and say so.
        {"/SILENT", 1, 0, 3010, true, false},
        {"/verysilent /suppressmsgboxes", 1, 0, 3010, false, false},
        // Declined by the user on the finish page: as before.
        {"", 1, 0, 0, true, false},
    };
    for (const auto& c : cases) {
        trace = Trace{};
        // Switches of the previous case would otherwise still be set: a /VERYSILENT left over
        // would drop the background step of the next case.
        RunMode = RunModeSettings{};
        trace.restartMode = c.restartMode;
        trace.confirmOnFinish = c.confirmed;
        EXPECT_EQ(RunWith(c.commandLine), c.exitCode) << c.commandLine << " mode " << c.restartMode;
        // The expected list is built in running order. Only background and restart depend on the
        // case, and restart belongs between driver and unload.
        std::vector<std::string> steps = {"extension", "options", "language"};
        if (c.background) steps.push_back("background");
        steps.push_back("driver");
        if (c.restart) steps.push_back("restart");
        steps.push_back("unload");
        EXPECT_EQ(trace.steps, steps) << c.commandLine << " mode " << c.restartMode;
    }
    RunMode = RunModeSettings{};
    // One case turns suppression on for the whole process. Left on, it would hide the boxes that
    // later tests wait to see.
    SuppressMessageBoxes(false);
}

// Each bad command line must give -1 before any phase but the teardown. The box is expected unless
// boxes are suppressed, in which case the exit code is the only sign.
TEST_F(SetupAppTest, ASwitchThatCannotBeUsedEndsTheRunBeforeAnything) {
    const struct {
        const char* commandLine;
        const wchar_t* text;  // null: no box
    } cases[] = {
        {"/QUIET", L"Unknown switch \"/QUIET\".\n\nSetup /? lists the switches."},
        {"/DIR=relative", L"The folder of /DIR=\"relative\" cannot be used: give a full path on a drive or a share, "
                          L"shorter than 259 characters.\n\nSetup /? lists the switches."},
        {"/SUPPRESSMSGBOXES", L"/SUPPRESSMSGBOXES needs /SILENT or /VERYSILENT.\n\nSetup /? lists the switches."},
        // A log that cannot be made stops the run before anything else:
        // with a box when someone may answer it, by the exit code alone
        // when boxes are suppressed (an unattended run must never wait).
        {"/VERYSILENT /LOG=\"Q:\\no such folder\\setup.log\"",
         L"The installation log \"Q:\\no such folder\\setup.log\" could not be created.\n\nSetup /? lists the "
         L"switches."},
        {"/VERYSILENT /SUPPRESSMSGBOXES /LOG=\"Q:\\no such folder\\setup.log\"", nullptr},
        // Asked to keep quiet: refused all the same, without a box.
        {"/VERYSILENT /SUPPRESSMSGBOXES /TYPE=7", nullptr},
    };
    for (const auto& c : cases) {
        trace = Trace{};
        RunMode = RunModeSettings{};
        MessageBoxWatcher watcher;
        EXPECT_EQ(RunWith(c.commandLine), -1) << c.commandLine;
        std::vector<SeenBox> boxes = watcher.Stop();
        // Nothing runs, not even the extension; the teardown's unload finds
        // no library.
        EXPECT_EQ(trace.steps, (std::vector<std::string>{"unload"})) << c.commandLine;
        if (c.text == nullptr) {
            EXPECT_EQ(boxes.size(), 0u) << c.commandLine;
        } else {
            // Fatal, because the lines below index the first box.
            ASSERT_EQ(boxes.size(), 1u) << c.commandLine;
            EXPECT_EQ(boxes[0].text, c.text);
            EXPECT_EQ(boxes[0].caption, L"Setup V2.41");
        }
    }
    RunMode = RunModeSettings{};
    SuppressMessageBoxes(false);
}

// Help is shown even when /SUPPRESSMSGBOXES stands beside it, and the run counts as a success with
// exit code 0 although nothing is installed.
TEST_F(SetupAppTest, HelpListsTheSwitchesAndEndsTheRun) {
    for (const char* line : {"/?", "/help", "/VERYSILENT /SUPPRESSMSGBOXES /?"}) {
        trace = Trace{};
        RunMode = RunModeSettings{};
        MessageBoxWatcher watcher;
        EXPECT_EQ(RunWith(line), 0) << line;
        std::vector<SeenBox> boxes = watcher.Stop();
        ASSERT_EQ(boxes.size(), 1u) << line;
        // A search backwards from position 0 can match only there, so a result of 0 means the text
        // begins with this prefix.
        EXPECT_EQ(boxes[0].text.rfind(L"Setup switches:\n\n/SILENT\t", 0), 0u) << line;
        EXPECT_NE(boxes[0].text.find(L"Exit codes: 0 installed, 3010 installed and a restart is needed"),
                  std::wstring::npos);
        EXPECT_EQ(trace.steps, (std::vector<std::string>{"unload"})) << line;
    }
    RunMode = RunModeSettings{};
    SuppressMessageBoxes(false);
}

TEST_F(SetupAppTest, TeardownRestoresTheCurrentFolder) {
    WCHAR before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    SetupPhases phases = FakePhases();
    // Moves the process to another folder and then fails, so the restoring is checked on a path
    // that ends with -1.
    phases.RunDriver = [](SetupApp&) {
        WCHAR temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        SetCurrentDirectoryW(temp);
        return 0;
    };
    SetupApp app(phases);
    EXPECT_EQ(app.Run(GetModuleHandleW(nullptr), ""), -1);
    // The app is still alive here, so the folder must have been put back by Run itself, not by the
    // destructor.
    WCHAR after[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_STREQ(after, before);
}

TEST_F(SetupAppTest, ReportProgressDrivesControl131) {
    SetupApp app(FakePhases());  // loads the common controls
    HWND dialog = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    // For a child window the menu argument carries the control id. 131 is the id ReportProgress
    // has to find in the dialog.
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 80, 10, dialog,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(131)), nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    app.ProgressDialog = dialog;
    // 40000 lies above 32767 on purpose: cut to a signed 16-bit number it would come back as
    // -25536.
    app.ReportProgress(0, 40000, 1234);
    PBRANGE range = {};
    SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 40000) << "the range is an unsigned 16-bit number";
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 1234);
    // Destroying the parent destroys the progress bar with it.
    DestroyWindow(dialog);
}

}  // namespace
