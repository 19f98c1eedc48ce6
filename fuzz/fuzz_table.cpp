// Fuzzes the table loader and everything built on a loaded table: the input
// is a table file; it is loaded, indexed both ways over column 0, searched
// and printed.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzutil.h"
#include "quorlen/quorlen.h"

namespace {

std::string tablepath;

void exercise(quorlen_table *table) {
    quorlen_d100index index;
    quorlen_created100index(table, 0, &index);
    for (uint32_t roll = 0; roll <= 100; roll++) {
        const int32_t row = quorlen_searchd100index(&index, roll);
        if (row < -1 || (row >= 0 && static_cast<uint32_t>(row) >= table->nrows)) std::abort();
    }
    quorlen_openindex *open = quorlen_createopenindex(table, 0);
    if (open != nullptr) {
        for (int32_t value = open->low - 1; value <= open->high + 1 && value - open->low < 4096; value++)
            quorlen_searchdopenindex(open, value);
        std::free(open);
    }
    const char *title = quorlen_getelement(table, 0, 0);
    if (title != nullptr) {
        quorlen_searchcol(table, title);
        quorlen_searchrow(table, 0, title);
    }
    quorlen_printtable(table);
    for (uint32_t row : {UINT32_MAX, 0u, table->nrows - 1, table->nrows}) quorlen_printrow(table, row);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    silencestdout();
    tablepath = scratchdir() + "/fuzz.table";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    writebytes(tablepath, data, size);
    lexpool pool;
    createlexpoolcustom(&pool, 4096, 256);
    quorlen_table *table = quorlen_loadtable(&pool, tablepath.c_str());
    if (table != nullptr) {
        exercise(table);
        std::free(table);
    }
    destroylexpool(&pool);
    return 0;
}
