// ArchiveDecoder::Unpack and MakeTempFileName on real files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <ostream>
#include <tuple>

#include "format/packed_file.h"
#include "package/archive_decoder.h"
#include "archive_test_util.h"

using namespace archive_test;

namespace {

using Call = std::tuple<int, uint64_t, uint64_t>;

class RecordingSink : public ProgressSink {
public:
    void ReportProgress(int reserved, uint64_t range, uint64_t position) override {
        Calls.emplace_back(reserved, range, position);
    }
    std::vector<Call> Calls;
};

// What the progress bar and the result must be, worked out the plain way:
// the whole stream and the whole output buffer in memory, the stream
// handed to inflate in slices of kInflateSliceSize bytes, a report after
// every step except every 50th.
struct Expected {
    bool Ok = false;
    Bytes Output;
    std::vector<Call> Calls;
};

Expected Oracle(const Bytes& packed) {
    Expected e;
    uint64_t length = packed.size() - 8;
    uint32_t unpackedSize = GetU32(packed, 4);
    Bytes out(unpackedSize + 1);
    z_stream z{};
    z.next_in = const_cast<Bytef*>(packed.data() + 8);
    z.avail_in = static_cast<uInt>(std::min<uint64_t>(length, kInflateSliceSize));
    z.next_out = out.data();
    z.avail_out = unpackedSize;
    if (inflateInit2(&z, 15) != Z_OK) return e;
    uint64_t consumed = 0;
    unsigned steps = 0;
    for (;;) {
        consumed += z.avail_in;
        int result = inflate(&z, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) {
            out.resize(z.total_out);
            e.Output = out;
            e.Ok = true;
            break;
        }
        ++steps;
        if (z.avail_in == 0 && consumed < length) {
            z.avail_in = static_cast<uInt>(std::min<uint64_t>(length - consumed, kInflateSliceSize));
            z.next_in = const_cast<Bytef*>(packed.data() + 8 + consumed);
        }
        if (steps % 50 != 0) e.Calls.emplace_back(0, length / 100, consumed / 100);
        if (result != Z_OK) break;
    }
    inflateEnd(&z);
    return e;
}

struct UnpackCase {
    const char* Name;
    Bytes Packed;
};

Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

void PrintTo(const UnpackCase& c, std::ostream* out) { *out << c.Name; }

// Stored blocks laid out so that the first 256 KiB of output (one output
// window) end exactly where a slice of input ends: 26214 block headers of
// 5 bytes after the 2-byte stream header put output byte 262144 at stream
// offset 2 + 131070 + 262144 = 393216 = 6 * 65536.
static_assert(kInflateSliceSize == 65536, "the block layout below is worked out for 64 KiB slices");
Bytes WindowAtSliceEndStream(const Bytes& data) {
    std::vector<size_t> sizes(26213, 10);
    sizes.push_back(262144 - 26213 * 10);
    sizes.push_back(data.size() - 262144);
    return StoredStream(data, sizes);
}

std::vector<UnpackCase> UnpackCases() {
    Bytes small = MixedData(1500, 1);
    Bytes mixed = MixedData(900 * 1024, 2);  // output spans several 256 KiB windows
    Bytes flushed = MixedData(300 * 1024, 3);
    Bytes noise = NoiseData(6'600'000, 4);  // L / 100 above 65535
    Bytes exact = MixedData(512 * 1024, 5);
    Bytes mixedStream = Deflate(mixed);
    Bytes flushedStream = DeflateWithFlushes(flushed, 4096);
    Bytes aligned = NoiseData(300'000, 14);
    return {
        {"small", PackedFileOf(1500, Deflate(small))},
        {"empty", PackedFileOf(0, Deflate({}))},
        {"multi_slice", PackedFileOf(static_cast<uint32_t>(mixed.size()), mixedStream)},
        {"exact_window_multiple", PackedFileOf(512 * 1024, Deflate(exact))},
        {"sync_flushed", PackedFileOf(static_cast<uint32_t>(flushed.size()), flushedStream)},
        {"window_full_at_slice_end", PackedFileOf(300'000, WindowAtSliceEndStream(aligned))},
        {"overlong_at_slice_end", PackedFileOf(262144, WindowAtSliceEndStream(aligned))},
        {"large_range", PackedFileOf(static_cast<uint32_t>(noise.size()), Deflate(noise, 1))},
        // The header may promise more than the stream holds.
        {"short_output", PackedFileOf(static_cast<uint32_t>(mixed.size()) + 5000, mixedStream)},
        // ... but the stream must not hold more than the header promises.
        {"overlong", PackedFileOf(static_cast<uint32_t>(mixed.size()) - 1, mixedStream)},
        {"overlong_at_window", PackedFileOf(256 * 1024, mixedStream)},
        {"overlong_at_flush", PackedFileOf(8 * 4096, flushedStream)},
        {"overlong_small", PackedFileOf(1000, Deflate(small))},
        {"truncated_stream", PackedFileOf(static_cast<uint32_t>(mixed.size()), Cut(mixedStream, 70'000))},
        {"garbage_stream", PackedFileOf(4000, NoiseData(3000, 6))},
        {"no_stream", PackedFileOf(10, {})},
        {"truncated_header", Bytes{1, 2, 3, 4, 5}},
    };
}

class UnpackTest : public testing::TestWithParam<UnpackCase> {};

TEST_P(UnpackTest, MatchesWholeBufferInflate) {
    PrivateTempFolder temp;
    const UnpackCase& c = GetParam();
    std::wstring source = temp.File(L"SETUP.DA_");
    ASSERT_TRUE(WriteBytes(source, c.Packed));
    Expected expected = c.Packed.size() >= 8 ? Oracle(c.Packed) : Expected{};

    RecordingSink sink;
    std::unique_ptr<WCHAR[]> name = ProcessDecoder().Unpack(&sink, source.c_str());

    EXPECT_EQ(sink.Calls, expected.Calls);
    if (!expected.Ok) {
        EXPECT_EQ(name, nullptr);
        EXPECT_EQ(temp.Count(L"PNT*.TMP"), 0) << "a failed unpack leaves no temporary file";
        return;
    }
    ASSERT_NE(name, nullptr);
    std::wstring path(name.get());
    EXPECT_EQ(path.rfind(temp.Path() + L"PNT", 0), 0u) << "named PNTxxxx.TMP in the temporary folder";
    Bytes output;
    ASSERT_TRUE(ReadBytes(path, output));
    EXPECT_TRUE(output == expected.Output) << "output of " << output.size() << " bytes, expected "
                                           << expected.Output.size();
    EXPECT_EQ(temp.Count(L"PNT*.TMP"), 1);
    // The caller owns the file: it is closed and can be deleted.
    EXPECT_TRUE(DeleteFileW(path.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Streams, UnpackTest, testing::ValuesIn(UnpackCases()),
                         [](const testing::TestParamInfo<UnpackCase>& param) { return std::string(param.param.Name); });

// The pacing itself, spelled out for two sizes: a stream of at most one
// slice that ends in its one step reports nothing; a longer one reports
// the end offset of each slice, in hundreds, skipping every 50th step.
TEST(Unpack, ProgressPacing) {
    PrivateTempFolder temp;
    RecordingSink sink;
    // Stored, so exactly one slice: 2 bytes of header, 5 of block header, 4
    // of checksum.
    Bytes tiny = Deflate(NoiseData(kInflateSliceSize - 11, 7), 0);
    ASSERT_EQ(tiny.size(), kInflateSliceSize);
    ASSERT_TRUE(WriteBytes(temp.File(L"a"), PackedFileOf(kInflateSliceSize - 11, tiny)));
    EXPECT_NE(ProcessDecoder().Unpack(&sink, temp.File(L"a").c_str()), nullptr);
    EXPECT_TRUE(sink.Calls.empty());

    // Incompressible data: every step uses up its slice; more than 50 of
    // them.
    Bytes stream = Deflate(NoiseData(4200 * 1024, 8), 1);
    uint64_t length = stream.size();
    ASSERT_TRUE(WriteBytes(temp.File(L"b"), PackedFileOf(4200 * 1024, stream)));
    sink.Calls.clear();
    EXPECT_NE(ProcessDecoder().Unpack(&sink, temp.File(L"b").c_str()), nullptr);
    std::vector<Call> want;
    uint64_t steps = (length + kInflateSliceSize - 1) / kInflateSliceSize;
    ASSERT_GT(steps, 50u);
    for (uint64_t step = 1; step < steps; ++step) {
        if (step % 50 == 0) continue;
        want.emplace_back(0, length / 100, std::min<uint64_t>(step * kInflateSliceSize, length) / 100);
    }
    EXPECT_EQ(sink.Calls, want);
}

TEST(Unpack, MissingSourceLeavesNothing) {
    PrivateTempFolder temp;
    RecordingSink sink;
    EXPECT_EQ(ProcessDecoder().Unpack(&sink, temp.File(L"SETUP.DA_").c_str()), nullptr);
    EXPECT_EQ(temp.Count(L"*"), 0) << "not even the temporary name";
    EXPECT_TRUE(sink.Calls.empty());
}

TEST(Unpack, WithoutSink) {
    PrivateTempFolder temp;
    Bytes data = MixedData(200 * 1024, 9);
    ASSERT_TRUE(WriteBytes(temp.File(L"x"), PackedFileOf(static_cast<uint32_t>(data.size()), Deflate(data))));
    std::unique_ptr<WCHAR[]> name = ProcessDecoder().Unpack(nullptr, temp.File(L"x").c_str());
    ASSERT_NE(name, nullptr);
    Bytes output;
    ASSERT_TRUE(ReadBytes(name.get(), output));
    EXPECT_TRUE(output == data);
}

TEST(MakeTempFileName, CreatesEmptyUniqueFiles) {
    PrivateTempFolder temp;
    WCHAR first[MAX_PATH];
    WCHAR second[MAX_PATH];
    ASSERT_TRUE(MakeTempFileName(first));
    ASSERT_TRUE(MakeTempFileName(second));
    EXPECT_NE(std::wstring(first), std::wstring(second));
    Bytes bytes{1};
    ASSERT_TRUE(ReadBytes(first, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(temp.Count(L"PNT*.TMP"), 2);
}

TEST(MakeTempFileName, FailsWithoutTemporaryFolder) {
    PrivateTempFolder temp;
    std::wstring gone = temp.Path() + L"missing\\";
    SetEnvironmentVariableW(L"TMP", gone.c_str());
    SetEnvironmentVariableW(L"TEMP", gone.c_str());
    WCHAR name[MAX_PATH];
    EXPECT_FALSE(MakeTempFileName(name));
}

}  // namespace
