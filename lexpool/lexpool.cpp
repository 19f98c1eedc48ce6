// The interning string pool: hashing, probing, adding and searching texts in
// one fixed text block. Both sizes are powers of two, so every slot number is
// a mask and nothing on the hot path divides or allocates.
#include "lexpool/lexpool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include "lexpool/hugepages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t MULTIPLIERS[16] = {
    410401, 338717, 320851, 1299343, 103573, 405677, 227251, 412213,
    103529, 104243, 171889, 1067551, 388057, 658391, 274453, 375799,
};

}  // namespace

const uint32_t hashvalues[16] = {
    MULTIPLIERS[0],  MULTIPLIERS[1],  MULTIPLIERS[2],  MULTIPLIERS[3],  MULTIPLIERS[4],  MULTIPLIERS[5],
    MULTIPLIERS[6],  MULTIPLIERS[7],  MULTIPLIERS[8],  MULTIPLIERS[9],  MULTIPLIERS[10], MULTIPLIERS[11],
    MULTIPLIERS[12], MULTIPLIERS[13], MULTIPLIERS[14], MULTIPLIERS[15],
};

namespace {

constexpr uint32_t LARGESTCOUNT = 0x80000000u;

// Raises a count to a power of two by adding its lowest set bit until only
// one bit is left; 0 becomes 1 and anything above 2^31 becomes 2^31, so the
// loop always ends.
uint32_t roundtopoweroftwo(uint32_t count) {
    if (count == 0) return 1;
    if (count > LARGESTCOUNT) return LARGESTCOUNT;
    while (count != (count & (0u - count))) count += count & (0u - count);
    return count;
}

// Loads n bytes (n <= 8) as one number, so texts are read a word at a time.
template <uint32_t n>
inline uint64_t load(const char *at) {
    uint64_t value = 0;
    std::memcpy(&value, at, n);
    return value;
}

// Whether the first length bytes of a and b differ, for length <= 16: two
// overlapping loads from each end cover every byte. The branches follow the
// length, which is known before a stored text arrives from memory.
inline uint64_t differenceupto16(const char *a, const char *b, uint32_t length) {
    if (length >= 8) return (load<8>(a) ^ load<8>(b)) | (load<8>(a + length - 8) ^ load<8>(b + length - 8));
    if (length >= 4) return (load<4>(a) ^ load<4>(b)) | (load<4>(a + length - 4) ^ load<4>(b + length - 4));
    if (length == 0) return 0;
    // One to three bytes: the first, the middle and the last.
    const uint32_t middle = length / 2;
    return (load<1>(a) ^ load<1>(b)) | (load<1>(a + middle) ^ load<1>(b + middle)) |
           (load<1>(a + length - 1) ^ load<1>(b + length - 1));
}

#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

// The hash of sixteen bytes at once. A multiplier m is split as h * 65536 + l
// with l a signed 16-bit number, so that the signed 16-bit multiply-add of
// SSE2 gives every product exactly: sum(b * m) = sum(b * l) + 65536 * sum(b * h)
// modulo 2^32.
struct splitmultipliers {
    alignas(16) int16_t low[16];
    alignas(16) int16_t high[16];
};

constexpr splitmultipliers splitof(const uint32_t (&multipliers)[16]) {
    splitmultipliers split{};
    for (int i = 0; i < 16; i++) {
        const int32_t low = static_cast<int32_t>(multipliers[i] & 0xFFFF) - (multipliers[i] & 0x8000 ? 0x10000 : 0);
        split.low[i] = static_cast<int16_t>(low);
        split.high[i] = static_cast<int16_t>((static_cast<int64_t>(multipliers[i]) - low) / 0x10000);
    }
    return split;
}

constexpr splitmultipliers SPLIT = splitof(MULTIPLIERS);
static_assert(SPLIT.high[3] * 0x10000 + SPLIT.low[3] == 1299343);

inline __m128i load16(const char *at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

inline uint32_t hashof16(__m128i bytes) {
    // Bytes 0-7 and 8-15 widened to signed 16-bit lanes.
    const __m128i first = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
    const __m128i second = _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8);
    const auto *low = reinterpret_cast<const __m128i *>(SPLIT.low);
    const auto *high = reinterpret_cast<const __m128i *>(SPLIT.high);
    const __m128i lowsum = _mm_add_epi32(_mm_madd_epi16(first, low[0]), _mm_madd_epi16(second, low[1]));
    const __m128i highsum = _mm_add_epi32(_mm_madd_epi16(first, high[0]), _mm_madd_epi16(second, high[1]));
    __m128i sum = _mm_add_epi32(lowsum, _mm_slli_epi32(highsum, 16));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

inline uint32_t hashblock16(const char *text) {
    return hashof16(load16(text));
}

// The hash of 0 to 16 bytes: the bytes are gathered, zero past the end, from
// overlapping loads that stay inside the text, as differenceupto16 reads.
inline uint32_t hashupto16(const char *text, uint32_t length) {
    uint64_t first = 0;
    uint64_t second = 0;
    if (length >= 8) {
        // Bytes length - 8 to length - 1, moved down to start at byte 8;
        // the shift of up to 64 bits is taken in two halves.
        const uint32_t shift = 8 * (16 - length);
        first = load<8>(text);
        second = (load<8>(text + length - 8) >> (shift / 2)) >> (shift - shift / 2);
    } else if (length >= 4) {
        first = load<4>(text) | load<4>(text + length - 4) << (8 * (length - 4));
    } else if (length > 0) {
        const uint32_t middle = length / 2;
        first =
            load<1>(text) | load<1>(text + middle) << (8 * middle) | load<1>(text + length - 1) << (8 * (length - 1));
    }
    return hashof16(_mm_set_epi64x(static_cast<int64_t>(second), static_cast<int64_t>(first)));
}

#else

// The contribution of byte i: the byte as a signed 8-bit number times its
// multiplier, wrapping in 32 bits.
inline uint32_t hashterm(char byte, uint32_t i) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(byte))) * MULTIPLIERS[i];
}

