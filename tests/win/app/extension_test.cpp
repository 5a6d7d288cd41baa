// The extension library as the runtime meets it: a real DLL copied as
// PNEX.DLL beside this test program (the running program's folder is the
// one place the runtime looks), loaded by LoadExtension, called through the
// run state's hooks and unloaded by UnloadExtension or the application's
// teardown. The library writes every call it receives, with its argument,
// into pnex.txt beside it (pnex_trace.c); the tests compare that trace
// with the calls the runtime owes it.
#include "app/extension.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <charconv>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "app/setup_app.h"
#include "confirm_abort_answer.h"
#include "format/text16.h"
#include "message_box_watcher.h"
#include "options/variables.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "test_files.h"
#include "ui/background_window.h"

namespace {

// The folder of this program, with its trailing backslash.
std::wstring ProgramFolder() {
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return p.substr(0, p.rfind(L'\\') + 1);
}

std::string Utf8(const std::wstring& text) { return U16ToUtf8(AsU16(text.c_str())); }

// As the test library writes pointers and handles: "0x", lower-case
// hexadecimal, no leading zeros.
std::string Hex(const void* pointer) {
    char digits[2 * sizeof(void*)];
    auto end = std::to_chars(digits, digits + sizeof(digits), reinterpret_cast<std::uintptr_t>(pointer), 16).ptr;
    return "0x" + std::string(digits, end);
}

// Replaces every "{key}" of `line`.
std::string Fill(std::string line, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values) {
        const std::string mark = "{" + key + "}";
        for (size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at + value.size()))
            line.replace(at, mark.size(), value);
    }
    return line;
}

