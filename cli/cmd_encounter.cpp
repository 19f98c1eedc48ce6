// quorlen encounter ACTION FILE: the encounter tracker on the command line.
// Each call is one action appended to the encounter's log (or, for show,
// the state the log replays to); the tracker itself is the core's.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/base/json.h"
#include "core/encounter/encounter.h"
#include "core/game/ruletables.h"

namespace {

const char NAME[] = "encounter";

struct options {
    std::string dir;
    std::string file;
    std::string format = "text";
    std::string character;
    encounterrequest request;
    bool seeded = false;
    uint32_t seed = 0;
    bool create = false;
    bool show = false;
};

// The folder of FILE, open, and FILE's name in it.
struct place {
    int dirfd = -1;
    std::string name;
    ~place() {
        if (dirfd >= 0) close(dirfd);
    }
};

int openplace(const std::string &file, place *where) {
    const std::filesystem::path path(file);
    where->name = path.filename().string();
    if (!validencountername(where->name))
        return usageerror(NAME,
                          "an encounter file's name is letters, digits, '_', '-' and '.' ending in .enc: " + file);
    const std::string dir = path.has_parent_path() ? path.parent_path().string() : ".";
    where->dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (where->dirfd < 0) return usageerror(NAME, "cannot open the folder " + dir);
    return STATUSOK;
}

void reportproblems(const std::string &file, const std::vector<logproblem> &problems) {
    for (const logproblem &problem : problems)
        std::fprintf(stderr, "quorlen encounter: warning: %s line %zu %s\n", file.c_str(), problem.line,
                     problem.message.c_str());
}

int statusof(encounterstatus status, const std::string &error) {
    switch (status) {
        case encounterstatus::ok:
            return STATUSOK;
        case encounterstatus::notfound:
        case encounterstatus::exists:
        case encounterstatus::refused:
            return usageerror(NAME, error);
        case encounterstatus::failed:
            break;
    }
    std::fprintf(stderr, "quorlen encounter: %s\n", error.c_str());
    return STATUSPROBLEMS;
}

void printappended(const options &opts, const appended &result) {
    if (opts.format == "json") {
        std::fputs(jsontext(appendedjson(result)).c_str(), stdout);
        return;
    }
    std::printf("%s\n%s", actiontext(result.action, result.before).c_str(), encountertext(result.state).c_str());
}

int show(const options &opts, const place &where) {
    encounterlog log;
    std::string error;
    const encounterstatus status = readencounter(where.dirfd, where.name, &log, &error);
    if (status != encounterstatus::ok) return statusof(status, error);
    reportproblems(opts.file, log.problems);
    const std::string shown = opts.format == "json" ? jsontext(encounterjson(log.state)) : encountertext(log.state);
    std::fputs(shown.c_str(), stdout);
    return STATUSOK;
}

// The character file of a skill roll's combatant: the file it was added
// from, in the characters folder beside the encounter's folder (as
// quorlen serve keeps them).
int skillsheet(const options &opts, const place &where, std::string *path) {
    encounterlog log;
    std::string error, file;
    const encounterstatus status = readencounter(where.dirfd, where.name, &log, &error);
    if (status != encounterstatus::ok) return statusof(status, error);
    if (!characterfileof(log.state, opts.request.target, &file, &error)) return usageerror(NAME, error);
    const std::filesystem::path folder = std::filesystem::path(opts.file).parent_path();
    *path = ((folder.empty() ? std::filesystem::path(".") : folder) / ".." / "characters" / file).string();
    return STATUSOK;
}

int run(options opts) {
    place where;
    if (openplace(opts.file, &where) != STATUSOK) return STATUSUSAGE;
    if (opts.show) return show(opts, where);
    appended result;
    std::string error;
    if (opts.create) {
        const encounterstatus status = createencounter(where.dirfd, where.name, &result, &error);
        if (status == encounterstatus::ok) printappended(opts, result);
        return statusof(status, error);
    }
    if (opts.seeded) opts.request.seed = opts.seed;
    if (opts.seeded && !opts.request.dice.empty()) return usageerror(NAME, "give --dice or --seed, not both");
    const bool adding = opts.request.kind == actionkind::add;
    if (adding && opts.character.empty() == opts.request.creature.empty())
        return usageerror(NAME, "add takes --character CHARFILE or --creature NAME");
    if (opts.request.applied.penaltyrounds > 0 && opts.request.applied.effects.penalty == 0)
        return usageerror(NAME, "--rounds is the rounds of a --penalty: give the penalty too");
    ruletables tables;
    std::vector<std::unique_ptr<charactersheet>> sheets;
    if (needstables(opts.request.kind)) {
        std::string dir;
        if (opendatafolder(NAME, opts.dir, {opts.file, opts.character}, &dir) != STATUSOK) return STATUSUSAGE;
        loadruletables(dir, &tables);
        const std::string problem = encountertableproblem(tables, opts.request.kind);
        if (!problem.empty()) {
            std::fprintf(stderr, "quorlen encounter: the rules tables of %s cannot be read: %s\n", dir.c_str(),
                         problem.c_str());
            return STATUSPROBLEMS;
        }
        if (opts.request.kind == actionkind::skill && opts.character.empty() &&
            skillsheet(opts, where, &opts.character) != STATUSOK)
            return STATUSUSAGE;
        if (!opts.character.empty()) {
            const int loaded = loadsheets(NAME, dir, {opts.character}, &sheets);
            if (loaded != STATUSOK) return loaded;
        }
    }
    const encounterstatus status = appendencounter(where.dirfd, where.name, opts.request, &tables,
                                                   sheets.empty() ? nullptr : sheets[0].get(), &result, &error);
    if (status != encounterstatus::ok) return statusof(status, error);
    reportproblems(opts.file, result.problems);
    if (result.action.seed && !opts.seeded) std::fprintf(stderr, "seed: %u\n", *result.action.seed);
    printappended(opts, result);
    return STATUSOK;
}

// What every action takes: FILE, --format and --data.
CLI::App *addaction(CLI::App &app, const char *name, const char *summary, options *opts) {
    CLI::App *sub = app.add_subcommand(name, summary);
    sub->add_option("FILE", opts->file, "The encounter file (NAME.enc)")->required();
    addformatoption(*sub, &opts->format);
    adddataoption(*sub, opts->dir);
    return sub;
}

CLI::Option *addsigned(CLI::App &app, const char *name, int32_t low, int32_t high, int32_t *value, const char *help) {
    return app
        .add_option_function<std::string>(
            name,
            [name, low, high, value](const std::string &text) {
                if (!readsignednumber(text, low, high, value))
                    throw CLI::ValidationError(name, "\"" + text + "\" is not a whole number from " +
                                                         std::to_string(low) + " to " + std::to_string(high));
            },
            help)
        ->type_name("N");
}

}  // namespace

