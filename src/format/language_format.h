// Language files ("lng%04X.udb", and the uninstall copies "UILANG1.UDB",
// "UILANG2.UDB"): a 904-byte header, then EntryCount entries back to back.
// An entry is a uint32 key length k, k bytes of ANSI key (no terminator),
// a uint32 text length t in UTF-16 units and 2t bytes of UTF-16LE text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/record_codec.h"

struct LanguageFileHeader {
    char Signature[128];  // not verified when reading
    char NarrowInfo1[128];
    char NarrowInfo2[128];
    char16_t WideInfo1[128];
    char16_t WideInfo2[128];
    uint32_t EntryCount;
    uint32_t InfoValue;
};

SETUP_RECORD_FIELDS(LanguageFileHeader,
    SETUP_FIELD(Signature) SETUP_FIELD(NarrowInfo1) SETUP_FIELD(NarrowInfo2) SETUP_FIELD(WideInfo1)
    SETUP_FIELD(WideInfo2) SETUP_FIELD(EntryCount) SETUP_FIELD(InfoValue));

static_assert(sizeof(LanguageFileHeader) == 904);
static_assert(offsetof(LanguageFileHeader, NarrowInfo1) == 128);
static_assert(offsetof(LanguageFileHeader, NarrowInfo2) == 256);
static_assert(offsetof(LanguageFileHeader, WideInfo1) == 384);
static_assert(offsetof(LanguageFileHeader, WideInfo2) == 640);
static_assert(offsetof(LanguageFileHeader, EntryCount) == 896);
static_assert(offsetof(LanguageFileHeader, InfoValue) == 900);

// The signature text written into every language file we produce.
extern const char kLanguageSignature[];

struct LanguageEntry {
    std::string Key;       // TextKey, e.g. "ErrorText|BrokenDat"
    std::u16string Text;   // c_str() gives the terminated text
};

// One loaded language file. The four info texts and InfoValue are kept
// only to be written back unchanged into the uninstall copies.
struct LanguageTable {
    std::string NarrowInfo1;  // up to the field's first NUL
    std::string NarrowInfo2;
    std::u16string WideInfo1;
    std::u16string WideInfo2;
    uint32_t InfoValue = 0;
    std::vector<LanguageEntry> Entries;  // file order
};

enum class LanguageError {
    None,
    Truncated,    // the file ends inside the header or an entry
    OutOfMemory,
};

// Reads a language file. A file that ends before its header or any entry
// is complete is refused (false, `out` emptied); bytes after the last
// entry are ignored.
bool ParseLanguageFile(std::span<const uint8_t> file, LanguageTable& out, LanguageError* error = nullptr);

// Writes a table in the layout ParseLanguageFile reads: the signature,
// the info texts cut or NUL-padded to their fields, the entry count,
// InfoValue, then every entry. False (out untouched) when a count or a
// length does not fit in 32 bits.
bool SerializeLanguageFile(const LanguageTable& table, std::vector<uint8_t>& out);

// TextKeys compare equal when they have the same bytes, ignoring the case
// of ASCII letters only.
bool TextKeyEquals(std::string_view a, std::string_view b);

// The text of the first entry whose key equals `key` (see TextKeyEquals),
// or null. The pointer stays valid while the table is not changed.
const char16_t* FindLanguageText(const LanguageTable& table, std::string_view key);

const char* LanguageErrorText(LanguageError error);
