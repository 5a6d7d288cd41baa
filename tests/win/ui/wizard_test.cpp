// The wizard frame under Wine with the program's own page templates: the
// pages the options include, in the wizard's order; Next, Back, Enter and
// Escape; Cancel and the close boxes with the real abort question; the
// background window's close box; an abort asked for while a page is on
// screen; the calls into the extension around each page.
//
// The extension's entry points are run state, so the test puts its own
// functions there. They write every call into one trace, and the page
// hook (PNEX_DlgOpened) also plays the user: it posts the case's next step
// to a small window of the test, which carries it out from the page's own
// message loop once the page is on screen. The abort question is answered
// from another thread (dialog_driver.h), which writes what it saw into the
// same trace before it answers.
#include "ui/wizard.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "message_box_watcher.h"
#include "options/variables.h"
#include "platform/sys.h"
#include "state/run_state.h"
#include "test_state.h"
#include "ui/background_window.h"
#include "ui/resource.h"

namespace {

const char16_t kAbortTopic[] = u"Leave the setup?";
const char16_t kAbortText1[] = u"Nothing has been installed yet.";

// What the user does on one visit of a page, once the page is on screen.
enum class Step {
    Next,               // the Next button
    Enter,              // the Enter key
    Back,               // the Back button
    Cancel,             // the Cancel button
    CloseBox,           // the page's own close box
    EscapeThenNext,     // the Escape key, then Next
    CloseBackground,    // the background window's close box
    AbortThenNext,      // the extension asks to stop; the user presses Next
    DestroyBackground,  // the background window goes away
    ForeignQuit,        // a quit message the page did not send (code 7)
};

// Everything one wizard run records.
struct Recorder {
    CRITICAL_SECTION lock;
    std::vector<std::string> trace;
    std::vector<HWND> pages;  // in the order they opened: page n is pages[n - 1]
    std::vector<WNDPROC> pageProcs;
    std::vector<Step> steps;
    size_t nextStep = 0;
    void* openingProcedure = nullptr;
    bool breakTemplate = false;
    BackgroundWindow* background = nullptr;
    HWND driver = nullptr;
};
Recorder g;

void Record(const std::string& line) {
    EnterCriticalSection(&g.lock);
    g.trace.push_back(line);
    LeaveCriticalSection(&g.lock);
}

// "1", "2", ... for the pages in the order they opened.
std::string Name(HWND window) {
    EnterCriticalSection(&g.lock);
    std::string name = window == nullptr ? "nobody" : "another window";
    for (size_t i = 0; i < g.pages.size(); ++i) {
        if (g.pages[i] == window) name = std::to_string(i + 1);
    }
    if (g.background != nullptr && window != nullptr && window == g.background->Window()) name = "the background";
    LeaveCriticalSection(&g.lock);
    return name;
}

bool Wide() { return IsUnicodePlatform(); }

void* DialogProcedureOf(HWND dialog) {
    // Asked in the form the dialog was made in, the procedure comes back
    // as it was given.
    return reinterpret_cast<void*>(Wide() ? GetWindowLongPtrW(dialog, DWLP_DLGPROC)
                                          : GetWindowLongPtrA(dialog, DWLP_DLGPROC));
}

// Sees the commands a page gets before the page does.
LRESULT CALLBACK PageSpy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC original = nullptr;
    for (size_t i = 0; i < g.pages.size(); ++i) {
        if (g.pages[i] == window) original = g.pageProcs[i];
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_WIZARD_CANCEL) Record("page " + Name(window) + " gets 1003");
    return Wide() ? CallWindowProcW(original, window, message, wParam, lParam)
                  : CallWindowProcA(original, window, message, wParam, lParam);
}

// The extension's entry points.
void PNEX_CALL OnEnterState(int state) { Record("state " + std::to_string(state)); }

void PNEX_CALL OnDlgOpening(PNEX_WIZARD_PAGE* page) {
    Record(std::string("opening ") + page->TemplateName);
    g.openingProcedure = page->DialogProcedure;
    // The page is made from the entry the extension was shown: a name
    // changed here is the template the wizard then asks for.
    if (g.breakTemplate) std::strcpy(page->TemplateName, "NOSUCHPAGEDLG");
}

