/*
 * Makes the wizard pages' decisions on plain strings and numbers, without touching a window;
 * whether a folder exists is asked through a callback. The space functions build on each other:
 * SpaceFigures::Add gathers the needs of each drive, ShortOfSpace finds the first drive that
 * cannot meet them, and FormatSize turns its byte counts into text. The others stand alone and
 * keep no state between calls.
 */
#include "ui/page_rules.h"

#include <iterator>

namespace {

constexpr uint32_t kScrollSlack = 100;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Folds only A to Z; other letters stay as they are, whatever the locale.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Only `text` is folded, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != prefix[i]) return false;
    return true;
}

void Append(std::u16string& out, const char16_t* text) {
    if (text != nullptr) out += text;
}

}  // namespace

// A maximum of 1000 gives 900, and one of 60 stays 60: subtracting the slack from a smaller
// unsigned value would wrap round to a huge threshold. A maximum of 0 counts as scrolled far at
// once.
uint32_t LicenseScrollThreshold(uint32_t maximum) { return maximum < kScrollSlack ? maximum : maximum - kScrollSlack; }

bool LicenseScrolledFar(uint32_t maximum, uint32_t position) { return position >= LicenseScrollThreshold(maximum); }

// Shortens the path by one character at a time, not by whole components, and returns the first
// form the callback accepts, which may end in a backslash. The result is empty when nothing is
// accepted.
std::u16string DeepestExistingPrefix(std::u16string_view path,
                                     const std::function<bool(std::u16string_view)>& folderExists) {
    while (!path.empty() && !folderExists(path)) path.remove_suffix(1);
    return std::u16string(path);
}

GroupNameFault CheckProgramGroupName(std::u16string_view name) {
    size_t first = 0;
    while (first < name.size() && IsBlank(name[first])) ++first;
    if (first == name.size()) return GroupNameFault::Empty;
    if (name[0] == u'\\' || name[0] == u'/') return GroupNameFault::Rooted;
    if (name.find(u':') != std::u16string_view::npos) return GroupNameFault::HasColon;
    // A component that is ".." (blanks and dots around it are dropped by
    // the file system, so " .. " and "..." reach the parent the same way).
    size_t start = 0;
    // In "Games\.." the second pass sees the part ".." and refuses the name. Setting `start` one
    // past the separator, or past the end after the last part, is what ends the loop.
    while (start <= name.size()) {
        size_t end = name.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos) end = name.size();
        std::u16string_view part = name.substr(start, end - start);
        while (!part.empty() && IsBlank(part.front())) part.remove_prefix(1);
        while (!part.empty() && IsBlank(part.back())) part.remove_suffix(1);
        if (part.size() >= 2 && part.find_first_not_of(u'.') == std::u16string_view::npos)
            return GroupNameFault::HasParentStep;
        start = end + 1;
    }
    return GroupNameFault::None;
}

// The suffix is cut only from a longer entry, so a name made of nothing but the suffix does not
// become empty.
std::u16string_view GroupFolderName(std::u16string_view entry, bool common) {
    if (common && entry.size() > kCommonGroupSuffix.size() &&
        entry.substr(entry.size() - kCommonGroupSuffix.size()) == kCommonGroupSuffix)
        entry.remove_suffix(kCommonGroupSuffix.size());
    return entry;
}

bool IsOpenableLink(std::u16string_view address) {
    for (std::u16string_view scheme : {u"http://", u"https://"})
        if (StartsWithNoCase(address, scheme)) return address.size() > scheme.size();
    return StartsWithNoCase(address, u"mailto:") && address.size() > 7;
}

// A null text adds nothing, but its line breaks and indents stay, so the layout holds. The company
// line depends on the user block being shown.
std::u16string BuildSummary(const SummaryTexts& texts, const SummaryChoices& choices) {
    static constexpr const char16_t* kBreak = u"\r\n";
    std::u16string out;
    Append(out, texts.Destination);
    out += kBreak;
    out += u"  ";
    Append(out, choices.Destination);
    out += kBreak;
    out += kBreak;
    Append(out, texts.InstallFor);
    out += kBreak;
    Append(out, choices.AllUsers ? texts.AllUsers : texts.OnlyMe);
    if (choices.ShowGroup) {
        out += kBreak;
        out += kBreak;
        Append(out, texts.Group);
        out += kBreak;
        out += u"  ";
        Append(out, choices.Group);
    }
    if (choices.ShowUser) {
        out += kBreak;
        out += kBreak;
        Append(out, texts.UserInfo);
        out += kBreak;
        out += u"  ";
        Append(out, texts.Name);
        Append(out, choices.UserName);
        if (choices.ShowCompany) {
            out += kBreak;
            out += u"  ";
            Append(out, texts.Company);
            Append(out, choices.CompanyName);
        }
    }
    return out;
}

// Repeated calls for one drive add up their bytes and keep the free space given first. Drives
// match by exact text, so callers must spell a drive the same way each time.
void SpaceFigures::Add(std::u16string_view drive, uint64_t bytes, uint64_t free) {
    for (size_t i = 0; i < Count; ++i) {
        if (Drives[i].Drive == drive) {
            Drives[i].Needed += bytes;
            return;
        }
    }
    if (Count == std::size(Drives)) return;
    Drives[Count++] = DriveSpace{std::u16string(drive), bytes, free};
}

// A need equal to the free space still fits. The pointer leads into `figures` and is valid only as
// long as that object.
const DriveSpace* ShortOfSpace(const SpaceFigures& figures) {
    for (size_t i = 0; i < figures.Count; ++i) {
        if (figures.Drives[i].Needed > figures.Drives[i].Free) return &figures.Drives[i];
    }
    return nullptr;
}

namespace {

std::u16string Decimal(uint64_t value) {
    std::u16string digits;
    // The body runs once even for 0, which therefore gives "0" and not an empty text.
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

// Testing the remainder, instead of adding unit - 1 first, cannot overflow: 1025 by 1024 gives 2
// rounded up and 1 rounded down.
uint64_t Divide(uint64_t value, uint64_t unit, SizeRounding rounding) {
    return rounding == SizeRounding::Up ? value / unit + (value % unit != 0 ? 1 : 0) : value / unit;
}

}  // namespace

std::u16string FormatSize(uint64_t bytes, SizeRounding rounding) {
    constexpr uint64_t kKB = 1024;
    constexpr uint64_t kMB = kKB * 1024;
    constexpr uint64_t kGB = kMB * 1024;
    if (bytes < kKB) return Decimal(bytes) + u" bytes";
    if (bytes < 10 * kMB) return Decimal(Divide(bytes, kKB, rounding)) + u" KB";
    // Tenths of the unit.
    const uint64_t unit = bytes < 10 * kGB ? kMB : kGB;
    // Rounding happens on tenths: 15 MB plus one byte gives 151 tenths rounded up, shown as "15.1
    // MB", and 150 rounded down, shown as "15.0 MB".
    const uint64_t tenths = Divide(bytes * 10, unit, rounding);
    return Decimal(tenths / 10) + u"." + Decimal(tenths % 10) + (unit == kMB ? u" MB" : u" GB");
}
