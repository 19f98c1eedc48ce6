// Whole-text decimal numbers through quorlen_scandigitsto.
#include "core/base/numbers.h"

#include "core/base/text.h"
#include "quorlen/quorlen.h"

bool readnumber(std::string_view text, uint32_t min, uint32_t max, uint32_t *value) {
    // An embedded NUL stops the scan before the text's end, as any other
    // byte that is no digit.
    const char *cursor = text.data();
    // The scan moves cursor to the first byte it does not take, so a cursor short of the end means
    // something other than digits follows.
    const quorlen_number number = quorlen_scandigitsto(&cursor, text.data() + text.size());
    // Empty text fails for having no digits, "12a" for the cursor left at the 'a'. On any refusal
    // *value stays as the caller had it.
    if (number.digits == 0 || cursor != text.data() + text.size() || number.overflow) return false;
    if (number.magnitude < min || number.magnitude > max) return false;
    *value = number.magnitude;
    return true;
}

bool readsignednumber(std::string_view text, int32_t min, int32_t max, int32_t *value) {
    // One optional sign, then digits: the scanner would also take blanks and
    // a run of signs, which no number written here holds.
    const std::string_view digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? text.substr(1) : text;
    uint32_t magnitude;
    if (!readnumber(digits, 0, INT32_MAX, &magnitude)) return false;
    // Reading text[0] is in bounds here, since empty text has no digits and was refused above.
    // Widening to 64 bits first lets the unsigned magnitude be negated as a signed number.
    const int64_t signedvalue = text[0] == '-' ? -int64_t{magnitude} : int64_t{magnitude};
    if (signedvalue < min || signedvalue > max) return false;
    *value = static_cast<int32_t>(signedvalue);
    return true;
}

std::string sizetext(uint64_t bytes) {
    constexpr uint64_t KIB = 1024, MIB = 1024 * KIB;
    // Only exact multiples take the larger unit: 1572864 gives "1536 KiB" and 1536 gives "1536
    // bytes". The lower bound keeps 0, a multiple of everything, from reading "0 MiB".
    if (bytes >= MIB && bytes % MIB == 0) return std::to_string(bytes / MIB) + " MiB";
    if (bytes >= KIB && bytes % KIB == 0) return std::to_string(bytes / KIB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

result<int32_t> numberfield(const std::string &field, const numbertext &text, int32_t min, int32_t max) {
    int32_t value = 0;
    // nonumber is tested first, so a refused JSON value stays refused even when its text would
    // parse, such as "5".
    if (!text.nonumber && readsignednumber(text.text, min, max, &value)) return value;
    return makeerror(errorcode::badnumber, field, validutf8(text.text), {std::to_string(min), std::to_string(max)});
}

result<std::vector<int32_t>> numberfields(const std::string &field, const std::vector<numbertext> &texts, int32_t min,
                                          int32_t max, size_t most) {
    // The count is judged before any text is read, so an overlong list gives toomany even if it
    // also holds bad numbers.
    if (texts.size() > most)
        return makeerror(errorcode::toomany, field, "", {std::to_string(texts.size()), std::to_string(most)});
    std::vector<int32_t> values;
    for (const numbertext &text : texts) {
        result<int32_t> value = numberfield(field, text, min, max);
        if (!value) return value.error();
        values.push_back(*value);
    }
    return values;
}
