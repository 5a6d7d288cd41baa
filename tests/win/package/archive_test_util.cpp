/*
 * Supplies the archive tests with a scratch directory, small file helpers and inputs whose bytes
 * are fully known. The two data generators draw from one arithmetic generator, so a seed fixes the
 * bytes, and their output goes through one of the stream makers and then PackedFileOf. DatBuilder
 * appends to one growing byte image: a group is begun, its entries follow, and Finish fills in the
 * header on a copy. Numbers in both file layouts go through PutU32 and GetU32, low byte first.
 */
#include "archive_test_util.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace archive_test {

namespace {

// Gives an empty string for a variable that is unset or does not fit the buffer. RestoreEnv turns
// that empty string into removal of the variable.
std::wstring GetEnv(const wchar_t* name) {
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH * 2);
    return n > 0 && n < MAX_PATH * 2 ? std::wstring(buffer) : std::wstring();
}

void RestoreEnv(const wchar_t* name, const std::wstring& value) {
    SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

// The arithmetic wraps modulo 2^32. The low bits of such a generator repeat after short periods,
// so the lowest 8 are dropped and callers get a 24-bit value.
uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

}  // namespace

// The old values are saved in the initializer list, before the body overwrites both variables.
PrivateTempFolder::PrivateTempFolder() : oldTmp_(GetEnv(L"TMP")), oldTemp_(GetEnv(L"TEMP")) {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    for (unsigned i = 0;; ++i) {
        std::wstring name = std::wstring(base) + L"arc" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                            std::to_wstring(i) + L"\\";
        // Creation fails when the name exists, so a leftover folder or a second object in this
        // process moves on to the next number. The process id keeps parallel processes apart.
        if (CreateDirectoryW(name.c_str(), nullptr)) {
            path_ = name;
            break;
        }
    }
    SetEnvironmentVariableW(L"TMP", path_.c_str());
    SetEnvironmentVariableW(L"TEMP", path_.c_str());
}

PrivateTempFolder::~PrivateTempFolder() {
    RestoreEnv(L"TMP", oldTmp_);
    RestoreEnv(L"TEMP", oldTemp_);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path_ + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((path_ + data.cFileName).c_str());
        } while (FindNextFileW(find, &data));
        // An open search handle would keep the folder in use, so it is closed before
        // RemoveDirectoryW, which takes only an empty folder.
        FindClose(find);
    }
    RemoveDirectoryW(path_.c_str());
}