inline uint32_t hashupto16(const char *text, uint32_t length) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; i++) sum += hashterm(text[i], i);
    return sum;
}

inline uint32_t hashblock16(const char *text) {
    return hashupto16(text, 16);
}

#endif

// Result of a probe: the slot where it ended and the offset found there
// (LEXPOOL_EMPTY if the text is not stored). A probe that met no empty slot
// within nslots steps ends with full set.
struct probe {
    uint32_t slot;
    uint32_t offset;
    bool full;
};

// The pool's fields that a probe reads, copied once so that they stay in
// registers while the probe runs.
struct probeview {
    const char *block;
    const uint32_t *slots;
    uint32_t used;
    uint32_t mask;
};

inline bool storedtextequals(const probeview &view, uint32_t offset, const char *text, uint32_t length) {
    // A stored text ends with its NUL inside poolused, so one that would
    // reach past it is shorter than text and cannot be equal.
    if (offset > view.used || view.used - offset < uint64_t{length} + 1) return false;
    const char *stored = view.block + offset;
    // The terminator and the bytes are tested together, in one branch.
    if (length <= 16) return (differenceupto16(stored, text, length) | load<1>(stored + length)) == 0;
    return stored[length] == '\0' && std::memcmp(stored, text, length) == 0;
}

// Probes from slot. The second slot of the probe is fetched early: when the
// first holds another text, its address is already on the way.
[[gnu::always_inline]] inline probe probefrom(const lexpool *pool, const char *text, uint32_t length, uint32_t slot) {
    const probeview view{pool->pool, pool->slots, pool->poolused, pool->nslots - 1};
    slot &= view.mask;
    // The slot a collision goes on to, and the text it names, are fetched
    // before the first comparison is settled, so a collision waits for
    // memory once rather than twice. An empty or stray slot fetches the
    // block's start instead: no branch waits on the slot's value.
    const uint32_t next = view.slots[(slot + LEXPOOL_PROBESTEP) & view.mask];
    __builtin_prefetch(view.block + (next < view.used ? next : 0));
    for (uint32_t step = 0; step <= view.mask; step++) {
        const uint32_t offset = view.slots[slot];
        if (offset == LEXPOOL_EMPTY) return {slot, LEXPOOL_EMPTY, false};
        if (storedtextequals(view, offset, text, length)) return {slot, offset, false};
        slot = (slot + LEXPOOL_PROBESTEP) & view.mask;
    }
    return {slot, LEXPOOL_EMPTY, true};
}

