// The table loader. A table file is read through one large buffer and
// scanned with a byte-class table; each token is hashed while it is scanned
// and interned once, straight from the buffer, so the only copies made are of
// the rare tokens that cross a buffer boundary or hold a NUL. Cells go into
// one block that grows fourfold and is shrunk to its exact size at the end.
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorlen/quorlen.h"

namespace {

// Bytes asked of the stream per read.
constexpr size_t READSIZE = 256 * 1024;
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

// A token's text, which may point into the buffer or into the scratch copy.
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

// The table being built and the number of cells its block has room for.
struct cellblock {
    quorlen_table *table;
    size_t bytes;
    size_t capacity;
    size_t count;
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
// would be. Only limit bytes are kept: a text longer than the pool can hold
// is neither stored nor found whatever its tail, so the prefix gives the
// same result. Returns false if the heap fails.
bool readlongtoken(reader *in, scratch *copy, unsigned char *start, unsigned char *stop, size_t limit, token *out) {
    copy->length = 0;
    bool textended = false;
    for (;;) {
        if (!textended && !keep(copy, start, static_cast<size_t>(stop - start), limit)) return false;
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

// Reads the token at the current byte, hashing it as it goes; the blank or
// end that ends it becomes the current byte. Returns false if the heap fails.
bool readtoken(reader *in, scratch *copy, size_t limit, token *out) {
    unsigned char *start = in->at;
    unsigned char *at = start;
    uint32_t hash = 0;
    for (size_t i = 0; CLASSES[*at] == TOKENBYTE; i++, at++) hash += hashterm(*at, i);
    if (at == in->end || *at == 0) return readlongtoken(in, copy, start, at, limit, out);
    in->at = at;
    out->text = reinterpret_cast<const char *>(start);
    out->length = static_cast<uint32_t>(at - start);
    out->hash = static_cast<int32_t>(hash);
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
    return true;
}

bool appendcell(cellblock *block, uint32_t cell) {
    if (block->count == block->capacity && !growblock(block)) return false;
    block->table->cells[block->count++] = cell;
    return true;
}

// Reads, interns and appends the token at the current byte.
bool loadtoken(reader *in, scratch *copy, lexpool *pool, cellblock *block) {
    token word;
    if (!readtoken(in, copy, pool->poolsize, &word)) return false;
    return appendcell(block, static_cast<uint32_t>(sshaddsized(pool, word.text, word.length, word.hash)));
}

void reportmismatch(const char *path, size_t datacells, size_t ncols) {
    std::printf("No concuerda el número de elementos en %s (%d,%d)\n", path, static_cast<int>(datacells),
                static_cast<int>(ncols));
}

// Header: titles separated by tabs and spaces, up to the first line end that
// follows one, or the end of the file. The first title is the current byte.
bool loadheader(reader *in, scratch *copy, lexpool *pool, cellblock *block) {
    do {
        if (!loadtoken(in, copy, pool, block)) return false;
    } while (skip(in, SPACE) && CLASSES[*in->at] != LINEEND);
    return true;
}

// Data: one free stream of tokens up to the end of the file.
bool loaddata(reader *in, scratch *copy, lexpool *pool, cellblock *block) {
    while (skip(in, ANYBLANK))
        if (!loadtoken(in, copy, pool, block)) return false;
    return true;
}

// Reads the whole table from the open stream. Returns null after printing
// why, or, with nothing printed, if the heap fails.
quorlen_table *readtable(reader *in, lexpool *pool, const char *path) {
    if (!skip(in, ANYBLANK)) {
        reportmismatch(path, 0, 0);
        return nullptr;
    }
    cellblock block{static_cast<quorlen_table *>(std::malloc(FIRSTBLOCK)), FIRSTBLOCK,
                    (FIRSTBLOCK - HEADERBYTES) / sizeof(uint32_t), 0};
    if (block.table == nullptr) return nullptr;
    scratch copy{nullptr, 0, 0};
    bool read = loadheader(in, &copy, pool, &block);
    const size_t ncols = block.count;
    read = read && loaddata(in, &copy, pool, &block);
    std::free(copy.bytes);
    const size_t datacells = block.count - ncols;
    if (read && datacells % ncols != 0) {
        reportmismatch(path, datacells, ncols);
        read = false;
    }
    if (!read) {
        std::free(block.table);
        return nullptr;
    }
    quorlen_table *table = block.table;
    table->lex = pool;
    table->ncols = static_cast<uint32_t>(ncols);
    table->nrows = static_cast<uint32_t>(datacells / ncols);
    // Shrinking cannot lose cells; should the heap refuse, the larger block serves.
    auto *shrunk = static_cast<quorlen_table *>(std::realloc(table, HEADERBYTES + block.count * sizeof(uint32_t)));
    return shrunk != nullptr ? shrunk : table;
}

}  // namespace

quorlen_table *quorlen_loadtable(lexpool *pool, const char *path) {
    FILE *file = std::fopen(path, "r");
    if (file == nullptr) {
        std::printf("no se pudo abrir %s\n", path);
        return nullptr;
    }
    quorlen_table *table = nullptr;
    auto *buffer = static_cast<unsigned char *>(std::malloc(READSIZE + 1));
    if (buffer != nullptr) {
        reader in{file, buffer, buffer, buffer, false};
        *buffer = 0;
        table = readtable(&in, pool, path);
        std::free(buffer);
    }
    std::fclose(file);
    return table;
}