void PNEX_CALL OnDlgOpened(void* dialog) {
    auto page = static_cast<HWND>(dialog);
    EnterCriticalSection(&g.lock);
    g.pages.push_back(page);
    g.pageProcs.push_back(nullptr);
    LeaveCriticalSection(&g.lock);
    Record("opened " + Name(page));
    EXPECT_EQ(GetWindow(page, GW_OWNER), g.background->Window()) << "a page is owned by the background window";
    EXPECT_EQ(DialogProcedureOf(page), g.openingProcedure) << "the page runs the procedure the extension was shown";
    EXPECT_EQ(g.background->CurrentPage(), nullptr) << "the page is recorded once it exists, not while it is made";
    auto spy = reinterpret_cast<LONG_PTR>(PageSpy);
    g.pageProcs.back() = reinterpret_cast<WNDPROC>(Wide() ? SetWindowLongPtrW(page, GWLP_WNDPROC, spy)
                                                          : SetWindowLongPtrA(page, GWLP_WNDPROC, spy));
    // The step is carried out from the page's loop, once the dialog has
    // been made and recorded as the current page.
    if (g.nextStep < g.steps.size()) {
        PostMessageW(g.driver, WM_APP, static_cast<WPARAM>(g.steps[g.nextStep++]), reinterpret_cast<LPARAM>(page));
    } else {
        // More pages than the case has steps: end the run rather than wait.
        Record("no step left for page " + Name(page));
        PostMessageW(g.driver, WM_APP, static_cast<WPARAM>(Step::DestroyBackground), reinterpret_cast<LPARAM>(page));
    }
}

void PNEX_CALL OnDlgClosing(void* dialog) { Record("closing " + Name(static_cast<HWND>(dialog))); }

// The abort question as the answerer saw it, written before it answers:
// the program waits in the question meanwhile, so the line falls where
// the page asked.
void RecordQuestion(const AbortSeen& seen) {
    Record("abort question \"" + Narrow(seen.caption) + "\" over " + Name(seen.owner) + ", which is " +
           (seen.ownerEnabled ? "enabled" : "disabled"));
}

