// The treasure roll's act: its preconditions in their order, the game read
// through the source, and the draws from the one seed.
#include "core/treasure/treasureact.h"

#include <utility>

#include "core/base/seeds.h"

result<treasureready> treasureact(gamesource &source, const treasureask &ask) {
    std::string all;
    for (const std::string &codes : ask.codes) all += codes;
    if (!ask.list && all.empty()) return makeerror(errorcode::missingfield, "codes", "");
    treasureready ready;
    ready.count = ask.count;
    ready.seed = ask.seed ? *ask.seed : entropyseed();
    // The treasure tables the generator reads; stats and statbonus do not matter.
    const std::string failure = source.gamefailure("treasure generator");
    if (!failure.empty()) return makeerror(errorcode::tablesbroken, "", source.datafolder(), {"treasure", failure});
    ready.game = &source.game();
    if (quorlen_searchcol(ready.game->tesoro, QUORLENCOL_CODIGO) < 0)
        return makeerror(errorcode::nocodecolumn, "", "tesoros/tesoro.table", {QUORLENCOL_CODIGO});
    if (ask.list) return ready;
    for (const std::string &codes : ask.codes) {
        result<std::string> known = knowncodes(*ready.game, codes, "codes");
        if (!known) return known.error();
        ready.codes += *known;
    }
    return ready;
}

std::optional<coreerror> drawtreasuresof(const treasureready &ready, const std::function<bool(rolledtreasure)> &put) {
    treasuredice dice = seedtreasure(ready.seed);
    for (const char code : ready.codes) {
        for (uint32_t n = 0; n < ready.count; n++) {
            rolledtreasure treasure = drawtreasure(*ready.game, code, &dice);
            if (treasure.record == nullptr) return makeerror(errorcode::outofmemory, "", "");
            if (!put(std::move(treasure))) return std::nullopt;
        }
    }
    return std::nullopt;
}