int PrivateTempFolder::Count(const wchar_t* pattern) const {
    int count = 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path_ + pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        // The pattern L"*" also matches the "." and ".." entries; skipping directories keeps an
        // empty folder's count at 0.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

bool WriteBytes(const std::wstring& path, const Bytes& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // Empty content skips the write, and written stays 0, which equals the size, so creating an
    // empty file counts as success.
    BOOL ok = bytes.empty() ||
              WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

bool ReadBytes(const std::wstring& path, Bytes& bytes) {
    // Sharing only reading makes the open fail while another handle can still write to the file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(file, nullptr);
    bytes.assign(size, 0);
    DWORD got = 0;
    BOOL ok = size == 0 || ReadFile(file, bytes.data(), size, &got, nullptr);
    CloseHandle(file);
    return ok && got == size;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

Bytes MixedData(size_t size, uint32_t seed) {
    static const char* const words[] = {"setup ", "archive ", "group ", "NORMAL ", "entry ", "data ",
                                        "\r\n", "version ", "folder ", "file "};
    Bytes out;
    out.reserve(size);
    uint32_t state = seed;
    while (out.size() < size) {
        // Of the eight values, 0 to 4 add a word, 5 and 6 a number, and 7 a run of 0 to 47 noise
        // bytes.
        uint32_t pick = Next(state) % 8;
        if (pick < 5) {
            const char* w = words[Next(state) % 10];
            out.insert(out.end(), w, w + std::strlen(w));
        } else if (pick < 7) {
            char number[16];
            int n = snprintf(number, sizeof(number), "%u ", Next(state) % 100000);
            out.insert(out.end(), number, number + n);
        } else {
            for (uint32_t i = 0, n = Next(state) % 48; i < n; ++i) out.push_back(static_cast<uint8_t>(Next(state)));
        }
    }
    // The last piece may overshoot; cutting it gives exactly the requested size.
    out.resize(size);
    return out;
}

Bytes NoiseData(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t state = seed;
    for (uint8_t& b : out) b = static_cast<uint8_t>(Next(state));
    return out;
}

Bytes Deflate(const Bytes& data, int level) {
    // compressBound is the worst case for one call; compress2 then replaces bound with the real
    // length, to which the buffer is trimmed.
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    Bytes out(bound);
    compress2(out.data(), &bound, data.data(), static_cast<uLong>(data.size()), level);
    out.resize(bound);
    return out;
}

Bytes DeflateWithFlushes(const Bytes& data, size_t flushEvery) {
    z_stream z{};
    deflateInit(&z, 6);
    // Each sync flush adds an empty stored block, hence 8 spare bytes per piece: 300 KiB flushed
    // every 4096 bytes gives 75 pieces and 600 bytes. The room must suffice, as deflate is called
    // once per piece. flushEvery must not be 0.
    Bytes out(compressBound(static_cast<uLong>(data.size())) + 64 + data.size() / flushEvery * 8);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    size_t done = 0;
    // The body runs once even for empty data, so the stream still gets its Z_FINISH.
    do {
        size_t n = std::min(flushEvery, data.size() - done);
        z.next_in = const_cast<Bytef*>(data.data() + done);
        z.avail_in = static_cast<uInt>(n);
        done += n;
        deflate(&z, done == data.size() ? Z_FINISH : Z_SYNC_FLUSH);
    } while (done < data.size());
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes StoredStream(const Bytes& data, const std::vector<size_t>& blockSizes) {
    Bytes out{0x78, 0x01};
    size_t at = 0;
    for (size_t i = 0; i < blockSizes.size(); ++i) {
        // A stored block's length field has 16 bits, so a size may be at most 65535. The length is
        // followed by its complement: 10 gives 0A 00 F5 FF.
        auto n = static_cast<uint16_t>(blockSizes[i]);
        out.push_back(i + 1 == blockSizes.size() ? 1 : 0);
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(at), data.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
    }
    uLong adler = adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size()));
    // zlib's checksum goes high byte first, unlike the block lengths above.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
    return out;
}

Bytes PackedFileOf(uint32_t unpackedSize, const Bytes& stream) {
    Bytes out(8 + stream.size());
    PutU32(out, 0, 0x12345678u);
    PutU32(out, 4, unpackedSize);
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
    if (!stream.empty()) std::memcpy(out.data() + 8, stream.data(), stream.size());
    return out;
}

// With no final inversion, the result for one piece can be passed as crc to continue with the
// next.
uint32_t BitwiseChecksum(const uint8_t* data, size_t size, uint32_t crc) {
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

void PutU32(Bytes& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const Bytes& bytes, size_t offset) {
    // The top byte is widened first, since as an int a value of 128 or more would shift into the
    // sign bit.
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// Header 114 bytes, group table 5 x 88 from 114; entry 580 bytes with the
// name at 0, Attributes 520, Size 548, StoredSize 560.
DatBuilder::DatBuilder() : bytes_(554, 0) {
    for (int i = 0; i < 80; ++i) bytes_[i] = static_cast<uint8_t>('p');
}

// Slot 1 has its record at 202 and its offset at 282. A name has room for 40 units before that
// offset.
void DatBuilder::BeginGroup(int slot, const std::u16string& name) {
    group_ = slot;
    size_t at = 114 + 88 * static_cast<size_t>(slot);
    for (size_t i = 0; i < name.size(); ++i) {
        bytes_[at + 2 * i] = static_cast<uint8_t>(name[i]);
        bytes_[at + 2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    PutU32(bytes_, at + 80, static_cast<uint32_t>(bytes_.size()));
}

void DatBuilder::Entry(const std::u16string& name, uint32_t attributes, uint32_t size, uint32_t stored) {
    size_t at = bytes_.size();
    // The zero fill ends the name, which has 260 units before the attributes.
    bytes_.resize(at + 580, 0);
    for (size_t i = 0; i < name.size(); ++i) {
        bytes_[at + 2 * i] = static_cast<uint8_t>(name[i]);
        bytes_[at + 2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    PutU32(bytes_, at + 520, attributes);
    PutU32(bytes_, at + 548, size);
    PutU32(bytes_, at + 560, stored);
    // A recognisable creation time: checks the entry decodes field by field.
    PutU32(bytes_, at + 524, 0x01020304u);
    PutU32(bytes_, at + 528, 0x05060708u);
}

// BeginGroup must come first, because group_ selects the total to update. The padding counts as
// stored size only: 100 bytes with an extra of 12 record 100 and 112, and add 100 to the total.
void DatBuilder::File(const std::u16string& name, const Bytes& content, uint32_t extra) {
    auto size = static_cast<uint32_t>(content.size());
    Entry(name, FILE_ATTRIBUTE_ARCHIVE, size, size + extra);
    bytes_.insert(bytes_.end(), content.begin(), content.end());
    bytes_.insert(bytes_.end(), extra, uint8_t{0xEE});
    size_t total = 114 + 88 * static_cast<size_t>(group_) + 84;
    PutU32(bytes_, total, GetU32(bytes_, total) + size);
}

void DatBuilder::Folder(const std::u16string& name) { Entry(name, FILE_ATTRIBUTE_DIRECTORY, 0, 0); }

void DatBuilder::Terminator() { Entry(u"..", 0, 0, 0); }

Bytes DatBuilder::Finish() {
    // Working on a copy leaves the builder free to add entries and finish again.
    Bytes out = bytes_;
    out[80] = 'Q';
    out[81] = 'Z';
    PutU32(out, 82, 403);
    PutU32(out, 110, static_cast<uint32_t>(out.size()));
    Reseal(out);
    return out;
}

// The sum covers byte 114 to the end, so neither its own field nor other header changes affect it.
// The image must hold at least 114 bytes, or the length wraps.
void Reseal(Bytes& dat) { PutU32(dat, 106, BitwiseChecksum(dat.data() + 114, dat.size() - 114)); }

}  // namespace archive_test
