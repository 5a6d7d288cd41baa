#include "language/language_files.h"
#include "format/alloc_guard.h"

#include <cstdint>
#include <iterator>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "format/text16.h"
#include "options/options_reader.h"
#include "options/variables.h"
#include "platform/wide.h"

namespace {

std::unique_ptr<LanguageTable> g_primary;
std::unique_ptr<LanguageTable> g_fallback;

constexpr char16_t kEnglishFile[] = u"lng0009.udb";
constexpr char kLoadFailure[] = "Unable to load language support files. Setup failed !";
constexpr char kCaption[] = "Setup V2.41";

// Joins the package folder and a file name into a path buffer. False when
// the path would not fit: such a file cannot be opened anyway.
bool JoinPath(WCHAR (&path)[MAX_PATH], const WCHAR* folder, std::u16string_view name) {
    std::u16string joined;
    SETUP_TRY {
        joined.assign(AsU16(folder != nullptr ? folder : L""));
        joined.append(name);
    } SETUP_CATCH_BAD_ALLOC {
        return false;
    }
    return Copy16(AsU16(path), MAX_PATH, joined);
}

// "lng" + four upper-case hexadecimal digits + ".udb".
std::u16string_view LanguageFileName(char16_t (&name)[12], unsigned language) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    const char16_t pattern[] = u"lng0000.udb";
    for (size_t i = 0; i < 12; ++i) name[i] = pattern[i];
    for (int digit = 0; digit < 4; ++digit) name[6 - digit] = kHex[(language >> (4 * digit)) & 0xF];
    return std::u16string_view(name, 11);
}

std::unique_ptr<LanguageTable> LoadFromFolder(const WCHAR* folder, std::u16string_view name) {
    WCHAR path[MAX_PATH];
    if (!JoinPath(path, folder, name)) return nullptr;
    return LoadLanguageFile(path);
}

}  // namespace

std::unique_ptr<LanguageTable> LoadLanguageFile(const WCHAR* path) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes)) return nullptr;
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
    if (!languageFile.empty() && languageFile.front() == u'!') {
        // The package names its file; the user's language is not consulted.
        primary = LoadFromFolder(setupDir, languageFile.substr(1));
    } else {
        char16_t name[12];
        primary = LoadFromFolder(setupDir, LanguageFileName(name, language));
        if (!primary) primary = LoadFromFolder(setupDir, LanguageFileName(name, language & 0x3FFu));
        if (!primary) primary = LoadFromFolder(setupDir, kEnglishFile);
    }
    if (!primary) {
        MessageBoxA(nullptr, kLoadFailure, kCaption, MB_ICONWARNING);
        return 0;
    }
    // A separate copy even when the primary table is the English file.
    std::unique_ptr<LanguageTable> fallback = LoadFromFolder(setupDir, kEnglishFile);
    SetLanguageTables(std::move(primary), std::move(fallback));
    return 1;
}

int LoadLanguageSupport() {
    const SetupOptions& main = Options().Main;
    std::u16string_view languageFile(main.LanguageFile, FieldLen16(main.LanguageFile, std::size(main.LanguageFile)));
    return LoadLanguageSupportFor(GetUserDefaultLangID(), AsW(GetVariable("SETUPDIR")), languageFile);
}

const LanguageTable* PrimaryTable() { return g_primary.get(); }
const LanguageTable* FallbackTable() { return g_fallback.get(); }

void SetLanguageTables(std::unique_ptr<LanguageTable> primary, std::unique_ptr<LanguageTable> fallback) {
    g_primary = std::move(primary);
    g_fallback = std::move(fallback);
}
