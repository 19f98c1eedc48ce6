// The one decimal number scanner behind every number the library reads from
// a file (keys, counts, character sheet fields), and getinteger built on it.
// The scanner reports overflow instead of hiding it; each caller decides what
// an overflowing number means for its format.
#include <cstddef>

#include "quorlen/internal.h"
#include "quorlen/quorlen.h"

namespace {

// The one digit loop: up to end when bounded, else up to the text's NUL,
// which is no digit.
quorlen_number scandigits(const char **cursor, const char *end, bool bounded) {
    const char *at = *cursor;
    quorlen_number number{0, false, false, 0, 0};
    for (; (!bounded || at < end) && *at >= '0' && *at <= '9'; at++) {
        const auto digit = static_cast<uint64_t>(*at - '0');
        const uint64_t next = uint64_t{number.magnitude} * 10 + digit;
        number.overflow = number.overflow || next > UINT32_MAX;
        number.magnitude = static_cast<uint32_t>(next);  // modulo 2^32
        number.wide = number.wide > (UINT64_MAX - digit) / 10 ? UINT64_MAX : number.wide * 10 + digit;
        // Saturated: a run of billions of digits must not wrap the count.
        if (number.digits < UINT32_MAX) number.digits++;
    }
    *cursor = at;
    return number;
}

}  // namespace

quorlen_number quorlen_scandigits(const char **cursor) {
    return scandigits(cursor, nullptr, false);
}

quorlen_number quorlen_scandigitsto(const char **cursor, const char *end) {
    return scandigits(cursor, end, true);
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

int32_t numbervalue(quorlen_number number) {
    // Negation and the final conversion are modulo 2^32: no signed overflow.
    return static_cast<int32_t>(number.negative ? 0u - number.magnitude : number.magnitude);
}

int32_t getinteger(const char **cursor) {
    return numbervalue(quorlen_scannumber(cursor));
}

namespace {

bool iscontinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

size_t quorlen_utf8length(const char *text, size_t length) {
    if (length == 0) return 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    if (bytes[0] < 0x80) return 1;
    size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (bytes[0] >= 0xC2 && bytes[0] <= 0xDF) {
        need = 2;
    } else if (bytes[0] >= 0xE0 && bytes[0] <= 0xEF) {
        need = 3;
        if (bytes[0] == 0xE0) low = 0xA0;
        if (bytes[0] == 0xED) high = 0x9F;
    } else if (bytes[0] >= 0xF0 && bytes[0] <= 0xF4) {
        need = 4;
        if (bytes[0] == 0xF0) low = 0x90;
        if (bytes[0] == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (need > length || bytes[1] < low || bytes[1] > high) return 0;
    for (size_t k = 2; k < need; k++)
        if (!iscontinuation(bytes[k])) return 0;
    return need;
}

std::size_t utf8fit(const char *text, std::size_t length, std::size_t room) {
    if (length <= room) return length;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    // Back over the continuation bytes that the cut would leave behind.
    std::size_t lead = room;
    while (lead > 0 && room - lead < 3 && iscontinuation(bytes[lead])) lead--;
    if (lead == room) return room;
    const std::size_t need = quorlen_utf8length(text + lead, length - lead);
    return need == 0 || lead + need <= room ? room : lead;
}
