// treasure: rolls treasures for the codes a game master names, in the rules
// library's own line format. Every code is checked against the treasure
// table before the first roll, so a typo costs no half-printed treasure; the
// game is seeded with the seed printed on standard error, so that seed
// repeats the roll exactly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "programs/gmtool.h"
#include "quorlen/quorlen.h"

static_assert(sizeof(unsigned) >= sizeof(uint32_t), "a seed takes 32 bits");

namespace {

const char PROGRAM[] = "treasure";
constexpr int STATUSOK = 0;
constexpr int STATUSTABLES = 1;  // the data folder's treasure tables did not load
constexpr int STATUSUSAGE = GMTOOL_STATUSUSAGE;

constexpr uint32_t MAXSEED = UINT32_MAX;  // srand takes an unsigned int, 32 bits here
constexpr uint32_t MAXCOUNT = 1000000;

const char USAGE[] =
    "usage: treasure [--seed N] [--count N] [--data DIR] CODES...\n"
    "Rolls and prints a treasure for each code. Every character of CODES is one\n"
    "code of the \"Codigo\" column of tesoros/tesoro.table; several codes may stand\n"
    "in one argument (treasure aw) or in several (treasure a w).\n"
    "  --seed N    seed the dice with N (0 to 4294967295) to repeat a roll; without\n"
    "              it the seed is the time. The seed used is printed on standard\n"
    "              error as \"seed: N\".\n"
    "  --count N   roll each code N times (1 to 1000000; default 1)\n"
    "  --data DIR  read the tables from DIR instead of the current directory\n"
    "  --help      print this help\n"
    "Status: 0 rolled, 1 the treasure tables did not load, 2 bad use.\n";

struct options {
    bool seeded;
    unsigned seed;
    uint32_t count;
    const char *datadir;              // null: the current directory
    std::vector<const char *> codes;  // the code arguments, in order
    bool help;
};

// Fills opts from the command line. Returns STATUSOK, or STATUSUSAGE after
// printing the problem.
int parseoptions(int argc, char **argv, options *opts) {
    *opts = {false, 0, 1, nullptr, {}, false};
    bool optionsended = false;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (optionsended || arg[0] != '-' || arg[1] != '-') {
            opts->codes.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            optionsended = true;
            continue;
        }
        if (std::strcmp(arg, "--help") == 0) {
            opts->help = true;
            return STATUSOK;
        }
        const bool isseed = std::strcmp(arg, "--seed") == 0;
        const bool iscount = std::strcmp(arg, "--count") == 0;
        const bool isdata = std::strcmp(arg, "--data") == 0;
        if (!isseed && !iscount && !isdata) return gmtool_usageerror(PROGRAM, "unknown option %s", arg);
        if (i + 1 == argc) return gmtool_usageerror(PROGRAM, "%s needs a value", arg);
        const char *value = argv[++i];
        uint32_t number = 0;
        if (isseed) {
            if (!gmtool_readnumber(value, MAXSEED, &number))
                return gmtool_usageerror(PROGRAM, "seed \"%s\" is not a number from 0 to 4294967295", value);
            opts->seeded = true;
            opts->seed = static_cast<unsigned>(number);
        } else if (iscount) {
            if (!gmtool_readnumber(value, MAXCOUNT, &number) || number == 0)
                return gmtool_usageerror(PROGRAM, "count \"%s\" is not a number from 1 to 1000000", value);
            opts->count = number;
        } else {
            opts->datadir = value;
        }
    }
    bool anycode = false;
    for (const char *codes : opts->codes) anycode = anycode || *codes != '\0';
    if (!anycode) return gmtool_usageerror(PROGRAM, "no treasure code given (see treasure --help)");
    return STATUSOK;
}

// The treasure tables the generator reads; stats and statbonus do not matter.
bool treasuretablesloaded(const quorlen_game *game) {
    const quorlen_table *tables[] = {game->tesoro,      game->composicion, game->tamanno,        game->tipo,
                                     game->propiedades, game->dintamanno,  game->dincomposicion, game->adicionales};
    for (const quorlen_table *table : tables)
        if (table == nullptr) return false;
    return true;
}

// Finds the first code that the treasure table does not know. Returns
// false, with *code set, if there is one.
bool allcodesknown(const quorlen_game *game, int32_t codecolumn, const options &opts, char *code) {
    for (const char *codes : opts.codes) {
        for (; *codes != '\0'; codes++) {
            const char codetext[2] = {*codes, '\0'};
            if (quorlen_searchrow(game->tesoro, static_cast<uint32_t>(codecolumn), codetext) < 0) {
                *code = *codes;
                return false;
            }
        }
    }
    return true;
}

void rollall(const quorlen_game *game, const options &opts) {
    for (const char *codes : opts.codes) {
        for (; *codes != '\0'; codes++) {
            const char code[2] = {*codes, '\0'};
            for (uint32_t n = 0; n < opts.count; n++) quorlen_calculatetreasure(game, code);
        }
    }
}

// Builds the game from dir, checks the codes and rolls.
int run(const options &opts, const char *dir) {
    // Seeded with the value printed, so that the printed seed repeats the roll.
    const unsigned seed = opts.seeded ? opts.seed : static_cast<unsigned>(std::time(nullptr));
    quorlen_game game{};
    quorlen_newgamein(&game, dir, seed);
    int status = STATUSOK;
    const int32_t codecolumn = quorlen_searchcol(game.tesoro, "Codigo");
    char code = '\0';
    if (!treasuretablesloaded(&game)) {
        std::fprintf(stderr, "treasure: the treasure tables did not load (the loader says why on standard output)\n");
        status = STATUSTABLES;
    } else if (codecolumn < 0) {
        std::fprintf(stderr, "treasure: tesoros/tesoro.table has no \"Codigo\" column\n");
        status = STATUSTABLES;
    } else if (!allcodesknown(&game, codecolumn, opts, &code)) {
        status = gmtool_usageerror(PROGRAM, "unknown treasure code \"%c\" (not in tesoros/tesoro.table)", code);
    } else {
        std::fprintf(stderr, "seed: %u\n", seed);
        rollall(&game, opts);
    }
    quorlen_destroygame(&game);
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    options opts{};
    const int status = parseoptions(argc, argv, &opts);
    if (status != STATUSOK) return status;
    if (opts.help) {
        std::fputs(USAGE, stdout);
        return STATUSOK;
    }
    const char *dir = opts.datadir != nullptr ? opts.datadir : ".";
    if (!gmtool_checkdatafolder(PROGRAM, dir)) return STATUSUSAGE;
    return run(opts, dir);
}
