// "Select Setup Language": asked before the first window of a run whose
// package carries more than one language.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LanguageOption {
    uint16_t Language = 0;
    std::u16string Name;  // its own name ("Deutsch"); empty: the system's name for it
};

// Shows the box with `languages`, the one of `preselected` selected, its
// texts from the tables loaded now. True with the choice in `chosen` for
// OK; false when the user cancels (or the box cannot be shown).
bool ChooseSetupLanguage(const std::vector<LanguageOption>& languages, uint16_t preselected, uint16_t& chosen);
