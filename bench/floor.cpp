// The floor of loading a table: the file read through one buffer with plain
// read calls, its tokens found 64 bytes at a time with the loader's own
// scanner and hashed with the pool's hash. A token that a read cuts in two is
// moved to the buffer's front and completed by the next read.
#include "bench/floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "lexpool/lexpool.h"
#include "quorlen/blocks.h"

namespace {

// The loader's read size, so that both stream the same blocks.
constexpr size_t READSIZE = 64 * 1024;
// Blanks after the data: the scanner reads two blocks ahead of a token.
constexpr size_t SLACK = 2 * BLOCK;

bool isblank(unsigned char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

uint32_t hashtoken(const unsigned char *text, size_t length) {
    if (length < 16) return static_cast<uint32_t>(shorthash(shortof(text, static_cast<uint32_t>(length))));
    return static_cast<uint32_t>(stringhashsized(reinterpret_cast<const char *>(text), static_cast<uint32_t>(length)));
}

struct floorscan {
    std::vector<unsigned char> storage;
    unsigned char *buffer;  // inside storage, on a cache line, as the loader's
    size_t kept;            // bytes of a cut token at the buffer's front
    floorresult result;
};

// Makes room for the kept bytes, a whole read and the slack after it.
void makeroom(floorscan *scan) {
    constexpr uintptr_t LINE = 64;
    const size_t needed = scan->kept + READSIZE + SLACK + LINE;
    if (scan->buffer != nullptr && scan->storage.size() >= needed) return;
    std::vector<unsigned char> grown(2 * needed);
    unsigned char *buffer = grown.data() + (LINE - reinterpret_cast<uintptr_t>(grown.data()) % LINE) % LINE;
    if (scan->kept != 0) std::memcpy(buffer, scan->buffer, scan->kept);
    scan->storage.swap(grown);
    scan->buffer = buffer;
}

// Hashes the tokens of the first size bytes of the buffer, which are followed
// by SLACK blanks. Unless the file has ended, a token that reaches the end is
// kept for the next read instead.
void hashtokens(floorscan *scan, size_t size, bool ended) {
    unsigned char *data = scan->buffer;
    uint64_t blankbefore = 1;
    for (size_t base = 0; base < size; base += BLOCK) {
        const blockmasks current = maskblock(data + base);
        const blockmasks next = maskblock(data + base + BLOCK);
        for (uint64_t starts = tokenstarts(current, blankbefore); starts != 0; starts &= starts - 1) {
            const size_t start = base + static_cast<size_t>(std::countr_zero(starts));
            const uint64_t ahead = blanksahead(current, next, static_cast<uint32_t>(start - base));
            size_t end = start + static_cast<size_t>(std::countr_zero(ahead));
            // A token of 64 bytes or more: its end byte by byte (the slack
            // of blanks stops the walk).
            if (ahead == 0)
                for (end = start + BLOCK; !isblank(data[end]);) end++;
            if (end >= size && !ended) {
                std::memmove(data, data + start, size - start);
                scan->kept = size - start;
                return;
            }
            scan->result.tokens++;
            scan->result.hashsum += hashtoken(data + start, end - start);
        }
        blankbefore = current.blank >> (BLOCK - 1);
    }
    scan->kept = 0;
}

}  // namespace

floorresult hashfile(const char *path) {
    floorscan scan{{}, nullptr, 0, {false, 0, 0, 0}};
    const int file = open(path, O_RDONLY);
    if (file < 0) return scan.result;
    posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
    for (;;) {
        makeroom(&scan);
        const ssize_t got = read(file, scan.buffer + scan.kept, READSIZE);
        const bool ended = got <= 0;
        const size_t size = scan.kept + (ended ? 0 : static_cast<size_t>(got));
        std::memset(scan.buffer + size, ' ', SLACK);
        scan.result.bytes += ended ? 0 : static_cast<uint64_t>(got);
        hashtokens(&scan, size, ended);
        if (ended) {
            scan.result.read = got == 0;
            break;
        }
    }
    close(file);
    return scan.result;
}
