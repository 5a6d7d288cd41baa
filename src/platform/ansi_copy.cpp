// Alone in its object file on purpose: see CodePageCopy in sys.h. Nothing
// else may be added here, or a program that replaces ToAnsiCopy would pull
// this member in anyway and fail to link with two definitions.
#include "platform/sys.h"

char* ToAnsiCopy(const WCHAR* text) { return CodePageCopy(text); }
