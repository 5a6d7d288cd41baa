// Language sources: the readable form of a language file (UTF-8 TOML).
//
//   WizardNext = "&Next >"        a key without section (before any table)
//
//   [language]                    describes the file
//   id = 0x0409                   Windows language identifier (file lng0409.udb)
//   name = "English"              NarrowInfo1 (code page 1252)
//   native_name = "English"       WideInfo1 (default: name)
//   description = "..."           NarrowInfo2 and WideInfo2 (optional)
//   info_value = 1033             InfoValue (default: id)
//
//   [ErrorText]
//   BrokenDat = "..."             the key "ErrorText|BrokenDat"
//
// Every key the program uses must be present; texts the program uses as
// formats are checked for their "%s" (see text_keys.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "format/language_format.h"

struct CompiledLanguage {
    uint16_t Id = 0;
    LanguageTable Table;
    // "file:line: warning: ..." for keys the program does not use and ids
    // that are no Windows language.
    std::vector<std::string> Warnings;
};

// Reads and checks a language source. Throws PkgError with
// "file:line: problem" on the first problem found.
CompiledLanguage CompileLanguageSource(const std::filesystem::path& path);

// The same for a source already in memory; `displayName` names it in
// messages.
CompiledLanguage CompileLanguageText(std::string_view text, const std::string& displayName);

// "lng0409.udb" for 0x0409.
std::string LanguageFileName(uint16_t id);
