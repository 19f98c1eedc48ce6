// lexpool: an interning string pool. Every distinct text is stored once, back
// to back in one fixed text block, and named by the 32-bit byte offset where it
// starts, so callers compare texts by comparing offsets.
//
// A pool has a fixed capacity chosen at creation: a text block of `poolsize`
// bytes and an open-addressing array of `nslots` slots, both powers of two.
// Nothing grows and nothing is removed; everything is released at once by
// destroylexpool. A slot holds the offset of a stored text, or 0xFFFFFFFF
// when empty. A text's start slot is its hash masked with nslots - 1; a probe
// steps by LEXPOOL_PROBESTEP (odd, so it visits every slot once).
//
// Results: an offset, or -1 when there is no text to name (not found, no
// room, or the unimplemented linked mode is set).
#pragma once

#include <cstdint>
#include <cstdio>

// The flag bit of a linked mode that is not implemented: while it is set,
// every add and search prints "HSS_LINKED Unimplemented" and returns -1.
constexpr uint32_t HSS_LINKED = 2;

// The 16 multipliers of the hash, applied to byte i with hashvalues[i % 16].
extern const uint32_t hashvalues[16];

// Default sizes used by createlexpool.
constexpr uint32_t LEXPOOL_DEFAULTBYTES = 32768;
constexpr uint32_t LEXPOOL_DEFAULTSLOTS = 1024;
// Distance between two successive slots of a probe (a prime, hence odd).
constexpr uint32_t LEXPOOL_PROBESTEP = 1298333;
// The value of an empty slot, and the offset -1 seen as unsigned.
constexpr uint32_t LEXPOOL_EMPTY = 0xFFFFFFFFu;

struct lexpool {
    char *pool;         // the text block: texts back to back, each with its NUL
    uint32_t poolsize;  // capacity of the block in bytes, a power of two
    uint32_t poolused;  // bytes in use: the offset of the next new text
    uint32_t *slots;    // nslots offsets, LEXPOOL_EMPTY when empty
    uint32_t nslots;    // number of slots, a power of two
    uint32_t reserved;  // 0; never read
    uint32_t flags;     // flag word; HSS_LINKED is the only meaningful bit
};

// Creates a pool of LEXPOOL_DEFAULTBYTES bytes and LEXPOOL_DEFAULTSLOTS slots.
void createlexpool(lexpool *pool);
// Creates a pool, raising both counts to powers of two (0 counts as 1, counts
// above 2^31 as 2^31). If the heap fails the pool has null storage and zero
// sizes, and every add reports "Overflow!".
void createlexpoolcustom(lexpool *pool, uint32_t poolsize, uint32_t nslots);
// Releases the block and the slots and sets both pointers to null; calling it
// again is harmless.
void destroylexpool(lexpool *pool);

// Returns the offset of text, storing it first if it is new; -1 (with
// "Overflow!") when the block or the slot array has no room for it.
int32_t sshadd(lexpool *pool, const char *text);
// Returns the offset of text, or -1 if it is not stored; never adds.
int32_t sshsearch(const lexpool *pool, const char *text);
// As sshsearch, probing from the given start slot (below nslots).
int32_t sshsearchin(const lexpool *pool, const char *text, uint32_t slot);
// Returns the text stored at offset; the offset is not checked.
const char *hssoffsettostring(const lexpool *pool, uint32_t offset);
// Returns the hash of a NUL-terminated text.
int32_t stringhash(const char *text);
// Returns the start slot of a hash: hash AND (nslots - 1).
uint32_t hashtopos(const lexpool *pool, uint32_t hash);
// Replaces the whole flag word.
void sshsetflagis(lexpool *pool, uint32_t flags);
// Returns the flag word.
uint32_t sshgetflags(const lexpool *pool);

// Sized forms for callers that already hold a text's length and hash (the
// table loader hashes while it scans). text need not be NUL-terminated and
// must not contain a NUL; hash must be stringhashsized(text, length). They
// behave exactly as sshadd and sshsearch on the same text.
int32_t stringhashsized(const char *text, uint32_t length);
int32_t sshaddsized(lexpool *pool, const char *text, uint32_t length, int32_t hash);
int32_t sshsearchsized(const lexpool *pool, const char *text, uint32_t length, int32_t hash);
// As sshaddsized, printing nothing: -1 when there is no room for a new text
// (or while HSS_LINKED is set), for a caller that reports it as data.
int32_t sshtryaddsized(lexpool *pool, const char *text, uint32_t length, int32_t hash);
// Whether the text block has room for a new text of length bytes (and its
// NUL); a refused add with room found every slot taken.
bool sshhasroom(const lexpool *pool, uint32_t length);
// The hash of a text of fewer than 16 bytes held in the 16 bytes at bytes,
// zero past its end (as a scanner that reads its buffer in words holds it):
// stringhashsized of the text, with no branch on its length.
int32_t stringhashpadded(const char *bytes);

// Messages. Every message of the pool and of the rules library built on it
// ("Overflow!", the loader's and the indexes' errors) goes to one stream:
// the one set for the pool it concerns, else the one set for the process,
// else standard output. Streams are not owned; a program that sets one keeps
// it open while the pool or the process may print.

// Sets the process's message stream; null restores standard output.
void sshsetmessagefile(FILE *out);
// Sets the message stream of one pool (a game: &game->texts), which may be
// set before the pool is created; null returns it to the process's stream,
// and destroylexpool does so too. Returns 0, or -1 for a null pool or when
// 64 pools already have a stream of their own.
int32_t sshsetpoolmessagefile(const lexpool *pool, FILE *out);
// Returns the stream that a message about pool goes to (pool may be null).
FILE *sshmessagefile(const lexpool *pool);
// Prints one formatted message to the stream of pool (which may be null).
__attribute__((format(printf, 2, 3))) void sshmessage(const lexpool *pool, const char *format, ...);
