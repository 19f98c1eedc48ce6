// Fuzzes the character file: the input is a character file, read against
// the game's own tables, completed by both calculations and written back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzzutil.h"
#include "quorlen/quorlen.h"

namespace {

quorlen_game game;
std::string characterpath;
FILE *sink;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    silencestdout();
    quorlen_newgamein(&game, QUORLEN_DATA_DIR, 1);
    characterpath = scratchdir() + "/fuzz.char";
    sink = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    writebytes(characterpath, data, size);
    quorlen_character character{};
    if (quorlen_loadcharacter(&game, &character, characterpath.c_str()) != 0) std::abort();
    if (character.ncategories > 64 || character.nskills > 256) std::abort();
    quorlen_calculatestatbonuses(&game, &character);
    quorlen_calculateskillbonuses(&character);
    quorlen_writecharacter(&game, &character, sink);
    return 0;
}
