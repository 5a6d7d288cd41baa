// Expansion of the option texts after the wizard: exactly the fields the
// run uses as paths, commands and entries are expanded, each within its
// own field size.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

#include "format/text16.h"
#include "options/option_texts.h"
#include "options/variables.h"

namespace {

// Checks which text fields the expansion after the wizard touches, and how much of a result each
// one keeps. Filler writes one variable reference into the text fields of a record, the expansion
// runs, and ChangedFields gathers the offsets of the fields that no longer hold it; the test
// compares that set with a list of offsets. Both are visitors for RecordFields, so they meet the
// same fields. The fixture must set V first, or the reference would have no value to expand to.
constexpr char16_t kReference[] = u"%V%";

// Puts the reference into every text field of a record and, afterwards,
// collects the offsets of the fields that no longer hold it.
struct Filler {
    // Takes fields that are not char16_t arrays and leaves them alone; for texts the array
    // overloads are more specialized and win.
    template <class T>
    void operator()(size_t, T&) const {}
    template <size_t N>
    void operator()(size_t, char16_t (&field)[N]) const {
        Copy16(field, N, kReference);
    }
    template <size_t M, size_t N>
    void operator()(size_t offset, char16_t (&rows)[M][N]) const {
        // A row is N characters of 2 bytes, so with N = 256 row 2 is passed on at offset + 1024.
        for (size_t i = 0; i < M; ++i) (*this)(offset + i * N * 2, rows[i]);
    }
};

struct ChangedFields {
    // A pointer, because the call operators are const and the visitor is passed as a temporary;
    // the set belongs to the caller.
    std::set<size_t>* changed;
    template <class T>
    void operator()(size_t, T&) const {}
    template <size_t N>
    void operator()(size_t offset, char16_t (&field)[N]) const {
        if (std::u16string(field) != kReference) changed->insert(offset);
    }
    template <size_t M, size_t N>
    void operator()(size_t offset, char16_t (&rows)[M][N]) const {
        for (size_t i = 0; i < M; ++i) (*this)(offset + i * N * 2, rows[i]);
    }
};

template <class T>
std::set<size_t> Changed(T& record) {
    std::set<size_t> changed;
    RecordFields<T>::Visit(record, ChangedFields{&changed});
    return changed;
}

class OptionTexts : public testing::Test {
protected:
    void SetUp() override {
        // The table outlives a test, so entries left by another one must go first.
        FreeVariables();
        SetVariable("V", u"value");
    }
    void TearDown() override { FreeVariables(); }
};

TEST_F(OptionTexts, ExpandsTheRunFieldsAndNothingElse) {
    OptionsData options;
    // Two entries of each kind, so that an expansion which stopped after the first would show.
    options.RegistryEntries.resize(2);
    options.IniEntries.resize(2);
    options.Shortcuts.resize(2);
    RecordFields<SetupOptions>::Visit(options.Main, Filler{});
    for (auto& e : options.RegistryEntries) RecordFields<RegistryEntry>::Visit(e, Filler{});
    for (auto& e : options.IniEntries) RecordFields<IniEntry>::Visit(e, Filler{});
    for (auto& e : options.Shortcuts) RecordFields<ShortcutEntry>::Visit(e, Filler{});

    ExpandOptionTexts(options);

    std::set<size_t> main = {offsetof(SetupOptions, SpareText), offsetof(SetupOptions, FinishRunProgram),
                             offsetof(SetupOptions, FinishRunParams), offsetof(SetupOptions, UninstallRunProgram),
                             offsetof(SetupOptions, UninstallRunParams)};
    // These two fields are arrays of five texts, 512 bytes apart, and each row counts as a changed
    // field of its own.
    for (size_t i = 0; i < 5; ++i) {
        main.insert(offsetof(SetupOptions, RunAfterProgram) + i * 512);
        main.insert(offsetof(SetupOptions, RunAfterParams) + i * 512);
    }
    EXPECT_EQ(Changed(options.Main), main);
    EXPECT_EQ(std::u16string(options.Main.SpareText), u"value");
    EXPECT_EQ(std::u16string(options.Main.DefaultDestPath), kReference) << "expanded before the wizard, not here";

    const std::set<size_t> registry = {offsetof(RegistryEntry, KeyPath), offsetof(RegistryEntry, ValueName),
                                       offsetof(RegistryEntry, ValueData)};
    const std::set<size_t> ini = {offsetof(IniEntry, FileName), offsetof(IniEntry, Section), offsetof(IniEntry, Key),
                                  offsetof(IniEntry, Value)};
    const std::set<size_t> shortcut = {offsetof(ShortcutEntry, Target), offsetof(ShortcutEntry, WorkingDir),
                                       offsetof(ShortcutEntry, Arguments), offsetof(ShortcutEntry, IconFile)};
    for (auto& e : options.RegistryEntries) EXPECT_EQ(Changed(e), registry);
    for (auto& e : options.IniEntries) EXPECT_EQ(Changed(e), ini);
    for (auto& e : options.Shortcuts) {
        EXPECT_EQ(Changed(e), shortcut);
        EXPECT_EQ(std::u16string(e.Name), kReference) << "a shortcut's name is shown as written";
    }
}

// Each field is expanded up to its own size: a registry value's data holds
// 511 characters, a parameter text 255.
TEST_F(OptionTexts, CutsEachFieldAtItsOwnSize) {
    OptionsData options;
    options.RegistryEntries.resize(1);
    const std::u16string head(400, u'a');
    Copy16(options.RegistryEntries[0].ValueData, 512, (head + u"%V%"));
    // 250 characters and "value" make 255, which with the terminator fills the 256 exactly.
    Copy16(options.Main.FinishRunParams, 256, (std::u16string(250, u'b') + u"%V%"));

    ExpandOptionTexts(options);

    EXPECT_EQ(std::u16string(options.RegistryEntries[0].ValueData), head + u"value");
    EXPECT_EQ(std::u16string(options.Main.FinishRunParams), std::u16string(250, u'b') + u"value");
    SetVariable("V", u"longer value");
    // The first expansion used up the reference, so it is written again. 250 + 12 characters would
    // be 262; 255 fit, which leaves five of the new value.
    Copy16(options.Main.FinishRunParams, 256, (std::u16string(250, u'b') + u"%V%"));
    ExpandOptionTexts(options);
    EXPECT_EQ(std::u16string(options.Main.FinishRunParams), std::u16string(250, u'b') + u"longe");
}

}  // namespace
