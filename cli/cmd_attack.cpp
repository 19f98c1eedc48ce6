// quorlen attack: one attack with a weapon against an armor, an
// open-ended-high d100 plus the offensive bonus (a weapon skill's total on
// the attacker's computed sheet, or a number) less the defensive bonus and
// parry, plus modifiers, read on the combat tables of the data folder,
// through the critical or the fumble; with the chance of each outcome
// before the roll. Every name, file and die is checked before the roll is
// shown.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/base/rolllog.h"
#include "core/combat/attackact.h"
#include "core/game/ruletables.h"

namespace {

// Turns a command line into one attack and prints its outcome. declareattack ties the options to a
// shared struct and returns a function that calls run once parsing is over. run copies the struct
// into an attackask, has attackact work out the attack against the data folder, and only then
// opens the log and prints. The same JSON serves the json format and the log, where inputof adds
// the request as text.
const char NAME[] = "attack";

// An empty string stands for an option that was not given. The numbers ob, db and parry stay as
// text here and go into the attackask unparsed.
struct options {
    std::string dir;
    std::string weapon;
    std::string attacker;
    std::string ob;
    std::string skill;
    std::string armor;
    std::string db = "0";
    std::string parry = "0";
    std::vector<std::string> modifiers;
    std::string dice;
    // Tells a seed of 0 that was asked for from no seed at all, since seed is 0 in both cases; run
    // passes seed on only when this is set.
    bool seeded = false;
    uint32_t seed = 0;
    bool odds = false;
    bool nopenalty = false;
    std::string format = "text";
    std::string log;
};

// What the log's "input" holds: the attack as asked for.
std::string inputof(const options &opts) {
    std::string input = "--weapon " + opts.weapon;
    // A nonempty attacker decides which of the two is written. Weapon daga with ob 45 against
    // armor cuero, the rest left at defaults, gives "--weapon daga --ob 45 --armor cuero --db 0
    // --parry 0".
    input += opts.attacker.empty() ? " --ob " + opts.ob : " --attacker " + opts.attacker;
    if (!opts.skill.empty()) input += " --skill " + opts.skill;
    input += " --armor " + opts.armor + " --db " + opts.db + " --parry " + opts.parry;
    for (const std::string &modifier : opts.modifiers) input += " --modifier " + modifier;
    if (!opts.dice.empty()) input += " --dice " + opts.dice;
    return input;
}

int run(const options &opts) {
    attackask ask;
    ask.weapon = opts.weapon;
    ask.armor = opts.armor;
    // Optional fields are assigned only when given, so that the test of ask.attacker further down
    // means a character file was named.
    if (!opts.attacker.empty()) ask.attacker = opts.attacker;
    if (!opts.ob.empty()) ask.ob = opts.ob;
    ask.skill = opts.skill;
    ask.db = opts.db;
    ask.parry = opts.parry;
    ask.modifiers.assign(opts.modifiers.begin(), opts.modifiers.end());
    if (!opts.dice.empty()) ask.dice = opts.dice;
    if (opts.seeded) ask.seed = opts.seed;
    ask.odds = opts.odds;
    ask.nopenalty = opts.nopenalty;
    std::string dir;
    if (opendatafolder(NAME, opts.dir, {opts.attacker}, &dir) != STATUSOK) return STATUSUSAGE;
    foldersource source(dir);
    const result<attackdone> done = attackact(source, ask);
    if (!done) return reporterror(NAME, done.error());
    std::vector<std::string> read = gamefiles(dir);
    if (ask.attacker) read.push_back(*ask.attacker);
    rolllog log;
    std::string error;
    // Opened after the attack has succeeded but before anything is printed, so a log that cannot
    // be opened ends the command with no result on stdout. Without --log, openlog is not called
    // and logroll gets the log as constructed.
    if (!opts.log.empty() && !openlog(opts.log, read, &log, &error)) return usageerror(NAME, error);
    // The seed goes to stderr, which keeps stdout to the result alone for a program reading the
    // JSON.
    if (done->seed) std::fprintf(stderr, "seed: %u\n", *done->seed);
    const nlohmann::ordered_json json = attackjson(done->result);
    std::fputs(opts.format == "json" ? jsontext(json).c_str() : attacktext(done->result).c_str(), stdout);
    return logroll(NAME, &log, done->seed, 1, inputof(opts), json);
}

}  // namespace

std::function<int()> declareattack(CLI::App &app) {
    // CLI11 keeps references to these members and writes them while parsing, after this function
    // has returned. The returned lambda shares ownership, so it must be kept until parsing is
    // done.
    auto opts = std::make_shared<options>();
    app.description(
        "Rolls one attack with the weapon named against the defender's armor: an open-ended-high d100 (d100!h: "
        "96-00 rolls again and adds) plus the offensive bonus, less the defensive bonus and the parry, plus any "
        "--modifier, read on the attack table of the weapon's kind in the armor's column (combate/ in the data "
        "folder). A cell with a critical rolls a second d100 on the critical table of the weapon's kind in the "
        "severity's column; a first d100 in the weapon's fumble range rolls the second d100 on the combat fumble "
        "table instead. The offensive bonus is the total of the weapon's skill (or --skill) on the computed sheet "
        "of --attacker, or --ob. Weapons, armors and skills are matched as written, else ignoring letter case and "
        "accents. With --odds, the chance of a miss, of hits alone, of each critical severity and of a fumble "
        "before the roll, exact for the open-ended roll as rolled (its chain ends after 64 d100s).");
    app.add_option("--weapon", opts->weapon, "The weapon (combate/armas.table)")->type_name("NAME")->required();
    // Neither --attacker nor --ob is marked required or excludes the other, so the parser itself
    // accepts both or none and run hands on whatever was given.
    app.add_option("--attacker", opts->attacker, "The attacker's character file, for the weapon skill's total")
        ->type_name("CHARFILE");
    app.add_option("--ob", opts->ob, "The offensive bonus as a number, -1000 to 1000, instead of --attacker")
        ->type_name("N");
    app.add_option("--skill", opts->skill, "The attacker's skill giving the offensive bonus (default: the weapon's)")
        ->type_name("NAME");
    app.add_option("--armor", opts->armor, "The defender's armor (combate/armaduras.table)")
        ->type_name("NAME")
        ->required();
    app.add_option("--db", opts->db, "The defender's defensive bonus, -1000 to 1000 (default 0)")->type_name("N");
    app.add_option("--parry", opts->parry, "The part of the defender's bonus given to parry, 0 to 1000 (default 0)")
        ->type_name("N");
    addmodifieroption(app, &opts->modifiers);
    adddiceoption(app, &opts->dice);
    addseedoption(app, &opts->seed, &opts->seeded);
    app.add_flag("--odds", opts->odds, "Show the chance of each outcome before the roll");
    app.add_flag("--no-penalty", opts->nopenalty,
                 "Leave out the penalty the attacker's condition puts on its rolls (quorlen condition)");
    addformatoption(app, &opts->format);
    addlogoption(app, &opts->log);
    adddataoption(app, opts->dir);
    return [opts] { return run(*opts); };
}
