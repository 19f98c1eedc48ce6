// The table loader. A table file is read through one large buffer and
// scanned a word at a time. Each token is interned once, straight from the
// buffer: a short one already met in this load is matched by two words,
// any other is hashed as it is scanned and handed to the pool. The only
// copies made are of the rare tokens that cross a buffer boundary or hold a
// NUL. Cells go into one block that grows fourfold and is shrunk to its exact
// size at the end.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include "quorlen/quorlen.h"

namespace {

// Bytes asked of the stream per read, and the bytes after them: the NUL
// sentinel and room for the two words a token scan reads from it. A fuzzing
// build reads in small steps, so that small inputs cross many reads.
#ifdef QUORLEN_LOADER_READSIZE
constexpr size_t READSIZE = QUORLEN_LOADER_READSIZE;
#else
constexpr size_t READSIZE = 256 * 1024;
#endif
constexpr size_t BUFFERSIZE = READSIZE + 1 + 16;
// The first cell block, fixed fields included; it grows fourfold.
constexpr size_t FIRSTBLOCK = 1024;
constexpr size_t HEADERBYTES = offsetof(quorlen_table, cells);
// At most this many cells in a table, so that every cell number, and the
// counts printed with %d, fit a signed 32-bit integer.
constexpr size_t MAXCELLS = INT32_MAX;

// Byte classes. A token byte is class 0; NUL is a class of its own because
// it ends a token's text (not the token) and because the buffer's end is
// marked by a NUL sentinel, which stops both the token and the blank scans.
constexpr uint8_t TOKENBYTE = 0;
constexpr uint8_t SPACE = 1;    // tab and space
constexpr uint8_t LINEEND = 2;  // line feed and carriage return
constexpr uint8_t NULBYTE = 4;
constexpr uint8_t ANYBLANK = SPACE | LINEEND;

constexpr std::array<uint8_t, 256> makeclasses() {
    std::array<uint8_t, 256> classes{};
    classes['\t'] = SPACE;
    classes[' '] = SPACE;
    classes['\n'] = LINEEND;
    classes['\r'] = LINEEND;
    classes[0] = NULBYTE;
    return classes;
}
constexpr std::array<uint8_t, 256> CLASSES = makeclasses();

// The stream and its buffer. buffer[end - buffer] is always a NUL sentinel.
struct reader {
    FILE *file;
    unsigned char *buffer;  // READSIZE bytes and the sentinel
    unsigned char *at;      // the current byte
    unsigned char *end;     // one past the last byte read
    bool ended;             // the stream has given its last byte
};

// A token's text, which points into the buffer or into the scratch copy. A
// text of fewer than 16 bytes read from the buffer is also held in head, and
// its hash is left until the pool is asked for it.
struct token {
    const char *text;
    uint32_t length;
    bool short16;
    uint64_t head[2];  // short16: the text's bytes, zero-padded
    int32_t hash;      // !short16: the text's hash
};

// Growable copy of a token that crosses a buffer boundary or holds a NUL.
struct scratch {
    char *bytes;
    size_t length;
    size_t capacity;
};

// Texts this load has interned. A table repeats its few texts over and
// over; a repeat shorter than 16 bytes is matched here by two words, with no
// hash of its bytes and no probe comparing it with the pool's block.
constexpr uint32_t MEMOBITS = 11;
constexpr uint32_t MEMOSLOTS = 1u << MEMOBITS;
struct memoentry {
    uint64_t head[2];  // the text's bytes, zero-padded; all 0 in an unused
                       // entry, which no token matches (none is empty)
    uint32_t offset;
};

// The table being built and the number of cells its block has room for.
struct cellblock {
    quorlen_table *table;
    size_t bytes;
    size_t capacity;
    size_t count;
};

struct loader {
    reader in;
    scratch copy;
    memoentry *memo;  // MEMOSLOTS entries
    lexpool *pool;
    cellblock block;
};

// Reads the next chunk. A short read of 0 bytes, at the end of the file or
// after a read error alike, ends the stream, so reading always stops.
bool refill(reader *in) {
    const size_t got = in->ended ? 0 : std::fread(in->buffer, 1, READSIZE, in->file);
    in->at = in->buffer;
    in->end = in->buffer + got;
    *in->end = 0;
    in->ended = got == 0;
    return !in->ended;
}

// Skips bytes of the given classes. Returns false when the stream ends.
bool skip(reader *in, uint8_t classes) {
    for (;;) {
        unsigned char *at = in->at;
        while (CLASSES[*at] & classes) at++;
        in->at = at;
        if (at != in->end) return true;
        if (!refill(in)) return false;
    }
}

inline uint32_t hashterm(unsigned char byte, size_t i) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(byte))) * hashvalues[i & 15];
}

