// Output of the inspector: the same calls give readable text or JSON.
//
// Text: one "name: value" line per scalar, indented by nesting; list
// items are numbered "[0]". JSON: the structure as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json_writer.h"

class Emitter {
public:
    explicit Emitter(bool json) : json_(json) {}

    bool IsJson() const { return json_; }

    void BeginObject(std::string_view key = {});
    void EndObject();
    void BeginArray(std::string_view key = {});
    void EndArray();

    void String(std::string_view key, std::string_view utf8);
    void Number(std::string_view key, int64_t value);
    void Unsigned(std::string_view key, uint64_t value);
    void Bool(std::string_view key, bool value);
    // A number that text output also explains ("1 (HKEY_CURRENT_USER)").
    void Code(std::string_view key, int64_t value, std::string_view meaning);
    void Hex(std::string_view key, uint64_t value, std::string_view meaning = {});

    // A free line of text output (ignored in JSON).
    void TextLine(std::string_view line);

    std::string Result() const { return json_ ? json_out_.Text() : text_; }
    // Whether a damage was named: a field called "Error" was written.
    bool NamedDamage() const { return damage_; }

private:
    void Label(std::string_view key);
    void Scalar(std::string_view key, const std::string& value);

    bool json_;
    bool damage_ = false;
    JsonWriter json_out_;
    std::string text_;
    struct Level {
        bool IsArray;
        size_t Index;
    };
    std::vector<Level> stack_;
};
