#include "uninstaller/uninstall_switches.h"

#include "format/text16.h"

const char16_t kUninstallSwitchHelp[] =
    u"PNUNS20.EXE \"folder\\UninstallXXXX.DAT\" [switches]\n\n"
    u"-YES\tremove without asking first\n"
    u"-UPDATE\tremoval before an upgrade: no question, no final message; shared files are kept\n"
    u"/SILENT\tno question; the progress window shows\n"
    u"/VERYSILENT\tno window at all\n"
    u"/SUPPRESSMSGBOXES\twith -UPDATE, /SILENT or /VERYSILENT: take every question's default answer "
    u"(shared files are kept); messages go to the log only\n"
    u"/NORESTART\taccepted; the uninstaller never restarts Windows\n"
    u"/LOG=\"file\"\twrite a log of the removal\n"
    u"/?, /HELP\tthis list\n\n"
    u"Exit codes: 0 removed, 3010 removed once Windows restarts, -1 refused, cancelled or failed.";

bool ParseUninstallSwitches(std::u16string_view line, UninstallSwitches& s, std::u16string& error) {
    size_t at = 0;
    // The log path's words, and whether a switch came after them: a second
    // path is not the rest of the first.
    bool pathClosed = false;
    bool pathQuoted = false;
    for (;;) {
        while (at < line.size() && IsArgumentBlank(line[at])) ++at;
        if (at >= line.size()) break;
        const bool quoted = line[at] == u'"';
        std::u16string argument = NextCommandArgument(line, at);
        if (argument.empty()) continue;
        if (argument[0] != u'/' && argument[0] != u'-') {
            if (!s.LogFile.empty() && (pathClosed || pathQuoted || quoted)) {
                error = u"Only one uninstall log can be given (\"" + argument + u"\").";
                return false;
            }
            if (s.LogFile.empty()) pathQuoted = quoted;
            else s.LogFile += u' ';
            s.LogFile += argument;
            continue;
        }
        if (!s.LogFile.empty()) pathClosed = true;
        std::u16string_view body = std::u16string_view(argument).substr(1);
        size_t equals = body.find(u'=');
        std::u16string_view name = body.substr(0, equals);
        std::optional<std::u16string> value;
        if (equals != std::u16string_view::npos) value = std::u16string(body.substr(equals + 1));

        struct Flag {
            std::u16string_view Name;
            bool UninstallSwitches::*Member;
        };
        static constexpr Flag kFlags[] = {
            {u"YES", &UninstallSwitches::Yes},
            {u"UPDATE", &UninstallSwitches::Update},
            {u"SILENT", &UninstallSwitches::Silent},
            {u"VERYSILENT", &UninstallSwitches::VerySilent},
            {u"SUPPRESSMSGBOXES", &UninstallSwitches::SuppressBoxes},
            {u"NORESTART", &UninstallSwitches::NoRestart},
            {u"HELP", &UninstallSwitches::Help},
            {u"?", &UninstallSwitches::Help},
        };
        bool known = false;
        for (const Flag& flag : kFlags) {
            if (!SameNameIgnoringCase(name, flag.Name)) continue;
            if (value) {
                error = u"The switch " + argument.substr(0, 1) + std::u16string(name) + u" takes no value.";
                return false;
            }
            s.*flag.Member = true;
            known = true;
        }
        if (SameNameIgnoringCase(name, u"LOG")) {
            if (!value || value->empty()) {
                error = u"The switch /LOG needs a file: /LOG=\"...\".";
                return false;
            }
            s.Log = *value;
            known = true;
        }
        if (!known) {
            error = u"Unknown switch \"" + argument + u"\".";
            return false;
        }
    }
    if (s.Help) return true;
    if (s.SuppressBoxes && !s.Update && !s.Silent && !s.VerySilent) {
        error = u"/SUPPRESSMSGBOXES needs -UPDATE, /SILENT or /VERYSILENT.";
        return false;
    }
    if (s.LogFile.empty()) {
        error = u"No uninstall log was given: PNUNS20.EXE \"folder\\UninstallXXXX.DAT\".";
        return false;
    }
    return true;
}