// ---- Word-at-a-time scanning ------------------------------------------------
// A token is scanned eight bytes at a time: one test finds whether a word
// holds a byte below 0x21 (every blank and NUL are such bytes), and the
// word's hash terms are added with no branch per byte. The first sixteen
// bytes are taken at once, so a short token, the usual one, costs no branch
// on its length.

constexpr uint64_t ONES = 0x0101010101010101u;
constexpr uint64_t HIGHS = 0x8080808080808080u;

inline uint64_t loadword(const unsigned char *at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The high bit of every byte of word below 0x21. The low seven bits of each
// byte plus 0x5F carry into its high bit exactly when they reach 0x21, and
// never into the next byte.
inline uint64_t lowbytes(uint64_t word) {
    return ~(((word & ~HIGHS) + ONES * (0x80 - 0x21)) | word) & HIGHS;
}

// The position of the first byte flagged in a nonzero mask of high bits.
inline uint32_t firstlow(uint64_t low) {
    return static_cast<uint32_t>(std::countr_zero(low)) / 8;
}

// The first count bytes of word, the others zeroed.
inline uint64_t firstbytes(uint64_t word, uint32_t count) {
    return count >= 8 ? word : word & ((uint64_t{1} << (8 * count)) - 1);
}

// The hash terms of the eight bytes of word, which stand at token positions
// 8 * half to 8 * half + 7, modulo 16.
inline uint32_t wordterms(uint64_t word, uint32_t half) {
    const uint32_t *multipliers = hashvalues + 8 * half;
    uint32_t sum = 0;
    for (uint32_t k = 0; k < 8; k++)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(word >> (8 * k)))) * multipliers[k];
    return sum;
}

// Scans a token of any length word by word, and byte by byte from a control
// byte on (one below 0x21 that belongs to the token). Returns where the scan
// stopped; hash receives the hash of the bytes before.
unsigned char *scanlong(unsigned char *start, uint32_t *hash) {
    unsigned char *at = start;
    *hash = 0;
    for (uint32_t half = 0;; half ^= 1, at += 8) {
        const uint64_t word = loadword(at);
        const uint64_t low = lowbytes(word);
        if (low == 0) {
            *hash += wordterms(word, half);
            continue;
        }
        const uint32_t first = firstlow(low);
        if (CLASSES[at[first]] != TOKENBYTE) {
            *hash += wordterms(firstbytes(word, first), half);
            return at + first;
        }
        break;
    }
    for (; CLASSES[*at] == TOKENBYTE; at++) *hash += hashterm(*at, static_cast<size_t>(at - start));
    return at;
}

// Scans a short token at start: fewer than 16 bytes ended by a blank, a NUL
// or the sentinel. Gives its length and its bytes, zero-padded, in head;
// returns false for any other token.
inline bool scanshort(const unsigned char *start, uint32_t *length, uint64_t head[2]) {
    const uint64_t word0 = loadword(start);
    const uint64_t word1 = loadword(start + 8);
    const uint64_t low0 = lowbytes(word0);
    const uint64_t low1 = lowbytes(word1);
    if ((low0 | low1) == 0) return false;
    *length = low0 != 0 ? firstlow(low0) : 8 + firstlow(low1);
    if (CLASSES[start[*length]] == TOKENBYTE) return false;
    head[0] = firstbytes(word0, *length);
    head[1] = firstbytes(word1, *length < 8 ? 0 : *length - 8);
    return true;
}

// Scans the token at start into out and returns where the scan stopped: a
// blank, a NUL or the sentinel.
inline unsigned char *scantoken(unsigned char *start, token *out) {
    out->text = reinterpret_cast<const char *>(start);
    out->short16 = scanshort(start, &out->length, out->head);
    if (out->short16) return start + out->length;
    uint32_t hash;
    unsigned char *stop = scanlong(start, &hash);
    out->length = static_cast<uint32_t>(stop - start);
    out->hash = static_cast<int32_t>(hash);
    return stop;
}

// The hash of a text held in two zero-padded words: padding adds nothing.
inline int32_t shorthash(const uint64_t head[2]) {
    return static_cast<int32_t>(wordterms(head[0], 0) + wordterms(head[1], 1));
}

inline uint32_t memoslot(const uint64_t head[2]) {
    return static_cast<uint32_t>((head[0] * 0x9E3779B97F4A7C15u ^ head[1] * 0xC2B2AE3D27D4EB4Fu) >> (64 - MEMOBITS));
}

