/*
 * Converts between UTF-8 and code page 1252, brings source texts to UTF-8 and words the message
 * for a character that cannot be converted. One strict decoder, DecodeUtf8, serves the conversion,
 * the message and the plain validity test, so the three agree on what counts as malformed. A
 * caller runs Utf8ToCp1252 first and hands the offset it reports to DescribeBadCharacter with the
 * same text. Both directions of the code page share one table for 0x80..0x9F; the other bytes
 * equal their code points.
 */
#include "codepage.h"

#include <cstdio>

#include "pkg_error.h"

#include <cstdint>

namespace {

// Code points of the bytes 0x80..0x9F; zero marks the undefined ones.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// U+20AC sits at index 0 of the table and gives 0x80; U+0178 at index 31 gives 0x9F. The control
// characters U+0080..U+009F are not in the table, so they yield nothing rather than pass through
// as bytes.
std::optional<uint8_t> CodePointToCp1252(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<uint8_t>(cp);
    for (size_t i = 0; i < 32; ++i) {
        if (kHighControls[i] != 0 && kHighControls[i] == cp) return static_cast<uint8_t>(0x80 + i);
    }
    return std::nullopt;
}

// Decodes one UTF-8 sequence at `i`; false on a malformed one.
bool DecodeUtf8(std::string_view s, size_t& i, uint32_t& cp) {
    auto b = static_cast<uint8_t>(s[i]);
    size_t extra = 0;
    if (b < 0x80) {
        cp = b;
    } else if ((b & 0xE0) == 0xC0) {
        cp = b & 0x1F;
        extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
        cp = b & 0x0F;
        extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
        cp = b & 0x07;
        extra = 3;
    } else {
        return false;
    }
    // The bytes left after the lead byte are counted by subtraction, which cannot wrap as long as
    // `i` is inside the text. A sequence cut off by the end of the text fails here, before the
    // loop reads past it.
    if (extra > s.size() - i - 1) return false;
    for (size_t k = 1; k <= extra; ++k) {
        auto c = static_cast<uint8_t>(s[i + k]);
        if ((c & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Smallest code point for each number of continuation bytes. It rejects overlong forms: C0 80
    // decodes to 0 with one extra byte, and 0 is below 0x80.
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
    return true;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::optional<std::string> Utf8ToCp1252(std::string_view utf8, size_t* badOffset) {
    std::string out;
    // A character takes at least one byte in UTF-8 and exactly one in the result, so the result
    // never outgrows this reservation.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        size_t start = i;
        uint32_t cp = 0;
        std::optional<uint8_t> b;
        // A malformed sequence and a character the code page lacks both leave `b` empty and report
        // the same offset; DescribeBadCharacter tells them apart by decoding again.
        if (DecodeUtf8(utf8, i, cp)) b = CodePointToCp1252(cp);
        if (!b) {
            if (badOffset) *badOffset = start;
            return std::nullopt;
        }
        out += static_cast<char>(*b);
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<uint8_t>(c);
        uint32_t cp = b;
        // 0x80 becomes U+20AC, while 0x81 has a zero entry and becomes U+FFFD. That replacement
        // has no byte in the code page, so such a text does not convert back.
        if (b >= 0x80 && b < 0xA0) cp = kHighControls[b - 0x80] != 0 ? kHighControls[b - 0x80] : 0xFFFD;
        AppendUtf8(out, cp);
    }
    return out;
}

// Counts the line feeds before `offset`, so a line feed itself still belongs to the line it ends.
// An offset past the end gives the last line.
size_t LineOfOffset(std::string_view text, size_t offset) {
    size_t line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') ++line;
    }
    return line;
}

std::string SourceTextAsUtf8(std::string_view bytes, const std::string& what) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    // Only the mark is removed; the rest is not checked for valid UTF-8 here.
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return std::string(bytes.substr(3));
    bool little = bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
    bool big = bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF;
    size_t start = little || big ? 2 : 0;
    if (!little && !big) {
        // Without a mark: ASCII characters in UTF-16LE have every second byte 0.
        size_t n = std::min<size_t>(bytes.size() & ~size_t{1}, 64);
        if (n < 4) return std::string(bytes);
        for (size_t i = 0; i < n; i += 2) {
            // One unit in the sample that is zero or above 0xFF is enough to leave the text as it
            // is.
            if (byte(i) == 0 || byte(i + 1) != 0) return std::string(bytes);
        }
        little = true;
    }
    // `start` is even, so this tests the parity of the whole text. An unmarked text of 5 bytes, 61
    // 00 62 00 63, passes the guess on its first 4 bytes and throws here.
    if ((bytes.size() - start) % 2 != 0) throw PkgError(what + " is UTF-16 with an odd number of bytes (cut short?)");
    std::string out;
    out.reserve(bytes.size() / 2);
    for (size_t i = start; i < bytes.size(); i += 2) {
        uint32_t unit = little ? (byte(i) | byte(i + 1) << 8) : (byte(i) << 8 | byte(i + 1));
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            uint32_t low = little ? (byte(i + 2) | byte(i + 3) << 8) : (byte(i + 2) << 8 | byte(i + 3));
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;  // a lone half of a pair
        AppendUtf8(out, unit);
    }
    return out;
}

std::string DescribeBadCharacter(std::string_view utf8, size_t offset) {
    std::string line = "line " + std::to_string(LineOfOffset(utf8, offset)) + ": ";
    size_t i = offset;
    uint32_t cp = 0;
    char text[64];
    // If the sequence decodes, the code page was the obstacle, and `i` has moved past it, so i -
    // offset is its length in bytes. If not, only the single byte at `offset` is named.
    if (offset < utf8.size() && DecodeUtf8(utf8, i, cp)) {
        std::snprintf(text, sizeof text, "character U+%04X", static_cast<unsigned>(cp));
        return line + text + " (" + std::string(utf8.substr(offset, i - offset)) + ") is not in code page 1252";
    }
    std::snprintf(text, sizeof text, "byte 0x%02X", offset < utf8.size() ? static_cast<uint8_t>(utf8[offset]) : 0u);
    return line + text + " is not UTF-8";
}

size_t FirstNonUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t start = i;
        uint32_t cp = 0;
        // Reports where the broken sequence begins, not the byte inside it that broke the rule:
        // for 61 C3 62 the result is 1.
        if (!DecodeUtf8(text, i, cp)) return start;
    }
    return std::string_view::npos;
}
