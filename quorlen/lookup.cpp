// Table lookups and printing. A searched text is looked up once in the
// table's pool, never added, and its offset compared with the cells: a text
// that is not in the pool matches nothing, not even a cell that holds -1.
#include <cstdio>

#include "quorlen/quorlen.h"

namespace {

// Printed in place of a cell whose text found no room in the pool.
constexpr const char *NOTEXT = "--";

inline size_t cellnumber(const quorlen_table *table, size_t row, uint32_t column) {
    return row * table->ncols + column;
}

const char *celltext(const quorlen_table *table, size_t cell) {
    const uint32_t offset = table->cells[cell];
    return offset == LEXPOOL_EMPTY ? nullptr : hssoffsettostring(table->lex, offset);
}

// Prints cells first to first + ncols - 1, each followed by separator, then a newline.
void printcells(const quorlen_table *table, size_t first, char separator) {
    for (uint32_t c = 0; c < table->ncols; c++) {
        const char *text = celltext(table, first + c);
        std::fputs(text != nullptr ? text : NOTEXT, stdout);
        std::putchar(separator);
    }
    std::putchar('\n');
}

}  // namespace

int32_t quorlen_searchcol(const quorlen_table *table, const char *title) {
    if (table == nullptr) return -1;
    const int32_t offset = sshsearch(table->lex, title);
    if (offset == -1) return -1;
    for (uint32_t c = 0; c < table->ncols; c++)
        if (table->cells[c] == static_cast<uint32_t>(offset)) return static_cast<int32_t>(c);
    return -1;
}

int32_t quorlen_searchrow(const quorlen_table *table, uint32_t column, const char *text) {
    if (table == nullptr || column >= table->ncols) return -1;
    const int32_t offset = sshsearch(table->lex, text);
    if (offset == -1) return -1;
    for (uint32_t r = 0; r < table->nrows; r++)
        if (table->cells[cellnumber(table, size_t{r} + 1, column)] == static_cast<uint32_t>(offset))
            return static_cast<int32_t>(r);
    return -1;
}

const char *quorlen_getelement(const quorlen_table *table, uint32_t column, uint32_t row) {
    if (table == nullptr || row >= table->nrows || column >= table->ncols) return nullptr;
    return celltext(table, cellnumber(table, size_t{row} + 1, column));
}

const char *quorlen_cell(const quorlen_table *table, uint32_t column, int32_t row) {
    if (table == nullptr || row < -1 || column >= table->ncols) return nullptr;
    if (row >= 0 && static_cast<uint32_t>(row) >= table->nrows) return nullptr;
    return celltext(table, cellnumber(table, static_cast<size_t>(row + 1), column));
}

const char *quorlen_title(const quorlen_table *table, uint32_t column) {
    return quorlen_cell(table, column, -1);
}

void quorlen_printtable(const quorlen_table *table) {
    if (table == nullptr) return;
    for (size_t r = 0; r <= table->nrows; r++) printcells(table, cellnumber(table, r, 0), '\t');
}

void quorlen_printrow(const quorlen_table *table, uint32_t row) {
    if (table == nullptr) return;
    // Row -1 is the header: the row after it, counted in 32 bits, is row 0.
    const uint32_t tablerow = row + 1;
    if (tablerow > table->nrows) return;
    printcells(table, cellnumber(table, tablerow, 0), ' ');
}
