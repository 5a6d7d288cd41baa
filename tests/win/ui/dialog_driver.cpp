/*
 * A polling thread runs through the top-level windows, and each abort dialog not met before is
 * recorded, reported to the callback and then answered. The place of a dialog in that record
 * selects its answer, so recording has to come before answering. Answers are posted messages,
 * which the program's own message loop takes up later. Stop ends the polling before it hands out
 * the record, because the polling thread fills it without a lock.
 */
#include "dialog_driver.h"

#include <algorithm>

#include "ui/resource.h"

namespace {

// ABORTDLG among this process's visible dialogs: the only one with both
// of its buttons.
bool IsAbortDialog(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return false;
    WCHAR className[16] = {};
    GetClassNameW(window, className, 16);
    return lstrcmpW(className, L"#32770") == 0 && GetDlgItem(window, IDC_ABORT_EXIT) != nullptr &&
           GetDlgItem(window, IDC_WIZARD_BACK) != nullptr;
}

std::wstring TextOf(HWND window) {
    WCHAR text[512] = {};
    if (window != nullptr) GetWindowTextW(window, text, 512);
    return text;
}

void Click(HWND dialog, int id) {
    // The last parameter carries the button's handle, as in a real click notification. Posting
    // lets the polling thread go on without waiting for the dialog to handle it.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void Key(HWND dialog, WPARAM key) { PostMessageW(dialog, WM_KEYDOWN, key, 0); }

}  // namespace

AbortAnswerer::AbortAnswerer(std::vector<AbortAnswer> answers, std::function<void(const AbortSeen&)> seen,
                             bool nextAfterStaying)
    : answers_(std::move(answers)),
      seenCallback_(std::move(seen)),
      nextAfterStaying_(nextAfterStaying),
      poller_([this] { EnumWindows(&AbortAnswerer::Visit, reinterpret_cast<LPARAM>(this)); }) {}

AbortAnswerer::~AbortAnswerer() { Stop(); }

std::vector<AbortSeen> AbortAnswerer::Stop() {
    poller_.Stop();
    return seen_;
}

BOOL CALLBACK AbortAnswerer::Visit(HWND window, LPARAM self) {
    auto* answerer = reinterpret_cast<AbortAnswerer*>(self);
    if (!IsAbortDialog(window)) return TRUE;
    const auto& seen = answerer->seen_;
    // A dialog may still be open on the next pass; its recorded handle keeps it from being
    // answered twice.
    if (std::any_of(seen.begin(), seen.end(), [&](const AbortSeen& s) { return s.dialog == window; })) return TRUE;

    AbortSeen now;
    now.dialog = window;
    now.owner = GetWindow(window, GW_OWNER);
    now.ownerEnabled = now.owner != nullptr && IsWindowEnabled(now.owner);
    now.caption = TextOf(window);
    now.text1 = TextOf(GetDlgItem(window, IDC_PAGE_TEXT1));
    answerer->seen_.push_back(now);
    if (answerer->seenCallback_) answerer->seenCallback_(now);
    answerer->Answer(now);
    return TRUE;
}

void AbortAnswerer::Answer(const AbortSeen& seen) {
    // Visit has already added this question, so the first one gives size 1 and index 0.
    const size_t index = seen_.size() - 1;
    const AbortAnswer answer = index < answers_.size() ? answers_[index] : AbortAnswer::Exit;
    HWND dialog = seen.dialog;
    switch (answer) {
    case AbortAnswer::Back:
        Click(dialog, IDC_WIZARD_BACK);
        break;
    case AbortAnswer::Exit:
        Click(dialog, IDC_ABORT_EXIT);
        break;
    case AbortAnswer::Enter:
        Key(dialog, VK_RETURN);
        break;
    case AbortAnswer::EscapeThenBack:
        Key(dialog, VK_ESCAPE);
        Click(dialog, IDC_WIZARD_BACK);
        break;
    case AbortAnswer::CloseBoxThenBack:
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        Click(dialog, IDC_WIZARD_BACK);
        break;
    }
    // Enter counts as staying here too; only Exit holds back the Next click.
    if (nextAfterStaying_ && answer != AbortAnswer::Exit && seen.owner != nullptr)
        Click(seen.owner, IDC_WIZARD_NEXT);
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}
