// Fuzzes the signed keys: the input as one key cell, parsed; and as a table
// file whose column 0 is indexed as signed keys, every key then searched at
// its ends and just beyond, and the extremes of a total.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzutil.h"
#include "quorlen/quorlen.h"

namespace {

std::string tablepath;

void checkindex(const quorlen_signedindex *index) {
    check(index->nkeys == index->table->nrows);
    for (uint32_t r = 0; r < index->nkeys; r++) {
        const quorlen_signedkey &key = index->keys[r];
        check(key.low <= key.high);
        check(quorlen_searchsignedindex(index, key.low) == static_cast<int32_t>(r));
        check(quorlen_searchsignedindex(index, key.high) == static_cast<int32_t>(r));
        if (r > 0) check(int64_t{index->keys[r - 1].high} + 1 == key.low);
    }
    const bool openlow = index->keys[0].low == QUORLENSIGNEDKEYLOWEST;
    const bool openhigh = index->keys[index->nkeys - 1].high == QUORLENSIGNEDKEYHIGHEST;
    check((quorlen_searchsignedindex(index, INT64_MIN) == 0) == openlow);
    check((quorlen_searchsignedindex(index, INT64_MAX) >= 0) == openhigh);
    check(quorlen_searchsignedindex(index, int64_t{index->keys[0].low} - 1) == (openlow ? 0 : -1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    silencestdout();
    tablepath = scratchdir() + "/fuzz.table";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // As one cell, up to its first NUL as the pool holds texts.
    const std::string text(reinterpret_cast<const char *>(data), size);
    quorlen_signedkey key;
    const int32_t status = quorlen_parsesignedkey(text.c_str(), &key);
    check(status >= QUORLENSIGNEDKEY_OK && status <= QUORLENSIGNEDKEY_EMPTY);
    if (status == QUORLENSIGNEDKEY_OK) check(key.low <= key.high);
    quorlen_signedkeystatustext(status);
    // As a table.
    writebytes(tablepath, data, size);
    lexpool pool;
    createlexpoolcustom(&pool, 4096, 256);
    quorlen_table *table = quorlen_loadtable(&pool, tablepath.c_str());
    if (table != nullptr) {
        int32_t built, row;
        quorlen_signedindex *index = quorlen_createsignedindex(table, 0, &built, &row);
        if (index != nullptr) check(built == QUORLENSIGNEDKEY_OK && row == -1);
        check(row >= -1 && row < static_cast<int64_t>(table->nrows));
        if (index != nullptr) checkindex(index);
        std::free(index);
        std::free(table);
    }
    destroylexpool(&pool);
    return 0;
}
