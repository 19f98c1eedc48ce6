// Reads a table file and hashes every token with the pool's hash, the floor
// that bench/compare times the loader against; prints what it read.
#include <cinttypes>
#include <cstdio>

#include "bench/floor.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const floorresult result = hashfile(argv[1]);
    if (!result.read) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    std::printf("%s: %" PRIu64 " bytes, %" PRIu64 " tokens, hash sum %" PRIu32 "\n", argv[1], result.bytes,
                result.tokens, result.hashsum);
    return 0;
}
