/*
 * Answers at once from shared state, whose call count grows until a test resets it.
 */
#include "confirm_abort_answer.h"

AbortConfirmation TestAbortConfirmation;

bool ConfirmAbort(HWND owner) {
    ++TestAbortConfirmation.Calls;
    TestAbortConfirmation.Owner = owner;
    return TestAbortConfirmation.Leave;
}