// Appends bytes to the scratch copy, keeping at most limit bytes in all.
bool keep(scratch *copy, const unsigned char *bytes, size_t length, size_t limit) {
    if (length > limit - copy->length) length = limit - copy->length;
    if (length == 0) return true;
    if (copy->length + length > copy->capacity) {
        size_t capacity = copy->capacity == 0 ? 4096 : copy->capacity;
        while (capacity < copy->length + length) capacity *= 2;
        char *grown = static_cast<char *>(std::realloc(copy->bytes, capacity));
        if (grown == nullptr) return false;
        copy->bytes = grown;
        copy->capacity = capacity;
    }
    std::memcpy(copy->bytes + copy->length, bytes, length);
    copy->length += length;
    return true;
}

// Reads a token that reaches the end of the buffer or holds a NUL, from
// start, where its current chunk begins, to stop, where that chunk's scan
// stopped. Its text is the bytes before its first NUL, as a C string of it
// would be. Only as many bytes as the pool holds are kept: a text longer
// than that is neither stored nor found whatever its tail, so the prefix
// gives the same result. Returns false if the heap fails.
bool readlongtoken(loader *load, unsigned char *start, unsigned char *stop, token *out) {
    reader *in = &load->in;
    scratch *copy = &load->copy;
    copy->length = 0;
    bool textended = false;
    for (;;) {
        if (!textended && !keep(copy, start, static_cast<size_t>(stop - start), load->pool->poolsize)) return false;
        if (stop != in->end) {
            if (*stop != 0) break;  // a blank ends the token
            textended = true;
            stop++;
        } else if (!refill(in)) {
            stop = in->at;
            break;
        } else {
            stop = in->at;
        }
        start = stop;
        while (CLASSES[*stop] == TOKENBYTE) stop++;
    }
    in->at = stop;
    out->text = copy->length != 0 ? copy->bytes : "";
    out->length = static_cast<uint32_t>(copy->length);
    out->hash = stringhashsized(copy->bytes, out->length);
    out->short16 = false;
    return true;
}

// Reads the token at the current byte; the blank or end that ends it becomes
// the current byte. Returns false if the heap fails.
bool readtoken(loader *load, token *out) {
    unsigned char *start = load->in.at;
    unsigned char *stop = scantoken(start, out);
    if (stop == load->in.end || *stop == 0) return readlongtoken(load, start, stop, out);
    load->in.at = stop;
    return true;
}

// The memo entry a short text would stand in.
inline memoentry &memofor(loader *load, const uint64_t head[2]) {
    return load->memo[memoslot(head)];
}

inline bool memoholds(const memoentry &entry, const uint64_t head[2]) {
    return entry.head[0] == head[0] && entry.head[1] == head[1];
}

// Interns a token: from the memo if this load has met its text before,
// otherwise through the pool, memoising what the pool stored or found.
uint32_t intern(loader *load, const token &word) {
    if (!word.short16) return static_cast<uint32_t>(sshaddsized(load->pool, word.text, word.length, word.hash));
    memoentry &entry = memofor(load, word.head);
    if (memoholds(entry, word.head)) return entry.offset;
    const int32_t offset = sshaddsized(load->pool, word.text, word.length, shorthash(word.head));
    if (offset != -1) entry = {{word.head[0], word.head[1]}, static_cast<uint32_t>(offset)};
    return static_cast<uint32_t>(offset);
}

// A large table's cells are written once, front to back: backing them with
// huge pages where the system offers them on request saves a page fault for
// every 4 KiB written. Only the whole pages inside the block are advised.
void advisehugepages([[maybe_unused]] void *block, [[maybe_unused]] size_t bytes) {
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t HUGEPAGE = uintptr_t{2} << 20;
    if (bytes < 2 * HUGEPAGE) return;
    const auto start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (start + HUGEPAGE - 1) & ~(HUGEPAGE - 1);
    const uintptr_t last = (start + bytes) & ~(HUGEPAGE - 1);
    if (last > first) madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#endif
}

// Enlarges the block fourfold (up to MAXCELLS cells). Returns false when the
// heap fails or the table is at its size limit; the block is then unchanged.
bool growblock(cellblock *block) {
    if (block->capacity >= MAXCELLS || block->bytes > SIZE_MAX / 4) return false;
    size_t capacity = (block->bytes * 4 - HEADERBYTES) / sizeof(uint32_t);
    if (capacity > MAXCELLS) capacity = MAXCELLS;
    const size_t bytes = HEADERBYTES + capacity * sizeof(uint32_t);
    auto *grown = static_cast<quorlen_table *>(std::realloc(block->table, bytes));
    if (grown == nullptr) return false;
    block->table = grown;
    block->bytes = bytes;
    block->capacity = capacity;
    advisehugepages(grown, bytes);
    return true;
}

