// Signed keys: the LOW..HIGH, ..HIGH and LOW.. keys of the tables read with
// a total that may fall below 0 or far above 100, and the index that finds
// a total's row by binary search over them, one entry per row whatever the
// values a key spans.
#include <cstdint>
#include <cstdlib>

#include "quorlen/quorlen.h"

namespace {

constexpr char RANGEMARK[] = "..";

bool isdigit(char c) {
    return c >= '0' && c <= '9';
}

bool atrangemark(const char *text) {
    return text[0] == RANGEMARK[0] && text[1] == RANGEMARK[1];
}

// One signed number at *cursor: a single optional sign, then digits (the
// scanner would take blanks and a run of signs; a key holds neither).
int32_t readsigned(const char **cursor, int32_t *value) {
    const char *start = *cursor;
    const char *digits = (*start == '+' || *start == '-') ? start + 1 : start;
    if (!isdigit(*digits)) return QUORLENSIGNEDKEY_MALFORMED;
    const quorlen_number number = quorlen_scannumber(cursor);
    if (number.overflow || number.magnitude > static_cast<uint32_t>(QUORLENSIGNEDKEYMAX))
        return QUORLENSIGNEDKEY_TOOLARGE;
    const auto magnitude = static_cast<int32_t>(number.magnitude);
    *value = number.negative ? -magnitude : magnitude;
    return QUORLENSIGNEDKEY_OK;
}

}  // namespace

int32_t quorlen_parsesignedkey(const char *text, quorlen_signedkey *key) {
    if (text == nullptr) return QUORLENSIGNEDKEY_MALFORMED;
    quorlen_signedkey parsed{QUORLENSIGNEDKEYLOWEST, QUORLENSIGNEDKEYHIGHEST};
    const char *cursor = text;
    int32_t status = QUORLENSIGNEDKEY_OK;
    if (atrangemark(cursor)) {
        cursor += 2;
        status = readsigned(&cursor, &parsed.high);
    } else {
        status = readsigned(&cursor, &parsed.low);
        if (status != QUORLENSIGNEDKEY_OK) return status;
        if (!atrangemark(cursor)) return QUORLENSIGNEDKEY_MALFORMED;
        cursor += 2;
        if (*cursor != '\0') status = readsigned(&cursor, &parsed.high);
    }
    if (status != QUORLENSIGNEDKEY_OK) return status;
    if (*cursor != '\0') return QUORLENSIGNEDKEY_MALFORMED;
    if (parsed.high < parsed.low) return QUORLENSIGNEDKEY_EMPTY;
    *key = parsed;
    return QUORLENSIGNEDKEY_OK;
}

int32_t quorlen_signedkeyorder(const quorlen_signedkey *previous, const quorlen_signedkey *key, uint32_t row,
                               uint32_t nrows) {
    if (key->low == QUORLENSIGNEDKEYLOWEST && row != 0) return QUORLENSIGNEDKEY_OPENLOW;
    if (key->high == QUORLENSIGNEDKEYHIGHEST && row + 1 != nrows) return QUORLENSIGNEDKEY_OPENHIGH;
    if (previous == nullptr) return QUORLENSIGNEDKEY_OK;
    if (key->low <= previous->high) return QUORLENSIGNEDKEY_OVERLAP;
    if (int64_t{key->low} > int64_t{previous->high} + 1) return QUORLENSIGNEDKEY_GAP;
    return QUORLENSIGNEDKEY_OK;
}

const char *quorlen_signedkeystatustext(int32_t status) {
    switch (status) {
        case QUORLENSIGNEDKEY_OK:
            return "a signed key";
        case QUORLENSIGNEDKEY_TOOLARGE:
            return "holds a number beyond -999999999..999999999";
        case QUORLENSIGNEDKEY_EMPTY:
            return "covers nothing, its end is below its start";
        case QUORLENSIGNEDKEY_OPENLOW:
            return "is open below (..HIGH), which only the first row may be";
        case QUORLENSIGNEDKEY_OPENHIGH:
            return "is open above (LOW..), which only the last row may be";
        case QUORLENSIGNEDKEY_GAP:
            return "leaves a gap after the key before it";
        case QUORLENSIGNEDKEY_OVERLAP:
            return "overlaps the key before it, or is not above it";
        case QUORLENSIGNEDKEY_NOROWS:
            return "holds no data rows";
        default:
            return "is not LOW..HIGH, ..HIGH or LOW.. (signed whole numbers, \"-25..4\")";
    }
}

quorlen_signedindex *quorlen_createsignedindex(quorlen_table *table, uint32_t column, int32_t *status, int32_t *row) {
    int32_t ignoredstatus, ignoredrow;
    if (status == nullptr) status = &ignoredstatus;
    if (row == nullptr) row = &ignoredrow;
    *status = QUORLENSIGNEDKEY_NOROWS;
    *row = -1;
    if (table == nullptr || table->nrows == 0 || column >= table->ncols) return nullptr;
    // A table holds at most INT32_MAX cells, so its rows fit int32_t.
    const uint32_t nrows = table->nrows;
    auto *index = static_cast<quorlen_signedindex *>(
        std::malloc(sizeof(quorlen_signedindex) + sizeof(quorlen_signedkey) * size_t{nrows}));
    *status = QUORLENSIGNEDKEY_OK;
    if (index == nullptr) return nullptr;
    index->table = table;
    index->nkeys = nrows;
    for (uint32_t r = 0; r < nrows; r++) {
        quorlen_signedkey *key = &index->keys[r];
        *status = quorlen_parsesignedkey(quorlen_getelement(table, column, r), key);
        if (*status == QUORLENSIGNEDKEY_OK)
            *status = quorlen_signedkeyorder(r > 0 ? &index->keys[r - 1] : nullptr, key, r, nrows);
        if (*status != QUORLENSIGNEDKEY_OK) {
            *row = static_cast<int32_t>(r);
            std::free(index);
            return nullptr;
        }
    }
    return index;
}

int32_t quorlen_searchsignedindex(const quorlen_signedindex *index, int64_t value) {
    if (index == nullptr || index->nkeys == 0) return -1;
    // The last key starting at or below value; the keys follow without gaps.
    uint32_t low = 0, high = index->nkeys;
    while (high - low > 1) {
        const uint32_t middle = low + (high - low) / 2;
        if (index->keys[middle].low <= value)
            low = middle;
        else
            high = middle;
    }
    // An open end covers every value beyond it, those past 32 bits too.
    const quorlen_signedkey &key = index->keys[low];
    const bool above = key.low == QUORLENSIGNEDKEYLOWEST || value >= key.low;
    const bool below = key.high == QUORLENSIGNEDKEYHIGHEST || value <= key.high;
    return above && below ? static_cast<int32_t>(low) : -1;
}
