// Fuzzes the treasure generator: the first input byte chooses one of the
// eight treasure tables, and how the game is loaded (as the programs load
// it, or as the report's load sizes its pool to the tables), and the rest
// replaces that table's file in an otherwise valid game, which then rolls
// treasure for a few codes with the dice seeded the same way every time.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzzutil.h"
#include "quorlen/quorlen.h"

namespace {

std::string gamedir;
std::string originals[8];  // the treasure tables' own bytes, restored after each run

std::string readwhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writetext(const std::string &path, const std::string &text) {
    writebytes(path, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    silencestdout();
    gamedir = scratchdir();
    copygamedata(gamedir);
    for (int i = 0; i < 8; i++) originals[i] = readwhole(gamedir + "/" + QUORLENTABLES[i].path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int chosen = data[0] % 8;
    const std::string table = gamedir + "/" + QUORLENTABLES[chosen].path;
    writebytes(table, data + 1, size - 1);
    quorlen_game game{};
    quorlen_gamereport report;
    if ((data[0] / 8) % 2 == 0)
        quorlen_newgamein(&game, gamedir.c_str(), 1);
    else
        quorlen_newgamesized(&game, gamedir.c_str(), 1, &report);
    quorlen_calculatetreasure(&game, "aywuA\x7f");
    quorlen_destroygame(&game);
    writetext(table, originals[chosen]);
    return 0;
}
