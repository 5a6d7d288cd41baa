// The log's file name, apart from the log's layout: the start-up forms the
// name long before anything is written.
#include <algorithm>
#include <iterator>
#include <string>

#include "format/text16.h"
#include "format/uninstall_log_format.h"

namespace {
constexpr char16_t kLogNamePattern[] = u"Uninstall0000.DAT";
constexpr size_t kLogNameDigits = 9;  // index of the first digit
constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";
}  // namespace

void FormatUninstallLogName(uint64_t secondsSince1970, char16_t* out, size_t capacity) {
    auto low = static_cast<unsigned>(secondsSince1970 & 0xFFFF);
    char16_t name[std::size(kLogNamePattern)];
    std::copy(std::begin(kLogNamePattern), std::end(kLogNamePattern), name);
    // Highest digit first, with shifts of 12, 8, 4 and 0: 0x12AB gives 1, 2, A, B.
    for (int i = 0; i < 4; ++i) name[kLogNameDigits + i] = kHexDigits[(low >> (12 - 4 * i)) & 0xF];
    Copy16(out, capacity, name);
}

bool NextUninstallLogName(char16_t* name) {
    constexpr size_t kLength = std::size(kLogNamePattern) - 1;
    unsigned number = 0;
    // Includes the terminator at index 17, so a longer name is refused, while a shorter one fails
    // at its own zero before anything behind it is read.
    for (size_t i = 0; i <= kLength; ++i) {
        char16_t c = name[i];
        if (i >= kLogNameDigits && i < kLogNameDigits + 4) {
            // Searches 16 units, leaving out the terminator of kHexDigits, so a zero is not taken
            // for a digit. Lower-case digits are refused.
            const char16_t* digit = std::char_traits<char16_t>::find(kHexDigits, 16, c);
            if (digit == nullptr) return false;
            number = number * 16 + static_cast<unsigned>(digit - kHexDigits);
        } else if (c != kLogNamePattern[i]) {
            return false;
        }
    }
    // Reached only when the whole name matched, so a refused name is never partly rewritten.
    number = (number + 1) & 0xFFFF;
    for (int i = 0; i < 4; ++i) name[kLogNameDigits + i] = kHexDigits[(number >> (12 - 4 * i)) & 0xF];
    return true;
}
