#include "json_writer.h"

#include <cstdio>

void JsonWriter::Key(std::string_view key) {
    if (!first_.empty()) {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
        out_ += '\n';
        out_.append(first_.size() * 2, ' ');
    }
    if (!key.empty()) {
        Quote(key);
        out_ += ": ";
    }
}

void JsonWriter::Quote(std::string_view utf8) {
    out_ += '"';
    for (char c : utf8) {
        auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
            if (b < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", b);
                out_ += buf;
            } else {
                out_ += c;
            }
        }
    }
    out_ += '"';
}

void JsonWriter::BeginObject(std::string_view key) {
    Key(key);
    out_ += '{';
    first_.push_back(true);
}

void JsonWriter::EndObject() {
    bool empty = first_.back();
    first_.pop_back();
    if (!empty) {
        out_ += '\n';
        out_.append(first_.size() * 2, ' ');
    }
    out_ += '}';
    if (first_.empty()) out_ += '\n';
}

void JsonWriter::BeginArray(std::string_view key) {
    Key(key);
    out_ += '[';
    first_.push_back(true);
}

void JsonWriter::EndArray() {
    bool empty = first_.back();
    first_.pop_back();
    if (!empty) {
        out_ += '\n';
        out_.append(first_.size() * 2, ' ');
    }
    out_ += ']';
}

void JsonWriter::String(std::string_view key, std::string_view utf8) {
    Key(key);
    Quote(utf8);
}

void JsonWriter::Number(std::string_view key, int64_t value) {
    Key(key);
    out_ += std::to_string(value);
}

void JsonWriter::Unsigned(std::string_view key, uint64_t value) {
    Key(key);
    out_ += std::to_string(value);
}

void JsonWriter::Bool(std::string_view key, bool value) {
    Key(key);
    out_ += value ? "true" : "false";
}

void JsonWriter::Null(std::string_view key) {
    Key(key);
    out_ += "null";
}
