// The floor of loading a table file: reading its bytes, as cat does, and
// hashing every token with the pool's hash, with nothing interned and no cell
// stored. Any loader of the file does at least this much.
#pragma once

#include <cstdint>

struct floorresult {
    bool read;         // the file could be opened and read to its end
    uint64_t bytes;    // bytes read
    uint64_t tokens;   // runs of bytes other than tab, line feed, carriage return and space
    uint32_t hashsum;  // the sum of the tokens' hashes, wrapping
};

// Reads the file at path in blocks and hashes every token: a token of fewer
// than 16 bytes through stringhashpadded, a longer one through
// stringhashsized. A NUL is a token byte here (the loader's texts end at it).
floorresult hashfile(const char *path);
