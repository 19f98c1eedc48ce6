// The d100 roll and the two range indexes. Both indexes parse their key
// cells once, when they are built, with the one key parser below, so that a
// search afterwards is a bounds test and one array read.
#include <cstdio>
#include <cstdlib>

#include "quorlen/internal.h"
#include "quorlen/quorlen.h"

namespace {

constexpr uint32_t D100SLOTS = 100;
// The widest span an open index may cover; a wider one (a key such as
// 0-2000000000) fails the build instead of taking gigabytes.
constexpr uint32_t OPENINDEXMAXSLOTS = 1u << 20;
// The most slots the keys of an open index may cover in all, overlaps
// counted each time. Many rows with wide overlapping keys would otherwise
// make the build write the span over and over, for hours.
constexpr uint64_t OPENINDEXMAXFILLS = uint64_t{OPENINDEXMAXSLOTS} * 16;

// The numbers a key cell covers: start to end inclusive, nothing if end is
// below start. A single value n is the range n-n.
struct keyrange {
    uint32_t start;
    uint32_t end;
};

bool covers(keyrange key) {
    return key.start <= key.end;
}

// Reads a run of ASCII digits (an empty run reads 0) into *value and leaves
// the cursor on the first byte after it. Returns false for a number that
// does not fit 32 bits, which would otherwise wrap onto another key.
bool readdigits(const char **cursor, uint32_t *value) {
    const quorlen_number number = quorlen_scandigits(cursor);
    *value = number.magnitude;
    return !number.overflow;
}

// Parses a key cell: digits, optionally followed by '-' and more digits,
// whatever follows them being ignored. Returns false for a key error: any
// other byte right after the first digits, a number of 2^32 or more, or a
// cell with no text.
bool parsekey(const char *text, keyrange *key) {
    if (text == nullptr || !readdigits(&text, &key->start)) return false;
    if (*text == '\0') {
        key->end = key->start;
        return true;
    }
    if (*text != '-') return false;
    text++;
    return readdigits(&text, &key->end);
}

// Says a key error of data row r, or records it in report when there is one.
void reportkeyerror(const quorlen_table *table, uint32_t row, quorlen_tablereport *report) {
    if (report == nullptr) {
        sshmessage(table->lex, "Error indexando\n");
    } else if (report->status == QUORLENLOAD_OK) {
        report->status = QUORLENLOAD_BADKEY;
        report->row = static_cast<int32_t>(row);
        std::snprintf(report->reason, sizeof report->reason, "Error indexando");
    }
}

// Parses the key of data row r, reporting a key error.
bool rowkey(const quorlen_table *table, uint32_t column, uint32_t row, keyrange *key, quorlen_tablereport *report) {
    if (parsekey(quorlen_getelement(table, column, row), key)) return true;
    reportkeyerror(table, row, report);
    return false;
}

// What the keys of an open index cover: the smallest start and largest end
// over the keys that cover something, whether any does, and how many slots
// they cover in all.
struct keyspan {
    keyrange span;
    bool covered;
    uint64_t fills;
};

// Reads every key of column. Returns false after a key error.
bool readkeyspan(const quorlen_table *table, uint32_t column, keyspan *keys, quorlen_tablereport *report) {
    *keys = {{0, 0}, false, 0};
    for (uint32_t r = 0; r < table->nrows; r++) {
        keyrange key;
        if (!rowkey(table, column, r, &key, report)) return false;
        if (!covers(key)) continue;
        if (!keys->covered || key.start < keys->span.start) keys->span.start = key.start;
        if (!keys->covered || key.end > keys->span.end) keys->span.end = key.end;
        keys->covered = true;
        keys->fills += uint64_t{key.end} - key.start + 1;
    }
    return true;
}

}  // namespace

int32_t randtod100(int32_t value) {
    return static_cast<int32_t>(value / (RAND_MAX + 1.0) * 100);
}

int32_t quorlen_d100() {
    return randtod100(std::rand());
}

void quorlen_seedd100(uint32_t seed) {
    std::srand(seed);
}

int32_t created100index(quorlen_table *table, uint32_t column, quorlen_d100index *index, quorlen_tablereport *report) {
    for (int32_t &slot : index->slots) slot = -1;
    if (table == nullptr) return -1;
    for (uint32_t r = 0; r < table->nrows; r++) {
        keyrange key;
        if (!rowkey(table, column, r, &key, report)) return -1;
        // The slots end at 99: a key reaching past them is refused before
        // any of its slots is written.
        if (key.end >= D100SLOTS) {
            reportkeyerror(table, r, report);
            return -1;
        }
        for (uint32_t k = key.start; k <= key.end; k++) index->slots[k] = static_cast<int32_t>(r);
    }
    index->table = table;
    return 0;
}

int32_t quorlen_created100index(quorlen_table *table, uint32_t column, quorlen_d100index *index) {
    return created100index(table, column, index, nullptr);
}

int32_t quorlen_created100indexreport(quorlen_table *table, uint32_t column, quorlen_d100index *index,
                                      quorlen_tablereport *report) {
    return created100index(table, column, index, report);
}

int32_t quorlen_searchd100index(const quorlen_d100index *index, uint32_t roll) {
    return roll < D100SLOTS ? index->slots[roll] : -1;
}

int32_t quorlen_parsekey(const char *text, uint32_t *start, uint32_t *end) {
    keyrange key;
    if (!parsekey(text, &key)) return -1;
    *start = key.start;
    *end = key.end;
    return 0;
}

quorlen_openindex *createopenindex(quorlen_table *table, uint32_t column, quorlen_tablereport *report) {
    if (table == nullptr || table->nrows == 0 || column >= table->ncols) return nullptr;
    keyspan keys;
    if (!readkeyspan(table, column, &keys, report) || !keys.covered || keys.fills > OPENINDEXMAXFILLS) return nullptr;
    // low and high are signed 32-bit; the span must also stay under the cap.
    const keyrange span = keys.span;
    if (span.end > INT32_MAX || span.end - span.start >= OPENINDEXMAXSLOTS) return nullptr;
    const uint32_t nslots = span.end - span.start + 1;
    auto *index = static_cast<quorlen_openindex *>(std::malloc(sizeof(quorlen_openindex) + sizeof(int32_t) * nslots));
    if (index == nullptr) return nullptr;
    index->table = table;
    index->low = static_cast<int32_t>(span.start);
    index->high = static_cast<int32_t>(span.end);
    for (uint32_t k = 0; k < nslots; k++) index->slots[k] = -1;
    // Every key was read without error above; this pass only fills.
    for (uint32_t r = 0; r < table->nrows; r++) {
        keyrange key;
        if (!parsekey(quorlen_getelement(table, column, r), &key) || !covers(key)) continue;
        for (uint32_t v = key.start; v <= key.end; v++) index->slots[v - span.start] = static_cast<int32_t>(r);
    }
    return index;
}

quorlen_openindex *quorlen_createopenindex(quorlen_table *table, uint32_t column) {
    return createopenindex(table, column, nullptr);
}

int32_t quorlen_searchdopenindex(const quorlen_openindex *index, int32_t value) {
    if (index == nullptr || value < index->low || value > index->high) return -1;
    return index->slots[static_cast<uint32_t>(value) - static_cast<uint32_t>(index->low)];
}
