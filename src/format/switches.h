// The switches of a command line, read the same way by SETUP.EXE and the
// uninstaller: "/NAME" or "/NAME=value" (the uninstaller takes '-' as the
// sign too), names compared without regard to case, each switch either a
// flag or a text that needs its value.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "format/text16.h"

// One argument read as a switch: its sign, its name and, after the first
// '=', its value.
struct SwitchWord {
    char16_t Sign = 0;
    std::u16string_view Name;
    std::optional<std::u16string_view> Value;
};
// `argument` holds at least its sign; the views point into it.
SwitchWord ReadSwitchWord(std::u16string_view argument);

// A switch that is set by being there, and one that carries a text.
template <class Switches>
struct FlagSwitch {
    std::u16string_view Name;
    bool Switches::*Member;
};
template <class Switches>
struct TextSwitch {
    std::u16string_view Name;
    std::optional<std::u16string> Switches::*Member;
};

enum class SwitchTaken {
    NotKnown,  // none of the tables names it
    Taken,     // its member is set
    Refused,   // a flag with a value or a text without one: `error` says so
};

// The refusals of TakeSwitch, out of line so that each table's own
// instance stays small.
SwitchTaken RefuseFlagValue(const SwitchWord& word, std::u16string& error);
SwitchTaken RefuseMissingValue(const SwitchWord& word, std::u16string& error);

// Sets the member of `switches` that `word` names in `flags` or `texts`.
template <class Switches>
SwitchTaken TakeSwitch(const SwitchWord& word, Switches& switches, std::span<const FlagSwitch<Switches>> flags,
                       std::span<const TextSwitch<Switches>> texts, std::u16string& error) {
    for (const FlagSwitch<Switches>& flag : flags) {
        if (!SameNameIgnoringCase(word.Name, flag.Name)) continue;
        if (word.Value) return RefuseFlagValue(word, error);
        switches.*flag.Member = true;
        return SwitchTaken::Taken;
    }
    for (const TextSwitch<Switches>& text : texts) {
        if (!SameNameIgnoringCase(word.Name, text.Name)) continue;
        if (!word.Value) return RefuseMissingValue(word, error);
        switches.*text.Member = std::u16string(*word.Value);
        return SwitchTaken::Taken;
    }
    return SwitchTaken::NotKnown;
}

// The switches both programs take, with the same meaning in each: how much
// of the run is seen, who answers its message boxes, the restart, and the
// list of switches.
struct CommonSwitches {
    bool Silent = false;         // /SILENT: no questions; progress is shown
    bool VerySilent = false;     // /VERYSILENT: no window at all
    bool SuppressBoxes = false;  // /SUPPRESSMSGBOXES: default answers, boxes logged
    bool NoRestart = false;      // /NORESTART
    bool Help = false;           // /? or /HELP

    bool Unattended() const { return Silent || VerySilent; }
};
SwitchTaken TakeCommonSwitch(const SwitchWord& word, CommonSwitches& switches, std::u16string& error);

// The refusal of an argument no table names.
std::u16string UnknownSwitchText(std::u16string_view argument);
// The refusal of a line that ends inside quotes: the switches after the
// quote would be read as part of `argument`'s value.
std::u16string UnclosedQuoteText(std::u16string_view argument);
