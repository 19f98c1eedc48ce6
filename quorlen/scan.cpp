// Number scanning shared by the index builds, the character reader and the
// bonus calculation.
#include "quorlen/internal.h"

int32_t getinteger(const char **cursor) {
    const char *at = *cursor;
    while (*at == ' ' || *at == '\t') at++;
    bool negative = false;
    for (; *at == '+' || *at == '-'; at++)
        if (*at == '-') negative = !negative;
    uint32_t value = 0;
    for (; *at >= '0' && *at <= '9'; at++) value = value * 10 + static_cast<uint32_t>(*at - '0');
    *cursor = at;
    // Negation and the final conversion are modulo 2^32: no signed overflow.
    return static_cast<int32_t>(negative ? 0u - value : value);
}
