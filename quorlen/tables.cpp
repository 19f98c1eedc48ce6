// The table loader. A table file is read through one buffer, and the data
// tokens are found 64 bytes at a time: a bit mask of the blanks of a block
// gives every token's start and length with no branch per byte. A short
// token already met in this load is matched by two words in a memo, with no
// hash and no probe of the pool; any other is hashed straight from the
// buffer and handed to the pool. The header, and the rare tokens that cross
// a read or hold a NUL, are read byte by byte. Cells go into one block that
// grows fourfold and is shrunk to its exact size at the end.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lexpool/hugepages.h"
#include "quorlen/blocks.h"
#include "quorlen/internal.h"
#include "quorlen/quorlen.h"

namespace {

// Bytes asked of the stream per read; the buffer holds them and a NUL
// sentinel. A read small enough to stay in the cache while the cells stream
// out pays: measured, 64 KiB loads the large benchmark table faster than
// 128 KiB or more. A fuzzing build reads in small steps, so that small
// inputs cross many reads.
#ifdef QUORLEN_LOADER_READSIZE
constexpr size_t READSIZE = QUORLEN_LOADER_READSIZE;
#else
constexpr size_t READSIZE = 64 * 1024;
#endif
constexpr size_t BUFFERSIZE = READSIZE + 1;
// The first cell block, fixed fields included; it grows fourfold.
constexpr size_t FIRSTBLOCK = 1024;
constexpr size_t HEADERBYTES = offsetof(quorlen_table, cells);
// At most this many cells in a table, so that every cell number, and the
// counts printed with %d, fit a signed 32-bit integer.
constexpr size_t MAXCELLS = QUORLENMAXCELLS;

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

// A token's text, in the buffer or in the scratch copy, and its hash.
struct token {
    const char *text;
    uint32_t length;
    int32_t hash;
};

// Growable copy of a token that crosses a buffer boundary or holds a NUL.
struct scratch {
    char *bytes;
    size_t length;
    size_t capacity;
};

// Texts this load has interned. A table repeats its few texts over and
// over; a repeat shorter than 16 bytes is matched here by two words, with no
// hash of its bytes and no probe comparing it with the pool's block. Each
// text has one entry, so two texts that share it push each other out: 8192
// entries (192 KiB, within the core's cache) make that rare for a table of
// a few hundred texts; measured, 2048 entries loaded the large benchmark
// table about a tenth slower.
constexpr uint32_t MEMOBITS = 13;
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
    quorlen_tablereport *report;  // what the load gives
    bool quiet;                   // a full pool is counted, not printed
};

// Interns one text; a text with no room in the pool is counted, and said
// ("Overflow!") unless the load is quiet.
int32_t addtext(loader *load, const char *text, uint32_t length, int32_t hash) {
    const int32_t offset =
        load->quiet ? sshtryaddsized(load->pool, text, length, hash) : sshaddsized(load->pool, text, length, hash);
    if (offset == -1) [[unlikely]] {
        load->report->missing++;
        load->report->poolfull |= sshhasroom(load->pool, length) ? QUORLENPOOL_SLOTS : QUORLENPOOL_BYTES;
    }
    return offset;
}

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
    return true;
}

// Reads the token at the current byte; the blank or end that ends it becomes
// the current byte. Returns false if the heap fails.
bool readtoken(loader *load, token *out) {
    unsigned char *start = load->in.at;
    unsigned char *stop = start;
    while (CLASSES[*stop] == TOKENBYTE) stop++;
    if (stop == load->in.end || *stop == 0) return readlongtoken(load, start, stop, out);
    load->in.at = stop;
    out->text = reinterpret_cast<const char *>(start);
    out->length = static_cast<uint32_t>(stop - start);
    out->hash = stringhashsized(out->text, out->length);
    return true;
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
    // A large table's cells are written once, front to back.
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
    if (!readtoken(load, &word)) return false;
    return appendcell(&load->block, static_cast<uint32_t>(addtext(load, word.text, word.length, word.hash)));
}

// ---- Block scanning ---------------------------------------------------------
// The data tokens of the buffer are found a block of 64 bytes at a time
// (quorlen/blocks.h). A token of 64 bytes or more, one that holds a NUL and
// one that comes too near the end of the buffer are left to readtoken.

inline uint32_t memoslot(const shorttext &text) {
    return static_cast<uint32_t>((text.head[0] * 0x9E3779B97F4A7C15u ^ text.head[1] * 0xC2B2AE3D27D4EB4Fu) >>
                                 (64 - MEMOBITS));
}

