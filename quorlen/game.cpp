// The game context: one pool, the ten tables loaded into it and the indexes
// over them. All ten tables are loaded before the first index is built, in
// the fixed order of QUORLENTABLES, which decides the offsets the pool hands
// out. A game is opened from a folder given by its caller, never by changing
// the working directory, so one process may hold games of several folders.
// Loading fills a report per table; the pinned calls print it instead, as
// the loader's messages, and a sized load grows the pool and loads again
// until the texts fit, so the default pool stays the one of every game that
// fits it.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "quorlen/internal.h"
#include "quorlen/quorlen.h"

// The game is passed wherever a pool is expected.
static_assert(offsetof(quorlen_game, texts) == 0, "the pool must be the game's first member");

const quorlen_tablefile *quorlen_findtablefile(const char *name) {
    if (name == nullptr) return nullptr;
    for (const quorlen_tablefile &file : QUORLENTABLES)
        if (std::strcmp(name, file.name) == 0 || std::strcmp(name, file.path) == 0) return &file;
    return nullptr;
}

namespace {

// A table reported as filling the pool was loaded into a pool the heap did
// not give storage to: that is the reason.
void nopoolstorage(const lexpool *pool, quorlen_tablereport *report) {
    if (pool->pool != nullptr || report->status != QUORLENLOAD_POOLFULL) return;
    report->status = QUORLENLOAD_NOMEMORY;
    report->poolfull = 0;
    std::snprintf(report->reason, sizeof report->reason, "not enough memory for a pool of %u bytes and %u slots",
                  pool->poolsize, pool->nslots);
}

// Loads the ten tables into a fresh pool of the given sizes and builds the
// indexes, filling report; quiet prints nothing. Returns 0, or -1 when a
// table failed to load or an index failed to build.
int32_t buildgame(quorlen_game *game, const char *dir, uint32_t poolbytes, uint32_t poolslots,
                  quorlen_gamereport *report, bool quiet) {
    createlexpoolcustom(&game->texts, poolbytes, poolslots);
    report->poolbytes = game->texts.poolsize;
    report->poolslots = game->texts.nslots;
    int32_t result = 0;
    for (size_t t = 0; t < QUORLENNTABLES; t++) {
        const quorlen_tablefile &file = QUORLENTABLES[t];
        game->*file.table = loadtable(&game->texts, dir, file.path, &report->tables[t], quiet);
        nopoolstorage(&game->texts, &report->tables[t]);
        if (game->*file.table == nullptr) result = -1;
    }
    // A table that failed to load leaves its index with every slot -1.
    for (size_t t = 0; t < QUORLENNTABLES; t++) {
        const quorlen_tablefile &file = QUORLENTABLES[t];
        if (file.index != nullptr &&
            created100index(game->*file.table, 0, &(game->*file.index), quiet ? &report->tables[t] : nullptr) != 0)
            result = -1;
    }
    quorlen_tablereport *statbonus = &report->tables[QUORLENNTABLES - 1];
    game->statbonusindex = createopenindex(game->statbonus, 0, quiet ? statbonus : nullptr);
    if (game->statbonusindex == nullptr) {
        result = -1;
        if (statbonus->status == QUORLENLOAD_OK) {
            statbonus->status = QUORLENLOAD_NOINDEX;
            std::snprintf(statbonus->reason, sizeof statbonus->reason,
                          "its keys give no index: no row, no key that covers a score, or too wide a span");
        }
    }
    report->nproblems = 0;
    for (const quorlen_tablereport &table : report->tables)
        if (table.status != QUORLENLOAD_OK) report->nproblems++;
    return result;
}

uint32_t grown(uint32_t size, uint32_t limit) {
    return uint64_t{size} * 4 > limit ? limit : size * 4;
}

}  // namespace

static_assert(QUORLENTABLES[QUORLENNTABLES - 1].table == &quorlen_game::statbonus, "statbonus is loaded last");

int32_t quorlen_newgamein(quorlen_game *game, const char *dir, uint32_t seed) {
    quorlen_gamereport report;
    const int32_t result = buildgame(game, dir, LEXPOOL_DEFAULTBYTES, LEXPOOL_DEFAULTSLOTS, &report, false);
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

// ---- Load reports -----------------------------------------------------------

bool quorlen_loadfailed(int32_t status) {
    return status != QUORLENLOAD_OK && status != QUORLENLOAD_BADKEY && status != QUORLENLOAD_NOINDEX;
}

int32_t quorlen_newgamereport(quorlen_game *game, const char *dir, uint32_t seed, uint32_t poolbytes,
                              uint32_t poolslots, quorlen_gamereport *report) {
    const int32_t result = buildgame(game, dir, poolbytes, poolslots, report, true);
    quorlen_seedd100(seed);
    return result;
}

int32_t quorlen_growpool(uint32_t *bytes, uint32_t *slots, uint8_t poolfull) {
    const bool morebytes = (poolfull & QUORLENPOOL_BYTES) != 0, moreslots = (poolfull & QUORLENPOOL_SLOTS) != 0;
    if (!morebytes && !moreslots) return -1;
    if ((morebytes && *bytes >= QUORLENMAXPOOLBYTES) || (moreslots && *slots >= QUORLENMAXPOOLSLOTS)) return -1;
    if (morebytes) *bytes = grown(*bytes, QUORLENMAXPOOLBYTES);
    if (moreslots) *slots = grown(*slots, QUORLENMAXPOOLSLOTS);
    return 0;
}

int32_t quorlen_newgamesized(quorlen_game *game, const char *dir, uint32_t seed, quorlen_gamereport *report) {
    uint32_t bytes = LEXPOOL_DEFAULTBYTES, slots = LEXPOOL_DEFAULTSLOTS;
    for (;;) {
        const int32_t result = buildgame(game, dir, bytes, slots, report, true);
        uint8_t poolfull = 0;
        for (const quorlen_tablereport &table : report->tables) poolfull |= table.poolfull;
        bytes = report->poolbytes;
        slots = report->poolslots;
        if (poolfull == 0 || game->texts.pool == nullptr || quorlen_growpool(&bytes, &slots, poolfull) != 0) {
            quorlen_seedd100(seed);
            return result;
        }
        quorlen_destroygame(game);
        *game = quorlen_game{};
    }
}

quorlen_table *quorlen_loadtablesized(lexpool *pool, const char *dir, const char *path, quorlen_tablereport *report) {
    uint32_t bytes = LEXPOOL_DEFAULTBYTES, slots = LEXPOOL_DEFAULTSLOTS;
    for (;;) {
        createlexpoolcustom(pool, bytes, slots);
        quorlen_table *table = loadtable(pool, dir, path, report, true);
        nopoolstorage(pool, report);
        bytes = pool->poolsize;
        slots = pool->nslots;
        if (report->poolfull == 0 || pool->pool == nullptr || quorlen_growpool(&bytes, &slots, report->poolfull) != 0)
            return table;
        std::free(table);
        destroylexpool(pool);
    }
}
