// The game context: one pool, the ten tables loaded into it and the indexes
// over them. All ten tables are loaded before the first index is built, in a
// fixed order that decides the offsets the pool hands out.
#include <cstddef>
#include <cstdlib>
#include <ctime>

#include "quorlen/quorlen.h"

// The game is passed wherever a pool is expected.
static_assert(offsetof(quorlen_game, texts) == 0, "the pool must be the game's first member");

namespace {

struct tablefile {
    quorlen_table *quorlen_game::*field;
    const char *path;
};

// Load order; propiedades comes before tipo, unlike the record.
constexpr tablefile TABLEFILES[] = {
    {&quorlen_game::tesoro, "tesoros/tesoro.table"},
    {&quorlen_game::composicion, "tesoros/composicion.table"},
    {&quorlen_game::tamanno, "tesoros/tamanno.table"},
    {&quorlen_game::propiedades, "tesoros/propiedades.table"},
    {&quorlen_game::tipo, "tesoros/tipo.table"},
    {&quorlen_game::dintamanno, "tesoros/dintamanno.table"},
    {&quorlen_game::dincomposicion, "tesoros/dincomposicion.table"},
    {&quorlen_game::adicionales, "tesoros/adicionales.table"},
    {&quorlen_game::stats, "stats.table"},
    {&quorlen_game::statbonus, "statbonus.table"},
};

struct d100build {
    quorlen_table *quorlen_game::*table;
    quorlen_d100index quorlen_game::*index;
};

constexpr d100build D100INDEXES[] = {
    {&quorlen_game::tamanno, &quorlen_game::tamannoindex},
    {&quorlen_game::composicion, &quorlen_game::composicionindex},
    {&quorlen_game::propiedades, &quorlen_game::propiedadesindex},
    {&quorlen_game::dintamanno, &quorlen_game::dintamannoindex},
    {&quorlen_game::dincomposicion, &quorlen_game::dincomposicionindex},
    {&quorlen_game::adicionales, &quorlen_game::adicionalesindex},
};

// The table fields in record order, the order they are released in.
constexpr quorlen_table *quorlen_game::*RECORDTABLES[] = {
    &quorlen_game::tesoro,      &quorlen_game::composicion, &quorlen_game::tamanno,        &quorlen_game::tipo,
    &quorlen_game::propiedades, &quorlen_game::dintamanno,  &quorlen_game::dincomposicion, &quorlen_game::adicionales,
    &quorlen_game::stats,       &quorlen_game::statbonus,
};

}  // namespace

void quorlen_newgame(quorlen_game *game) {
    createlexpool(&game->texts);
    for (const tablefile &file : TABLEFILES) game->*file.field = quorlen_loadtable(&game->texts, file.path);
    // A table that failed to load leaves its index with every slot -1.
    for (const d100build &build : D100INDEXES) quorlen_created100index(game->*build.table, 0, &(game->*build.index));
    game->statbonusindex = quorlen_createopenindex(game->statbonus, 0);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

void quorlen_destroygame(quorlen_game *game) {
    destroylexpool(&game->texts);
    for (quorlen_table *quorlen_game::*field : RECORDTABLES) std::free(game->*field);
    std::free(game->statbonusindex);
}