inline bool memoholds(const memoentry &entry, const shorttext &text) {
    return entry.head[0] == text.head[0] && entry.head[1] == text.head[1];
}

// Interns a short text the memo does not hold, memoising what the pool
// stored or found.
[[gnu::noinline]] uint32_t internnew(loader *load, const unsigned char *text, uint32_t length, const shorttext &head,
                                     uint32_t slot) {
    const char *chars = reinterpret_cast<const char *>(text);
    const int32_t offset = addtext(load, chars, length, shorthash(head));
    if (offset != -1) load->memo[slot] = {{head.head[0], head.head[1]}, static_cast<uint32_t>(offset)};
    return static_cast<uint32_t>(offset);
}

// Interns a token of the buffer that holds no NUL and has 16 readable bytes.
inline uint32_t interntext(loader *load, const memoentry *memo, const unsigned char *text, uint32_t length) {
    if (length >= 16) {
        const char *chars = reinterpret_cast<const char *>(text);
        return static_cast<uint32_t>(addtext(load, chars, length, stringhashsized(chars, length)));
    }
    const shorttext head = shortof(text, length);
    const uint32_t slot = memoslot(head);
    if (memoholds(memo[slot], head)) [[likely]]
        return memo[slot].offset;
    return internnew(load, text, length, head, slot);
}

// Interns and appends the data tokens from the current byte on, two blocks
// at a time in view: the one being read and the next, where a token that
// starts in the first may end. Stops with the current byte after the last
// token appended, at a token it leaves to readtoken or near the buffer's end.
void loadblocks(loader *load) {
    reader &in = load->in;
    cellblock &block = load->block;
    // Copies that stay in registers across the calls of a memo miss.
    const memoentry *memo = load->memo;
    unsigned char *base = in.at;
    unsigned char *after = base;  // the end of the last token appended
    if (in.end - base < 2 * BLOCK) return;
    blockmasks current = maskblock(base);
    // Whether the byte before the block is a blank: the current byte follows
    // a blank or a token already read.
    uint64_t blankbefore = 1;
    for (; in.end - base >= 2 * BLOCK; base += BLOCK) {
        const blockmasks next = maskblock(base + BLOCK);
        // A block has at most 32 tokens: there is room for them all.
        if ((current.nul | next.nul) != 0 || (block.capacity - block.count < BLOCK && !growblock(&block))) break;
        uint32_t *cells = block.table->cells;
        size_t count = block.count;
        uint64_t starts = tokenstarts(current, blankbefore);
        blankbefore = current.blank >> (BLOCK - 1);
        for (; starts != 0; starts &= starts - 1) {
            const uint32_t start = static_cast<uint32_t>(std::countr_zero(starts));
            const uint64_t ahead = blanksahead(current, next, start);
            if (ahead == 0) [[unlikely]] {
                block.count = count;
                in.at = base + start;
                return;
            }
            const uint32_t length = static_cast<uint32_t>(std::countr_zero(ahead));
            cells[count++] = interntext(load, memo, base + start, length);
            after = base + start + length;
        }
        block.count = count;
        current = next;
    }
    in.at = after;
}

// Records the first problem of a table, in the words the library prints
// for it, and prints them unless the load is quiet (the heap and the cell
// limit are never printed).
void setproblem(quorlen_tablereport *report, int32_t status, int32_t row, const std::string &reason) {
    if (report->status != QUORLENLOAD_OK) return;
    report->status = status;
    report->row = row;
    const size_t kept = utf8fit(reason.data(), reason.size(), sizeof report->reason - 1);
    std::memcpy(report->reason, reason.data(), kept);
    report->reason[kept] = '\0';
}

void saywhy(const lexpool *pool, const quorlen_tablereport *report, const std::string &reason, bool quiet) {
    if (!quiet && (report->status == QUORLENLOAD_CANNOTOPEN || report->status == QUORLENLOAD_MISMATCH))
        sshmessage(pool, "%s\n", reason.c_str());
}

void reportmismatch(const loader *load, const char *path, size_t datacells, size_t ncols) {
    const std::string reason = "No concuerda el número de elementos en " + std::string(path) + " (" +
                               std::to_string(static_cast<int>(datacells)) + "," +
                               std::to_string(static_cast<int>(ncols)) + ")";
    // The row left short: the one after the whole rows.
    const int32_t row = ncols != 0 ? static_cast<int32_t>(datacells / ncols) : -1;
    setproblem(load->report, QUORLENLOAD_MISMATCH, row, reason);
    saywhy(load->pool, load->report, reason, load->quiet);
}