std::function<int()> declareencounter(CLI::App &app) {
    auto opts = std::make_shared<options>();
    app.description(
        "Keeps an encounter: an append-only log of actions in FILE (NAME.enc, one JSON line each), whose replay is "
        "the state: combatants with their hits, conditions and initiative, the round and whose turn it is. Each "
        "ACTION but show appends one line, checked against the state under the file's lock, and prints what it did "
        "and the state after it (with --format json, {\"action\", \"state\"}). Combatants are named by their id. "
        "Characters take their hits from their BodyDevelopment skill, their DB from Agility, their initiative bonus "
        "from Speed, their armor from their Armadura skills and their weapons from their weapon skills; creatures "
        "come from encuentros/criaturas.table. Initiative is the dice of encuentros/iniciativa.table plus the "
        "initiative bonus and the penalty; ties go to the higher bonus, then to the combatant added first. next "
        "passes the turn; after the last, or with --round, the round ends: bleeding is taken off, stun, parry-only "
        "and timed penalties count down, initiative is cleared for the new round's roll. An attack and a skill roll "
        "take the combatant's penalty as a modifier. docs/encounters.md has the rules.");
    app.require_subcommand(1);
    const auto is = [opts](actionkind kind) { return [opts, kind] { opts->request.kind = kind; }; };

    addaction(app, "new", "Create a new encounter file (never over one that is there)", opts.get())
        ->parse_complete_callback([opts] { opts->create = true; });

    CLI::App *add = addaction(app, "add", "Add a character from its file, or creatures from the table", opts.get());
    add->add_option("--character", opts->character, "A character file")->type_name("CHARFILE");
    add->add_option("--creature", opts->request.creature, "A creature of encuentros/criaturas.table")
        ->type_name("NAME");
    addnumberoption(
        *add, "--count", 1, MAXADDCOUNT, [opts](uint32_t value) { opts->request.count = value; },
        "How many of the creature, numbered apart (1 to 20; default 1)");
    add->parse_complete_callback(is(actionkind::add));

    CLI::App *initiative =
        addaction(app, "initiative", "Roll initiative for every combatant still in the fight", opts.get());
    addseedoption(*initiative, &opts->seed, &opts->seeded);
    initiative
        ->add_option("--dice", opts->request.dice,
                     "The dice's sums rolled at the table, one per combatant that rolls, in the order added")
        ->type_name("N,N...");
    initiative->parse_complete_callback(is(actionkind::initiative));

    CLI::App *attack =
        addaction(app, "attack", "ATTACKER attacks TARGET; the wound is applied to the target", opts.get());
    attack->add_option("ATTACKER", opts->request.attacker, "The attacker's id")->required();
    attack->add_option("TARGET", opts->request.target, "The target's id")->required();
    attack->add_option("--weapon", opts->request.weapon, "One of the attacker's weapons (default: its first)")
        ->type_name("NAME");
    addseedoption(*attack, &opts->seed, &opts->seeded);
    adddiceoption(*attack, &opts->request.dice);
    attack->parse_complete_callback(is(actionkind::attack));

    CLI::App *damage = addaction(app, "damage", "Apply a wound or a condition by hand", opts.get());
    damage->add_option("ID", opts->request.target, "The combatant's id")->required();
    criticaleffects &effects = opts->request.applied.effects;
    addsigned(*damage, "--hits", -MAXENCOUNTERHITS, MAXENCOUNTERHITS, &effects.hits, "Hits taken (negative: healed)");
    addsigned(*damage, "--stun", 0, MAXENCOUNTERROUNDS, &effects.stun, "Rounds stunned");
    addsigned(*damage, "--bleed", -MAXENCOUNTERHITS, MAXENCOUNTERHITS, &effects.bleed,
              "Hits lost each round (negative: that much bleeding stopped)");
    addsigned(*damage, "--penalty", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &effects.penalty,
              "Added to every roll (negative: a penalty), until healed or for --rounds");
    addsigned(*damage, "--rounds", 1, MAXENCOUNTERROUNDS, &opts->request.applied.penaltyrounds,
              "The rounds the penalty lasts")
        ->type_name("R");
    damage->parse_complete_callback(is(actionkind::damage));

    CLI::App *next = addaction(app, "next", "Pass the turn; after the last one the round ends", opts.get());
    next->add_flag("--round", opts->request.endround, "End the round now");
    next->parse_complete_callback(is(actionkind::next));

    CLI::App *remove = addaction(app, "remove", "Take a combatant out of the encounter", opts.get());
    remove->add_option("ID", opts->request.target, "The combatant's id")->required();
    remove->parse_complete_callback(is(actionkind::remove));

    CLI::App *skill = addaction(app, "skill", "Roll a skill of a character, its penalty a modifier", opts.get());
    skill->add_option("ID", opts->request.target, "The character's id")->required();
    skill->add_option("SKILL", opts->request.skill, "The skill or category to roll")->required();
    skill->add_option("--difficulty", opts->request.difficulty, "The difficulty (maniobras/dificultades)")
        ->type_name("NAME");
    skill->add_flag("--moving", opts->request.moving, "A moving maneuver");
    skill
        ->add_option("--character", opts->character,
                     "The character's file (default: the file it was added from, in the characters folder beside "
                     "the encounter's folder)")
        ->type_name("CHARFILE");
    addseedoption(*skill, &opts->seed, &opts->seeded);
    adddiceoption(*skill, &opts->request.dice);
    skill->parse_complete_callback(is(actionkind::skill));

    addaction(app, "undo", "Undo the last action not undone", opts.get())
        ->parse_complete_callback(is(actionkind::undo));
    addaction(app, "show", "Show the state", opts.get())->parse_complete_callback([opts] { opts->show = true; });
    return [opts] { return run(*opts); };
}
