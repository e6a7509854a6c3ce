// Sixteen bytes of CSV text at a time, for the readers' paths over records
// without quotes: which bytes of the block equal a given one, as a mask of
// 16 bits (bit i for byte i). With SSE2 (every x86-64 processor) one
// comparison and one move of the high bits; elsewhere two words of eight
// bytes compared without carries between bytes (little-endian only: the
// callers take their general paths on other processors).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#define TARVIK_CSV_SSE2 1
#endif

namespace tarvik::runner::csv {

// Whether the blocks below may be used here.
inline constexpr bool byte_blocks = std::endian::native == std::endian::little;

// A byte to look for, made ready once for many blocks.
class byte_value {
public:
    explicit byte_value(char c)
#ifdef TARVIK_CSV_SSE2
        : v_(_mm_set1_epi8(c)) {
    }
#else
        : v_(0x0101010101010101u * static_cast<unsigned char>(c)) {
    }
#endif

private:
    friend class byte_block;
#ifdef TARVIK_CSV_SSE2
    __m128i v_;
#else
    std::uint64_t v_;
#endif
};

class byte_block {
public:
    static constexpr std::size_t size = 16;

    // The 16 bytes from p on, which must all be readable.
    explicit byte_block(const char* p) {
#ifdef TARVIK_CSV_SSE2
        v_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
#else
        std::memcpy(w_, p, size);
#endif
    }

    // The bytes equal to c.
    unsigned equal(char c) const { return equal(byte_value(c)); }
    unsigned equal(const byte_value& c) const {
#ifdef TARVIK_CSV_SSE2
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v_, c.v_)));
#else
        return gathered(equal_bytes(w_[0], c.v_)) | gathered(equal_bytes(w_[1], c.v_)) << 8;
#endif
    }

private:
#ifdef TARVIK_CSV_SSE2
    __m128i v_;
#else
    static constexpr std::uint64_t ones = 0x0101010101010101u, low7 = 0x7f7f7f7f7f7f7f7fu;
    // The high bit of each byte of w that equals the byte of `pattern`,
    // exactly: no carry runs from one byte to the next.
    static std::uint64_t equal_bytes(std::uint64_t w, std::uint64_t pattern) {
        const std::uint64_t x = w ^ pattern;
        return ~(((x & low7) + low7) | x | low7);
    }
    // The high bits of the eight bytes as the low eight bits: bit 8k + 7
    // moved to bit 56 + k by one multiplication (no two partial products
    // meet, so nothing carries), then shifted down.
    static unsigned gathered(std::uint64_t high_bits) {
        return static_cast<unsigned>(((high_bits >> 7) * 0x0102040810204080u) >> 56);
    }
    std::uint64_t w_[2];
#endif
};

// The number of bits set in a block's mask, without a library call where
// the processor has no population count instruction (x86-64's baseline):
// the bits of each half counted in a table.
inline constexpr auto bits_in_byte = [] {
    std::array<std::uint8_t, 256> n{};
    for (unsigned i = 1; i < n.size(); ++i) n[i] = static_cast<std::uint8_t>(n[i / 2] + (i & 1));
    return n;
}();
inline unsigned bits_set(unsigned mask) {
#ifdef __POPCNT__
    return static_cast<unsigned>(__builtin_popcount(mask));
#else
    return bits_in_byte[mask & 0xffu] + bits_in_byte[(mask >> 8) & 0xffu];
#endif
}

// The index of the lowest bit set (mask not 0).
inline std::size_t lowest_bit(unsigned mask) { return static_cast<std::size_t>(__builtin_ctzll(mask)); }

}  // namespace tarvik::runner::csv
