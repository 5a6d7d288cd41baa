/*
 * Runs ByteReader over nine fixed bytes and lets ByteWriter fill a vector, comparing values,
 * positions and output with literals. The byte at index i is i + 1, so a decoded value shows which
 * bytes it came from and in what order. The first test walks a table of lambdas over every start
 * position; the others run a fixed sequence of calls.
 */
#include "format/bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

const uint8_t kData[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

struct ReadCase {
    const char* name;
    size_t width;  // bytes the read needs
    std::function<bool(ByteReader&)> read;
};

// Every read at every position either takes its whole width or fails and
// leaves the position where it was.
TEST(ByteReader, ReadsAreWholeOrNothingAtEveryPosition) {
    uint8_t sink[16];
    std::span<const uint8_t> view;
    const ReadCase cases[] = {
        {"u8", 1, [](ByteReader& r) { uint8_t v; return r.ReadU8(v); }},
        {"u16", 2, [](ByteReader& r) { uint16_t v; return r.ReadU16(v); }},
        {"u32", 4, [](ByteReader& r) { uint32_t v; return r.ReadU32(v); }},
        {"i32", 4, [](ByteReader& r) { int32_t v; return r.ReadI32(v); }},
        {"u64", 8, [](ByteReader& r) { uint64_t v; return r.ReadU64(v); }},
        {"bytes3", 3, [&](ByteReader& r) { return r.ReadBytes(sink, 3); }},
        {"skip5", 5, [](ByteReader& r) { return r.Skip(5); }},
        {"view2", 2, [&](ByteReader& r) { return r.View(2, view); }},
        {"huge", SIZE_MAX, [&](ByteReader& r) { return r.Skip(SIZE_MAX); }},
    };
    for (const ReadCase& c : cases) {
        // The end position 9 is included: Seek must accept it, and every read from there has to
        // fail.
        for (size_t pos = 0; pos <= sizeof(kData); ++pos) {
            ByteReader r(kData, sizeof(kData));
            ASSERT_TRUE(r.Seek(pos));
            // Subtracting from the size avoids the wrap that pos + c.width would suffer with
            // SIZE_MAX. For u64 at position 2, 8 <= 9 - 2 is false, so the position must stay 2.
            bool fits = c.width <= sizeof(kData) - pos;
            EXPECT_EQ(c.read(r), fits) << c.name << " at " << pos;
            EXPECT_EQ(r.Position(), fits ? pos + c.width : pos) << c.name << " at " << pos;
        }
    }
}

TEST(ByteReader, DecodesLittleEndian) {
    ByteReader r(kData, sizeof(kData));
    uint16_t a;
    uint32_t b;
    uint8_t c;
    ASSERT_TRUE(r.ReadU16(a) && r.ReadU32(b) && r.ReadU8(c));
    EXPECT_EQ(a, 0x0201);
    EXPECT_EQ(b, 0x06050403u);
    EXPECT_EQ(c, 0x07);
    ByteReader r64(kData, sizeof(kData));
    uint64_t d;
    ASSERT_TRUE(r64.ReadU64(d));
    EXPECT_EQ(d, 0x0807060504030201ull);
    // Seeking past the end fails and keeps the position that the 8-byte read left.
    EXPECT_FALSE(r64.Seek(sizeof(kData) + 1));
    EXPECT_EQ(r64.Position(), 8u);
}

TEST(ByteWriter, EncodesLittleEndian) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.WriteU8(0xAA);
    w.WriteU16(0x0102);
    w.WriteU32(0x03040506);
    // In two's complement -2 is 0xFFFFFFFE, so its low byte FE comes first.
    w.WriteI32(-2);
    w.WriteZeros(2);
    const std::vector<uint8_t> expected = {0xAA, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(out, expected);
}

}  // namespace
