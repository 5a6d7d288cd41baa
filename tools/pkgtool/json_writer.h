// A small streaming JSON writer for the inspector's --json output.
// Commas and indentation are handled here; callers only open and close
// objects and arrays and name their members.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class JsonWriter {
public:
    void BeginObject(std::string_view key = {});
    void EndObject();
    void BeginArray(std::string_view key = {});
    void EndArray();

    void String(std::string_view key, std::string_view utf8);
    void Number(std::string_view key, int64_t value);
    void Unsigned(std::string_view key, uint64_t value);
    void Bool(std::string_view key, bool value);
    void Null(std::string_view key);

    // Array elements.
    void StringItem(std::string_view utf8) { String({}, utf8); }
    void NumberItem(int64_t value) { Number({}, value); }

    const std::string& Text() const { return out_; }

private:
    void Key(std::string_view key);
    void Quote(std::string_view utf8);

    std::string out_;
    std::vector<bool> first_;  // per open container: no member written yet
};