std::vector<std::string> Lines(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t b : bytes) {
        if (b == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(b);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The run state's entry points that are set, as bits.
constexpr unsigned kInit = 1, kEnterState = 2, kDlgOpening = 4, kDlgOpened = 8, kDlgClosing = 16, kUnload = 32;
constexpr unsigned kAll = 63;
unsigned EntryPointsSet() {
    return (Extension.Init ? kInit : 0u) | (Extension.EnterState ? kEnterState : 0u) |
           (Extension.DlgOpening ? kDlgOpening : 0u) | (Extension.DlgOpened ? kDlgOpened : 0u) |
           (Extension.DlgClosing ? kDlgClosing : 0u) | (Extension.Unload ? kUnload : 0u);
}

INT_PTR CALLBACK PageProcedure(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// What PNEX_Init of the trace library reads and does before its orders:
// the version, SETUPDIR, a variable that does not exist (empty, not null),
// and EXT_VAR set from a buffer it overwrites right after the call.
const std::vector<std::string> kInitReads = {
    "Init 2.10",
    "SETUPDIR={folder}",
    "NO_SUCH_VARIABLE=",
    "SetVariable EXT_VAR 1",
    "EXT_VAR=set in PNEX_Init \u00e9\u20ac",
};
const std::string kExtVar = "set in PNEX_Init \u00e9\u20ac";

// The calls of one page and the installation phase, as the tests make
// them once the extension is loaded.
const std::vector<std::string> kPageAndInstallation = {
    "EnterState 110", "DlgOpening WELCOMEDLG {procedure}", "DlgOpened {dialog}", "DlgClosing {dialog}",
    "EnterState 119",
};

class ExtensionTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = ProgramFolder();
        ResetRunState();
        TestAbortConfirmation = AbortConfirmation{};
        RemoveFiles();
    }
    void TearDown() override {
        RemoveFiles();
        ResetRunState();
    }

    // Puts `library` beside the program as PNEX.DLL with its orders.
    void Install(const wchar_t* library, const char* orders) {
        ASSERT_TRUE(CopyFileW((folder_ + library).c_str(), (folder_ + L"PNEX.DLL").c_str(), FALSE)) << Utf8(library);
        ASSERT_TRUE(WriteWhole(folder_ + L"pnex.cfg", orders));
    }

    std::vector<std::string> Trace() const { return Lines(ReadAll(folder_ + L"pnex.txt")); }

    std::vector<std::string> Expected(const std::vector<std::string>& lines, HWND dialog = nullptr) const {
        std::vector<std::string> filled;
        for (const auto& line : lines) {
            filled.push_back(Fill(line, {{"folder", Utf8(folder_)},
                                         {"dialog", Hex(dialog)},
                                         {"procedure", Hex(reinterpret_cast<void*>(PageProcedure))}}));
        }
        return filled;
    }

    void RemoveFiles() {
        for (const wchar_t* name : {L"PNEX.DLL", L"pnex.cfg", L"pnex.txt"}) DeleteFileW((folder_ + name).c_str());
    }

    std::wstring folder_;
};

enum class Owner { NotAsked, NoWindow, Background, Page };

struct LoadCase {
    const char* name;
    const wchar_t* library;  // copied as PNEX.DLL; null: none
    const char* orders;      // pnex.cfg
    bool userLeaves;         // the answer of the abort confirmation
    bool withBackground;     // the background window exists after loading
    // Expected:
    bool loaded;                      // LoadExtension's result
    unsigned entryPoints;             // set after loading
    const char* extVar;               // EXT_VAR after loading
    int abortRequested;               // after the calls
    Owner owner;                      // of the abort confirmation
    std::vector<std::string> trace;   // pnex.txt once the application is gone
};

const LoadCase kLoadCases[] = {
    {"no library", nullptr, "", false, false, true, 0, "", 0, Owner::NotAsked, {}},
    {"only PNEX_EnterState exported", L"" PNEX_STATE_ONLY_DLL, "", false, false, true, kEnterState, "", 0,
     Owner::NotAsked, {"Attach", "EnterState 110", "EnterState 119", "Detach"}},
    {"every export, Init continues", L"" PNEX_TRACE_DLL, "init 1", false, false, true, kAll, kExtVar.c_str(), 0,
     Owner::NotAsked, Join({{"Attach"}, kInitReads, {"Init returns 1"}, kPageAndInstallation, {"Unload", "Detach"}})},
    {"Init refuses: no further calls but Unload", L"" PNEX_TRACE_DLL, "init 0", false, false, false, kAll,
     kExtVar.c_str(), 0, Owner::NotAsked, Join({{"Attach"}, kInitReads, {"Init returns 0", "Unload", "Detach"}})},
    {"AbortSetup(1) in Init: abandoned, Init's yes still continues", L"" PNEX_TRACE_DLL, "abort_in_init 1", false,
     false, true, kAll, kExtVar.c_str(), 1, Owner::NotAsked,
     Join({{"Attach"}, kInitReads, {"EnterState 199", "AbortSetup 1 -> 1", "Init returns 1"}, kPageAndInstallation,
           {"Unload", "Detach"}})},
    {"AbortSetup(0) in Init, the user leaves: asked without owner", L"" PNEX_TRACE_DLL, "abort_in_init 0", true,
     false, true, kAll, kExtVar.c_str(), 1, Owner::NoWindow,
     Join({{"Attach"}, kInitReads, {"EnterState 199", "AbortSetup 0 -> 1", "Init returns 1"}, kPageAndInstallation,
           {"Unload", "Detach"}})},
    {"AbortSetup(0) in Init, the user goes back: nothing changes", L"" PNEX_TRACE_DLL, "abort_in_init 0", false,
     false, true, kAll, kExtVar.c_str(), 0, Owner::NoWindow,
     Join({{"Attach"}, kInitReads, {"AbortSetup 0 -> 0", "Init returns 1"}, kPageAndInstallation,
           {"Unload", "Detach"}})},
    {"AbortSetup(0) at state 110, the user leaves: owned by the background", L"" PNEX_TRACE_DLL,
     "abort_on_state 110 0", true, true, true, kAll, kExtVar.c_str(), 1, Owner::Background,
     Join({{"Attach"}, kInitReads, {"Init returns 1"},
           {"EnterState 110", "EnterState 199", "AbortSetup 0 -> 1", "DlgOpening WELCOMEDLG {procedure}",
            "DlgOpened {dialog}", "DlgClosing {dialog}", "EnterState 119"},
           {"Unload", "Detach"}})},
    {"AbortSetup(0) at state 110 while a page is on screen: owned by the page", L"" PNEX_TRACE_DLL,
     "abort_on_state 110 0", true, true, true, kAll, kExtVar.c_str(), 1, Owner::Page,
     Join({{"Attach"}, kInitReads, {"Init returns 1"},
           {"EnterState 110", "EnterState 199", "AbortSetup 0 -> 1", "DlgOpening WELCOMEDLG {procedure}",
            "DlgOpened {dialog}", "DlgClosing {dialog}", "EnterState 119"},
           {"Unload", "Detach"}})},
    {"AbortSetup(0) at state 110, the user goes back", L"" PNEX_TRACE_DLL, "abort_on_state 110 0", false, true,
     true, kAll, kExtVar.c_str(), 0, Owner::Background,
     Join({{"Attach"}, kInitReads, {"Init returns 1"},
           {"EnterState 110", "AbortSetup 0 -> 0", "DlgOpening WELCOMEDLG {procedure}", "DlgOpened {dialog}",
            "DlgClosing {dialog}", "EnterState 119"},
           {"Unload", "Detach"}})},
    {"AbortSetup(1) at state 110: no question", L"" PNEX_TRACE_DLL, "abort_on_state 110 1", false, true, true, kAll,
     kExtVar.c_str(), 1, Owner::NotAsked,
     Join({{"Attach"}, kInitReads, {"Init returns 1"},
           {"EnterState 110", "EnterState 199", "AbortSetup 1 -> 1", "DlgOpening WELCOMEDLG {procedure}",
            "DlgOpened {dialog}", "DlgClosing {dialog}", "EnterState 119"},
           {"Unload", "Detach"}})},
};

TEST_F(ExtensionTest, LoadCallAndUnload) {
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        RemoveFiles();
        ResetRunState();
        TestAbortConfirmation = AbortConfirmation{};
        TestAbortConfirmation.Leave = c.userLeaves;
        if (c.library != nullptr) Install(c.library, c.orders);

        HWND dialog = CreateWindowExW(0, L"STATIC", L"page", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(dialog, nullptr);
        HWND background = nullptr;
        {
            SetupApp app;
            // As the start-up does before loading the extension.
            SetSourceAndSetupDir("");

            EXPECT_EQ(LoadExtension(app), c.loaded);
            EXPECT_EQ(EntryPointsSet(), c.entryPoints);
            if (c.library != nullptr) {
                EXPECT_NE(app.ExtensionLibrary.get(), nullptr);
                EXPECT_EQ(GetModuleHandleW(L"PNEX.DLL"), app.ExtensionLibrary.get());
            } else {
                EXPECT_EQ(app.ExtensionLibrary.get(), nullptr);
            }
            // Option texts are expanded after the wizard: they see what
            // the extension set in PNEX_Init.
            char16_t expanded[kVariableValueSize];
            ExpandVariables(u"[%EXT_VAR%]", expanded);
            EXPECT_EQ(U16ToUtf8(expanded), std::string("[") + c.extVar + "]");

            if (c.loaded) {
                if (c.withBackground) {
                    AppInstance = GetModuleHandleW(nullptr);
                    app.MainWindow = CreateBackgroundWindow();
                    ASSERT_NE(app.MainWindow, nullptr);
                    background = app.MainWindow->Window();
                    // The page the wizard would have on screen.
                    if (c.owner == Owner::Page) app.MainWindow->SetCurrentPage(dialog);
                }
                PNEX_WIZARD_PAGE page = {};
                lstrcpyA(page.TemplateName, "WELCOMEDLG");
                page.DialogProcedure = reinterpret_cast<void*>(PageProcedure);
                ExtensionEnterState(PNEX_STATE_INSTALLING);
                ExtensionDlgOpening(&page);
                ExtensionDlgOpened(dialog);
                ExtensionDlgClosing(dialog);
                ExtensionEnterState(PNEX_STATE_INSTALLED);
            }
            EXPECT_EQ(AbortRequested, c.abortRequested);
            EXPECT_EQ(TestAbortConfirmation.Calls, c.owner == Owner::NotAsked ? 0 : 1);
            if (c.owner != Owner::NotAsked) {
                const HWND owner = c.owner == Owner::Background ? background
                                   : c.owner == Owner::Page     ? dialog
                                                                : nullptr;
                EXPECT_EQ(TestAbortConfirmation.Owner, owner);
            }

            UnloadExtension(app);
            EXPECT_EQ(EntryPointsSet(), 0u);
            EXPECT_EQ(app.ExtensionLibrary.get(), nullptr);
            EXPECT_EQ(GetModuleHandleW(L"PNEX.DLL"), nullptr) << "the library is freed";
            // The application's teardown runs the unload step once more;
            // the trace shows that it calls nothing a second time.
        }
        DestroyWindow(dialog);
        // The background window ends the thread's message loop when it is
        // destroyed; no later test has one running.
        MSG quit;
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);

        EXPECT_EQ(Trace(), Expected(c.trace, dialog));
    }
}

