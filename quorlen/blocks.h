// The table loader's token scanner, shared with the benchmark that measures
// its floor: bit masks of the blanks and NULs of 64 bytes at a time, from
// which every token's start and length follow with no branch per byte, and
// the short-text form (fewer than 16 bytes, zero-padded) in which the loader
// memoises texts and hashes them. Internal; not part of the library's API.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lexpool/lexpool.h"

constexpr uint32_t BLOCK = 64;

// Bit i stands for byte i of the block.
struct blockmasks {
    uint64_t blank;  // tab, line feed, carriage return, space
    uint64_t nul;
};

#if defined(__SSE2__)

inline uint64_t bitsof(__m128i flags, uint32_t shift) {
    return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(flags))} << shift;
}

inline blockmasks maskblock(const unsigned char *at) {
    blockmasks masks{0, 0};
    for (uint32_t k = 0; k < BLOCK; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + k));
        const __m128i spaces =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
        const __m128i lineends =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
        masks.blank |= bitsof(_mm_or_si128(spaces, lineends), k);
        masks.nul |= bitsof(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), k);
    }
    return masks;
}

#else

inline blockmasks maskblock(const unsigned char *at) {
    blockmasks masks{0, 0};
    for (uint32_t k = 0; k < BLOCK; k++) {
        const unsigned char byte = at[k];
        masks.blank |= uint64_t{byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'} << k;
        masks.nul |= uint64_t{byte == 0} << k;
    }
    return masks;
}

#endif

// The bytes of a block that start a token: no blank, after a blank.
// blankbefore is 1 if the byte before the block is a blank, else 0.
inline uint64_t tokenstarts(const blockmasks &current, uint64_t blankbefore) {
    return ~current.blank & ((current.blank << 1) | blankbefore);
}

// The blanks of the 64 bytes from byte start of current on, reaching into
// next, taken without a branch: the count of trailing zeros is the length of
// a token that starts there, and 0 means it is 64 bytes or more.
inline uint64_t blanksahead(const blockmasks &current, const blockmasks &next, uint32_t start) {
    return (current.blank >> start) | ((next.blank << 1) << (BLOCK - 1 - start));
}

// A text of fewer than 16 bytes, zero-padded, as two words read from memory.
struct shorttext {
    uint64_t head[2];
};

// The word read from memory whose first n bytes (n <= 8) are set.
constexpr uint64_t firstbytesmask(uint32_t n) {
    if (n >= 8) return ~uint64_t{0};
    const uint64_t low = (uint64_t{1} << (8 * n)) - 1;
    return std::endian::native == std::endian::little ? low : ~(~uint64_t{0} >> (8 * n));
}

// SHORTMASKS[n]: the two words whose first n bytes (n < 16) are set.
constexpr std::array<std::array<uint64_t, 2>, 16> makeshortmasks() {
    std::array<std::array<uint64_t, 2>, 16> masks{};
    for (uint32_t n = 0; n < 16; n++) masks[n] = {firstbytesmask(n), firstbytesmask(n < 8 ? 0 : n - 8)};
    return masks;
}
constexpr std::array<std::array<uint64_t, 2>, 16> SHORTMASKS = makeshortmasks();

inline uint64_t loadword(const unsigned char *at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The first length (below 16) bytes at text, zero-padded; 16 bytes are read.
inline shorttext shortof(const unsigned char *text, uint32_t length) {
    return {{loadword(text) & SHORTMASKS[length][0], loadword(text + 8) & SHORTMASKS[length][1]}};
}

// The hash of a short text, as stringhashsized gives it, with no branch on
// its length.
inline int32_t shorthash(const shorttext &text) {
    char bytes[16];
    std::memcpy(bytes, text.head, sizeof bytes);
    return stringhashpadded(bytes);
}
