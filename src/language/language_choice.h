// Which of a package's language files a run takes: the files are
// "lng" + the language identifier in four hexadecimal digits + ".udb"
// ("lng0407.udb" German, "lng0009.udb" English). Portable.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The language identifier a file name stands for; none for any other name
// (letters compared without regard to case).
std::optional<uint16_t> LanguageOfFileName(std::u16string_view name);

// The file the user's language picks among `available`: the same
// identifier, else the same primary language (its low ten bits), else
// English (0x0009, or any English), else the first. None when nothing is
// available.
std::optional<uint16_t> DefaultLanguage(const std::vector<uint16_t>& available, uint16_t user);

// The languages to offer: one file per language (its primary identifier,
// the low ten bits), a country's file before the neutral one (the builder
// writes English twice, lng0409.udb and the fallback lng0009.udb), in the
// order of `available`'s identifiers.
std::vector<uint16_t> ChoosableLanguages(std::vector<uint16_t> available);
