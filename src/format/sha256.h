// SHA-256 (FIPS 180-4), small and portable: the checksum of the package a
// single-file installer carries.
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

private:
    void Block(const uint8_t* block);

    uint32_t state_[8];
    uint8_t buffer_[64];
    size_t buffered_ = 0;
    uint64_t length_ = 0;
};