TEST_F(ExtensionTest, ALibraryInTheCurrentFolderIsNotLoaded) {
    WCHAR temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring elsewhere = std::wstring(temp) + L"pnex current folder\\";
    RemoveTree(elsewhere);
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((folder_ + L"" PNEX_TRACE_DLL).c_str(), (elsewhere + L"PNEX.DLL").c_str(), FALSE));
    WCHAR before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(elsewhere.c_str()));
    {
        SetupApp app;  // its teardown puts the current folder back
        SetSourceAndSetupDir("");
        EXPECT_TRUE(LoadExtension(app));
        EXPECT_EQ(app.ExtensionLibrary.get(), nullptr);
        EXPECT_EQ(EntryPointsSet(), 0u);
        EXPECT_EQ(GetModuleHandleW(L"PNEX.DLL"), nullptr);
        UnloadExtension(app);
    }
    SetCurrentDirectoryW(before);
    EXPECT_FALSE(Exists(elsewhere + L"pnex.txt")) << "the library there was never loaded";
    RemoveTree(elsewhere);
}

// A single-file installer's package folder is its private folder: the
// extension comes from there, and a PNEX.DLL beside the program (the
// download folder) is never loaded.
TEST_F(ExtensionTest, TheExtensionComesFromThePackageFolder) {
    WCHAR temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring package = std::wstring(temp) + L"pnex package folder\\";
    RemoveTree(package);
    ASSERT_TRUE(CreateDirectoryW(package.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((folder_ + L"" PNEX_TRACE_DLL).c_str(), (package + L"PNEX.DLL").c_str(), FALSE));
    ASSERT_TRUE(WriteWhole(package + L"pnex.cfg", "init 1"));
    // Dropped into the download folder by someone else.
    Install(L"" PNEX_TRACE_DLL, "init 1");
    {
        SetupApp app;
        SetSourceAndSetupDir("", package.c_str());
        EXPECT_TRUE(LoadExtension(app));
        ASSERT_NE(app.ExtensionLibrary.get(), nullptr);
        WCHAR loaded[MAX_PATH] = {};
        GetModuleFileNameW(app.ExtensionLibrary.get(), loaded, MAX_PATH);
        EXPECT_EQ(_wcsicmp(loaded, (package + L"PNEX.DLL").c_str()), 0) << Utf8(loaded);
        UnloadExtension(app);
    }
    EXPECT_FALSE(Exists(folder_ + L"pnex.txt")) << "the library beside the program was never loaded";
    EXPECT_TRUE(Exists(package + L"pnex.txt"));
    RemoveTree(package);
}

// A whole run with the program's own steps: the extension is loaded at
// start-up and unloaded by the teardown on every way out. A box shown
// during the run blocks it until the watcher answers, so once Run has
// returned the watcher has seen every box there was.
TEST_F(ExtensionTest, RunLoadsAndUnloadsTheExtension) {
    const struct {
        const char* name;
        const char* orders;
        std::vector<std::wstring> boxes;
        std::vector<std::string> trace;
    } cases[] = {
        {"Init refuses: silent end", "init 0", {},
         Join({{"Attach"}, kInitReads, {"Init returns 0", "Unload", "Detach"}})},
        {"Init continues; the package's options are missing", "init 1",
         {L"Unable to read SETUP.OP_/SETUP.OPT\nAborting\n"},
         Join({{"Attach"}, kInitReads, {"Init returns 1", "Unload", "Detach"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveFiles();
        Install(L"" PNEX_TRACE_DLL, c.orders);
        MessageBoxWatcher watcher;
        {
            SetupApp app(DefaultPhases());
            EXPECT_EQ(app.Run(GetModuleHandleW(nullptr), ""), -1);
            EXPECT_EQ(app.ExtensionLibrary.get(), nullptr);
        }
        std::vector<std::wstring> texts;
        for (const SeenBox& box : watcher.Stop()) texts.push_back(box.text);
        EXPECT_EQ(texts, c.boxes);
        EXPECT_EQ(EntryPointsSet(), 0u);
        EXPECT_EQ(GetModuleHandleW(L"PNEX.DLL"), nullptr);
        EXPECT_EQ(Trace(), Expected(c.trace));
    }
}

#ifdef PNEX_EXAMPLE_DLL
// The example extension does what its comments promise: one log line per
// call in the temporary folder, and EXAMPLE_DATE set from PNEX_Init.
TEST_F(ExtensionTest, ExampleExtensionLogsTheRun) {
    WCHAR temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring log = std::wstring(temp) + L"pnex_example.log";
    DeleteFileW(log.c_str());
    Install(L"" PNEX_EXAMPLE_DLL, "");
    std::string date;
    {
        SetupApp app;
        SetSourceAndSetupDir("");
        ASSERT_TRUE(LoadExtension(app));
        date = U16ToUtf8(GetVariable("EXAMPLE_DATE"));
        EXPECT_NE(date, "");
        SetVariable("SEL_DESTPATH", u"C:\\Velmar\\Demo\\");
        PNEX_WIZARD_PAGE page = {};
        lstrcpyA(page.TemplateName, "LICENSEDLG");
        ExtensionDlgOpening(&page);
        ExtensionDlgOpened(nullptr);
        ExtensionDlgClosing(nullptr);
        ExtensionEnterState(PNEX_STATE_INSTALLING);
        ExtensionEnterState(PNEX_STATE_INSTALLED);
        ExtensionEnterState(PNEX_STATE_ABANDONED);
    }
    EXPECT_EQ(GetModuleHandleW(L"PNEX.DLL"), nullptr);
    std::vector<std::string> lines = Lines(ReadAll(log));
    for (auto& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "PNEX_Init",
                         "package folder: " + Utf8(folder_),
                         "EXAMPLE_DATE set to " + date,
                         "page LICENSEDLG opens",
                         "page ready",
                         "page closes",
                         "state 110: installing into C:\\Velmar\\Demo\\",
                         "state 119: the installation phase has ended",
                         "state 199: the setup is abandoned",
                         "PNEX_Unload",
                     }));
    DeleteFileW(log.c_str());
}
#endif

}  // namespace
