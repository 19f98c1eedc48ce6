// tabletour: a fixed exercise of the table half of the rules library. It
// prints the treasure table and what column and row searches find in it,
// rows found through a d100 index of its own, three rolled treasures, and a
// count of 99s over 10000 rolls. A table of its own that fails to load skips
// the steps that need it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "quorlen/quorlen.h"

namespace {

// Loads its own copy of the treasure table and prints it and its searches.
void tourtreasuretable(quorlen_game *game) {
    quorlen_table *table = quorlen_loadtable(&game->texts, "tesoros/tesoro.table");
    if (table == nullptr) return;
    std::printf("tesoro:%p\n", static_cast<void *>(table));
    std::printf("%d,%d\n", static_cast<int>(table->nrows), static_cast<int>(table->ncols));
    quorlen_printtable(table);
    int32_t first = quorlen_searchcol(table, QUORLENCOL_CODIGO);
    int32_t second = quorlen_searchcol(table, QUORLENCOL_OBJETOS);
    int32_t third = quorlen_searchcol(table, QUORLENCOL_DINERO);
    std::printf("searchcol:%d,%d,%d\n", first, second, third);
    first = quorlen_searchrow(table, 0, "u");
    second = quorlen_searchrow(table, 1, "Normal");
    third = quorlen_searchrow(table, 2, "MuyRico");
    std::printf("searchrow:%d,%d,%d\n", first, second, third);
    std::free(table);
}

// Loads its own copy of the composition table, indexes it and prints the
// rows that fixed rolls select (a roll no key covers prints the header).
void tourcompositionindex(quorlen_game *game) {
    std::printf("Dicing on composicion\n");
    quorlen_table *table = quorlen_loadtable(&game->texts, "tesoros/composicion.table");
    if (table == nullptr) return;
    quorlen_d100index index{};
    std::printf("Indexando\n");
    quorlen_created100index(table, 0, &index);
    std::printf("Buscando\n");
    const int32_t first = quorlen_searchd100index(&index, 47);
    const int32_t second = quorlen_searchd100index(&index, 76);
    const int32_t third = quorlen_searchd100index(&index, 0);
    std::printf("Printing\n");
    quorlen_printrow(table, static_cast<uint32_t>(first));
    quorlen_printrow(table, static_cast<uint32_t>(second));
    quorlen_printrow(table, static_cast<uint32_t>(third));
    const int32_t row = quorlen_searchd100index(&index, 99);
    const int32_t column = quorlen_searchcol(table, "Normal");
    const char *text = quorlen_getelement(table, static_cast<uint32_t>(column), static_cast<uint32_t>(row));
    std::printf("99-Normal=%s\n", text != nullptr ? text : "--");
    std::free(table);
}

// Counts the rolls of 99 among 10000.
int countninetynines() {
    int count = 0;
    for (int roll = 0; roll < 10000; roll++)
        if (quorlen_d100() == 99) count++;
    return count;
}

}  // namespace

int main() {
    quorlen_game game{};
    std::printf("Newgame\n");
    quorlen_newgame(&game);
    tourtreasuretable(&game);
    tourcompositionindex(&game);
    std::printf("\n\nTreasure\n");
    quorlen_calculatetreasure(&game, "ayw");
    std::printf("Destroy\n");
    quorlen_destroygame(&game);
    std::printf("bes=%d\n", countninetynines());
    std::printf("End\n");
    return 0;
}
