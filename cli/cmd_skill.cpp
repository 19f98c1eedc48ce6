// quorlen skill: rolls a skill of each character named, an open-ended d100
// plus the skill's total from the computed sheet, the difficulty and the
// modifiers, read against a maneuver table of the rules tables; with the
// chance of every result before the roll. Every name, file and die is
// checked before the first roll is shown.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/base/rolllog.h"
#include "core/game/ruletables.h"
#include "core/rolls/dicetext.h"
#include "core/rolls/skillact.h"

namespace {

// Turns the parsed options into one request, has the core make every roll, then prints the results
// and appends them to the log. The steps run in a fixed order: the data folder, the rolls, the
// opening of the log, the output, the log lines. A problem in any of the first three therefore
// ends the run with nothing on standard output. The seed goes to standard error, which keeps the
// text or JSON clean for a pipe.
const char NAME[] = "skill";

struct options {
    std::string dir;
    std::string difficulty;
    std::vector<std::string> modifiers;
    bool moving = false;
    std::string dice;
    bool seeded = false;
    uint32_t seed = 0;
    bool odds = false;
    bool nopenalty = false;
    std::string format = "text";
    std::string log;
    std::string skill;
    std::vector<std::string> characters;
};

int run(const options &opts) {
    skillask ask;
    ask.skill = opts.skill;
    ask.characters = opts.characters;
    ask.difficulty = opts.difficulty;
    ask.modifiers.assign(opts.modifiers.begin(), opts.modifiers.end());
    ask.moving = opts.moving;
    ask.odds = opts.odds;
    ask.nopenalty = opts.nopenalty;
    // An empty --dice value counts as the option left out, and the request's dice stay unset.
    if (!opts.dice.empty()) ask.dice = opts.dice;
    // The request's seed is set only when --seed was given, so a seed of 0 is passed on like any
    // other.
    if (opts.seeded) ask.seed = opts.seed;
    std::string dir;
    if (opendatafolder(NAME, opts.dir, opts.characters, &dir) != STATUSOK) return STATUSUSAGE;
    foldersource source(dir);
    const result<skilldone> done = skillact(source, ask);
    if (!done) return reporterror(NAME, done.error());
    std::vector<std::string> read = gamefiles(dir);
    read.insert(read.end(), opts.characters.begin(), opts.characters.end());
    rolllog log;
    std::string error;
    // The log is opened after the rolls are made but before any is shown, so a path that cannot be
    // opened is reported as bad use without a result on the screen.
    if (!opts.log.empty() && !openlog(opts.log, read, &log, &error)) return usageerror(NAME, error);
    // There is no seed to print when the dice were rolled at the table.
    if (done->seed) std::fprintf(stderr, "seed: %u\n", *done->seed);
    if (opts.format == "json") {
        std::fputs(jsontext(skillsjson(done->rolls)).c_str(), stdout);
    } else {
        // A blank line goes between blocks, not before the first or after the last.
        for (size_t i = 0; i < done->rolls.size(); i++)
            std::printf("%s%s", i > 0 ? "\n" : "", skilltext(done->rolls[i]).c_str());
    }
    // Logging comes after printing, so a failed write still leaves the results shown, and the
    // lines already appended stay in the log. The index counts from 1 in the order of the
    // character files. Without --log, logroll returns success at once.
    for (size_t i = 0; i < done->rolls.size(); i++)
        if (logroll(NAME, &log, done->rolls[i].seed, i + 1, done->input, skilljson(done->rolls[i])) != STATUSOK)
            return STATUSPROBLEMS;
    return STATUSOK;
}

}  // namespace

std::function<int()> declareskill(CLI::App &app) {
    auto opts = std::make_shared<options>();
    app.description(
        "Rolls SKILL for each character file: an open-ended d100 (d100!) plus the skill's total from the computed "
        "sheet, plus the modifier of the difficulty named and any --modifier, read against the static maneuver "
        "table (or with --moving the moving maneuver table) of the data folder's rules tables (maniobras/). A first "
        "d100 in the table's fumble range is a fumble whatever the total. SKILL is a skill or a category of each "
        "character, matched as written, else ignoring letter case and accents. With --odds, each block also shows "
        "the chance of every result of the table for this bonus before the roll, exact for the open-ended roll as "
        "rolled (its chain ends after 64 d100s).");
    app.add_option("SKILL", opts->skill, "The skill or category to roll")->required();
    // Positional arguments fill in the order they are declared, so the first word is the skill and
    // the rest are character files.
    app.add_option("CHARFILE", opts->characters, "Character files, one roll each")->required();
    app.add_option("--difficulty", opts->difficulty, "The difficulty the game master names (maniobras/dificultades)")
        ->type_name("NAME");
    addmodifieroption(app, &opts->modifiers);
    app.add_flag("--moving", opts->moving, "A moving maneuver: the share of the action completed, or a fall");
    adddiceoption(app, &opts->dice);
    addseedoption(app, &opts->seed, &opts->seeded);
    app.add_flag("--odds", opts->odds, "Show the chance of every result before the roll");
    app.add_flag("--no-penalty", opts->nopenalty,
                 "Leave out the penalty each character's condition puts on its rolls (quorlen condition)");
    addformatoption(app, &opts->format);
    addlogoption(app, &opts->log);
    adddataoption(app, opts->dir);
    return [opts] { return run(*opts); };
}
