// Fuzzes the table loader and everything built on a loaded table: the input
// is a table file; it is loaded, indexed both ways over column 0, searched
// and printed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzutil.h"
#include "quorlen/quorlen.h"

namespace {

std::string tablepath;

// A row an index returns: -1 or a data row of the table.
void checkrow(const quorlen_table *table, int32_t row) {
    if (row < -1 || (row >= 0 && static_cast<uint32_t>(row) >= table->nrows)) std::abort();
}

// Searches the values from first to last that a signed 32-bit value can hold.
void searchopen(const quorlen_openindex *open, const quorlen_table *table, int64_t first, int64_t last) {
    for (int64_t value = std::max<int64_t>(first, INT32_MIN); value <= std::min<int64_t>(last, INT32_MAX); value++)
        checkrow(table, quorlen_searchdopenindex(open, static_cast<int32_t>(value)));
}

void exercise(quorlen_table *table) {
    quorlen_d100index index;
    quorlen_created100index(table, 0, &index);
    for (uint32_t roll = 0; roll <= 100; roll++) checkrow(table, quorlen_searchd100index(&index, roll));
    quorlen_openindex *open = quorlen_createopenindex(table, 0);
    if (open != nullptr) {
        if (open->low > open->high) std::abort();
        // Both ends of the span and the values just outside it.
        searchopen(open, table, int64_t{open->low} - 1, int64_t{open->low} + 1024);
        searchopen(open, table, int64_t{open->high} - 1024, int64_t{open->high} + 1);
        searchopen(open, table, INT32_MIN, INT32_MIN);
        std::free(open);
    }
    // The first data cell, searched as a title and as a cell of every column.
    const char *cell = quorlen_getelement(table, 0, 0);
    if (cell != nullptr) {
        quorlen_searchcol(table, cell);
        for (uint32_t column = 0; column <= table->ncols && column < 64; column++)
            checkrow(table, quorlen_searchrow(table, column, cell));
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
    // The report's load of the same file: the same table, nothing printed,
    // a record whose reason is one terminated line.
    quorlen_tablereport report;
    table = quorlen_loadtablesized(&pool, ".", tablepath.c_str(), &report);
    if ((table == nullptr) != quorlen_loadfailed(report.status) && report.status != QUORLENLOAD_POOLFULL) std::abort();
    if (std::memchr(report.reason, '\0', sizeof report.reason) == nullptr) std::abort();
    if (table != nullptr) {
        quorlen_d100index index;
        quorlen_created100indexreport(table, 0, &index, &report);
        std::free(table);
    }
    destroylexpool(&pool);
    return 0;
}
