// The language tables of the run: the file that fits the user's language
// (primary) and the English file (fallback), both read from "SETUPDIR".
#pragma once

#include <windows.h>

#include <memory>
#include <string_view>
#include <vector>

#include "format/language_format.h"

// Reads a language file opened for shared reading. Null when the file
// cannot be opened, when it ends before its header or an entry is complete
// (a damaged file is refused like a missing one), or when memory is short.
std::unique_ptr<LanguageTable> LoadLanguageFile(const WCHAR* path);

// Chooses and loads both tables for the user's default language, the
// options field LanguageFile and the variable SETUPDIR. When no primary
// file can be loaded it shows "Unable to load language support files.
// Setup failed !" and returns 0; otherwise 1 (a missing English file only
// leaves the fallback table empty).
int LoadLanguageSupport();

// The same choice for an explicit language identifier, folder (with its
// trailing backslash) and LanguageFile text ('!' followed by a file name
// picks that file and ignores the language).
int LoadLanguageSupportFor(LANGID language, const WCHAR* setupDir, std::u16string_view languageFile);

// The languages of the language files ("lng????.udb") in `setupDir`.
std::vector<uint16_t> PackageLanguages(const WCHAR* setupDir);

// The tables themselves are run state (PrimaryTable and FallbackTable in
// state/run_state.h).
