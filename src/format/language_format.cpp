/*
 * Converts language files between their byte layout and a LanguageTable, and looks texts up by
 * key. Reading fills the caller's table in place through ParseInto, and ParseLanguageFile turns a
 * failure or an exhausted memory into an emptied table and an error code. Writing checks every
 * size first, builds the bytes in a vector of its own and hands them over by a swap at the end.
 */
#include "format/language_format.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "format/text16.h"

// The maker's address completes the text to the format's usual length.
const char kLanguageSignature[] = "Velmar Language File Format 1.0,http://velmar.example";
static_assert(sizeof(kLanguageSignature) - 1 == 32 + 21);

namespace {

constexpr size_t kMinEntrySize = 8;  // two lengths, empty key and text

template <size_t N>
std::string NarrowField(const char (&field)[N]) {
    // A field without a NUL is taken whole, N characters, and the read never passes its end.
    return std::string(field, strnlen(field, N));
}

template <size_t N>
std::u16string WideField(const char16_t (&field)[N]) {
    return std::u16string(field, FieldLen16(field, N));
}

template <size_t N>
void FillNarrow(char (&field)[N], std::string_view text) {
    // Clearing first pads a short text with NULs; a text of N characters or more fills the field
    // and leaves no terminator.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

template <size_t N>
void FillWide(char16_t (&field)[N], std::u16string_view text) {
    std::fill_n(field, N, u'\0');
    std::copy_n(text.data(), std::min(text.size(), N), field);
}

bool ParseInto(std::span<const uint8_t> file, LanguageTable& table) {
    ByteReader in(file);
    LanguageFileHeader header;
    if (!ReadRecord(in, header)) return false;
    table.NarrowInfo1 = NarrowField(header.NarrowInfo1);
    table.NarrowInfo2 = NarrowField(header.NarrowInfo2);
    table.WideInfo1 = WideField(header.WideInfo1);
    table.WideInfo2 = WideField(header.WideInfo2);
    table.InfoValue = header.InfoValue;

    // Every entry takes at least eight bytes; a count beyond what the file
    // can hold is damage, found before anything is allocated for it.
    if (header.EntryCount > in.Remaining() / kMinEntrySize) return false;
    table.Entries.resize(header.EntryCount);
    for (LanguageEntry& entry : table.Entries) {
        uint32_t keyLength = 0;
        std::span<const uint8_t> key;
        if (!in.ReadU32(keyLength) || !in.View(keyLength, key)) return false;
        uint32_t textLength = 0;
        // Dividing the bytes left keeps the doubling below from overflowing and ensures that View
        // succeeds: with 7 bytes left, length 3 passes and 4 is refused.
        if (!in.ReadU32(textLength) || textLength > in.Remaining() / 2) return false;
        std::span<const uint8_t> text;
        in.View(size_t{textLength} * 2, text);
        entry.Key.assign(reinterpret_cast<const char*>(key.data()), key.size());
        entry.Text.resize(textLength);
        for (size_t i = 0; i < textLength; ++i) entry.Text[i] = static_cast<char16_t>(LoadU16(text.data() + 2 * i));
    }
    return true;
}

bool FitsU32(size_t n) { return n <= std::numeric_limits<uint32_t>::max(); }

// Bytes outside A to Z pass unchanged whatever the locale, so accented ANSI letters differ by
// case.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool ParseLanguageFile(std::span<const uint8_t> file, LanguageTable& out, LanguageError* error) {
    LanguageError result = LanguageError::None;
    try {
        out = LanguageTable{};
        if (!ParseInto(file, out)) result = LanguageError::Truncated;
    } catch (const std::bad_alloc&) {
        result = LanguageError::OutOfMemory;
    }
    // ParseInto may have stored the header texts and some entries before it failed, so the partial
    // table is dropped here.
    if (result != LanguageError::None) out = LanguageTable{};
    if (error != nullptr) *error = result;
    return result == LanguageError::None;
}

bool SerializeLanguageFile(const LanguageTable& table, std::vector<uint8_t>& out) {
    // These checks make the 32-bit casts further down lossless.
    if (!FitsU32(table.Entries.size())) return false;
    for (const LanguageEntry& e : table.Entries) {
        if (!FitsU32(e.Key.size()) || !FitsU32(e.Text.size())) return false;
    }
    LanguageFileHeader header{};
    FillNarrow(header.Signature, kLanguageSignature);
    FillNarrow(header.NarrowInfo1, table.NarrowInfo1);
    FillNarrow(header.NarrowInfo2, table.NarrowInfo2);
    FillWide(header.WideInfo1, table.WideInfo1);
    FillWide(header.WideInfo2, table.WideInfo2);
    header.EntryCount = static_cast<uint32_t>(table.Entries.size());
    header.InfoValue = table.InfoValue;

    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    WriteRecord(w, header);
    for (const LanguageEntry& e : table.Entries) {
        w.WriteU32(static_cast<uint32_t>(e.Key.size()));
        w.WriteBytes(e.Key.data(), e.Key.size());
        w.WriteU32(static_cast<uint32_t>(e.Text.size()));
        for (char16_t c : e.Text) w.WriteU16(static_cast<uint16_t>(c));
    }
    // Until this swap `out` keeps its old content, even if an allocation above throws.
    out.swap(bytes);
    return true;
}

bool TextKeyEquals(std::string_view a, std::string_view b) {
    // Equal sizes are also what keeps b[i] in range in the loop.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

const char16_t* FindLanguageText(const LanguageTable& table, std::string_view key) {
    // A linear scan in file order, so a later duplicate of a key is never reached. An entry with
    // an empty text gives a pointer to a terminator, which callers can tell from the null of a
    // missing key.
    for (const LanguageEntry& e : table.Entries) {
        if (TextKeyEquals(e.Key, key)) return e.Text.c_str();
    }
    return nullptr;
}

const char* LanguageErrorText(LanguageError error) {
    switch (error) {
        case LanguageError::None: return "no error";
        case LanguageError::Truncated: return "the language file ends inside its header or an entry";
        case LanguageError::OutOfMemory: return "out of memory";
    }
    return "unknown error";
}