void Click(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Posted after every step, so it comes once the step's own messages have
// been handled: by then the page has ended, or it waits under the abort
// question (and is disabled). A page still open and enabled did not react
// to the step; the run is ended instead of waiting for ever.
constexpr UINT kCheckStep = WM_APP + 1;

LRESULT CALLBACK DriverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto page = reinterpret_cast<HWND>(lParam);
    if (message == kCheckStep) {
        if (IsWindow(page) && IsWindowEnabled(page)) {
            Record("page " + Name(page) + " did not react");
            DestroyWindow(g.background->Window());
        }
        return 0;
    }
    if (message != WM_APP) return DefWindowProcW(window, message, wParam, lParam);
    EXPECT_EQ(g.background->CurrentPage(), page) << "the page on screen is the background window's current page";
    switch (static_cast<Step>(wParam)) {
    case Step::Next:
        Click(page, IDC_WIZARD_NEXT);
        break;
    case Step::Enter:
        PostMessageW(page, WM_KEYDOWN, VK_RETURN, 0);
        break;
    case Step::Back:
        Click(page, IDC_WIZARD_BACK);
        break;
    case Step::Cancel:
        Click(page, IDC_WIZARD_CANCEL);
        break;
    case Step::CloseBox:
        PostMessageW(page, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case Step::EscapeThenNext:
        PostMessageW(page, WM_KEYDOWN, VK_ESCAPE, 0);
        Click(page, IDC_WIZARD_NEXT);
        break;
    case Step::CloseBackground:
        PostMessageW(g.background->Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case Step::AbortThenNext:
        AbortRequested = 1;
        Click(page, IDC_WIZARD_NEXT);
        break;
    case Step::DestroyBackground:
        DestroyWindow(g.background->Window());
        break;
    case Step::ForeignQuit:
        // The quit message comes only once the queue is empty: a check
        // posted now would come first and find the page still open.
        PostQuitMessage(7);
        return 0;
    }
    PostMessageW(window, kCheckStep, 0, lParam);
    return 0;
}

// The quit code left in the thread's queue, or -1 when there is none.
int TakeQuitMessage() {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return static_cast<int>(msg.wParam);
    return -1;
}

using Flag = int32_t SetupOptions::*;

const Flag kEveryPage[] = {
    &SetupOptions::UseWelcomeDlg,  &SetupOptions::UseLicenseDlg,    &SetupOptions::UseReadmeDlg,
    &SetupOptions::UseUserInfoDlg, &SetupOptions::UseProfileSelDlg, &SetupOptions::UseChooseDestDlg,
    &SetupOptions::UseSetupTypeDlg, &SetupOptions::UseProgManDlg,   &SetupOptions::UseStartCopyDlg,
};

class WizardTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        InitializeCriticalSection(&g.lock);
        // As the driver does before the wizard: the licence and readme
        // pages may hold rich-edit controls.
        LoadLibraryW(L"riched20.dll");
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DriverProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"WizardTestDriver";
        RegisterClassW(&wc);
    }
    static void TearDownTestSuite() { DeleteCriticalSection(&g.lock); }

    void SetUp() override {
        ResetRunState();
        AppInstance = GetModuleHandleW(nullptr);
        TakeQuitMessage();
    }
    void TearDown() override {
        Finish();
        ResetRunState();
    }

    // A fresh run: the options include `flags`, the user will take
    // `steps`, the background window exists (hidden), the extension's page
    // hooks are the recorder.
    void Begin(const std::vector<Flag>& flags, const std::vector<Step>& steps) {
        Finish();
        ResetRunState();
        for (Flag flag : flags) Options.Main.*flag = 1;
        // Settings under which every page takes Next as it comes: an
        // existing destination, a name, the texts of the licence and
        // readme pages, a program group.
        WCHAR folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        lstrcpynW(DestinationPath, folder, MAX_PATH);
        lstrcpyW(UserName, L"Tester");
        std::u16string_view group = u"Wizard Test";
        group.copy(Options.Main.ProgramGroup, group.size());
        Options.License = OptionsText{false, "Licence."};
        Options.Readme = OptionsText{false, "Readme."};
        auto table = std::make_unique<LanguageTable>();
        table->Entries = {{"AbortDlg|Topic", kAbortTopic},
                          {"AbortDlg|Text1", kAbortText1},
                          {"ErrorText|DialogError", u"A page could not be shown."}};
        SetLanguageTables(std::move(table), nullptr);

        background_ = CreateBackgroundWindow();
        ASSERT_NE(background_, nullptr);
        ASSERT_FALSE(IsWindowVisible(background_->Window()));
        g.trace.clear();
        g.pages.clear();
        g.pageProcs.clear();
        g.steps = steps;
        g.nextStep = 0;
        g.openingProcedure = nullptr;
        g.breakTemplate = false;
        g.background = background_.get();
        g.driver = CreateWindowExW(0, L"WizardTestDriver", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(g.driver, nullptr);
        Extension.EnterState = OnEnterState;
        Extension.DlgOpening = OnDlgOpening;
        Extension.DlgOpened = OnDlgOpened;
        Extension.DlgClosing = OnDlgClosing;
    }

    void Finish() {
        Extension = ExtensionEntryPoints{};
        if (g.driver != nullptr) DestroyWindow(g.driver);
        g.driver = nullptr;
        g.background = nullptr;
        background_.reset();
        DeletePageBitmaps();
        // The background window's end posts a quit message; no later loop
        // may take it.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // Pages that have ended are gone.
    void ExpectNoPageLeft() {
        for (size_t i = 0; i < g.pages.size(); ++i) EXPECT_FALSE(IsWindow(g.pages[i])) << "page " << i + 1;
    }

    std::unique_ptr<BackgroundWindow> background_;
};

// The trace of pages passed with Next, numbered from `first`.
std::vector<std::string> PassedWithNext(std::initializer_list<const char*> templates, int first = 1) {
    std::vector<std::string> lines;
    int n = first;
    for (const char* name : templates) {
        lines.push_back(std::string("opening ") + name);
        lines.push_back("opened " + std::to_string(n));
        lines.push_back("closing " + std::to_string(n));
        ++n;
    }
    return lines;
}

TEST_F(WizardTest, IncludedPagesRunInWizardOrder) {
    const struct {
        const char* name;
        std::vector<Flag> flags;
        std::vector<std::string> trace;
    } cases[] = {
        {"no page", {}, {}},
        {"every page",
         {std::begin(kEveryPage), std::end(kEveryPage)},
         PassedWithNext({"WELCOMEDLG", "LICENSEDLG", "READMEDLG", "USERINFODLG", "PROFILESELDLG", "CHOOSEDESTDLG",
                         "CHOOSESETUPTYPEDLG", "PROGMANDLG", "STARTCOPYDLG"})},
        {"summary, user information, welcome",
         {&SetupOptions::UseStartCopyDlg, &SetupOptions::UseUserInfoDlg, &SetupOptions::UseWelcomeDlg},
         PassedWithNext({"WELCOMEDLG", "USERINFODLG", "STARTCOPYDLG"})},
        {"program group, licence, destination",
         {&SetupOptions::UseProgManDlg, &SetupOptions::UseLicenseDlg, &SetupOptions::UseChooseDestDlg},
         PassedWithNext({"LICENSEDLG", "CHOOSEDESTDLG", "PROGMANDLG"})},
        {"setup type, profile, readme",
         {&SetupOptions::UseSetupTypeDlg, &SetupOptions::UseProfileSelDlg, &SetupOptions::UseReadmeDlg},
         PassedWithNext({"READMEDLG", "PROFILESELDLG", "CHOOSESETUPTYPEDLG"})},
        {"the summary alone", {&SetupOptions::UseStartCopyDlg}, PassedWithNext({"STARTCOPYDLG"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(c.flags, std::vector<Step>(c.flags.size(), Step::Next));
        EXPECT_TRUE(RunWizard(*background_));
        EXPECT_EQ(g.trace, c.trace);
        EXPECT_TRUE(IsWindowVisible(background_->Window())) << "the wizard shows the background window";
        EXPECT_EQ(background_->CurrentPage(), nullptr);
        ExpectNoPageLeft();
    }
}

TEST_F(WizardTest, WhatTheUserDoesOnAPage) {
    const Flag user = &SetupOptions::UseUserInfoDlg;
    const Flag dest = &SetupOptions::UseChooseDestDlg;
    const Flag summary = &SetupOptions::UseStartCopyDlg;
    const std::string asked = "abort question \"Leave the setup?\" over 1, which is disabled";
    const struct {
        const char* name;
        std::vector<Flag> flags;
        std::vector<Step> steps;
        std::vector<AbortAnswer> answers;
        bool result;
        std::vector<std::string> trace;
    } cases[] = {
        {"Back on the first page makes it again", {user, summary}, {Step::Back, Step::Next, Step::Next}, {}, true,
         {"opening USERINFODLG", "opened 1", "closing 1", "opening USERINFODLG", "opened 2", "closing 2",
          "opening STARTCOPYDLG", "opened 3", "closing 3"}},
        {"Back after Next goes to the page before", {user, dest, summary},
         {Step::Next, Step::Back, Step::Next, Step::Next, Step::Next}, {}, true,
         {"opening USERINFODLG", "opened 1", "closing 1", "opening CHOOSEDESTDLG", "opened 2", "closing 2",
          "opening USERINFODLG", "opened 3", "closing 3", "opening CHOOSEDESTDLG", "opened 4", "closing 4",
          "opening STARTCOPYDLG", "opened 5", "closing 5"}},
        {"Enter presses Next", {user, summary}, {Step::Enter, Step::Enter}, {}, true,
         PassedWithNext({"USERINFODLG", "STARTCOPYDLG"})},
        {"Escape does nothing", {summary}, {Step::EscapeThenNext}, {}, true, PassedWithNext({"STARTCOPYDLG"})},
        {"Cancel, then back to the page", {user, summary}, {Step::Cancel, Step::Next}, {AbortAnswer::Back}, true,
         {"opening USERINFODLG", "opened 1", "page 1 gets 1003", asked, "closing 1", "opening STARTCOPYDLG",
          "opened 2", "closing 2"}},
        {"Cancel, then exit", {user, summary}, {Step::Cancel}, {AbortAnswer::Exit}, false,
         {"opening USERINFODLG", "opened 1", "page 1 gets 1003", asked, "state 199", "closing 1"}},
        {"the page's close box, then exit", {user, summary}, {Step::CloseBox}, {AbortAnswer::Exit}, false,
         {"opening USERINFODLG", "opened 1", asked, "state 199", "closing 1"}},
        {"the background's close box, then back to the page", {user, summary},
         {Step::CloseBackground, Step::Next}, {AbortAnswer::Back}, true,
         {"opening USERINFODLG", "opened 1", "page 1 gets 1003", asked, "closing 1", "opening STARTCOPYDLG",
          "opened 2", "closing 2"}},
        {"the background's close box, then exit", {user, summary}, {Step::CloseBackground}, {AbortAnswer::Exit},
         false, {"opening USERINFODLG", "opened 1", "page 1 gets 1003", asked, "state 199", "closing 1"}},
        {"an abort asked for on the first page stops before the next", {user, dest, summary},
         {Step::AbortThenNext}, {}, false, PassedWithNext({"USERINFODLG"})},
        {"an abort asked for on the last page still fails the wizard", {user, summary},
         {Step::Next, Step::AbortThenNext}, {}, false, PassedWithNext({"USERINFODLG", "STARTCOPYDLG"})},
        {"the background window goes away", {user, summary}, {Step::DestroyBackground}, {}, false,
         {"opening USERINFODLG", "opened 1"}},
        {"a quit message from elsewhere closes the page and makes it again", {user, summary},
         {Step::ForeignQuit, Step::Next, Step::Next}, {}, true,
         {"opening USERINFODLG", "opened 1", "closing 1", "opening USERINFODLG", "opened 2", "closing 2",
          "opening STARTCOPYDLG", "opened 3", "closing 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(c.flags, c.steps);
        AbortAnswerer answerer(c.answers, RecordQuestion, true);
        const bool result = RunWizard(*background_);
        const std::vector<AbortSeen> seen = answerer.Stop();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(g.trace, c.trace);
        EXPECT_EQ(seen.size(), c.answers.size());
        EXPECT_EQ(g.nextStep, c.steps.size()) << "every step was taken";
        EXPECT_EQ(background_->CurrentPage(), nullptr) << "no page is current once the page has ended";
        ExpectNoPageLeft();
    }
}

TEST_F(WizardTest, APageThatCannotBeMadeIsReportedAndEndsTheWizard) {
    Begin({&SetupOptions::UseUserInfoDlg, &SetupOptions::UseStartCopyDlg}, {});
    g.breakTemplate = true;
    MessageBoxWatcher watcher;
    EXPECT_FALSE(RunWizard(*background_));
    const std::vector<SeenBox> boxes = watcher.Stop();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Setup V2.41");
    EXPECT_EQ(boxes[0].text, L"A page could not be shown.\nSetup failed !\n[RunDialogs]");
    EXPECT_EQ(boxes[0].icon, StandardIconFor(MB_ICONWARNING));
    EXPECT_EQ(g.trace, (std::vector<std::string>{"opening USERINFODLG"}));
    EXPECT_EQ(background_->CurrentPage(), nullptr);
}

// The abort question on its own, over a window of the test.
class AbortQuestionTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        Begin({}, {});
        owner_ = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(owner_, nullptr);
    }
    void TearDown() override {
        DestroyWindow(owner_);
        WizardTest::TearDown();
    }
    HWND owner_ = nullptr;
};

TEST_F(AbortQuestionTest, AnswersAndWhatTheyMean) {
    const struct {
        const char* name;
        AbortAnswer answer;
        bool leave;
        std::vector<std::string> trace;
    } cases[] = {
        {"Back", AbortAnswer::Back, false, {}},
        {"Exit", AbortAnswer::Exit, true, {"state 199"}},
        {"Enter presses Back", AbortAnswer::Enter, false, {}},
        {"Escape does nothing", AbortAnswer::EscapeThenBack, false, {}},
        {"the close box does nothing", AbortAnswer::CloseBoxThenBack, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g.trace.clear();
        AbortAnswerer answerer({c.answer});
        EXPECT_EQ(ConfirmAbort(owner_), c.leave);
        const std::vector<AbortSeen> seen = answerer.Stop();
        EXPECT_EQ(g.trace, c.trace);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].owner, owner_);
        EXPECT_FALSE(seen[0].ownerEnabled) << "the question is modal to its owner";
        EXPECT_EQ(seen[0].caption, std::wstring(kAbortTopic, kAbortTopic + std::size(kAbortTopic) - 1));
        EXPECT_EQ(seen[0].text1, std::wstring(kAbortText1, kAbortText1 + std::size(kAbortText1) - 1));
        EXPECT_TRUE(IsWindowEnabled(owner_)) << "the owner works again afterwards";
        EXPECT_FALSE(IsWindow(seen[0].dialog));
    }
}

TEST_F(AbortQuestionTest, AQuestionThatCannotBeShownLeavesTheSetup) {
    // A module without the program's templates.
    AppInstance = GetModuleHandleW(L"kernel32.dll");
    AbortAnswerer answerer({AbortAnswer::Back});
    EXPECT_TRUE(ConfirmAbort(owner_));
    EXPECT_TRUE(answerer.Stop().empty());
    EXPECT_TRUE(g.trace.empty()) << "nothing was abandoned through the dialog";
}

}  // namespace
