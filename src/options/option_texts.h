// Expansion of %NAME% references inside the option texts once the user's
// choices are known (destination, folders, names).
#pragma once

#include "format/options_format.h"

// Expands, in place and each within its own field: SpareText, the five
// RunAfterProgram/RunAfterParams pairs, FinishRunProgram/Params and
// UninstallRunProgram/Params; for every registry entry ValueName, KeyPath
// and ValueData; for every INI entry FileName, Key, Section and Value; for
// every shortcut Arguments, Target, WorkingDir and IconFile. Other fields
// (names, captions, the destination default) keep their references.
void ExpandOptionTexts(OptionsData& options);
