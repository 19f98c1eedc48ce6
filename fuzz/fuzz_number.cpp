// Fuzzes the number scanner against a reference built on strtoull: the same
// digits read, the same value for every number that fits 32 bits, overflow
// reported exactly for those that do not, and the sign of the signed form.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzzutil.h"
#include "quorlen/quorlen.h"

namespace {

// The reference: the run of digits at text, as strtoull reads it, with
// range checks.
struct reference {
    size_t digits;
    bool overflow;
    uint32_t value;  // meaningful when !overflow
    uint64_t wide;   // the value, saturated at UINT64_MAX
};

reference digitsof(const char *text) {
    size_t digits = 0;
    while (text[digits] >= '0' && text[digits] <= '9') digits++;
    if (digits == 0) return {0, false, 0, 0};
    const std::string run(text, digits);
    errno = 0;
    const unsigned long long value = std::strtoull(run.c_str(), nullptr, 10);
    const bool overflow = errno == ERANGE || value > UINT32_MAX;
    return {digits, overflow, overflow ? 0 : static_cast<uint32_t>(value), errno == ERANGE ? UINT64_MAX : value};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const char *text = input.c_str();

    const char *cursor = text;
    const quorlen_number digits = quorlen_scandigits(&cursor);
    const reference expected = digitsof(text);
    check(digits.digits == expected.digits && cursor == text + expected.digits);
    check(digits.overflow == expected.overflow && !digits.negative);
    if (!expected.overflow) check(digits.magnitude == expected.value);
    check(digits.wide == expected.wide);

    // The bounded form on the bytes as they came, with no NUL after them.
    const auto *bytes = reinterpret_cast<const char *>(data);
    const char *bounded = bytes;
    const quorlen_number within = quorlen_scandigitsto(&bounded, bytes + size);
    check(within.digits == expected.digits && bounded == bytes + expected.digits && within.wide == expected.wide);

    // The signed form: blanks, then signs, then the same digits.
    const char *at = text;
    while (*at == ' ' || *at == '\t') at++;
    bool negative = false;
    for (; *at == '+' || *at == '-'; at++) negative = negative != (*at == '-');
    cursor = text;
    const quorlen_number number = quorlen_scannumber(&cursor);
    const reference signedexpected = digitsof(at);
    check(number.negative == negative && number.digits == signedexpected.digits);
    check(cursor == at + signedexpected.digits && number.overflow == signedexpected.overflow);
    if (!signedexpected.overflow) check(number.magnitude == signedexpected.value);
    return 0;
}
