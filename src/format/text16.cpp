/*
 * Handles UTF-16 text: bounded copies into fixed arrays, conversion to and from UTF-8, the cutting
 * of a command line into arguments, and small formatting helpers. The conversions never refuse
 * input; what is malformed comes out as U+FFFD. A command line is read through a position the
 * caller keeps: SkipToArgument moves it past blanks, then NextCommandArgument reads from there and
 * leaves it behind the argument.
 */
#include "format/text16.h"

#include <algorithm>

size_t Len16(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// For a field that may be full and then has no terminator: the capacity is tested before the unit
// is read, so nothing past the field is touched.
size_t FieldLen16(const char16_t* field, size_t capacity) {
    size_t n = 0;
    while (n < capacity && field[n] != 0) ++n;
    return n;
}

// Cuts text that is too long and says so by returning false: "abcde" into 4 units leaves "abc".
// `capacity` must be at least 1, or `capacity - 1` wraps around.
bool Copy16(char16_t* dest, size_t capacity, std::u16string_view source) {
    size_t n = std::min(source.size(), capacity - 1);
    std::copy_n(source.data(), n, dest);
    dest[n] = 0;
    return n == source.size();
}

bool JoinText(char16_t* dest, size_t capacity, std::span<const std::u16string_view> parts) {
    if (capacity == 0) return false;
    size_t used = 0;
    for (std::u16string_view part : parts) {
        // Equality is refused too, which keeps one unit for the terminator: with 8 units and 5
        // used, a part of 2 fits and one of 3 does not. Unlike Copy16, a failure leaves an empty
        // text rather than a cut one.
        if (part.size() >= capacity - used) {
            dest[0] = 0;
            return false;
        }
        std::copy_n(part.data(), part.size(), dest + used);
        used += part.size();
    }
    dest[used] = 0;
    return true;
}

std::u16string Utf8ToU16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        // Stands unless a whole valid sequence is read. A stray continuation byte matches none of
        // the lead patterns and keeps it, with a length of 1.
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            if (i + len > text.size()) {
                len = 1;
            } else {
                // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F
                // for three and 0x07 for four.
                char32_t v = b & (0xFF >> (len + 1));
                bool ok = true;
                for (size_t k = 1; k < len; ++k) {
                    auto c = static_cast<unsigned char>(text[i + k]);
                    if ((c & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    v = (v << 6) | (c & 0x3F);
                }
                // The smallest code point each length may carry. It rejects overlong forms, such
                // as C0 80 for zero.
                static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
                if (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                    cp = v;
                } else {
                    // Only the lead byte is given up, so reading resumes at the next byte and
                    // valid text after a broken sequence is not swallowed.
                    len = 1;
                }
            }
        }
        i += len;
        if (cp >= 0x10000) {
            // U+1F600 becomes 0xF600 here, and then the pair D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string U16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate counts only with a low one right after it, and both are consumed. One
        // left alone falls to the next branch and becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool IsArgumentBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool SkipToArgument(std::u16string_view line, size_t& at) {
    while (at < line.size() && IsArgumentBlank(line[at])) ++at;
    return at < line.size();
}

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    // Folds only a to z; other letters must match exactly, whatever the system's locale.
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// Does not skip leading blanks: at a blank it returns an empty text and leaves `at` unmoved, so
// call SkipToArgument first. A pair of quotes with nothing inside also gives an empty text, but
// moves `at` past them.
std::u16string NextCommandArgument(std::u16string_view line, size_t& at, bool* unclosed) {
    std::u16string out;
    bool quoted = false;
    while (at < line.size()) {
        const char16_t c = line[at];
        if (c == u'\\') {
            size_t backslashes = 0;
            while (at < line.size() && line[at] == u'\\') {
                ++backslashes;
                ++at;
            }
            if (at < line.size() && line[at] == u'"') {
                // Backslashes are special only before a quote: each two give one, and an odd one
                // left over makes the quote plain text. After an even number the quote is left for
                // the next round, where it opens or closes quoting.
                out.append(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    out += u'"';
                    ++at;
                }
            } else {
                out.append(backslashes, u'\\');
            }
            continue;
        }
        if (c == u'"') {
            // Inside quotes a doubled quote is one literal quote and quoting goes on: "a""b" reads
            // as a"b.
            if (quoted && at + 1 < line.size() && line[at + 1] == u'"') {
                out += u'"';
                at += 2;
                continue;
            }
            quoted = !quoted;
            ++at;
            continue;
        }
        if (!quoted && IsArgumentBlank(c)) break;
        out += c;
        ++at;
    }
    if (unclosed != nullptr) *unclosed = quoted;
    return out;
}

// Returns the length without the terminator. `out` needs up to 21 units: a sign, 19 digits and the
// terminator.
size_t FormatDecimal(int64_t value, char16_t* out) {
    // The magnitude in unsigned arithmetic: the most negative value has no
    // positive counterpart of its own type.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char16_t digits[kDecimalSize];
    size_t count = 0;
    do {
        // Digits come out lowest first and are copied backwards below: -42 collects 2, 4 and is
        // written as "-42". The loop runs once even for zero, which gives "0".
        digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    size_t at = 0;
    if (value < 0) out[at++] = u'-';
    while (count != 0) out[at++] = digits[--count];
    out[at] = 0;
    return at;
}

std::u16string Concat(std::initializer_list<std::u16string_view> parts) {
    size_t length = 0;
    for (std::u16string_view part : parts) length += part.size();
    std::u16string out;
    out.reserve(length);
    for (std::u16string_view part : parts) out.append(part);
    return out;
}
