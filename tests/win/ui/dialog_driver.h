// Answers the abort question (ABORTDLG) the way a user does: a thread of
// its own finds the dialog once it is on screen, reads what it shows and
// who owns it, and then presses a button or a key in it. The dialog is
// modal, so the program waits in the dialog's loop until the answer comes;
// nothing here waits for time to pass.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "polling_thread.h"

enum class AbortAnswer {
    Back,              // the "$$WizardBack" button (1004)
    Exit,              // the "$$ExitSetup" button (10)
    Enter,             // the Enter key
    EscapeThenBack,    // the Escape key, then the Back button
    CloseBoxThenBack,  // the close box, then the Back button
};

struct AbortSeen {
    HWND dialog = nullptr;
    HWND owner = nullptr;
    bool ownerEnabled = false;  // while the question is on screen
    std::wstring caption;
    std::wstring text1;  // control 101
};

class AbortAnswerer {
public:
    // Answers the questions in order with `answers`; a question beyond
    // them gets Exit, so that a run that asks too often still ends.
    // `seen` is called on the answerer's thread for each question before
    // it is answered. With `nextAfterStaying`, every answer that keeps the
    // page is followed by Next (1002) on the owner, posted after the
    // answer so that the page's own loop takes it once the question is
    // gone.
    AbortAnswerer(std::vector<AbortAnswer> answers, std::function<void(const AbortSeen&)> seen = nullptr,
                  bool nextAfterStaying = false);
    ~AbortAnswerer();
    AbortAnswerer(const AbortAnswerer&) = delete;
    AbortAnswerer& operator=(const AbortAnswerer&) = delete;

    // Stops the thread; the questions seen, in order.
    std::vector<AbortSeen> Stop();

private:
    static BOOL CALLBACK Visit(HWND window, LPARAM self);
    void Answer(const AbortSeen& seen);

    std::vector<AbortAnswer> answers_;
    std::function<void(const AbortSeen&)> seenCallback_;
    bool nextAfterStaying_;
    std::vector<AbortSeen> seen_;
    PollingThread poller_;
};

// An ASCII rendering of a window text for traces.
std::string Narrow(const std::wstring& text);
