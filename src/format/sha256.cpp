/*
 * Computes SHA-256 over input that arrives in pieces. Update gathers bytes until a 64-byte block
 * is whole and passes whole blocks to Blocks, which runs either the portable rounds or those on
 * the processor's SHA instructions; both take and leave the state in the same word order. The
 * choice comes from a self-test whose answer is kept in one atomic that all objects share. Finish
 * sends the padding and the bit length through Update as well, so it must come last.
 */
#include "format/sha256.h"

#include <cstring>

#include "format/bytes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

#include <atomic>
#define SETUP_SHA_EXTENSIONS 1
#else
#define SETUP_SHA_EXTENSIONS 0
#endif

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t LoadBE(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void PortableBlocks(uint32_t (&state)[8], const uint8_t* block, size_t count) {
    for (; count > 0; --count, block += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) w[i] = LoadBE(block + 4 * i);
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
            const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The letters move along from h up to b, so that each takes its neighbour's old value;
            // t1 and t2 were worked out before any of them changed.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if SETUP_SHA_EXTENSIONS
// The processor's SHA extensions (SHA-NI): four rounds an instruction
// pair, the message schedule in two more. The state is kept as ABEF and
// CDGH, the order the instructions want.
__attribute__((target("sha,sse4.1"))) void ExtensionBlocks(uint32_t (&state)[8], const uint8_t* block,
                                                           size_t count) {
    const __m128i kByteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    // The names list words from the highest lane to the lowest, so dcba is state[0] to state[3] as
    // loaded. Swapping neighbours gives cdab, reversing gives efgh, and halves of the two combine
    // into abef and cdgh.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; count > 0; --count, block += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), kByteSwap);
        for (int g = 0; g < 16; ++g) {
            // m is a ring of four vectors: m[g % 4] now holds words 4g to 4g + 3, so group 5 takes
            // words 20 to 23 from m[1].
            const __m128i current = m[g % 4];
            __m128i w = _mm_add_epi32(current, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * g])));
            // Two rounds on the low two words of w. The result is the new ABEF and the old ABEF
            // becomes the new CDGH, so the two variables trade roles here and the second call
            // below trades them back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, w);
            // The next four words from the last sixteen, before the
            // oldest of them is changed below.
            if (g >= 3 && g <= 14) {
                __m128i& next = m[(g + 1) % 4];
                // The w[t - 7] terms straddle two vectors: for words 16 to 19 they are words 9 to
                // 12, three from the previous vector and one from the current.
                next = _mm_add_epi32(next, _mm_alignr_epi8(current, m[(g + 3) % 4], 4));
                next = _mm_sha256msg2_epu32(next, current);
            }
            w = _mm_shuffle_epi32(w, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, w);
            // Begins the words of group g + 3 by adding their w[t - 15] part to the previous
            // vector. It has to follow the step above, which still reads that vector unchanged. It
            // stops at g = 12 because group 15 is the last.
            if (g >= 1 && g <= 12) m[(g + 3) % 4] = _mm_sha256msg1_epu32(m[(g + 3) % 4], current);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}

// Whether the processor has them (CPUID leaf 7: SHA; leaf 1: SSSE3 and
// SSE4.1) and they give what the portable rounds give on a block of test
// bytes: a processor (or an emulator) that gets them wrong falls back.
bool DetectExtensions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Both CPUID tests must pass before ExtensionBlocks is called, since an instruction the
    // processor lacks would trap.
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & (1u << 9)) == 0 || (c & (1u << 19)) == 0) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || (b & (1u << 29)) == 0) return false;
    uint8_t block[128];
    for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<uint8_t>(i * 37 + 11);
    uint32_t portable[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t extension[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Both versions are called directly: Blocks would ask UsesProcessorExtensions and so come back
    // here.
    PortableBlocks(portable, block, 2);
    ExtensionBlocks(extension, block, 2);
    return std::memcmp(portable, extension, sizeof portable) == 0;
}

// 0 not yet asked, 1 used, 2 not. Threads that ask at once all get the
// same answer.
std::atomic<int> extensionState{0};
#endif

void Blocks(uint32_t (&state)[8], const uint8_t* block, size_t count) {
#if SETUP_SHA_EXTENSIONS
    if (Sha256::UsesProcessorExtensions()) {
        ExtensionBlocks(state, block, count);
        return;
    }
#endif
    PortableBlocks(state, block, count);
}

}  // namespace

bool Sha256::UsesProcessorExtensions() {
#if SETUP_SHA_EXTENSIONS
    int known = extensionState.load(std::memory_order_relaxed);
    if (known == 0) {
        known = DetectExtensions() ? 1 : 2;
        extensionState.store(known, std::memory_order_relaxed);
    }
    return known == 1;
#else
    return false;
#endif
}

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      buffer_{} {}

void Sha256::Update(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (n == 0) return;
    length_ += n;
    // Between calls buffered_ is 0 to 63. With 50 bytes held and 100 new ones, 14 fill the buffer,
    // one block is hashed straight from the input and 22 bytes are kept.
    if (buffered_ != 0) {
        const size_t take = n < 64 - buffered_ ? n : 64 - buffered_;
        std::memcpy(buffer_ + buffered_, p, take);
        buffered_ += take;
        p += take;
        n -= take;
        if (buffered_ < 64) return;
        Blocks(state_, buffer_, 1);
        buffered_ = 0;
    }
    Blocks(state_, p, n / 64);
    p += n / 64 * 64;
    n %= 64;
    if (n != 0) std::memcpy(buffer_, p, n);
    buffered_ = n;
}

void Sha256::Finish(uint8_t (&digest)[kSha256Size]) {
    // Taken before the padding, because Update counts the padding and length bytes into length_
    // too.
    const uint64_t bits = length_ * 8;
    static const uint8_t kPad[64] = {0x80};
    // Pads to 8 bytes short of a block's end, leaving room for the length: 3 held bytes take 53
    // more, while 60 held take 60 and run into a second block. The result is 1 to 64, which kPad
    // just covers.
    const size_t padding = buffered_ < 56 ? 56 - buffered_ : 120 - buffered_;
    Update({kPad, padding});
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Update({length, 8});
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<uint8_t>(state_[i] >> 24);
        digest[4 * i + 1] = static_cast<uint8_t>(state_[i] >> 16);
        digest[4 * i + 2] = static_cast<uint8_t>(state_[i] >> 8);
        digest[4 * i + 3] = static_cast<uint8_t>(state_[i]);
    }
}
