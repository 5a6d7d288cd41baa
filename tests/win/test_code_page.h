// The ANSI code page of the running test, for the 9x side of the tests.
#pragma once

#include <windows.h>

// A character above U+00FF that the ANSI code page holds (so the code-page
// conversion keeps it while the one-byte conversion cannot), or 0.
inline WCHAR CodePageCharAboveLatin1() {
    const WCHAR candidates[] = {0x20AC, 0x0160, 0x0152, 0x017D, 0x0141, 0x0411, 0x03A9};
    for (WCHAR c : candidates) {
        WCHAR text[2] = {c, 0};
        char narrow[8] = {};
        BOOL usedDefault = FALSE;
        if (GetACP() == CP_UTF8) return c;
        if (WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof(narrow), nullptr, &usedDefault) > 0 &&
            !usedDefault)
            return c;
    }
    return 0;
}
