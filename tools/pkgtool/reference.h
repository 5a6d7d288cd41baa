// What a package author can write: every field of [options], every key of
// the manifest's tables and every variable the setup program knows, each
// with its type, size, default and meaning. The manifest reader takes the
// fields, modes and defaults from these tables, and `pkgtool options` and
// docs/manifest.md print them, so the reference is the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/options_format.h"

enum class OptionKind {
    Text,     // a text field of the options record
    Texts5,   // five text fields (a list of up to five strings)
    Flag,     // true or false
    Mode,     // one of a few numbers, or their names
    Integer,  // any 32-bit number, kept as it is
    OsMask,   // the systems the package runs on
    Derived,  // not written in [options]: follows from another table
};

struct ModeValue {
    const char* Name;  // the name a manifest may write instead of the number
    int32_t Value;
    const char* Meaning;
};

// How a field's value comes about when [options] does not give it.
enum class DefaultRule {
    Value,          // `DefaultValue` (0, an empty text, or the number given)
    AllSystems,     // every system of the mask
    TwoSetupTypes,  // on when two or three [[setup_type]] tables offer a choice
    HasShortcuts,   // on when the manifest has [[shortcut]] tables
    DestPath,       // %PROGRAMFILESDIR% followed by AppName
    GroupName,      // AppName
};

struct OptionField {
    const char* Name;
    size_t Offset;  // in SetupOptions
    size_t Size;    // bytes of the field
    OptionKind Kind;
    int64_t DefaultValue;
    DefaultRule Default;
    std::span<const ModeValue> Modes;  // Mode: the values allowed, in order
    const char* Meaning;
    const char* SetBy;  // Derived: how the field is set instead

    // Characters a text field holds, without its terminator.
    size_t Capacity() const { return Kind == OptionKind::Texts5 ? Size / 10 - 1 : Size / 2 - 1; }
    std::string TypeText() const;
    std::string DefaultText() const;
};

std::span<const OptionField> OptionFields();
const OptionField* FindOptionField(std::string_view name);

// The keys of one manifest table.
struct TableKey {
    const char* Name;
    const char* Type;
    const char* Default;
    const char* Meaning;
};

struct ManifestTable {
    const char* Name;  // as written: "[package]", "[[registry]]"
    const char* Meaning;
    std::span<const TableKey> Keys;
};

std::span<const ManifestTable> ManifestTables();
const ManifestTable* FindManifestTable(std::string_view name);  // "registry" or "[[registry]]"

// A variable of the setup program, written %NAME% in option texts.
struct RuntimeVariable {
    const char* Name;
    const char* Meaning;
};

std::span<const RuntimeVariable> RuntimeVariables();
bool IsRuntimeVariable(std::string_view name);

// The closest of `known` to `name` when it is near enough to be a typing
// mistake (letter case aside); empty when none is.
std::string Closest(std::string_view name, std::span<const std::string> known);
// " (did you mean \"X\"?)" or nothing.
std::string DidYouMean(std::string_view name, std::span<const std::string> known);

// The whole reference in Markdown (docs/manifest.md), and one entry of it
// (`pkgtool options NAME`: a field, a table or a variable). Every field of
// the options record must be described; `problems` names those that are not.
std::string ReferenceMarkdown(std::vector<std::string>* problems = nullptr);
std::string ReferenceEntry(std::string_view name);

// A commented manifest that builds a normal installer (`pkgtool new`), and
// the English language source it uses (languages/english.toml, built in).
std::string StarterManifest(std::string_view appName);
std::string_view StarterEnglish();
