#include "ui/page_rules.h"

namespace {

constexpr uint32_t kScrollSlack = 100;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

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

uint32_t LicenseScrollThreshold(uint32_t maximum) { return maximum < kScrollSlack ? maximum : maximum - kScrollSlack; }

bool LicenseScrolledFar(uint32_t maximum, uint32_t position) { return position >= LicenseScrollThreshold(maximum); }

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
