/*
 * Polls the top-level windows of the process from a second thread, records each message box once
 * and then presses the chosen button in it. The thread calls Visit through EnumWindows, and Visit
 * fills the seen and handled lists of the watcher passed as its parameter. Those lists have no
 * lock, so Stop ends the polling before it copies the result.
 */
#include "message_box_watcher.h"

#include <algorithm>

namespace {
// Ids the system gives the icon and the text of a message box.
constexpr int kBoxIconId = 0x0440;
constexpr int kBoxTextId = 0xFFFF;
}  // namespace

// The poller is the last member, so the lists it fills are built before it and destroyed after it.
MessageBoxWatcher::MessageBoxWatcher(int answer)
    : answer_(answer),
      poller_([this] { EnumWindows(&MessageBoxWatcher::Visit, reinterpret_cast<LPARAM>(this)); }) {}

MessageBoxWatcher::~MessageBoxWatcher() { Stop(); }

std::vector<SeenBox> MessageBoxWatcher::Stop() {
    poller_.Stop();
    return seen_;
}

BOOL CALLBACK MessageBoxWatcher::Visit(HWND window, LPARAM self) {
    auto* watcher = reinterpret_cast<MessageBoxWatcher*>(self);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
    WCHAR className[32] = {};
    GetClassNameW(window, className, 32);
    if (wcscmp(className, L"#32770") != 0 || GetDlgItem(window, kBoxTextId) == nullptr) return TRUE;
    // A box can still be open at the next poll, and must not be recorded twice.
    if (std::find(watcher->handled_.begin(), watcher->handled_.end(), window) != watcher->handled_.end()) return TRUE;

    SeenBox box;
    WCHAR text[2048] = {};
    GetWindowTextW(window, text, 2048);
    box.caption = text;
    // Keeps the caption from passing as the text if the read fails.
    text[0] = L'\0';
    GetDlgItemTextW(window, kBoxTextId, text, 2048);
    box.text = text;
    HWND icon = GetDlgItem(window, kBoxIconId);
    if (icon != nullptr && IsWindowVisible(icon)) {
        box.icon = reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0));
    }
    watcher->seen_.push_back(box);
    watcher->handled_.push_back(window);
    // Posted, not sent, so the thread does not wait for the box to close.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(watcher->answer_, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, watcher->answer_)));
    return TRUE;
}

// The mask drops button and modality flags. Standard icons are shared, so their handles can be
// compared.
HICON StandardIconFor(UINT style) {
    switch (style & MB_ICONMASK) {
        case MB_ICONHAND: return LoadIconA(nullptr, IDI_HAND);
        case MB_ICONQUESTION: return LoadIconA(nullptr, IDI_QUESTION);
        case MB_ICONEXCLAMATION: return LoadIconA(nullptr, IDI_EXCLAMATION);
        case MB_ICONASTERISK: return LoadIconA(nullptr, IDI_ASTERISK);
    }
    return nullptr;
}
