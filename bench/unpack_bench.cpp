// Unpack benchmark: throughput and peak memory of the unpacking of
// SETUP.DA_ (ArchiveDecoder::UnpackOpen, the checksum taken on the way),
// beside zlib's own inflate on the same stream.
//
//   unpack_bench make PATH MIB       writes a PackedFile of MIB MiB of data
//   unpack_bench unpack PATH         UnpackOpen into a temp file, checksummed
//   unpack_bench inflate PATH        zlib inflate, in memory, output dropped
//   unpack_bench sliced PATH         the same in the unpacker's slices with
//                                    Z_SYNC_FLUSH (its pacing)
//   unpack_bench wholebuffer PATH    the whole stream and the whole output in
//                                    memory, written in one go (for memory)
//
// Each mode runs in a process of its own so that the peak memory figures
// belong to that mode alone. Figures go to stdout as "key: value" lines.
#include <windows.h>
#include <psapi.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "format/archive_format.h"
#include "format/packed_file.h"
#include "package/archive_decoder.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;

void PrintMemory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
        std::printf("peak_working_set_mib: %.1f\n", static_cast<double>(counters.PeakWorkingSetSize) / kMiB);
        std::printf("peak_pagefile_mib: %.1f\n", static_cast<double>(counters.PeakPagefileUsage) / kMiB);
    }
}

// Text-like runs (words, numbers, line breaks) mixed with short stretches
// of noise, from a fixed seed: it compresses to about half.
class DataSource {
public:
    void Fill(uint8_t* out, size_t size) {
        static const char* const words[] = {"setup ",   "archive ", "group ",  "NORMAL ", "entry ", "data ",
                                            "\r\n",     "version ", "folder ", "file ",   "system ", "library "};
        size_t at = 0;
        while (at < size) {
            if (pending_.empty()) Refill(words);
            size_t n = pending_.size() - used_ < size - at ? pending_.size() - used_ : size - at;
            std::memcpy(out + at, pending_.data() + used_, n);
            at += n;
            used_ += n;
            if (used_ == pending_.size()) {
                pending_.clear();
                used_ = 0;
            }
        }
    }

private:
    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    template <size_t N>
    void Refill(const char* const (&words)[N]) {
        for (int i = 0; i < 64; ++i) {
            uint32_t pick = Next() % 16;
            if (pick < 10) {
                const char* w = words[Next() % N];
                pending_.append(w);
            } else if (pick < 14) {
                pending_.append(std::to_string(Next() % 1000000)).push_back(' ');
            } else {
                for (uint32_t k = 0, n = Next() % 24; k < n; ++k) pending_.push_back(static_cast<char>(Next()));
            }
        }
    }
    uint32_t state_ = 12345;
    std::string pending_;
    size_t used_ = 0;
};

bool WriteAll(HANDLE file, const void* data, size_t size) {
    auto p = static_cast<const uint8_t*>(data);
    while (size != 0) {
        DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, p, chunk, &written, nullptr) || written != chunk) return false;
        p += chunk;
        size -= chunk;
    }
    return true;
}

bool ReadAll(const char* path, std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t at = 0;
    while (at < bytes.size()) {
        DWORD got = 0;
        DWORD want = bytes.size() - at > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size() - at);
        if (!ReadFile(file, bytes.data() + at, want, &got, nullptr) || got == 0) break;
        at += got;
    }
    CloseHandle(file);
    return at == bytes.size();
}

int Make(const char* path, size_t mib) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    uint8_t header[8] = {};
    auto unpacked = static_cast<uint32_t>(mib * kMiB);
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<uint8_t>(unpacked >> (8 * i));
    if (!WriteAll(file, header, 8)) return 1;

    z_stream z{};
    deflateInit(&z, 6);
    DataSource source;
    std::vector<uint8_t> in(kMiB);
    std::vector<uint8_t> out(2 * kMiB);
    uint64_t packed = 0;
    for (size_t i = 0; i < mib; ++i) {
        source.Fill(in.data(), in.size());
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(in.size());
        int flush = i + 1 == mib ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            result = deflate(&z, flush);
            size_t made = out.size() - z.avail_out;
            if (!WriteAll(file, out.data(), made)) return 1;
            packed += made;
        } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }
    deflateEnd(&z);
    CloseHandle(file);
    std::printf("unpacked_mib: %zu\ncompressed_mib: %.1f\n", mib, static_cast<double>(packed) / kMiB);
    return 0;
}

