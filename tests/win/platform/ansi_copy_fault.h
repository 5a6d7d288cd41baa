// A ToAnsiCopy that fails once on demand, for the programs that link
// ansi_copy_fault.cpp: defined in the program itself, it takes the place of
// the platform library's own, which the linker then never pulls in. The
// real system cannot make the code-page conversion fail when asked.
#pragma once

// After `successes` more copies that succeed, the next one returns null as
// if memory were short; later copies succeed again. A negative count turns
// the failure off.
void FailAnsiCopyAfter(int successes);
