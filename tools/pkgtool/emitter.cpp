/*
 * Turns one sequence of calls into indented text or, through JsonWriter, into JSON. Both modes
 * keep a stack of the open objects and arrays, which decides whether a key is used and, in text,
 * how far a line is indented and which number an item gets. Begin and End calls must pair up, and
 * the value calls for JSON need an open object or array, because they look at the top of the
 * stack.
 */
#include "emitter.h"

#include <cstdio>

namespace {

// Upper-case digits without padding: 255 gives 0xFF. The longest result, 18 characters for 64
// bits, fits the buffer.
std::string HexText(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

std::string WithMeaning(std::string value, std::string_view meaning) {
    if (!meaning.empty()) {
        value += " (";
        value += meaning;
        value += ')';
    }
    return value;
}

}  // namespace

void Emitter::Label(std::string_view key) {
    // The outermost level adds no indent, so the root object's fields start at column 0 and those
    // one level deeper at column 2.
    size_t depth = stack_.empty() ? 0 : stack_.size() - 1;
    text_.append(depth * 2, ' ');
    if (!stack_.empty() && stack_.back().IsArray) {
        text_ += '[';
        // Inside an array the key is dropped for the running number, and writing the label is what
        // advances it. Call this once per item.
        text_ += std::to_string(stack_.back().Index++);
        text_ += ']';
    } else {
        text_ += key;
        text_ += ':';
    }
}

// Line breaks are written as the two characters \n or \r, so a value cannot break the
// one-line-per-scalar layout.
void Emitter::Scalar(std::string_view key, const std::string& value) {
    Label(key);
    text_ += ' ';
    // Multi-line values keep their lines together under the label.
    for (char c : value) {
        if (c == '\n') {
            text_ += "\\n";
        } else if (c == '\r') {
            text_ += "\\r";
        } else {
            text_ += c;
        }
    }
    text_ += '\n';
}

void Emitter::BeginObject(std::string_view key) {
    if (json_) {
        // Array items have no names in JSON, so the key is blanked there; callers may pass one
        // regardless.
        json_out_.BeginObject(stack_.empty() || stack_.back().IsArray ? std::string_view{} : key);
    } else if (!stack_.empty()) {
        Label(key);
        text_ += '\n';
    }
    // Pushed only after the label is written, since the label belongs to the parent: it takes the
    // parent's indent and, in an array, its next number.
    stack_.push_back({false, 0});
}

void Emitter::EndObject() {
    stack_.pop_back();
    if (json_) json_out_.EndObject();
}

void Emitter::BeginArray(std::string_view key) {
    if (json_) {
        json_out_.BeginArray(stack_.empty() || stack_.back().IsArray ? std::string_view{} : key);
    } else {
        Label(key);
        text_ += '\n';
    }
    stack_.push_back({true, 0});
}

void Emitter::EndArray() {
    // Must be read before the pop discards the level. The index advances only in text mode, and
    // only text mode uses the answer.
    bool empty = stack_.back().Index == 0;
    stack_.pop_back();
    if (json_) {
        json_out_.EndArray();
    } else if (empty) {
        // After the pop, the stack's size equals the depth the items would have had, so "(none)"
        // stands where the first item would.
        text_.append(stack_.size() * 2, ' ');
        text_ += "(none)\n";
    }
}

void Emitter::String(std::string_view key, std::string_view utf8) {
    // Noted in both modes and by the exact key, before any output, so NamedDamage works whatever
    // the format. Renaming the field at a caller would silence it.
    if (key == "Error") damage_ = true;
    if (json_) {
        json_out_.String(stack_.back().IsArray ? std::string_view{} : key, utf8);
    } else {
        std::string quoted;
        quoted.reserve(utf8.size() + 2);
        quoted += '"';
        quoted += utf8;
        quoted += '"';
        Scalar(key, quoted);
    }
}

void Emitter::Number(std::string_view key, int64_t value) {
    if (json_) {
        json_out_.Number(stack_.back().IsArray ? std::string_view{} : key, value);
    } else {
        Scalar(key, std::to_string(value));
    }
}

void Emitter::Unsigned(std::string_view key, uint64_t value) {
    if (json_) {
        json_out_.Unsigned(stack_.back().IsArray ? std::string_view{} : key, value);
    } else {
        Scalar(key, std::to_string(value));
    }
}

void Emitter::Bool(std::string_view key, bool value) {
    if (json_) {
        json_out_.Bool(stack_.back().IsArray ? std::string_view{} : key, value);
    } else {
        Scalar(key, value ? "yes" : "no");
    }
}

void Emitter::Code(std::string_view key, int64_t value, std::string_view meaning) {
    if (json_) {
        // JSON gets the bare number; the meaning appears in text only. Hex does the same and hands
        // JSON the number, not the 0x form.
        json_out_.Number(stack_.back().IsArray ? std::string_view{} : key, value);
    } else {
        Scalar(key, WithMeaning(std::to_string(value), meaning));
    }
}

void Emitter::Hex(std::string_view key, uint64_t value, std::string_view meaning) {
    if (json_) {
        json_out_.Unsigned(stack_.back().IsArray ? std::string_view{} : key, value);
    } else {
        Scalar(key, WithMeaning(HexText(value), meaning));
    }
}

void Emitter::TextLine(std::string_view line) {
    if (json_) return;
    // The line counts as an item although it shows no number. This keeps EndArray from adding
    // "(none)", and a numbered item after one such line starts at [1].
    if (!stack_.empty() && stack_.back().IsArray) ++stack_.back().Index;
    text_.append(stack_.empty() ? 0 : (stack_.size() - 1) * 2, ' ');
    text_ += line;
    text_ += '\n';
}
