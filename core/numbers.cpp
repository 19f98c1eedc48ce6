// Whole-text decimal numbers through quorlen_scandigitsto.
#include "core/numbers.h"

#include "quorlen/quorlen.h"

bool readnumber(std::string_view text, uint32_t min, uint32_t max, uint32_t *value) {
    // An embedded NUL stops the scan before the text's end, as any other
    // byte that is no digit.
    const char *cursor = text.data();
    const quorlen_number number = quorlen_scandigitsto(&cursor, text.data() + text.size());
    if (number.digits == 0 || cursor != text.data() + text.size() || number.overflow) return false;
    if (number.magnitude < min || number.magnitude > max) return false;
    *value = number.magnitude;
    return true;
}
