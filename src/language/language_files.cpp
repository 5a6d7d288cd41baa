/*
 * Loads the language tables of a run from the setup folder and lists which languages that folder
 * holds. LoadLanguageSupport takes the folder from the variable SETUPDIR and the file name from
 * Options, so both must be filled before it is called. The two global tables are replaced only
 * once a primary table has been loaded; a failed call leaves them as they were.
 */
#include "language/language_files.h"
#include "format/alloc_guard.h"

#include <cstdint>
#include <iterator>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "format/text16.h"
#include "language/language_choice.h"
#include "platform/handle.h"
#include "platform/sys.h"
#include "options/variables.h"
#include "platform/file_io.h"
#include "platform/run_log.h"
#include "platform/paths.h"
#include "platform/wide.h"
#include "state/run_state.h"

namespace {

constexpr char16_t kEnglishFile[] = u"lng0009.udb";
constexpr WCHAR kLoadFailure[] = L"Unable to load language support files. Setup failed !";

// "lng" + four upper-case hexadecimal digits + ".udb".
std::u16string_view LanguageFileName(char16_t (&name)[12], unsigned language) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    const char16_t pattern[] = u"lng0000.udb";
    for (size_t i = 0; i < 12; ++i) name[i] = pattern[i];
    // Digits are stored from the lowest up, at name[6] back to name[3]: 0x0407 stores 7, 0, 4, 0
    // and gives "lng0407.udb".
    for (int digit = 0; digit < 4; ++digit) name[6 - digit] = kHex[(language >> (4 * digit)) & 0xF];
    return std::u16string_view(name, 11);
}

std::unique_ptr<LanguageTable> LoadFromFolder(const WCHAR* folder, std::u16string_view name) {
    // The names are short and fixed ("lng0407.udb") or a field of the
    // options, both terminated inside their buffers.
    WCHAR fileName[MAX_PATH];
    WCHAR path[MAX_PATH];
    // A name or path that does not fit gives null, just as an unreadable file does, so the caller
    // simply goes on to its next candidate.
    if (!JoinText(AsU16(fileName), MAX_PATH, {name}) || !JoinPath(path, folder, fileName)) return nullptr;
    std::unique_ptr<LanguageTable> table = LoadLanguageFile(path);
    if (table) LogLine({L"language file ", path, L" read"});
    return table;
}

}  // namespace

std::unique_ptr<LanguageTable> LoadLanguageFile(const WCHAR* path) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes)) return nullptr;
    // Running out of memory while the table is built ends in null too, which leaves callers a
    // single failure case.
    SETUP_TRY {
        auto table = std::make_unique<LanguageTable>();
        if (!ParseLanguageFile(std::span<const uint8_t>(bytes), *table)) return nullptr;
        return table;
    } SETUP_CATCH_BAD_ALLOC {
        return nullptr;
    }
}

int LoadLanguageSupportFor(LANGID language, const WCHAR* setupDir, std::u16string_view languageFile) {
    std::unique_ptr<LanguageTable> primary;
    // "!custom.udb" loads "custom.udb", and if that fails no other file is tried. A name without
    // the mark is ignored.
    if (!languageFile.empty() && languageFile.front() == u'!') {
        // The package names its file; the user's language is not consulted.
        primary = LoadFromFolder(setupDir, languageFile.substr(1));
    } else {
        char16_t name[12];
        primary = LoadFromFolder(setupDir, LanguageFileName(name, language));
        // User 0x0C07 tries lng0C07.udb, lng0007.udb, then lng0009.udb. Unlike DefaultLanguage,
        // this never tries another country's file.
        if (!primary) primary = LoadFromFolder(setupDir, LanguageFileName(name, language & 0x3FFu));
        if (!primary) primary = LoadFromFolder(setupDir, kEnglishFile);
    }
    if (!primary) {
        RunMessageBox(nullptr, kLoadFailure, kSetupCaption, MB_ICONWARNING);
        return 0;
    }
    // A separate copy even when the primary table is the English file.
    std::unique_ptr<LanguageTable> fallback = LoadFromFolder(setupDir, kEnglishFile);
    PrimaryTable = std::move(primary);
    // This may store null: a missing English file does not fail the call when the primary table
    // was loaded.
    FallbackTable = std::move(fallback);
    return 1;
}

int LoadLanguageSupport() {
    return LoadLanguageSupportFor(GetUserDefaultLangID(), AsW(GetVariable("SETUPDIR")),
                                  FieldText(Options.Main.LanguageFile));
}

std::vector<uint16_t> PackageLanguages(const WCHAR* setupDir) {
    std::vector<uint16_t> languages;
    WCHAR pattern[MAX_PATH];
    if (setupDir == nullptr || !JoinPath(pattern, setupDir, L"lng*.udb")) return languages;
    WIN32_FIND_DATAW found;
    UniqueFind find(SysFindFirstFile(pattern, &found));
    if (!find) return languages;
    do {
        // In this do-while loop `continue` goes to the condition, so the next entry is still
        // fetched.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        // The wildcard also matches names without four hexadecimal digits; those give no
        // identifier and are skipped. The list keeps the order of the search, unsorted.
        if (const auto language = LanguageOfFileName(AsU16(found.cFileName))) languages.push_back(*language);
    } while (SysFindNextFile(find.get(), &found));
    return languages;
}
