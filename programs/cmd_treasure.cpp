// quorlen treasure: rolls treasures for the codes a game master names, in the
// rules library's own line format. Every code is checked against the
// treasure table before the first roll, so a typo costs no half-printed
// treasure; the game is seeded with the seed printed on standard error, so
// that seed repeats the roll exactly.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "programs/command.h"
#include "quorlen/quorlen.h"

namespace {

const char NAME[] = "treasure";
constexpr uint32_t MAXCOUNT = 1000000;

struct options {
    std::string dir;
    std::vector<std::string> codes;  // the code arguments, in order
    bool seeded = false;
    uint32_t seed = 0;
    uint32_t count = 1;
};

// The treasure tables the generator reads; stats and statbonus do not matter.
bool treasuretablesloaded(const quorlen_game *game) {
    for (const quorlen_tablefile &file : QUORLENTABLES)
        if (file.reader == std::string("treasure generator") && game->*file.table == nullptr) return false;
    return true;
}

// Finds the first code that the treasure table does not know. Returns
// false, with *code set, if there is one.
bool allcodesknown(const quorlen_game *game, int32_t codecolumn, const options &opts, char *code) {
    for (const std::string &codes : opts.codes) {
        for (const char each : codes) {
            const char codetext[2] = {each, '\0'};
            if (quorlen_searchrow(game->tesoro, static_cast<uint32_t>(codecolumn), codetext) < 0) {
                *code = each;
                return false;
            }
        }
    }
    return true;
}

void rollall(const quorlen_game *game, const options &opts) {
    for (const std::string &codes : opts.codes) {
        for (const char each : codes) {
            const char code[2] = {each, '\0'};
            for (uint32_t n = 0; n < opts.count; n++) quorlen_calculatetreasure(game, code);
        }
    }
}

// Builds the game from the data folder, checks the codes and rolls.
int run(const options &opts) {
    bool anycode = false;
    for (const std::string &codes : opts.codes) anycode = anycode || !codes.empty();
    if (!anycode) return usageerror(NAME, "no treasure code given (see quorlen treasure --help)");
    const std::string dir = finddatafolder(opts.dir);
    if (checkdatafolder(NAME, dir) != STATUSOK) return STATUSUSAGE;
    const uint32_t seed = opts.seeded ? opts.seed : static_cast<uint32_t>(std::time(nullptr));
    quorlen_game game{};
    quorlen_newgamein(&game, dir.c_str(), seed);
    int status = STATUSOK;
    const int32_t codecolumn = quorlen_searchcol(game.tesoro, "Codigo");
    char code = '\0';
    if (!treasuretablesloaded(&game)) {
        std::fprintf(stderr,
                     "quorlen treasure: the treasure tables of %s did not load (the loader says why on standard "
                     "output)\n",
                     dir.c_str());
        status = STATUSPROBLEMS;
    } else if (codecolumn < 0) {
        std::fprintf(stderr, "quorlen treasure: tesoros/tesoro.table has no \"Codigo\" column\n");
        status = STATUSPROBLEMS;
    } else if (!allcodesknown(&game, codecolumn, opts, &code)) {
        status = usageerror(NAME, std::string("unknown treasure code \"") + code + "\" (not in tesoros/tesoro.table)");
    } else {
        std::fprintf(stderr, "seed: %u\n", seed);
        rollall(&game, opts);
    }
    quorlen_destroygame(&game);
    return status;
}

}  // namespace

std::function<int()> declaretreasure(CLI::App &app) {
    auto opts = std::make_shared<options>();
    app.description(
        "Rolls and prints a treasure for each code. Every character of CODES is one code of the \"Codigo\" column "
        "of tesoros/tesoro.table; several codes may stand in one argument (quorlen treasure aw) or in several "
        "(quorlen treasure a w).");
    app.add_option("CODES", opts->codes, "Treasure codes")->required();
    addnumberoption(
        app, "--seed", 0, UINT32_MAX,
        [opts](uint32_t seed) {
            opts->seed = seed;
            opts->seeded = true;
        },
        "Seed the dice with N (0 to 4294967295) to repeat a roll; without it the seed is the time. The seed used "
        "is printed on standard error as \"seed: N\".");
    addnumberoption(
        app, "--count", 1, MAXCOUNT, [opts](uint32_t count) { opts->count = count; },
        "Roll each code N times (1 to 1000000; default 1)");
    adddataoption(app, opts->dir);
    return [opts] { return run(*opts); };
}
