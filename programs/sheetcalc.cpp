// sheetcalc: reads the character file named on the command line, computes
// its stat, category and skill bonuses and prints the completed sheet, in
// character-file form, on standard output.
#include <cstdio>

#include "quorlen/quorlen.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::printf("%s charfile\n", argc > 0 ? argv[0] : "sheetcalc");
        return -1;
    }
    quorlen_game game{};
    quorlen_newgame(&game);
    // Every field the file does not set starts empty or 0.
    quorlen_character character{};
    if (quorlen_loadcharacter(&game, &character, argv[1]) != 0) {
        quorlen_destroygame(&game);
        return -1;
    }
    // Category totals use the stats' totals, so the stat pass comes first.
    quorlen_calculatestatbonuses(&game, &character);
    quorlen_calculateskillbonuses(&character);
    quorlen_writecharacter(&game, &character, stdout);
    quorlen_destroygame(&game);
    return 0;
}