// The messages and the storing of a new text are kept out of line, so that
// the path of a text already there saves no registers it does not use.
[[gnu::cold, gnu::noinline]] int32_t reportlinked(const lexpool *pool) {
    sshmessage(pool, "HSS_LINKED Unimplemented\n");
    return -1;
}

[[gnu::cold, gnu::noinline]] int32_t overflow(const lexpool *pool) {
    sshmessage(pool, "Overflow!\n");
    return -1;
}

// Stores a new text at the empty slot where its probe ended; a full pool
// says "Overflow!" only when speak is set.
[[gnu::noinline]] int32_t storenew(lexpool *pool, const char *text, uint32_t length, const probe &found, bool speak) {
    // 64-bit sum: a text of nearly 4 GiB must not wrap past the test.
    if (found.full || uint64_t{pool->poolused} + length + 1 > pool->poolsize) return speak ? overflow(pool) : -1;
    const uint32_t offset = pool->poolused;
    std::memcpy(pool->pool + offset, text, length);
    pool->pool[offset + length] = '\0';
    pool->poolused = offset + length + 1;
    pool->slots[found.slot] = offset;
    return static_cast<int32_t>(offset);
}

inline bool linked(const lexpool *pool) {
    return (pool->flags & HSS_LINKED) != 0;
}

// The length of a NUL-terminated text, saturated at 32 bits: a text that long
// can never fit a block of at most 2^31 bytes, nor equal a stored one.
uint32_t textlength(const char *text) {
    const size_t length = std::strlen(text);
    return length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
}

}  // namespace

void advisehugepages([[maybe_unused]] void *block, [[maybe_unused]] size_t bytes) {
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t PAGE = 4096;
    constexpr size_t HUGEPAGE = size_t{2} << 20;
    if (bytes < 2 * HUGEPAGE) return;
    const auto start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = start & ~(PAGE - 1);
    const uintptr_t last = (start + bytes + PAGE - 1) & ~(PAGE - 1);
    madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#endif
}

void createlexpool(lexpool *pool) {
    createlexpoolcustom(pool, LEXPOOL_DEFAULTBYTES, LEXPOOL_DEFAULTSLOTS);
}

void createlexpoolcustom(lexpool *pool, uint32_t poolsize, uint32_t nslots) {
    pool->poolsize = roundtopoweroftwo(poolsize);
    pool->poolused = 0;
    pool->nslots = roundtopoweroftwo(nslots);
    pool->reserved = 0;
    pool->flags = 0;
    pool->pool = static_cast<char *>(std::malloc(pool->poolsize));
    pool->slots = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * size_t{pool->nslots}));
    if (pool->pool == nullptr || pool->slots == nullptr) {
        // A pool without storage: every add finds no room and says so.
        destroylexpool(pool);
        pool->poolsize = 0;
        pool->nslots = 0;
        return;
    }
    // A large pool is probed all over: huge pages spare a TLB miss, and in a
    // virtual machine a nested page walk, on most probes.
    advisehugepages(pool->pool, pool->poolsize);
    advisehugepages(pool->slots, sizeof(uint32_t) * size_t{pool->nslots});
    std::memset(pool->slots, 0xFF, sizeof(uint32_t) * size_t{pool->nslots});
}