int Unpack(const char* path) {
    std::wstring wide(path, path + std::strlen(path));
    // As the archive catalogue unpacks SETUP.DA_: into a file kept open,
    // with the checksum taken on the way.
    double start = Now();
    ArchiveDecoder::OpenFile unpacked;
    const bool ok = ProcessDecoder().UnpackOpen(nullptr, wide.c_str(), kArchiveHeaderSize, unpacked);
    double seconds = Now() - start;
    if (!ok) {
        std::printf("error: unpack failed\n");
        return 1;
    }
    LARGE_INTEGER size{};
    GetFileSizeEx(unpacked.File.get(), &size);
    unpacked.File.reset();
    DeleteFileW(unpacked.Name.get());
    std::printf("unpack_seconds: %.3f\n", seconds);
    std::printf("unpack_mb_per_s: %.1f\n", static_cast<double>(size.QuadPart) / 1e6 / seconds);
    PrintMemory();
    return 0;
}

// `slice` 0: the whole stream at once; otherwise handed in slices of that
// many bytes with Z_SYNC_FLUSH, as the unpacker paces its progress.
int Inflate(const char* path, size_t slice, const char* label) {
    std::vector<uint8_t> packed;
    if (!ReadAll(path, packed) || packed.size() < 8) return 1;
    std::vector<uint8_t> out(256 * 1024);
    double start = Now();
    z_stream z{};
    inflateInit(&z);
    size_t length = packed.size() - 8;
    size_t handed = slice == 0 ? length : (slice < length ? slice : length);
    z.next_in = packed.data() + 8;
    z.avail_in = static_cast<uInt>(handed);
    uint64_t produced = 0;
    int result = Z_OK;
    for (;;) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = inflate(&z, slice == 0 ? Z_NO_FLUSH : Z_SYNC_FLUSH);
        produced += out.size() - z.avail_out;
        if (result != Z_OK && result != Z_BUF_ERROR) break;
        if (z.avail_in == 0) {
            if (handed == length) break;
            size_t n = slice < length - handed ? slice : length - handed;
            z.next_in = packed.data() + 8 + handed;
            z.avail_in = static_cast<uInt>(n);
            handed += n;
        } else if (result == Z_BUF_ERROR) {
            break;
        }
    }
    inflateEnd(&z);
    double seconds = Now() - start;
    if (result != Z_STREAM_END) return 1;
    std::printf("%s_seconds: %.3f\n", label, seconds);
    std::printf("%s_mb_per_s: %.1f\n", label, static_cast<double>(produced) / 1e6 / seconds);
    return 0;
}

// How the unpacker would fare holding everything at once.
int WholeBuffer(const char* path) {
    double start = Now();
    std::vector<uint8_t> packed;
    if (!ReadAll(path, packed) || packed.size() < 8) return 1;
    uint32_t size = packed[4] | (packed[5] << 8) | (packed[6] << 16) | (static_cast<uint32_t>(packed[7]) << 24);
    std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
    uLongf produced = size;
    if (uncompress(out.get(), &produced, packed.data() + 8, static_cast<uLong>(packed.size() - 8)) != Z_OK) return 1;
    char name[MAX_PATH];
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "PNT", 0, name);
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    WriteAll(file, out.get(), produced);
    CloseHandle(file);
    double seconds = Now() - start;
    DeleteFileA(name);
    std::printf("wholebuffer_seconds: %.3f\n", seconds);
    std::printf("wholebuffer_mb_per_s: %.1f\n", static_cast<double>(produced) / 1e6 / seconds);
    PrintMemory();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "make") == 0) return Make(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (argc >= 3 && std::strcmp(argv[1], "unpack") == 0) return Unpack(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "inflate") == 0) return Inflate(argv[2], 0, "inflate");
    if (argc >= 3 && std::strcmp(argv[1], "sliced") == 0) return Inflate(argv[2], kInflateSliceSize, "sliced_inflate");
    if (argc >= 3 && std::strcmp(argv[1], "wholebuffer") == 0) return WholeBuffer(argv[2]);
    std::fprintf(stderr, "usage: unpack_bench make PATH MIB | unpack PATH | inflate PATH | sliced PATH | wholebuffer PATH\n");
    return 2;
}
