// Writes the large benchmark table to the path it is given.
#include <cinttypes>
#include <cstdio>

#include "bench/bigtable.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::printf("%s tablefile\n", argv[0]);
        return 2;
    }
    const uint64_t bytes = writebigtable(argv[1]);
    if (bytes == 0) {
        std::printf("could not write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %" PRIu64 " bytes\n", argv[1], bytes);
    return 0;
}
