// Closes the message boxes this process shows while a watcher is alive and
// records what each one said. The boxes are real: the watcher thread finds
// this process's visible dialog-class windows, reads their caption, text
// and icon, and presses a button.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "polling_thread.h"

struct SeenBox {
    std::wstring caption;
    std::wstring text;
    HICON icon = nullptr;
};

class MessageBoxWatcher {
public:
    // `answer` is the button the watcher presses (IDOK, IDYES, ...).
    explicit MessageBoxWatcher(int answer = IDOK);
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

    // Stops the thread and returns the boxes seen, in order.
    std::vector<SeenBox> Stop();

private:
    static BOOL CALLBACK Visit(HWND window, LPARAM self);

    int answer_;
    std::vector<SeenBox> seen_;
    std::vector<HWND> handled_;
    PollingThread poller_;
};

// The icon a message box shows for one of the MB_ICON* styles.
HICON StandardIconFor(UINT style);
