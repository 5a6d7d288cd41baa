/*
 * Reads the command line in two ways, without calling Windows. One function finds the source
 * folder in the ANSI line by plain search; the other walks the wide arguments, turns each switch
 * into a field of SetupSwitches and stops at the first fault with a reason. Both end the source
 * folder at the next quote, so that rule has to change in both together. Fields read before a
 * refusal stay set, and the caller uses them to decide how the refusal is shown.
 */
#include "app/command_line.h"

#include "format/switches.h"
#include "format/text16.h"

bool FindSourceSwitch(std::string_view commandLine, std::string_view* folder) {
    constexpr std::string_view kSwitch = "/S:\"";
    size_t at = commandLine.find(kSwitch);
    if (at == std::string_view::npos) return false;
    std::string_view rest = commandLine.substr(at);
    // The limit counts the switch's own four characters and everything behind the folder, so the
    // folder itself can have at most 255.
    if (rest.size() >= 260) return false;
    rest.remove_prefix(kSwitch.size());
    // Without a closing quote, find gives npos and substr then takes the whole rest.
    size_t quote = rest.find('"');
    *folder = rest.substr(0, quote);
    return true;
}


bool ParseSetupSwitches(std::u16string_view line, SetupSwitches& s, std::u16string& error) {
    size_t at = 0;
    while (SkipToArgument(line, at)) {
        // The source switch keeps its own reading: the folder runs to the
        // next quote, blanks and all, or to the end of the line.
        if (line.substr(at, 4) == u"/S:\"") {
            size_t quote = line.find(u'"', at + 4);
            at = quote == std::u16string_view::npos ? line.size() : quote + 1;
            continue;
        }
        bool unclosed = false;
        std::u16string argument = NextCommandArgument(line, at, &unclosed);
        if (unclosed) {
            error = UnclosedQuoteText(argument);
            return false;
        }
        // An empty argument, such as a bare pair of quotes, is ignored; the test also guards
        // argument[0] below.
        if (argument.empty()) continue;
        if (argument[0] != u'/') {
            error = u"Unknown argument \"" + argument + u"\".";
            return false;
        }
        const SwitchWord word = ReadSwitchWord(argument);
        static constexpr FlagSwitch<SetupSwitches> kFlags[] = {
            {u"ALLUSERS", &SetupSwitches::AllUsers},
            {u"CURRENTUSER", &SetupSwitches::CurrentUser},
        };
        static constexpr TextSwitch<SetupSwitches> kTexts[] = {
            {u"DIR", &SetupSwitches::Dir},           {u"GROUP", &SetupSwitches::Group},
            {u"USERNAME", &SetupSwitches::UserName}, {u"COMPANY", &SetupSwitches::Company},
            {u"LOG", &SetupSwitches::Log},           {u"LANG", &SetupSwitches::Language},
        };
        SwitchTaken taken = TakeCommonSwitch(word, s, error);
        // The program's own tables are asked only when the common switches do not know the word.
        // What neither knows falls through to /TYPE, which needs a range check the tables do not
        // make.
        if (taken == SwitchTaken::NotKnown) taken = TakeSwitch<SetupSwitches>(word, s, kFlags, kTexts, error);
        if (taken == SwitchTaken::Refused) return false;
        if (taken == SwitchTaken::Taken) continue;
        if (!SameNameIgnoringCase(word.Name, u"TYPE")) {
            error = UnknownSwitchText(argument);
            return false;
        }
        const std::optional<std::u16string_view>& value = word.Value;
        // The size is tested before the character is read: /TYPE=2 gives 2, while /TYPE, /TYPE=
        // and /TYPE=12 are refused.
        if (!value || value->size() != 1 || (*value)[0] < u'1' || (*value)[0] > u'3') {
            error = u"The switch /TYPE takes 1, 2 or 3.";
            return false;
        }
        s.Type = (*value)[0] - u'0';
    }
    // Tested after the loop, because the two may come in either order.
    if (s.AllUsers && s.CurrentUser) {
        error = u"/ALLUSERS and /CURRENTUSER cannot be given together.";
        return false;
    }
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
    u"/LANG=de\tthe language of the run, one the package carries (its two-letter code or its number, 0407)\n"
    u"/S:\"folder\"\tthe source folder\n"
    u"/?, /HELP\tthis list\n\n"
    u"Exit codes: 0 installed, 3010 installed and a restart is needed, 112 not enough space on the drive "
    u"(nothing changed), 1603 the installation failed and was undone, 1622 installed but the log could not be "
    u"written to its end, -1 refused, failed or cancelled.";
