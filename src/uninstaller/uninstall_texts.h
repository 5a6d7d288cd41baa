// The uninstaller's texts: looked up in the language copies beside the log
// ("Uninstall|..." keys), and built in, in English, for copies written
// before these keys existed. Texts marked with "%s" are filled with
// FillTextArguments, never with a printf-style call.
#pragma once

#include <span>
#include <string_view>

struct BuiltInText {
    std::string_view Key;
    const char16_t* Text;
};

// Every key of the uninstaller with its English text.
std::span<const BuiltInText> BuiltInUninstallTexts();

// The English text of `key`, or null for a key that is not the
// uninstaller's.
const char16_t* BuiltInUninstallText(std::string_view key);
