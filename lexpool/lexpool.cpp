// The interning string pool: hashing, probing, adding and searching texts in
// one fixed text block. Both sizes are powers of two, so every slot number is
// a mask and nothing on the hot path divides or allocates.
#include "lexpool/lexpool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const uint32_t hashvalues[16] = {
    410401, 338717, 320851, 1299343, 103573, 405677, 227251, 412213,
    103529, 104243, 171889, 1067551, 388057, 658391, 274453, 375799,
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

// The contribution of byte i: the byte as a signed 8-bit number times its
// multiplier, wrapping in 32 bits.
inline uint32_t hashterm(unsigned char byte, uint32_t i) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(byte))) * hashvalues[i & 15];
}

// Result of a probe: the slot where it ended and the offset found there
// (LEXPOOL_EMPTY if the text is not stored). A probe that met no empty slot
// within nslots steps ends with full set.
struct probe {
    uint32_t slot;
    uint32_t offset;
    bool full;
};

inline bool storedtextequals(const lexpool *pool, uint32_t offset, const char *text, uint32_t length) {
    // A stored text ends with its NUL inside poolused, so one that would
    // reach past it is shorter than text and cannot be equal.
    if (offset > pool->poolused || pool->poolused - offset < uint64_t{length} + 1) return false;
    const char *stored = pool->pool + offset;
    return stored[length] == '\0' && std::memcmp(stored, text, length) == 0;
}

probe probefrom(const lexpool *pool, const char *text, uint32_t length, uint32_t slot) {
    const uint32_t mask = pool->nslots - 1;
    slot &= mask;
    for (uint32_t step = 0; step < pool->nslots; step++) {
        const uint32_t offset = pool->slots[slot];
        if (offset == LEXPOOL_EMPTY) return {slot, LEXPOOL_EMPTY, false};
        if (storedtextequals(pool, offset, text, length)) return {slot, offset, false};
        slot = (slot + LEXPOOL_PROBESTEP) & mask;
    }
    return {slot, LEXPOOL_EMPTY, true};
}

bool linkedmode(const lexpool *pool) {
    if ((pool->flags & HSS_LINKED) == 0) return false;
    std::puts("HSS_LINKED Unimplemented");
    return true;
}

// The length of a NUL-terminated text, saturated at 32 bits: a text that long
// can never fit a block of at most 2^31 bytes, nor equal a stored one.
uint32_t textlength(const char *text) {
    const size_t length = std::strlen(text);
    return length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
}

int32_t overflow() {
    std::puts("Overflow!");
    return -1;
}

}  // namespace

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
    std::memset(pool->slots, 0xFF, sizeof(uint32_t) * size_t{pool->nslots});
}

void destroylexpool(lexpool *pool) {
    std::free(pool->pool);
    std::free(pool->slots);
    pool->pool = nullptr;
    pool->slots = nullptr;
}

int32_t stringhashsized(const char *text, uint32_t length) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    uint32_t sum = 0;
    uint32_t i = 0;
    // Sixteen bytes at a time take the multipliers in order with no modulo.
    for (; i + 16 <= length; i += 16)
        for (uint32_t k = 0; k < 16; k++) sum += hashterm(bytes[i + k], k);
    for (; i < length; i++) sum += hashterm(bytes[i], i);
    return static_cast<int32_t>(sum);
}

int32_t stringhash(const char *text) {
    return stringhashsized(text, textlength(text));
}

uint32_t hashtopos(const lexpool *pool, uint32_t hash) {
    return hash & (pool->nslots - 1);
}

int32_t sshaddsized(lexpool *pool, const char *text, uint32_t length, int32_t hash) {
    if (linkedmode(pool)) return -1;
    if (pool->nslots == 0) return overflow();
    const probe found = probefrom(pool, text, length, hashtopos(pool, static_cast<uint32_t>(hash)));
    if (found.offset != LEXPOOL_EMPTY) return static_cast<int32_t>(found.offset);
    if (found.full) return overflow();
    // 64-bit sum: a text of nearly 4 GiB must not wrap past the test.
    if (uint64_t{pool->poolused} + length + 1 > pool->poolsize) return overflow();
    const uint32_t offset = pool->poolused;
    std::memcpy(pool->pool + offset, text, length);
    pool->pool[offset + length] = '\0';
    pool->poolused = offset + length + 1;
    pool->slots[found.slot] = offset;
    return static_cast<int32_t>(offset);
}

int32_t sshadd(lexpool *pool, const char *text) {
    const uint32_t length = textlength(text);
    return sshaddsized(pool, text, length, stringhashsized(text, length));
}

namespace {

int32_t searchfrom(const lexpool *pool, const char *text, uint32_t length, uint32_t slot) {
    if (linkedmode(pool)) return -1;
    if (pool->nslots == 0) return -1;
    return static_cast<int32_t>(probefrom(pool, text, length, slot).offset);
}

}  // namespace

int32_t sshsearchsized(const lexpool *pool, const char *text, uint32_t length, int32_t hash) {
    return searchfrom(pool, text, length, hashtopos(pool, static_cast<uint32_t>(hash)));
}

int32_t sshsearch(const lexpool *pool, const char *text) {
    const uint32_t length = textlength(text);
    return sshsearchsized(pool, text, length, stringhashsized(text, length));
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
