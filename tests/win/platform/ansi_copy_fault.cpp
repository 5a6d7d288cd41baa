#include "ansi_copy_fault.h"

#include "platform/sys.h"

namespace {
int g_copiesBeforeFailure = -1;
}  // namespace

void FailAnsiCopyAfter(int successes) { g_copiesBeforeFailure = successes; }

char* ToAnsiCopy(const WCHAR* text) {
    // A null text is no copy, and must not use up the countdown.
    if (text == nullptr) return nullptr;
    if (g_copiesBeforeFailure >= 0 && g_copiesBeforeFailure-- == 0) return nullptr;
    return CodePageCopy(text);
}
