// The text of WININIT.INI, the restart queue of the 9x family.
#pragma once

#include <string>
#include <string_view>

// WININIT.INI, which the 9x family works through at its next start: the
// file's text with one more line "NUL=<path>" (a deletion) in its
// "[rename]" section, which is added at the end when missing. The profile
// calls cannot write it: every deletion has the same key, and each call
// would replace the last. `path` is the file's short name in the ANSI
// code page.
std::string AddWininitDeletion(std::string_view wininit, std::string_view path);
