/*
 * Turns language file names into identifiers and chooses among the identifiers found.
 * DefaultLanguage picks one for a user, while ChoosableLanguages reduces a list to one per primary
 * language. Nothing here keeps state; both choices compare the low ten bits, so 0x0407 and 0x0807
 * count as one language.
 */
#include "language/language_choice.h"

#include <algorithm>

namespace {

constexpr uint16_t kEnglish = 0x0009;

uint16_t PrimaryOf(uint16_t language) { return static_cast<uint16_t>(language & 0x3FFu); }

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

std::optional<uint16_t> LanguageOfFileName(std::u16string_view name) {
    constexpr std::u16string_view kHead = u"lng";
    constexpr std::u16string_view kTail = u".udb";
    // The length must be exactly 3 + 4 + 4 = 11 units, which keeps every index below inside
    // `name`.
    if (name.size() != kHead.size() + 4 + kTail.size()) return std::nullopt;
    for (size_t i = 0; i < kHead.size(); ++i)
        if (Lower(name[i]) != kHead[i]) return std::nullopt;
    for (size_t i = 0; i < kTail.size(); ++i)
        if (Lower(name[kHead.size() + 4 + i]) != kTail[i]) return std::nullopt;
    uint16_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        const char16_t c = Lower(name[kHead.size() + i]);
        int digit = -1;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        if (digit < 0) return std::nullopt;
        // Four digits reach 0xFFFF at most, so nothing overflows; "0407" runs through 0, 4, 0x40
        // and 0x407.
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

std::optional<uint16_t> DefaultLanguage(const std::vector<uint16_t>& available, uint16_t user) {
    if (available.empty()) return std::nullopt;
    auto find = [&](auto fits) -> std::optional<uint16_t> {
        const auto it = std::find_if(available.begin(), available.end(), fits);
        return it != available.end() ? std::optional<uint16_t>(*it) : std::nullopt;
    };
    if (auto exact = find([&](uint16_t l) { return l == user; })) return exact;
    // The neutral file of the language ("lng0007.udb") before another
    // country's.
    if (auto neutral = find([&](uint16_t l) { return l == PrimaryOf(user); })) return neutral;
    // With several countries the first in `available` wins: user 0x0C07 gets 0x0407 when neither
    // 0x0C07 nor 0x0007 is there.
    if (auto same = find([&](uint16_t l) { return PrimaryOf(l) == PrimaryOf(user); })) return same;
    if (auto english = find([](uint16_t l) { return l == kEnglish; })) return english;
    if (auto english = find([](uint16_t l) { return PrimaryOf(l) == kEnglish; })) return english;
    return available.front();
}

std::vector<uint16_t> ChoosableLanguages(std::vector<uint16_t> available) {
    // Ascending order brings duplicates together for std::unique and puts a neutral identifier
    // before its countries' ones.
    std::sort(available.begin(), available.end());
    available.erase(std::unique(available.begin(), available.end()), available.end());
    std::vector<uint16_t> offered;
    for (uint16_t language : available) {
        const auto same = std::find_if(offered.begin(), offered.end(),
                                       [&](uint16_t kept) { return PrimaryOf(kept) == PrimaryOf(language); });
        // A country replaces only a kept neutral identifier, so later countries are dropped:
        // 0x0009, 0x0409, 0x0809 leave 0x0409.
        if (same == offered.end()) {
            offered.push_back(language);
        } else if (*same == PrimaryOf(*same) && language != PrimaryOf(language)) {
            *same = language;
        }
    }
    // Replacing in place can break the order: 0x0009, 0x0407, 0x0409 leave 0x0409 before 0x0407
    // until this sort.
    std::sort(offered.begin(), offered.end(),
              [](uint16_t a, uint16_t b) { return PrimaryOf(a) < PrimaryOf(b); });
    return offered;
}
