/*
 * Reads the command line from left to right into the fields of UninstallSwitches, then checks the
 * combinations once every argument is in. A word that starts with neither '/' nor '-' goes to the
 * log path; a switch is offered to the common switches, then to the flag table here, and last to
 * the /LOG case. The first error ends the pass and leaves in `s` what was read so far.
 */
#include "uninstaller/uninstall_switches.h"

#include "format/switches.h"
#include "format/text16.h"

bool ParseUninstallSwitches(std::u16string_view line, UninstallSwitches& s, std::u16string& error) {
    size_t at = 0;
    // The log path's words, and whether a switch came after them: a second
    // path is not the rest of the first.
    bool pathClosed = false;
    // Taken from the first word of the path: a quoted path is complete, so no later word may join
    // it.
    bool pathQuoted = false;
    while (SkipToArgument(line, at)) {
        const bool quoted = line[at] == u'"';
        bool unclosed = false;
        std::u16string argument = NextCommandArgument(line, at, &unclosed);
        if (unclosed) {
            error = UnclosedQuoteText(argument);
            return false;
        }
        // Skipped before the path test, or an empty pair of quotes after the path would be refused
        // as a second log.
        if (argument.empty()) continue;
        if (argument[0] != u'/' && argument[0] != u'-') {
            // Unquoted, C:\My App\U.DAT comes as two words and is joined; in C:\A.DAT -YES B.DAT
            // the switch has closed the path, so B.DAT is refused.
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
        const SwitchWord word = ReadSwitchWord(argument);
        static constexpr FlagSwitch<UninstallSwitches> kFlags[] = {
            {u"YES", &UninstallSwitches::Yes},
            {u"UPDATE", &UninstallSwitches::Update},
        };
        SwitchTaken taken = TakeCommonSwitch(word, s, error);
        // Only NotKnown passes the word on. Refused returns without a text of its own, so the
        // helper that refuses must have filled `error`.
        if (taken == SwitchTaken::NotKnown) taken = TakeSwitch<UninstallSwitches>(word, s, kFlags, {}, error);
        if (taken == SwitchTaken::Refused) return false;
        if (taken == SwitchTaken::Taken) continue;
        // The log of the removal needs a file, not just its switch.
        if (!SameNameIgnoringCase(word.Name, u"LOG")) {
            error = UnknownSwitchText(argument);
            return false;
        }
        if (!word.Value || word.Value->empty()) {
            error = u"The switch /LOG needs a file: /LOG=\"...\".";
            return false;
        }
        s.Log = *word.Value;
    }
    // Checked after the loop, so /? needs no log but does not hide a bad switch, and the tests
    // below hold for switches in any order.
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

// Written by hand, not built from kFlags: a new switch needs its line here too.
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