void destroylexpool(lexpool *pool) {
    sshsetpoolmessagefile(pool, nullptr);
    std::free(pool->pool);
    std::free(pool->slots);
    pool->pool = nullptr;
    pool->slots = nullptr;
}

namespace {

// The hash of a text: its whole blocks of sixteen bytes, which take the
// multipliers in order with no modulo, then its last 0 to 16 bytes. Inlined
// into the add and the searches, which would otherwise pay a call for it.
[[gnu::always_inline]] inline uint32_t hashsized(const char *text, uint32_t length) {
    uint32_t sum = 0;
    uint32_t i = 0;
    for (; length - i > 16; i += 16) sum += hashblock16(text + i);
    return sum + hashupto16(text + i, length - i);
}

}  // namespace

int32_t stringhashsized(const char *text, uint32_t length) {
    return static_cast<int32_t>(hashsized(text, length));
}

int32_t stringhashpadded(const char *bytes) {
    // Zeros add nothing to the sum.
    return static_cast<int32_t>(hashblock16(bytes));
}

int32_t stringhash(const char *text) {
    return stringhashsized(text, textlength(text));
}

uint32_t hashtopos(const lexpool *pool, uint32_t hash) {
    return hash & (pool->nslots - 1);
}

namespace {

// The add of sshaddsized and sshtryaddsized; only the first speaks.
[[gnu::always_inline]] inline int32_t addsized(lexpool *pool, const char *text, uint32_t length, int32_t hash,
                                               bool speak) {
    if (linked(pool)) [[unlikely]]
        return speak ? reportlinked(pool) : -1;
    if (pool->nslots == 0) [[unlikely]]
        return speak ? overflow(pool) : -1;
    const probe found = probefrom(pool, text, length, hashtopos(pool, static_cast<uint32_t>(hash)));
    if (found.offset != LEXPOOL_EMPTY) return static_cast<int32_t>(found.offset);
    return storenew(pool, text, length, found, speak);
}

}  // namespace

int32_t sshaddsized(lexpool *pool, const char *text, uint32_t length, int32_t hash) {
    return addsized(pool, text, length, hash, true);
}

int32_t sshtryaddsized(lexpool *pool, const char *text, uint32_t length, int32_t hash) {
    return addsized(pool, text, length, hash, false);
}

bool sshhasroom(const lexpool *pool, uint32_t length) {
    return uint64_t{pool->poolused} + length + 1 <= pool->poolsize;
}

int32_t sshadd(lexpool *pool, const char *text) {
    const uint32_t length = textlength(text);
    return sshaddsized(pool, text, length, static_cast<int32_t>(hashsized(text, length)));
}

namespace {

int32_t searchfrom(const lexpool *pool, const char *text, uint32_t length, uint32_t slot) {
    if (linked(pool)) [[unlikely]]
        return reportlinked(pool);
    if (pool->nslots == 0) [[unlikely]]
        return -1;
    return static_cast<int32_t>(probefrom(pool, text, length, slot).offset);
}

}  // namespace

int32_t sshsearchsized(const lexpool *pool, const char *text, uint32_t length, int32_t hash) {
    return searchfrom(pool, text, length, hashtopos(pool, static_cast<uint32_t>(hash)));
}

int32_t sshsearch(const lexpool *pool, const char *text) {
    const uint32_t length = textlength(text);
    return searchfrom(pool, text, length, hashtopos(pool, hashsized(text, length)));
}

int32_t sshsearchin(const lexpool *pool, const char *text, uint32_t slot) {
    return searchfrom(pool, text, textlength(text), slot);
}

const char *hssoffsettostring(const lexpool *pool, uint32_t offset) {
    return pool->pool + offset;
}

void sshsetflagis(lexpool *pool, uint32_t flags) {
    pool->flags = flags;
}

uint32_t sshgetflags(const lexpool *pool) {
    return pool->flags;
}
