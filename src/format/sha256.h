// SHA-256 (FIPS 180-4), small and portable: the checksum of the package a
// single-file installer carries. On x86 and x64 processors with the SHA
// extensions the rounds run on those instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

constexpr size_t kSha256Size = 32;

class Sha256 {
public:
    Sha256();
    // Feed the bytes in any number of pieces.
    void Update(std::span<const uint8_t> bytes);
    // The digest of everything fed; the object is spent afterwards.
    void Finish(uint8_t (&digest)[kSha256Size]);

    // Whether the rounds run on the processor's SHA extensions here.
    static bool UsesProcessorExtensions();

private:

    uint32_t state_[8];
    uint8_t buffer_[64];
    size_t buffered_ = 0;
    uint64_t length_ = 0;
};