// Why a table whose cells could not be stored did not load.
void reportnoroom(const loader *load, const char *path) {
    if (load->block.capacity >= MAXCELLS)
        setproblem(load->report, QUORLENLOAD_TOOMANYCELLS, -1,
                   "more than " + std::to_string(MAXCELLS) + " cells in " + std::string(path));
    else
        setproblem(load->report, QUORLENLOAD_NOMEMORY, -1, "not enough memory to load " + std::string(path));
}

// Header: titles separated by tabs and spaces, up to the first line end that
// follows one, or the end of the file. The first title is the current byte.
bool loadheader(loader *load) {
    do {
        if (!loadtoken(load)) return false;
    } while (skip(&load->in, SPACE) && CLASSES[*load->in.at] != LINEEND);
    return true;
}

// Data: one free stream of tokens up to the end of the file, taken a block
// at a time and, where the blocks stop, one token at a time.
bool loaddata(loader *load) {
    for (;;) {
        loadblocks(load);
        if (!skip(&load->in, ANYBLANK)) return true;
        if (!loadtoken(load)) return false;
    }
}

// Reads the whole table. Returns null after recording why (and printing it,
// unless the load is quiet or the heap failed).
quorlen_table *readtable(loader *load, const char *path) {
    if (!skip(&load->in, ANYBLANK)) {
        reportmismatch(load, path, 0, 0);
        return nullptr;
    }
    cellblock &block = load->block;
    block = {static_cast<quorlen_table *>(std::malloc(FIRSTBLOCK)), FIRSTBLOCK,
             (FIRSTBLOCK - HEADERBYTES) / sizeof(uint32_t), 0};
    if (block.table == nullptr) {
        reportnoroom(load, path);
        return nullptr;
    }
    bool read = loadheader(load);
    const size_t ncols = block.count;
    read = read && loaddata(load);
    const size_t datacells = block.count - ncols;
    if (!read) {
        reportnoroom(load, path);
    } else if (datacells % ncols != 0) {
        reportmismatch(load, path, datacells, ncols);
        read = false;
    }
    if (!read) {
        std::free(block.table);
        return nullptr;
    }
    if (load->report->missing != 0) setproblem(load->report, QUORLENLOAD_POOLFULL, -1, "Overflow!");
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

quorlen_table *loadtable(lexpool *pool, const char *dir, const char *path, quorlen_tablereport *report, bool quiet) {
    *report = {path, QUORLENLOAD_OK, -1, 0, 0, ""};
    FILE *file = std::fopen(pathin(dir, path).c_str(), "r");
    if (file == nullptr) {
        const std::string reason = "no se pudo abrir " + std::string(path);
        setproblem(report, QUORLENLOAD_CANNOTOPEN, -1, reason);
        saywhy(pool, report, reason, quiet);
        return nullptr;
    }
    quorlen_table *table = nullptr;
    // One zeroed block for the memo, which starts empty, and the buffer. The
    // buffer starts on a cache line: the kernel copies a read into a buffer
    // that does not several times slower (measured: 34 ms against 8 for the
    // 80 MB benchmark table).
    constexpr size_t MEMOBYTES = sizeof(memoentry) * MEMOSLOTS;
    constexpr uintptr_t LINE = 64;
    auto *work = static_cast<unsigned char *>(std::calloc(MEMOBYTES + BUFFERSIZE + LINE, 1));
    if (work != nullptr) {
        unsigned char *buffer = work + MEMOBYTES;
        buffer += (LINE - reinterpret_cast<uintptr_t>(buffer) % LINE) % LINE;
        loader load{{file, buffer, buffer, buffer, false},
                    {nullptr, 0, 0},
                    reinterpret_cast<memoentry *>(work),
                    pool,
                    {},
                    report,
                    quiet};
        table = readtable(&load, path);
        std::free(load.copy.bytes);
        std::free(work);
    } else {
        setproblem(report, QUORLENLOAD_NOMEMORY, -1, "not enough memory to load " + std::string(path));
    }
    std::fclose(file);
    return table;
}

quorlen_table *quorlen_loadtable(lexpool *pool, const char *path) {
    return quorlen_loadtablein(pool, ".", path);
}

quorlen_table *quorlen_loadtablein(lexpool *pool, const char *dir, const char *path) {
    quorlen_tablereport report;
    return loadtable(pool, dir, path, &report, false);
}

quorlen_table *quorlen_loadtablereport(lexpool *pool, const char *dir, const char *path, quorlen_tablereport *report) {
    return loadtable(pool, dir, path, report, true);
}
