// Deflating in blocks on many threads: the joined stream is checked with
// zlib's own inflate of the whole of it (not with our unpacker alone), the
// bytes must not depend on the number of workers or on how the input is
// handed over, matches must reach across the joins, and the zlib wrapper
// and the packed file around it must be what zlib and the unpacker expect.
#include "format/block_deflate.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>

#include "fixture.h"
#include "format/packed_file.h"

namespace {

// The kinds differ in how far they compress, from all zeros to random bytes that deflate cannot
// shrink.
enum class Kind { Zeros, Text, Noise, Mixed };

const char* KindName(Kind k) {
    switch (k) {
        case Kind::Zeros: return "zeros";
        case Kind::Text: return "text";
        case Kind::Noise: return "noise";
        case Kind::Mixed: return "mixed";
    }
    return "?";
}

// Text-like runs of words and numbers, random bytes, or 64 KiB pieces of
// either in turn (as the benchmark payloads are made).
Bytes Content(Kind kind, size_t size, uint32_t seed) {
    // mt19937 gives the same sequence for a seed on every platform, so kind, size and seed fix the
    // content.
    std::mt19937 rng(seed);
    static const char* const kWords[] = {"setup ", "archive ", "group ", "NORMAL ", "entry ", "data ", "\r\n"};
    Bytes b;
    // A text piece is at most 8 bytes long, so text can pass its end by 7 at most and the spare 16
    // avoid a reallocation.
    b.reserve(size + 16);
    auto text = [&](size_t end) {
        while (b.size() < end) {
            // Four pieces in five are words, the rest numbers below 1000000. The 7 must stay equal
            // to the count of kWords.
            const std::string piece = rng() % 5 != 0 ? std::string(kWords[rng() % 7]) : std::to_string(rng() % 1000000) + " ";
            b.insert(b.end(), piece.begin(), piece.end());
        }
        // Cuts off what the last piece wrote past the end, so the size is exact.
        b.resize(end);
    };
    auto noise = [&](size_t end) {
        while (b.size() < end) b.push_back(static_cast<uint8_t>(rng()));
    };
    switch (kind) {
        case Kind::Zeros: b.assign(size, 0); break;
        case Kind::Text: text(size); break;
        case Kind::Noise: noise(size); break;
        case Kind::Mixed:
            while (b.size() < size) {
                // The last piece is shortened to end at size; the others are a full 64 KiB.
                const size_t end = std::min(size, b.size() + 65536);
                if ((rng() & 1) != 0) {
                    noise(end);
                } else {
                    text(end);
                }
            }
            break;
    }
    return b;
}

// zlib's inflate of raw deflate data in one call: the whole of `data` must
// be one stream that ends exactly at its end.
bool RawInflate(const Bytes& data, size_t expected, Bytes& out) {
    // Zeroed because inflateInit2 reads the allocator fields; null there selects zlib's own.
    z_stream z{};
    // Negative window bits mean raw deflate, with no header or checksum, and a 32 KiB window.
    if (inflateInit2(&z, -15) != Z_OK) return false;
    // The spare byte gives zlib a real buffer when nothing is expected, and lets a stream that is
    // too long show up as a wrong size.
    out.assign(expected + 1, 0);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    // Z_STREAM_END needs a block marked as last; input left over means that mark came too early,
    // as it would if a block before the end carried it.
    const bool ok = rc == Z_STREAM_END && z.avail_in == 0;
    // Keeps only what was produced: with 1000 expected, 1001 bytes of room and 1 left over give
    // 1000.
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return ok;
}

// zlib's own reading of a zlib stream (header, data, Adler-32).
bool ZlibInflate(const Bytes& data, size_t expected, Bytes& out) {
    out.assign(expected + 1, 0);
    // Both lengths go in as limits and come back as the counts really used.
    uLongf produced = static_cast<uLongf>(out.size());
    uLong consumed = static_cast<uLong>(data.size());
    if (uncompress2(out.data(), &produced, data.data(), &consumed) != Z_OK) return false;
    out.resize(produced);
    return consumed == data.size();
}

// Deflates input in pieces and checks the deflater's own counters against the sink and zlib. piece
// must not be 0, or the loop would not advance. Empty input makes no Write at all, so Finish alone
// has to produce a valid stream.
Bytes Deflate(const Bytes& input, int level, unsigned jobs, size_t piece) {
    VectorSink sink;
    // Declared after the sink, so it is destroyed first and its reference stays valid to the end.
    BlockDeflater d(sink, level, jobs);
    for (size_t at = 0; at < input.size(); at += piece) {
        const size_t n = std::min(piece, input.size() - at);
        EXPECT_TRUE(d.Write({input.data() + at, n}));
    }
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(d.BytesIn(), input.size());
    EXPECT_EQ(d.BytesOut(), sink.Bytes.size());
    // 1 is the Adler-32 of no data, the value a checksum starts from.
    EXPECT_EQ(d.Adler32(), adler32_z(1, input.data(), input.size()));
    return sink.Bytes;
}

// A memory sink the writer can go back into.
class MemoryPatchSink final : public PatchableSink {
public:
    bool Write(std::span<const uint8_t> bytes) override {
        Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override {
        // Checking offset first keeps the subtraction from wrapping, and no sum can overflow. In
        // 10 bytes, 3 bytes at offset 8 are refused, since only 2 remain; a patch never grows the
        // data.
        if (offset > Bytes.size() || bytes.size() > Bytes.size() - offset) return false;
        std::copy(bytes.begin(), bytes.end(), Bytes.begin() + static_cast<ptrdiff_t>(offset));
        return true;
    }
    ::Bytes Bytes;
};

// Takes `room` bytes, then refuses everything.
class FullSink final : public ByteSink {
public:
    explicit FullSink(size_t room) : room_(room) {}
    bool Write(std::span<const uint8_t> bytes) override {
        // A write is taken whole or not at all, and a refused one leaves room_ unchanged.
        if (bytes.size() > room_) return false;
        room_ -= bytes.size();
        return true;
    }

private:
    size_t room_;
};

constexpr size_t kBlock = kDeflateBlockSize;

TEST(BlockDeflate, OneStreamWithTheSameBytesWhateverTheJobsAndPieces) {
    // Sizes sit on, just under and just over block boundaries, and levels run from stored (0) to
    // 9, with zlib's default among them.
    const struct {
        Kind kind;
        size_t size;
        int level;
    } cases[] = {
        {Kind::Text, 0, 9},
        {Kind::Text, 1, 9},
        {Kind::Text, 1000, 6},
        {Kind::Mixed, kBlock - 1, 9},
        {Kind::Mixed, kBlock, 9},
        {Kind::Mixed, kBlock + 1, 9},
        {Kind::Text, 2 * kBlock, 1},
        {Kind::Noise, 2 * kBlock + 77, 9},
        {Kind::Zeros, 3 * kBlock + 5, 9},
        {Kind::Mixed, 3 * kBlock + 4567, Z_DEFAULT_COMPRESSION},
        {Kind::Text, 2 * kBlock + 3, 0},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(KindName(c.kind)) + ", " + std::to_string(c.size) + " bytes, level " +
                                 std::to_string(c.level);
        const Bytes input = Content(c.kind, c.size, static_cast<uint32_t>(c.size));
        // One worker and one Write make the reference. The + 1 keeps the piece above 0 for empty
        // input.
        const Bytes one = Deflate(input, c.level, 1, input.size() + 1);
        Bytes back;
        EXPECT_TRUE(RawInflate(one, input.size(), back)) << what;
        EXPECT_EQ(back, input) << what;
        // The reference has already been inflated by zlib, so equal bytes are proof enough for the
        // other runs.
        for (unsigned jobs : {2u, 3u, 8u, 15u}) {
            for (size_t piece : {size_t{65536}, size_t{777}}) {
                // Leaves five runs a case: four job counts with 64 KiB pieces, and 777-byte pieces
                // with 3 jobs.
                if (piece == 777 && jobs != 3) continue;
                EXPECT_EQ(Deflate(input, c.level, jobs, piece), one) << what << ", " << jobs << " jobs, pieces of "
                                                                     << piece;
            }
        }
    }
}

TEST(BlockDeflate, MatchesReachBackAcrossTheJoin) {
    // Noise that does not compress, then the last 30 KiB of it again at the
    // start of the next block: only the dictionary can make that small.
    Bytes input = Content(Kind::Noise, kBlock, 5);
    // The repeat lies 30720 bytes back, inside deflate's 32 KiB window. It is a copy because a
    // vector must not insert a range of its own elements.
    const Bytes repeat(input.end() - 30 * 1024, input.end());
    input.insert(input.end(), repeat.begin(), repeat.end());
    for (unsigned jobs : {1u, 4u}) {
        // At up to 258 bytes a match, 30720 bytes need about 120 matches. Without the dictionary
        // they would add some 30 KiB and break the limit below.
        const Bytes out = Deflate(input, 9, jobs, 65536);
        // The noise block is stored (a little over its size); the repeat
        // costs a few hundred bytes of matches.
        EXPECT_LT(out.size(), kBlock + 2048) << jobs << " jobs";
        Bytes back;
        EXPECT_TRUE(RawInflate(out, input.size(), back));
        EXPECT_EQ(back, input);
    }
}

TEST(BlockDeflate, SizeStaysCloseToZlibsOnePass) {
    for (Kind kind : {Kind::Text, Kind::Mixed}) {
        const Bytes input = Content(kind, 3 * kBlock + 1234, 11);
        // size goes into compress2 as the room available and comes back as the compressed length.
        uLongf size = compressBound(static_cast<uLong>(input.size()));
        Bytes onePass(size);
        ASSERT_EQ(compress2(onePass.data(), &size, input.data(), static_cast<uLong>(input.size()), 6), Z_OK);
        const Bytes joined = Deflate(input, 6, 4, 65536);
        // Allows half a percent for the joins: 1000000 bytes in one pass permit just under 1005000
        // here.
        EXPECT_LT(static_cast<double>(joined.size()), 1.005 * static_cast<double>(size)) << KindName(kind);
    }
}

TEST(ZlibStream, OneBlockIsWhatZlibWritesAndMoreInflatesWithZlib) {
    for (int level : {1, 5, 9, Z_DEFAULT_COMPRESSION}) {
        for (size_t size : {size_t{0}, size_t{3000}, kBlock, kBlock + 99}) {
            const Bytes input = Content(Kind::Mixed, size, 3);
            VectorSink sink;
            ZlibStreamWriter w(sink, level, 4);
            ASSERT_TRUE(w.Write(input));
            ASSERT_TRUE(w.Finish());
            EXPECT_EQ(w.ContentSize(), input.size());
            EXPECT_EQ(w.StreamSize(), sink.Bytes.size());
            uLongf n = compressBound(static_cast<uLong>(input.size()));
            Bytes zlib(n);
            ASSERT_EQ(compress2(zlib.data(), &n, input.data(), static_cast<uLong>(input.size()), level), Z_OK);
            zlib.resize(n);
            const std::string what = "level " + std::to_string(level) + ", " + std::to_string(size) + " bytes";
            // Up to and including a full block the stream must equal compress2's byte for byte.
            // Beyond that the joins change the data, so only the two header bytes, which depend on
            // the level, are compared and the rest is inflated.
            if (size <= kBlock) {
                EXPECT_EQ(sink.Bytes, zlib) << what;
            } else {
                EXPECT_EQ(Bytes(sink.Bytes.begin(), sink.Bytes.begin() + 2), Bytes(zlib.begin(), zlib.begin() + 2))
                    << what;
                Bytes back;
                EXPECT_TRUE(ZlibInflate(sink.Bytes, input.size(), back)) << what;
                EXPECT_EQ(back, input) << what;
            }
        }
    }
}

TEST(ZlibStream, StoredHeadIsWrittenOverAtItsPlace) {
    const Bytes head = Content(Kind::Text, 554, 1);
    const Bytes rest = Content(Kind::Mixed, kBlock + 500, 2);
    MemoryPatchSink sink;
    ZlibStreamWriter w(sink, 9, 3, head.size());
    // Zeros hold the place of the head, in the size promised to the constructor; the real bytes
    // are given to Finish.
    ASSERT_TRUE(w.Write(Bytes(head.size(), 0)));
    ASSERT_TRUE(w.Write(rest));
    ASSERT_TRUE(w.Finish(head));
    // Not the last block, stored; LEN 554 and its complement.
    const Bytes storedHeader = {0x00, 0x2A, 0x02, 0xD5, 0xFD};
    // The two bytes of zlib header come first. 554 is 0x022A, stored low byte first as 2A 02, and
    // its complement 0xFDD5 as D5 FD. The head's own bytes therefore start at offset 7.
    EXPECT_EQ(Bytes(sink.Bytes.begin() + 2, sink.Bytes.begin() + 7), storedHeader);
    // Here the caller puts the head in place, not the stream writer.
    ASSERT_TRUE(sink.WriteAt(kZlibStoredHeadOffset, head));
    Bytes expected = head;
    expected.insert(expected.end(), rest.begin(), rest.end());
    Bytes back;
    // Inflating also checks the Adler-32, which matches only if the trailer was computed over the
    // real head and not the zeros.
    EXPECT_TRUE(ZlibInflate(sink.Bytes, expected.size(), back));
    EXPECT_EQ(back, expected);
}

TEST(ZlibStream, RefusesAHeadOfAnotherSize) {
    VectorSink sink;
    ZlibStreamWriter w(sink, 9, 1, 10);
    ASSERT_TRUE(w.Write(Bytes(20, 1)));
    // 10 bytes were reserved, so a head of 9 cannot fill the stored block.
    EXPECT_FALSE(w.Finish(Bytes(9, 1)));
    VectorSink other;
    // A constructor returns nothing, so a head one byte over the limit is reported by the first
    // Write.
    ZlibStreamWriter tooLong(other, 9, 1, kMaxZlibStoredHead + 1);
    EXPECT_FALSE(tooLong.Write(Bytes(5, 1)));
}

TEST(PackedFileWriter, UnpacksWithTheRuntimesInflaterAndWithZlib) {
    const Bytes head = Content(Kind::Text, 554, 8);
    const Bytes rest = Content(Kind::Mixed, 2 * kBlock + 12345, 9);
    Bytes content = head;
    content.insert(content.end(), rest.begin(), rest.end());
    Bytes first;
    for (unsigned jobs : {1u, 2u, 8u}) {
        MemoryPatchSink sink;
        PackedFileWriter w(sink, 0xCAFE, 9, jobs, head.size());
        ASSERT_TRUE(w.Write(Bytes(head.size(), 0)));
        for (size_t at = 0; at < rest.size(); at += 100000) {
            ASSERT_TRUE(w.Write({rest.data() + at, std::min<size_t>(100000, rest.size() - at)}));
        }
        // Unlike the plain stream, the packed file patches its head through the sink's WriteAt, so
        // the test does not do it.
        ASSERT_TRUE(w.Finish(head));
        EXPECT_EQ(w.ContentSize(), content.size());
        EXPECT_EQ(w.FileSize(), sink.Bytes.size());
        // The file starts with two 32-bit values, the number given to the constructor and the
        // content size; the zlib stream follows at offset 8.
        EXPECT_EQ(Get32(sink.Bytes, 0), 0xCAFEu);
        EXPECT_EQ(Get32(sink.Bytes, 4), content.size());
        Bytes unpacked;
        UnpackError error = UnpackError::OutOfMemory;
        EXPECT_TRUE(UnpackBytes(sink.Bytes, unpacked, &error)) << UnpackErrorText(error);
        EXPECT_EQ(unpacked, content);
        Bytes back;
        EXPECT_TRUE(ZlibInflate(Bytes(sink.Bytes.begin() + 8, sink.Bytes.end()), content.size(), back));
        EXPECT_EQ(back, content);
        // The single-job file is the reference for the others, so 1 must stay first in the list.
        if (jobs == 1) first = sink.Bytes;
        EXPECT_EQ(sink.Bytes, first) << jobs << " jobs";
    }
}

TEST(BlockDeflate, AFailingSinkEndsTheStreamAndNothingHangs) {
    const Bytes input = Content(Kind::Text, 5 * kBlock, 4);
    // The input must compress to more than the largest room, or Finish would succeed.
    for (size_t room : {size_t{0}, size_t{100}, size_t{400000}}) {
        for (unsigned jobs : {1u, 8u}) {
            FullSink sink(room);
            BlockDeflater d(sink, 6, jobs);
            bool ok = true;
            // Pieces have a fixed length, which relies on 5 * kBlock being a multiple of 65536.
            // The loop stops at the first refusal.
            for (size_t at = 0; at < input.size() && ok; at += 65536) ok = d.Write({input.data() + at, 65536});
            // The failure may appear in a Write or only in Finish; either one counts.
            ok = ok && d.Finish();
            EXPECT_FALSE(ok) << room << " bytes of room, " << jobs << " jobs";
            EXPECT_FALSE(d.Write(input)) << "unusable after a failure";
        }
    }
}

TEST(BlockDeflate, ADeflaterGivenUpWithBlocksInFlightStopsItsWorkers) {
    const Bytes input = Content(Kind::Text, 6 * kBlock, 6);
    for (int round = 0; round < 2; ++round) {
        VectorSink sink;
        BlockDeflater d(sink, 6, 8);
        // The deflater is destroyed before the sink declared above it, so the sink outlives the
        // workers.
        ASSERT_TRUE(d.Write(input));
        // No Finish: the destructor ends the workers and frees the blocks.
    }
}

TEST(BlockDeflate, AdlerCombinesOverAnyLength) {
    // Adler-32 of A followed by n zero bytes, by its definition: the byte
    // sum stays, the running sum grows by n times it.
    const Bytes a = Content(Kind::Text, 1000, 2);
    const auto adlerA = static_cast<uint32_t>(adler32_z(1, a.data(), a.size()));
    // 65521 is Adler-32's modulus, where n reduces to 0, and the last length does not fit in 32
    // bits.
    for (uint64_t n : {uint64_t{1}, uint64_t{65521}, uint64_t{5000000}, (uint64_t{5} << 30) + 7}) {
        // For n = 1 this is 0x00010001.
        const uint32_t zeros = static_cast<uint32_t>(1 | ((n % 65521) << 16));  // sum 1, running sum n
        const uint64_t s1 = adlerA & 0xFFFF;
        // n is reduced before multiplying, which keeps the product small for any length.
        const uint64_t s2 = ((adlerA >> 16) + n % 65521 * s1) % 65521;
        // The third argument is the length of the second part, here the zeros.
        EXPECT_EQ(CombineAdler32(adlerA, zeros, n), static_cast<uint32_t>(s2 << 16 | s1)) << n;
    }
}

}  // namespace
