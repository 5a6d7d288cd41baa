/*
 * Splits an argument into sign, name and value, then sets the matching common switch or words the
 * refusal. ReadSwitchWord only cuts and judges nothing; TakeCommonSwitch hands its table to
 * TakeSwitch, which calls the Refuse functions here when a value is present or absent against the
 * rule.
 */
#include "format/switches.h"

SwitchWord ReadSwitchWord(std::u16string_view argument) {
    SwitchWord word;
    if (argument.empty()) return word;
    word.Sign = argument[0];
    const std::u16string_view body = argument.substr(1);
    // Only the first '=' divides: "/X=a=b" has the name "X" and the value "a=b". "/X=" has an
    // empty value, which still counts as one, so a flag written that way is refused.
    const size_t equals = body.find(u'=');
    word.Name = body.substr(0, equals);
    if (equals != std::u16string_view::npos) word.Value = body.substr(equals + 1);
    return word;
}

SwitchTaken RefuseFlagValue(const SwitchWord& word, std::u16string& error) {
    error = Concat({u"The switch ", {&word.Sign, 1}, word.Name, u" takes no value."});
    return SwitchTaken::Refused;
}

SwitchTaken RefuseMissingValue(const SwitchWord& word, std::u16string& error) {
    const std::u16string_view sign(&word.Sign, 1);
    error = Concat({u"The switch ", sign, word.Name, u" needs a value: ", sign, word.Name, u"=\"...\"."});
    return SwitchTaken::Refused;
}

std::u16string UnknownSwitchText(std::u16string_view argument) {
    return Concat({u"Unknown switch \"", argument, u"\"."});
}

std::u16string UnclosedQuoteText(std::u16string_view argument) {
    return Concat({u"A quote in \"", argument,
                   u"\" is not closed, so the rest of the line would be its value. A backslash just before a quote "
                   u"makes the quote part of the text: end a quoted folder with two backslashes, or with none."});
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
    // With no text switches in the call, RefuseMissingValue cannot come up here.
    return TakeSwitch<CommonSwitches>(word, switches, kFlags, {}, error);
}
