// The game context: one pool, the ten tables loaded into it and the indexes
// over them. All ten tables are loaded before the first index is built, in
// the fixed order of QUORLENTABLES, which decides the offsets the pool hands
// out. A game is opened from a folder given by its caller, never by changing
// the working directory, so one process may hold games of several folders.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "quorlen/quorlen.h"

// The game is passed wherever a pool is expected.
static_assert(offsetof(quorlen_game, texts) == 0, "the pool must be the game's first member");

const quorlen_tablefile *quorlen_findtablefile(const char *name) {
    if (name == nullptr) return nullptr;
    for (const quorlen_tablefile &file : QUORLENTABLES)
        if (std::strcmp(name, file.name) == 0 || std::strcmp(name, file.path) == 0) return &file;
    return nullptr;
}

int32_t quorlen_newgamein(quorlen_game *game, const char *dir, uint32_t seed) {
    createlexpool(&game->texts);
    int32_t result = 0;
    for (const quorlen_tablefile &file : QUORLENTABLES) {
        game->*file.table = quorlen_loadtablein(&game->texts, dir, file.path);
        if (game->*file.table == nullptr) result = -1;
    }
    // A table that failed to load leaves its index with every slot -1.
    for (const quorlen_tablefile &file : QUORLENTABLES)
        if (file.index != nullptr && quorlen_created100index(game->*file.table, 0, &(game->*file.index)) != 0)
            result = -1;
    game->statbonusindex = quorlen_createopenindex(game->statbonus, 0);
    if (game->statbonusindex == nullptr) result = -1;
    quorlen_seedd100(seed);
    return result;
}

void quorlen_newgame(quorlen_game *game) {
    quorlen_newgamein(game, ".", static_cast<uint32_t>(std::time(nullptr)));
}

void quorlen_destroygame(quorlen_game *game) {
    destroylexpool(&game->texts);
    for (const quorlen_tablefile &file : QUORLENTABLES) std::free(game->*file.table);
    std::free(game->statbonusindex);
}
