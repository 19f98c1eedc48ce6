// quorlen simulate FILE: the odds of the encounter in FILE, its fight played
// from its current state many times by the tracker's rules, through the
// core's use case, printed as text or JSON.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command.h"
#include "core/base/json.h"
#include "core/encounter/simulate.h"
#include "core/game/source.h"

namespace {

// Declares the command's options, then returns a function that opens the encounter's folder, finds
// the tables, plays the fights and prints the odds. The option callbacks and that function share
// one options object, so it must be called only after the command line is parsed. Standard output
// is written once, after the whole simulation succeeds, so a failure leaves it empty; messages and
// the seed go to standard error.
constexpr char COMMAND[] = "simulate";

struct options {
    std::string file;
    std::string dir;
    std::string format = "text";
    simulaterequest request;
    // Tells --seed 0 from no --seed at all, since 0 is a seed the option accepts.
    bool seeded = false;
    uint32_t seed = 0;
};

int run(const options &opts) {
    encounterplace where;
    // The folder stays open until where goes out of scope, so where.dirfd is valid for the whole
    // simulation below.
    if (openencounterplace(COMMAND, opts.file, &where) != STATUSOK) return STATUSUSAGE;
    std::string datadir;
    // Naming the encounter file lets its game folder supply the tables when --data is not given.
    if (opendatafolder(COMMAND, opts.dir, {opts.file}, &datadir) != STATUSOK) return STATUSUSAGE;
    foldersource source(datadir);
    simulaterequest request = opts.request;
    if (opts.seeded) request.seed = opts.seed;
    const result<simulation> counted = simulateencounter(
        where.dirfd, where.name, request, sourcesfrom(source, actionkind::attack, where.folder), nullptr);
    if (!counted) return reporterror(COMMAND, counted.error());
    if (!opts.seeded) std::fprintf(stderr, "seed: %u\n", counted->seed);
    const std::string shown = opts.format == "json" ? jsontext(simulationjson(*counted)) : simulationtext(*counted);
    std::fputs(shown.c_str(), stdout);
    return STATUSOK;
}

}  // namespace

std::function<int()> declaresimulate(CLI::App &app) {
    auto opts = std::make_shared<options>();
    app.description(
        "Plays the fight of the encounter in FILE from its current state to its end, many times over, by the "
        "tracker's own rules, and prints the odds: each side's chance to win, each combatant's chance to go out of "
        "the fight and to die, and the rounds the fights last (the median and the 90th percentile). Nothing is "
        "written to FILE. In every fight initiative is rolled each round; each combatant in its turn attacks the "
        "first enemy still standing, in the order they were added, with its weapon of the highest OB, taking its "
        "penalty; a stunned or parry-only combatant passes its turn. A fight with no side standing, or not over "
        "after 100 rounds, is a draw. With --format json: {\"fights\", \"seed\", \"round\", \"sides\": [{\"side\", "
        "\"wins\"}], \"draws\", \"combatants\": [{\"id\", \"name\", \"out\", \"dead\"}], \"rounds\": {\"median\", "
        "\"p90\"}}, shares from 0 to 1. docs/encounters.md has the rules.");
    app.add_option("FILE", opts->file, "The encounter file (NAME.enc)")->required();
    addnumberoption(
        app, "--fights", 1, MAXFIGHTS, [opts](uint32_t value) { opts->request.fights = value; },
        "The fights to play (1 to " + std::to_string(MAXFIGHTS) + "; default " + std::to_string(DEFAULTFIGHTS) + ")");
    addseedoption(app, &opts->seed, &opts->seeded);
    addformatoption(app, &opts->format);
    adddataoption(app, opts->dir);
    // The captured pointer keeps the options alive after this function returns. The parser writes
    // the seed, format and folder through plain pointers and references into them, so the returned
    // function must be kept until parsing is over.
    return [opts] { return run(*opts); };
}
