#include "format/switches.h"

SwitchWord ReadSwitchWord(std::u16string_view argument) {
    SwitchWord word;
    if (argument.empty()) return word;
    word.Sign = argument[0];
    const std::u16string_view body = argument.substr(1);
    const size_t equals = body.find(u'=');
    word.Name = body.substr(0, equals);
    if (equals != std::u16string_view::npos) word.Value = std::u16string(body.substr(equals + 1));
    return word;
}

std::u16string UnknownSwitchText(std::u16string_view argument) {
    std::u16string text = u"Unknown switch \"";
    text.append(argument);
    text.append(u"\".");
    return text;
}

SwitchTaken TakeCommonSwitch(const SwitchWord& word, CommonSwitches& switches, std::u16string& error) {
    static constexpr FlagSwitch<CommonSwitches> kFlags[] = {
        {u"SILENT", &CommonSwitches::Silent},
        {u"VERYSILENT", &CommonSwitches::VerySilent},
        {u"SUPPRESSMSGBOXES", &CommonSwitches::SuppressBoxes},
        {u"NORESTART", &CommonSwitches::NoRestart},
        {u"HELP", &CommonSwitches::Help},
        {u"?", &CommonSwitches::Help},
    };
    return TakeSwitch<CommonSwitches>(word, switches, kFlags, {}, error);
}
