#include "app/command_line.h"

#include "format/text16.h"

bool FindSourceSwitch(std::string_view commandLine, std::string_view* folder) {
    constexpr std::string_view kSwitch = "/S:\"";
    size_t at = commandLine.find(kSwitch);
    if (at == std::string_view::npos) return false;
    std::string_view rest = commandLine.substr(at);
    if (rest.size() >= 260) return false;
    rest.remove_prefix(kSwitch.size());
    size_t quote = rest.find('"');
    *folder = rest.substr(0, quote);
    return true;
}

void FormatUninstallLogName(std::uint64_t secondsSince1970, char16_t* out, std::size_t capacity) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    auto low = static_cast<unsigned>(secondsSince1970 & 0xFFFF);
    char16_t name[] = u"Uninstall0000.DAT";
    for (int i = 0; i < 4; ++i) name[9 + i] = kHex[(low >> (12 - 4 * i)) & 0xF];
    Copy16(out, capacity, name);
}
