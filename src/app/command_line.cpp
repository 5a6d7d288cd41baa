#include "app/command_line.h"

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
