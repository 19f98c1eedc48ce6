// Whole-text decimal numbers through quorlen_scandigits.
#include "core/numbers.h"

#include <string>

#include "quorlen/quorlen.h"

bool readnumber(std::string_view text, uint32_t min, uint32_t max, uint32_t *value) {
    // The scanner reads a NUL-terminated text: a copy ends it, and an
    // embedded NUL then stops the scan before the text's end, as it should.
    const std::string copy(text);
    const char *cursor = copy.c_str();
    const quorlen_number number = quorlen_scandigits(&cursor);
    if (number.digits == 0 || cursor != copy.c_str() + copy.size() || number.overflow) return false;
    if (number.magnitude < min || number.magnitude > max) return false;
    *value = number.magnitude;
    return true;
}
