/*
 * Replaces variable references in the option fields with the values the variables hold at the time
 * of the call, so those must be set before. It is meant for one pass: "%%TEMPDIR%%" becomes
 * "%TEMPDIR%", which a second pass would replace with the folder.
 */
#include "options/option_texts.h"

#include <iterator>

#include "options/variables.h"

namespace {

// N comes from the array itself, so a long result is cut to its field.
template <size_t N>
void Expand(char16_t (&field)[N]) {
    ExpandVariablesInPlace(field, N);
}

}  // namespace

void ExpandOptionTexts(OptionsData& options) {
    SetupOptions& main = options.Main;
    Expand(main.SpareText);
    for (size_t i = 0; i < std::size(main.RunAfterProgram); ++i) {
        Expand(main.RunAfterProgram[i]);
        Expand(main.RunAfterParams[i]);
    }
    Expand(main.FinishRunProgram);
    Expand(main.FinishRunParams);
    Expand(main.UninstallRunProgram);
    Expand(main.UninstallRunParams);
    for (RegistryEntry& entry : options.RegistryEntries) {
        Expand(entry.ValueName);
        Expand(entry.KeyPath);
        Expand(entry.ValueData);
    }
    for (IniEntry& entry : options.IniEntries) {
        Expand(entry.FileName);
        Expand(entry.Key);
        Expand(entry.Section);
        Expand(entry.Value);
    }
    for (ShortcutEntry& entry : options.Shortcuts) {
        Expand(entry.Arguments);
        Expand(entry.Target);
        Expand(entry.WorkingDir);
        Expand(entry.IconFile);
    }
}
