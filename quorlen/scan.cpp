// The one decimal number scanner behind every number the library reads from
// a file (keys, counts, character sheet fields), and getinteger built on it.
// The scanner reports overflow instead of hiding it; each caller decides what
// an overflowing number means for its format.
#include "quorlen/internal.h"
#include "quorlen/quorlen.h"

quorlen_number quorlen_scandigits(const char **cursor) {
    const char *at = *cursor;
    quorlen_number number{0, false, false, 0};
    for (; *at >= '0' && *at <= '9'; at++) {
        const uint64_t next = uint64_t{number.magnitude} * 10 + static_cast<uint64_t>(*at - '0');
        number.overflow = number.overflow || next > UINT32_MAX;
        number.magnitude = static_cast<uint32_t>(next);  // modulo 2^32
        // Saturated: a run of billions of digits must not wrap the count.
        if (number.digits < UINT32_MAX) number.digits++;
    }
    *cursor = at;
    return number;
}

bool scanblanksandsigns(const char **cursor) {
    const char *at = *cursor;
    while (*at == ' ' || *at == '\t') at++;
    bool negative = false;
    for (; *at == '+' || *at == '-'; at++)
        if (*at == '-') negative = !negative;
    *cursor = at;
    return negative;
}

quorlen_number quorlen_scannumber(const char **cursor) {
    const char *at = *cursor;
    const bool negative = scanblanksandsigns(&at);
    quorlen_number number = quorlen_scandigits(&at);
    number.negative = negative;
    *cursor = at;
    return number;
}

int32_t getinteger(const char **cursor) {
    const quorlen_number number = quorlen_scannumber(cursor);
    // Negation and the final conversion are modulo 2^32: no signed overflow.
    return static_cast<int32_t>(number.negative ? 0u - number.magnitude : number.magnitude);
}
