// The abort confirmation as the extension tests give it: defined in the
// test program itself, this ConfirmAbort takes the place of the one the
// program would otherwise link, answers as the running case says and
// records what it was asked. The real dialog needs a user.
#pragma once

#include <windows.h>

struct AbortConfirmation {
    bool Leave = false;     // the answer: true = leave the setup, false = go back
    int Calls = 0;          // how often it was asked
    HWND Owner = nullptr;   // the owner window of the last call
};
extern AbortConfirmation TestAbortConfirmation;
