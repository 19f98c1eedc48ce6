// Entropy from getrandom(2), the one caller of it.
#include "core/base/seeds.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

void randombytes(void *bytes, size_t length) {
    auto *out = static_cast<unsigned char *>(bytes);
    size_t got = 0;
    while (got < length) {
        // Each pass asks only for what is still missing. An interrupted call returns -1 and leaves
        // got alone, so the same request is repeated.
        const ssize_t part = getrandom(out + got, length - got, 0);
        if (part > 0)
            got += static_cast<size_t>(part);
        else if (part < 0 && errno != EINTR)
            std::abort();
    }
}

uint32_t entropyseed() {
    uint32_t seed = 0;
    randombytes(&seed, sizeof seed);
    return seed;
}

std::string randomhex(size_t length) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string bytes(length, '\0');
    randombytes(bytes.data(), length);
    std::string hex;
    hex.reserve(2 * length);
    for (const char byte : bytes) {
        // Where char is signed, a byte such as 0xAF would be negative and index before DIGITS; as
        // unsigned it gives 10, then 15: "af".
        const auto value = static_cast<unsigned char>(byte);
        hex += DIGITS[value >> 4];
        hex += DIGITS[value & 15];
    }
    return hex;
}
