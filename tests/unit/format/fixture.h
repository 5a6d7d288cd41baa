// Hand-built golden bytes. These helpers place values at explicit offsets
// with their own shifts, independent of the format code under test, so a
// reader and a writer that share a mistake cannot agree with a fixture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void Put8(Bytes& b, size_t off, uint8_t v) { b.at(off) = v; }

inline void Put16(Bytes& b, size_t off, uint16_t v) {
    b.at(off) = static_cast<uint8_t>(v & 0xFF);
    b.at(off + 1) = static_cast<uint8_t>(v >> 8);
}

inline void Put32(Bytes& b, size_t off, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b.at(off + i) = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

inline void PutWide(Bytes& b, size_t off, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) Put16(b, off + 2 * i, static_cast<uint16_t>(text[i]));
}

inline void PutAscii(Bytes& b, size_t off, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) b.at(off + i) = static_cast<uint8_t>(text[i]);
}

inline void Append32(Bytes& b, uint32_t v) {
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, v);
}

inline void AppendAscii(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }

inline void AppendWide(Bytes& b, std::u16string_view text) {
    for (char16_t c : text) {
        b.push_back(static_cast<uint8_t>(c & 0xFF));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
}

inline uint32_t Get32(const Bytes& b, size_t off) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b.at(off + i)) << (8 * i);
    return v;
}
