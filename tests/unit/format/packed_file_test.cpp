/*
 * Checks the packed file format, an 8-byte header followed by a zlib stream, against files put
 * together with zlib's own compressor. Sample supplies predictable data and HandPacked wraps it
 * with header values of the test's choice, so the header can disagree with the stream. UnpackBytes
 * and PackBytes are tried on whole files, InflateStream on a stream that lies in the middle of a
 * larger source. Both unpacking paths are held to a size limit as well as to the data itself.
 */
#include "format/packed_file.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include "fixture.h"

namespace {

Bytes Sample(size_t n) {
    Bytes b(n);
    // The values step by 7 and repeat after 251 bytes (0, 7, 14, ..., 245, 1, ...), so data
    // shifted by a few bytes does not compare equal.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7) % 251);
    return b;
}

// A PackedFile assembled by hand: header fields, then a stream made by
// zlib's own one-call compressor.
Bytes HandPacked(uint32_t reserved, uint32_t unpackedSize, const Bytes& data) {
    // n starts as the largest possible size and compress lowers it to the real one. Only n bytes
    // are copied below, since z keeps its original length.
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    Bytes z(n);
    EXPECT_EQ(compress(z.data(), &n, data.data(), static_cast<uLong>(data.size())), Z_OK);
    Bytes b(8 + n);
    Put32(b, 0, reserved);
    Put32(b, 4, unpackedSize);
    std::copy_n(z.begin(), n, b.begin() + 8);
    return b;
}

TEST(PackedFile, HeaderFieldsAreLittleEndian) {
    // The bytes 10 00 00 01 give 0x01000010. The single byte after the header is no valid stream,
    // which does not matter because parsing only splits the file.
    const Bytes b = {0x78, 0x56, 0x34, 0x12, 0x10, 0x00, 0x00, 0x01, 0xAB};
    PackedFileHeader h;
    std::span<const uint8_t> stream;
    ASSERT_TRUE(ParsePackedFile(b, h, stream));
    EXPECT_EQ(h.Reserved, 0x12345678u);
    EXPECT_EQ(h.UnpackedSize, 0x01000010u);
    EXPECT_EQ(stream.size(), 1u);
    uint8_t out[8];
    EncodePackedFileHeader(h, out);
    EXPECT_TRUE(std::equal(out, out + 8, b.begin()));
    // One byte less than the header must be refused.
    EXPECT_FALSE(ParsePackedFile({b.data(), 7}, h, stream));
}

TEST(PackedFile, UnpacksHandPackedFiles) {
    // The size in the header is an upper limit, not a promise: 10 bytes under a limit of 1000 are
    // fine, 1000 bytes under 999 are too large.
    const struct {
        const char* what;
        size_t dataSize;
        uint32_t unpackedSize;
        bool ok;
        size_t produced;
        UnpackError error;
    } cases[] = {
        {"exact size", 5000, 5000, true, 5000, UnpackError::None},
        {"empty", 0, 0, true, 0, UnpackError::None},
        {"stream shorter than the header says", 10, 1000, true, 10, UnpackError::None},
        {"stream longer than the header says", 1000, 999, false, 0, UnpackError::TooLarge},
        {"a header claiming 4 GiB", 100, 0xFFFFFFFF, true, 100, UnpackError::None},
    };
    for (const auto& c : cases) {
        Bytes data = Sample(c.dataSize);
        // A success must replace this byte and a failure must leave it alone.
        Bytes out = {9};
        // Starts with a value no case expects, so that success has to set None itself.
        UnpackError error = UnpackError::OutOfMemory;
        EXPECT_EQ(UnpackBytes(HandPacked(1, c.unpackedSize, data), out, &error), c.ok) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        if (c.ok) {
            EXPECT_EQ(out, Bytes(data.begin(), data.begin() + static_cast<ptrdiff_t>(c.produced))) << c.what;
        } else {
            EXPECT_EQ(out, Bytes{9}) << c.what;
        }
    }
}

TEST(PackedFile, DamagedStreamsFail) {
    Bytes good = HandPacked(0, 3000, Sample(3000));
    // Takes away the 4-byte checksum and the last byte of the compressed data.
    Bytes cut(good.begin(), good.end() - 5);
    Bytes flipped = good;
    // Turns 0x78 into 0x87, whose low four bits no longer name the deflate method.
    flipped[8] ^= 0xFF;  // zlib header
    Bytes trailer = good;
    // The data still inflates completely, and only the final comparison of checksums can notice
    // the change.
    trailer.back() ^= 0x01;  // Adler-32
    const struct {
        const char* what;
        Bytes file;
        UnpackError error;
    } cases[] = {
        {"header only", Bytes(good.begin(), good.begin() + 8), UnpackError::BadStream},
        {"short header", Bytes(good.begin(), good.begin() + 7), UnpackError::NoHeader},
        {"cut stream", cut, UnpackError::BadStream},
        {"bad zlib header", flipped, UnpackError::BadStream},
        {"bad checksum", trailer, UnpackError::BadStream},
    };
    for (const auto& c : cases) {
        Bytes out;
        UnpackError error = UnpackError::None;
        EXPECT_FALSE(UnpackBytes(c.file, out, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST(PackedFile, PackRoundTripsAndWritesTheHeader) {
    // More than twice the 32 KiB window, so the data cannot be handled within a single window.
    Bytes data = Sample(70000);
    Bytes packed;
    ASSERT_TRUE(PackBytes(data, 0xCAFE, packed));
    EXPECT_EQ(Get32(packed, 0), 0xCAFEu);
    EXPECT_EQ(Get32(packed, 4), 70000u);
    EXPECT_EQ(packed[8], 0x78);  // zlib header, 32 KiB window
    Bytes out;
    ASSERT_TRUE(UnpackBytes(packed, out));
    EXPECT_EQ(out, data);
}

// The loop the single-file reader shares: a stream anywhere in a source,
// and what follows its end marker within the length it was given.
TEST(InflateStream, ReadsAStreamInsideASourceAndTellsWhatFollowsItsEnd) {
    const Bytes data = Sample(70000);
    const Bytes packed = HandPacked(0, static_cast<uint32_t>(data.size()), data);
    const Bytes stream(packed.begin() + 8, packed.end());
    // Five bytes before the stream, three after it.
    Bytes file = {1, 2, 3, 4, 5};
    file.insert(file.end(), stream.begin(), stream.end());
    file.insert(file.end(), {9, 9, 9});
    struct Case {
        const char* what;
        uint64_t length;
        uint64_t limit;
        UnpackError error;
        uint64_t unused;  // with None
    };
    // A length past the end marker is no error: the surplus of 3 is reported as unused. The limit
    // is inclusive, so exactly 70000 bytes pass and a limit of 69999 is too small.
    const Case cases[] = {
        {"the stream alone", stream.size(), data.size(), UnpackError::None, 0},
        {"the stream and what follows it", stream.size() + 3, data.size(), UnpackError::None, 3},
        {"a byte of the stream short", stream.size() - 1, data.size(), UnpackError::BadStream, 0},
        {"room for a byte less", stream.size(), data.size() - 1, UnpackError::TooLarge, 0},
        {"nothing of it", 0, data.size(), UnpackError::BadStream, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySource source(file);
        VectorSink sink;
        // A value no case expects, so a call that leaves it unset is noticed.
        uint64_t unused = 99;
        EXPECT_EQ(InflateStream(source, 5, c.length, c.limit, sink, nullptr, &unused), c.error);
        if (c.error == UnpackError::None) {
            EXPECT_EQ(unused, c.unused);
            EXPECT_EQ(sink.Bytes, data);
        }
    }
}

}  // namespace