bool appendcell(cellblock *block, uint32_t cell) {
    if (block->count == block->capacity && !growblock(block)) return false;
    block->table->cells[block->count++] = cell;
    return true;
}

// Reads, interns and appends the token at the current byte.
bool loadtoken(loader *load) {
    token word;
    return readtoken(load, &word) && appendcell(&load->block, intern(load, word));
}

void reportmismatch(const lexpool *pool, const char *path, size_t datacells, size_t ncols) {
    sshmessage(pool, "No concuerda el número de elementos en %s (%d,%d)\n", path, static_cast<int>(datacells),
               static_cast<int>(ncols));
}

// Header: titles separated by tabs and spaces, up to the first line end that
// follows one, or the end of the file. The first title is the current byte.
bool loadheader(loader *load) {
    do {
        if (!loadtoken(load)) return false;
    } while (skip(&load->in, SPACE) && CLASSES[*load->in.at] != LINEEND);
    return true;
}

// Appends the token at the current byte when it is the usual one: short,
// ended by a blank inside the buffer, met before in this load, with room
// left in the block. Returns false, having changed nothing, for any other.
inline bool loadrepeat(loader *load) {
    unsigned char *start = load->in.at;
    uint32_t length;
    uint64_t head[2];
    if (!scanshort(start, &length, head) || start[length] == 0) return false;
    const memoentry &entry = memofor(load, head);
    cellblock &block = load->block;
    if (!memoholds(entry, head) || block.count == block.capacity) return false;
    block.table->cells[block.count++] = entry.offset;
    load->in.at = start + length;
    return true;
}

// Data: one free stream of tokens up to the end of the file.
bool loaddata(loader *load) {
    while (skip(&load->in, ANYBLANK))
        if (!loadrepeat(load) && !loadtoken(load)) return false;
    return true;
}

// Reads the whole table. Returns null after printing why, or, with nothing
// printed, if the heap fails.
quorlen_table *readtable(loader *load, const char *path) {
    if (!skip(&load->in, ANYBLANK)) {
        reportmismatch(load->pool, path, 0, 0);
        return nullptr;
    }
    cellblock &block = load->block;
    block = {static_cast<quorlen_table *>(std::malloc(FIRSTBLOCK)), FIRSTBLOCK,
             (FIRSTBLOCK - HEADERBYTES) / sizeof(uint32_t), 0};
    if (block.table == nullptr) return nullptr;
    bool read = loadheader(load);
    const size_t ncols = block.count;
    read = read && loaddata(load);
    const size_t datacells = block.count - ncols;
    if (read && datacells % ncols != 0) {
        reportmismatch(load->pool, path, datacells, ncols);
        read = false;
    }
    if (!read) {
        std::free(block.table);
        return nullptr;
    }
    quorlen_table *table = block.table;
    table->lex = load->pool;
    table->ncols = static_cast<uint32_t>(ncols);
    table->nrows = static_cast<uint32_t>(datacells / ncols);
    // Shrinking cannot lose cells; should the heap refuse, the larger block serves.
    auto *shrunk = static_cast<quorlen_table *>(std::realloc(table, HEADERBYTES + block.count * sizeof(uint32_t)));
    return shrunk != nullptr ? shrunk : table;
}

// The path of a file inside a folder; "." stands for the working directory.
std::string pathin(const char *dir, const char *path) {
    if (std::strcmp(dir, ".") == 0) return path;
    std::string joined = dir;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    return joined + path;
}

}  // namespace

quorlen_table *quorlen_loadtable(lexpool *pool, const char *path) {
    return quorlen_loadtablein(pool, ".", path);
}

quorlen_table *quorlen_loadtablein(lexpool *pool, const char *dir, const char *path) {
    FILE *file = std::fopen(pathin(dir, path).c_str(), "r");
    if (file == nullptr) {
        sshmessage(pool, "no se pudo abrir %s\n", path);
        return nullptr;
    }
    quorlen_table *table = nullptr;
    // One zeroed block for the memo and the buffer: the memo starts empty,
    // and the bytes that a word read takes past the sentinel are defined.
    constexpr size_t MEMOBYTES = sizeof(memoentry) * MEMOSLOTS;
    auto *work = static_cast<unsigned char *>(std::calloc(MEMOBYTES + BUFFERSIZE, 1));
    if (work != nullptr) {
        unsigned char *buffer = work + MEMOBYTES;
        loader load{
            {file, buffer, buffer, buffer, false}, {nullptr, 0, 0}, reinterpret_cast<memoentry *>(work), pool, {}};
        table = readtable(&load, path);
        std::free(load.copy.bytes);
        std::free(work);
    }
    std::fclose(file);
    return table;
}
