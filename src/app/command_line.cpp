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


const char16_t kSwitchHelp[] =
    u"Setup switches:\n\n"
    u"/SILENT\tinstall without pages; progress is shown\n"
    u"/VERYSILENT\tinstall without any window\n"
    u"/SUPPRESSMSGBOXES\twith /SILENT or /VERYSILENT: take every question's default answer; "
    u"errors go to the log only\n"
    u"/DIR=\"folder\"\tdestination folder (a full path)\n"
    u"/GROUP=\"name\"\tprogram group\n"
    u"/TYPE=1|2|3\tsetup type\n"
    u"/ALLUSERS, /CURRENTUSER\tinstall for all users (administrators only) or for this user\n"
    u"/USERNAME=\"name\", /COMPANY=\"name\"\tuser information\n"
    u"/NORESTART\tnever restart Windows; exit code 3010 when a restart is needed\n"
    u"/LOG=\"file\"\twrite an installation log\n"
    u"/S:\"folder\"\tthe source folder\n"
    u"/?, /HELP\tthis list\n\n"
    u"Exit codes: 0 installed, 3010 installed and a restart is needed, -1 failed or cancelled.";

bool ParseSetupSwitches(std::u16string_view line, SetupSwitches& s, std::u16string& error) {
    size_t at = 0;
    for (;;) {
        while (at < line.size() && IsArgumentBlank(line[at])) ++at;
        if (at >= line.size()) break;
        // The source switch keeps its own reading: the folder runs to the
        // next quote, blanks and all, or to the end of the line.
        if (line.substr(at, 4) == u"/S:\"") {
            size_t quote = line.find(u'"', at + 4);
            at = quote == std::u16string_view::npos ? line.size() : quote + 1;
            continue;
        }
        std::u16string argument = NextCommandArgument(line, at);
        if (argument.empty()) continue;
        if (argument[0] != u'/') {
            error = u"Unknown argument \"" + argument + u"\".";
            return false;
        }
        std::u16string_view body = std::u16string_view(argument).substr(1);
        size_t equals = body.find(u'=');
        std::u16string_view name = body.substr(0, equals);
        std::optional<std::u16string> value;
        if (equals != std::u16string_view::npos) value = std::u16string(body.substr(equals + 1));

        struct Flag {
            std::u16string_view Name;
            bool SetupSwitches::*Member;
        };
        static constexpr Flag kFlags[] = {
            {u"SILENT", &SetupSwitches::Silent},
            {u"VERYSILENT", &SetupSwitches::VerySilent},
            {u"SUPPRESSMSGBOXES", &SetupSwitches::SuppressBoxes},
            {u"NORESTART", &SetupSwitches::NoRestart},
            {u"ALLUSERS", &SetupSwitches::AllUsers},
            {u"CURRENTUSER", &SetupSwitches::CurrentUser},
            {u"HELP", &SetupSwitches::Help},
            {u"?", &SetupSwitches::Help},
        };
        struct Text {
            std::u16string_view Name;
            std::optional<std::u16string> SetupSwitches::*Member;
        };
        static constexpr Text kTexts[] = {
            {u"DIR", &SetupSwitches::Dir},           {u"GROUP", &SetupSwitches::Group},
            {u"USERNAME", &SetupSwitches::UserName}, {u"COMPANY", &SetupSwitches::Company},
            {u"LOG", &SetupSwitches::Log},
        };
        bool known = false;
        for (const Flag& flag : kFlags) {
            if (!SameNameIgnoringCase(name, flag.Name)) continue;
            if (value) {
                error = u"The switch /" + std::u16string(name) + u" takes no value.";
                return false;
            }
            s.*flag.Member = true;
            known = true;
        }
        for (const Text& text : kTexts) {
            if (!SameNameIgnoringCase(name, text.Name)) continue;
            if (!value) {
                error = u"The switch /" + std::u16string(name) + u" needs a value: /" + std::u16string(name) +
                        u"=\"...\".";
                return false;
            }
            s.*text.Member = *value;
            known = true;
        }
        if (SameNameIgnoringCase(name, u"TYPE")) {
            if (!value || value->size() != 1 || (*value)[0] < u'1' || (*value)[0] > u'3') {
                error = u"The switch /TYPE takes 1, 2 or 3.";
                return false;
            }
            s.Type = (*value)[0] - u'0';
            known = true;
        }
        if (!known) {
            error = u"Unknown switch \"" + argument + u"\".";
            return false;
        }
    }
    if (s.AllUsers && s.CurrentUser) {
        error = u"/ALLUSERS and /CURRENTUSER cannot be given together.";
        return false;
    }
    return true;
}
