// quorlen encounter ACTION FILE: the encounter tracker on the command line.
// Each call parses its options into a request of the core's use case (an
// action appended to the encounter's log, or for show the state the log
// replays to) and prints the answer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/encounter/currentencounter.h"
#include "core/encounter/encounteractions.h"
#include "core/encounter/encountertext.h"
#include "core/game/gamedata.h"
#include "core/game/ruletables.h"
#include "core/game/source.h"
#include "core/rolls/skillroll.h"

namespace {

// All the subcommands write into this one structure, which works because exactly one of them is
// given per call. The flags create, show and use select the paths that are not logged actions of
// the core; when none is set, run carries out request.kind.
struct options {
    std::string action;  // the subcommand's name, for its errors
    std::string dir;
    std::string file;
    std::string format = "text";
    encounterrequest request;
    // These two lists are kept as text by the parser and converted by readlists, so a bad entry is
    // reported in the same way as the core's own errors, under the subcommand's name.
    std::vector<std::string> modifiers;  // as written
    std::vector<std::string> cleared;    // as written
    bool seeded = false;
    uint32_t seed = 0;
    bool create = false;
    bool show = false;
    bool use = false;
};

std::string command(const options &opts) {
    // For an attack this gives "encounter attack". The action is known only once the subcommand's
    // parsing is complete, so errors raised by the parser itself do not come through here.
    return "encounter " + opts.action;
}

void reportproblems(const std::string &file, const std::vector<logproblem> &problems) {
    // Problems in the log are warnings: they go to stderr and leave the exit status alone, and the
    // state replayed is still printed on stdout.
    for (const logproblem &problem : problems)
        std::fprintf(stderr, "quorlen encounter: warning: %s line %zu %s\n", file.c_str(), problem.line,
                     problem.message.c_str());
}

void printappended(const options &opts, const appended &result) {
    // JSON puts the action and the state in one object, so it is a single call. Text is built from
    // two renderings, what was done first and the state after it.
    if (opts.format == "json") {
        std::fputs(jsontext(appendedjson(result)).c_str(), stdout);
        return;
    }
    std::printf("%s\n%s", appendedtext(result).c_str(), encountertext(result.state).c_str());
}

int show(const options &opts, const encounterplace &where) {
    // Showing needs only the log, so this path is reached without looking for a data folder and
    // works where there are no tables.
    result<encounterlog> log = showencounter(where.dirfd, where.name, nullptr);
    if (!log) return reporterror(command(opts), log.error());
    reportproblems(opts.file, log->problems);
    const std::string shown = opts.format == "json" ? jsontext(encounterjson(log->state)) : encountertext(log->state);
    std::fputs(shown.c_str(), stdout);
    return STATUSOK;
}

// Reads the modifiers and the kinds of condition as written into the request.
int readlists(options *opts) {
    // The first entry that cannot be read ends the run. The request may by then hold the entries
    // before it, which does no harm because the caller returns without using it.
    for (const std::string &text : opts->modifiers) {
        int32_t value;
        // Both limits are allowed values, and the same two numbers are put into the error. The
        // text goes through validutf8 there because an argument may hold any bytes.
        if (!readsignednumber(text, -MAXSKILLMODIFIER, MAXSKILLMODIFIER, &value))
            return reporterror(command(*opts),
                               makeerror(errorcode::badnumber, "modifier", validutf8(text),
                                         {std::to_string(-MAXSKILLMODIFIER), std::to_string(MAXSKILLMODIFIER)}));
        opts->request.modifiers.push_back(value);
    }
    for (const std::string &text : opts->cleared) {
        const auto kind = conditionnamed(text);
        if (!kind)
            return reporterror(command(*opts), makeerror(errorcode::badvalue, "clear",
                                                         "is stun, parry, bleed or penalty, not " + text));
        opts->request.applied.cleared.push_back(*kind);
    }
    return STATUSOK;
}

// The game folder whose current encounter an action reads or use sets:
// the data folder as every subcommand finds it (from FILE when named), or
// for the installed data the player's own folder, where the server keeps
// its encounters.
std::string gamefolder(const options &opts) {
    // The file may be empty here: use alone and an action without FILE both ask for the game
    // folder before any encounter is known. The folder is then found from --data or from the
    // places that do not depend on a file.
    const datafolder found = finddatafolder(opts.dir, {opts.file});
    return found.source == datasource::installed ? userdatafolder() : found.dir;
}

// use FILE: FILE made the game folder's current encounter; use alone says
// which one is.
int use(const options &opts) {
    // Whichever form is used, the folder is worked out first, because the choice is kept per game
    // folder and the same FILE may be looked for in another one when --data differs.
    const std::string folder = gamefolder(opts);
    if (opts.file.empty()) {
        // There are two layers to test: the result fails when the choice could not be read, while
        // a good result with an empty optional means that none has been made. The second is an
        // ordinary answer here and exits with success, whereas currentfile treats it as an error.
        result<std::optional<std::string>> current = currentencounter(folder);
        if (!current) return reporterror(command(opts), current.error());
        if (*current)
            std::printf("The current encounter is %s\n", validutf8(**current).c_str());
        else
            std::printf("No current encounter in %s: choose one with quorlen encounter use FILE\n",
                        validutf8(folder).c_str());
        return STATUSOK;
    }
    result<std::string> chosen = usecurrentencounter(folder, opts.file);
    if (!chosen) return reporterror(command(opts), chosen.error());
    // Joining paths this way puts a relative name under the game folder and keeps an absolute one
    // whole, so the message shows a path that can be used as it stands.
    std::printf("The current encounter is %s; its actions may leave FILE out\n",
                validutf8((std::filesystem::path(folder) / *chosen).string()).c_str());
    return STATUSOK;
}

// FILE left out: the game folder's current encounter, else a usage error.
int currentfile(options *opts) {
    // A file given on the command line wins over the current encounter. Creating is left out as
    // well, since a new encounter must never fall back on the name of one that exists.
    if (!opts->file.empty() || opts->create) return STATUSOK;
    const std::string folder = gamefolder(*opts);
    result<std::optional<std::string>> current = currentencounter(folder);
    if (!current) return reporterror(command(*opts), current.error());
    if (!*current) return reporterror(command(*opts), makeerror(errorcode::nocurrent, "", validutf8(folder)));
    // The name found is stored as if it had been typed, so the steps after this, such as opening
    // the place, finding the data folder and printing warnings, need no second case. The first
    // star opens the result and the second the optional.
    opts->file = **current;
    return STATUSOK;
}

// The order of the branches matters. The use action comes first because it opens no encounter and
// may lack a file; then the file is settled and its folder opened; show and new leave before the
// lists, the tables and request.kind are looked at. The options are taken by value, so filling in
// the file and the lists changes only this copy.
int run(options opts) {
    if (opts.use) return use(opts);
    if (const int status = currentfile(&opts); status != STATUSOK) return status;
    encounterplace where;
    if (openencounterplace(command(opts), opts.file, &where) != STATUSOK) return STATUSUSAGE;
    if (opts.show) return show(opts, where);
    if (opts.create) {
        // A new encounter returns the same kind of answer as an action, so it is printed by the
        // same function, though it does not pass through actencounter.
        result<appended> made = newencounter(where.dirfd, where.name);
        if (!made) return reporterror(command(opts), made.error());
        printappended(opts, *made);
        return STATUSOK;
    }
    // The request's seed is left untouched when none was given, so that the core can tell this
    // from a seed of 0.
    if (opts.seeded) opts.request.seed = opts.seed;
    if (const int status = readlists(&opts); status != STATUSOK) return status;
    std::string datadir;
    // Only kinds that need the tables look for a data folder; for the others datadir stays empty
    // and a missing folder is no error. Both the encounter and the character are offered as clues,
    // so either may lead to the folder.
    if (needstables(opts.request.kind) &&
        opendatafolder(command(opts), opts.dir, {opts.file, opts.request.character}, &datadir) != STATUSOK)
        return STATUSUSAGE;
    // A character the request names is the file given; one the log names (a
    // skill roll's, one whose condition the action changes) is in the
    // characters folder beside the encounter's folder, as quorlen serve keeps them.
    foldersource source(datadir, opts.request.character.empty()
                                     ? (std::filesystem::path(where.folder) / ".." / "characters").string()
                                     : std::string());
    result<appended> done = actencounter(where.dirfd, where.name, opts.request,
                                         sourcesfrom(source, opts.request.kind, where.folder), nullptr);
    if (!done) return reporterror(command(opts), done.error());
    reportproblems(opts.file, done->problems);
    // A seed the user did not give is told on stderr, so that the roll can be repeated with --seed
    // without disturbing the output on stdout. One that was given is not echoed.
    if (done->action.seed && !opts.seeded) std::fprintf(stderr, "seed: %u\n", *done->action.seed);
    printappended(opts, *done);
    return STATUSOK;
}

// What every action takes: FILE (for all but new, the current encounter
// when left out), --format and --data.
CLI::App *addaction(CLI::App &app, const char *name, const char *summary, options *opts, bool needsfile = false) {
    // FILE is added here, before the caller adds its own arguments, and the parser fills
    // positional arguments in the order of their declaration. It therefore comes first, ahead of
    // ids such as ATTACKER and TARGET.
    CLI::App *sub = app.add_subcommand(name, summary);
    CLI::Option *file = sub->add_option(
        "FILE", opts->file,
        needsfile ? "The encounter file (NAME.enc)"
                  : "The encounter file (NAME.enc; default: the current encounter, chosen with encounter use)");
    if (needsfile) {
        file->required();
    } else {
        // FILE is known by its ending: an id never holds a '.', so an action
        // without FILE gives its first argument to the id that follows.
        sub->validate_positionals();
        // A validator returns an empty string for a match and a message otherwise. For attack a1
        // b2, "a1" does not end in .enc, so it passes over FILE and becomes ATTACKER; for attack
        // fight.enc a1 b2, FILE takes the first word. Without the positional validation switched
        // on above, "a1" would be given to FILE and then rejected.
        file->check(CLI::Validator(
            [](const std::string &text) { return text.ends_with(".enc") ? std::string() : "not NAME.enc"; },
            "NAME.enc"));
    }
    addformatoption(*sub, &opts->format);
    adddataoption(*sub, opts->dir);
    return sub;
}

// The number is read from text with the same reader as the modifiers, and a failure is thrown as
// the parser's own validation error, so it surfaces as a problem of the command line before run
// starts. The callback keeps the name and value pointers themselves, so both must stay valid
// through parsing: the callers pass string literals and fields of the shared options.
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
    // The parser holds addresses inside this structure long after this function returns. The
    // callbacks and the returned function share its ownership, which is why the helpers can be
    // given plain pointers into it.
    auto opts = std::make_shared<options>();
    app.description(
        "Keeps an encounter: an append-only log of actions in FILE (NAME.enc, one JSON line each), whose replay is "
        "the state: combatants with their hits, conditions and initiative, the round and whose turn it is. Each "
        "ACTION but show appends one line, checked against the state under the file's lock, and prints what it did "
        "and the state after it (with --format json, {\"action\", \"state\"}; an undo adds \"undone\", the action it "
        "took back). FILE may be left out once encounter use FILE has made it the current encounter of its game "
        "folder (kept in the folder's .current-encounter). Combatants are named by their id or a unique beginning "
        "of it. Characters take their hits from their BodyDevelopment skill, "
        "their DB from Agility, their initiative bonus from Speed, their armor from their Armadura skills and their "
        "weapons from their weapon skills; creatures come from encuentros/criaturas.table. Initiative is the dice of "
        "encuentros/iniciativa.table plus the initiative bonus and the penalty; ties go to the higher bonus, then to "
        "the combatant added first. next passes the turn to the next combatant still in the fight; after the last, "
        "or with --round, the round ends: bleeding is taken off, stun, parry-only and timed penalties count down, "
        "initiative is cleared for the new round's roll. Removing or adding a combatant keeps the turn with whoever "
        "acts. An attack and a skill roll take the combatant's penalty as a modifier. docs/encounters.md has the "
        "rules.");
    // Exactly one action must be given; this is what lets the subcommands reuse the same request
    // fields, such as target and dice, without overwriting each other.
    app.require_subcommand(1);
    // Builds the callback that records which action was chosen. It runs when the parsing of its
    // subcommand is complete, so only the subcommand present on the command line sets the kind and
    // the name; setting them at declaration would leave the last one declared.
    const auto is = [opts](actionkind kind, const char *name) {
        return [opts, kind, name] {
            opts->request.kind = kind;
            opts->action = name;
        };
    };

    // This is the one caller that passes true for needsfile: FILE is then required and need not
    // pass the ending check. Creation has no actionkind here, so the callback sets a flag instead.
    addaction(app, "new", "Create a new encounter file (never over one that is there)", opts.get(), true)
        ->parse_complete_callback([opts] {
            opts->create = true;
            opts->action = "new";
        });

    CLI::App *add = addaction(app, "add", "Add a character from its file, or creatures from the table", opts.get());
    add->add_option("--character", opts->request.character, "A character file")->type_name("CHARFILE");
    add->add_option("--creature", opts->request.creature, "A creature of encuentros/criaturas.table")
        ->type_name("NAME");
    addnumberoption(
        *add, "--count", 1, MAXADDCOUNT, [opts](uint32_t value) { opts->request.count = value; },
        "How many of the creature, numbered apart (1 to 20; default 1)");
    // The one-off creature comes into being with the first option that describes it, and later
    // options fill in the same one, so their order does not matter: --ob 30 --name Lobo and the
    // reverse end alike. A request without any of these options keeps it empty, which sets it
    // apart from a character or a creature of the table.
    const auto oneoff = [opts]() -> oneoffcreature & {
        if (!opts->request.oneoff) opts->request.oneoff.emplace();
        return *opts->request.oneoff;
    };
    add->add_option_function<std::string>(
           "--name", [oneoff](const std::string &name) { oneoff().name = name; },
           "A creature of no table, by its name: give --hits, --armor and --weapon, and --ob, --db and --init "
           "(default 0)")
        ->type_name("NAME");
    // The pointer to a member says which field of the creature an option fills, so the four
    // numbers can share one callback. addsigned would not do here: it wants the address of the
    // value at declaration, when the optional creature does not exist yet.
    struct numberoption {
        const char *name, *help;
        int32_t low, high;
        int32_t oneoffcreature::*value;
    };
    for (const numberoption &each : {numberoption{"--hits", "Its hits", 1, MAXENCOUNTERHITS, &oneoffcreature::hits},
                                     numberoption{"--ob", "Its offensive bonus (default 0)", -MAXENCOUNTERBONUS,
                                                  MAXENCOUNTERBONUS, &oneoffcreature::ob},
                                     numberoption{"--db", "Its defensive bonus (default 0)", -MAXENCOUNTERBONUS,
                                                  MAXENCOUNTERBONUS, &oneoffcreature::db},
                                     numberoption{"--init", "Its initiative bonus (default 0)", -MAXENCOUNTERBONUS,
                                                  MAXENCOUNTERBONUS, &oneoffcreature::initiative}})
        add->add_option_function<std::string>(
               each.name,
               [oneoff, each](const std::string &text) {
                   // The callback holds a copy of the table row, since the list the loop walks
                   // over is gone by the time the arguments are parsed. Calling oneoff() at this
                   // moment creates the creature if this is its first option.
                   if (!readsignednumber(text, each.low, each.high, &(oneoff().*each.value)))
                       throw CLI::ValidationError(each.name, "\"" + text + "\" is not a whole number from " +
                                                                 std::to_string(each.low) + " to " +
                                                                 std::to_string(each.high));
               },
               each.help)
            ->type_name("N");
    add->add_option_function<std::string>(
           "--armor", [oneoff](const std::string &armor) { oneoff().armor = armor; },
           "Its armor (combate/armaduras.table)")
        ->type_name("NAME");
    // The weapon goes into the request itself and not into the one-off creature, so giving
    // --weapon does not by itself create one. The attack subcommand uses the same field for its
    // own choice of weapon.
    add->add_option("--weapon", opts->request.weapon, "Its weapon (combate/armas.table)")->type_name("NAME");
    add->add_option("--side", opts->request.side,
                    "The side of those added (default: characters for a character, creatures for creatures)")
        ->type_name("NAME");
    add->parse_complete_callback(is(actionkind::add, "add"));

    CLI::App *initiative =
        addaction(app, "initiative", "Roll initiative for every combatant still in the fight", opts.get());
    addseedoption(*initiative, &opts->seed, &opts->seeded);
    // The text is stored as written and not split here, because its meaning depends on the
    // combatants in the log. For example, 12,9,15 gives three sums by order, while a1=12 fixes one
    // combatant and leaves the rest to be rolled.
    initiative
        ->add_option("--dice", opts->request.dice,
                     "The dice's sums rolled at the table: N,N... one per combatant that rolls, in the order "
                     "added; or ID=N,... for those named, the others rolled by the tool (with --seed, if given)")
        ->type_name("ID=N,...");
    initiative->parse_complete_callback(is(actionkind::initiative, "initiative"));

    CLI::App *attack =
        addaction(app, "attack", "ATTACKER attacks TARGET; the wound is applied to the target", opts.get());
    attack->add_option("ATTACKER", opts->request.attacker, "The attacker's id")->required();
    attack->add_option("TARGET", opts->request.target, "The target's id")->required();
    attack->add_option("--weapon", opts->request.weapon, "One of the attacker's weapons (default: its first)")
        ->type_name("NAME");
    // The lower limit is 0, so a parry can only take away from the attack and never add to it.
    addsigned(*attack, "--parry", 0, MAXENCOUNTERBONUS, &opts->request.parry,
              "The part of the target's offensive bonus it parries with, taken off the attack (default 0)");
    // The modifiers land in the list of texts, not in the request; readlists converts them after
    // parsing and before the action is carried out.
    addmodifieroption(*attack, &opts->modifiers);
    attack->add_flag("--force", opts->request.force,
                     "Attack a target out of the fight, or with an attacker that can only parry");
    attack->add_flag("--no-penalty", opts->request.nopenalty, "Leave the attacker's penalty out of the roll");
    addseedoption(*attack, &opts->seed, &opts->seeded);
    adddiceoption(*attack, &opts->request.dice);
    attack->parse_complete_callback(is(actionkind::attack, "attack"));

    CLI::App *damage = addaction(app, "damage", "Apply a wound, a condition or healing by hand", opts.get());
    damage->add_option("ID", opts->request.target, "The combatant's id")->required();
    // This reference is only a shorthand for declaring the options below. What addsigned keeps is
    // the address of each field, which lies in the shared options and outlives this function.
    criticaleffects &effects = opts->request.applied.effects;
    addsigned(*damage, "--hits", -MAXENCOUNTERHITS, MAXENCOUNTERHITS, &effects.hits,
              "Hits taken (negative: healed, never above the maximum)");
    addsigned(*damage, "--stun", 0, MAXENCOUNTERROUNDS, &effects.stun, "Rounds stunned");
    addsigned(*damage, "--bleed", -MAXENCOUNTERHITS, MAXENCOUNTERHITS, &effects.bleed,
              "Hits lost each round (negative: that much bleeding stopped)");
    addsigned(*damage, "--penalty", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &effects.penalty,
              "Added to every roll (negative: a penalty), until healed or for --rounds; a positive one without "
              "--rounds heals that much of the penalties there are");
    // The lowest value is 1, so a penalty that lasts until healed is asked for by leaving --rounds
    // out, not by giving 0.
    addsigned(*damage, "--rounds", 1, MAXENCOUNTERROUNDS, &opts->request.applied.penaltyrounds,
              "The rounds the penalty lasts")
        ->type_name("R");
    // One kind is taken per --clear, so that in damage --clear stun orc1 the last word stays the
    // combatant's ID. The kinds are not checked at this point: readlists does it when the action
    // runs.
    damage->add_option("--clear", opts->cleared, "Lift every condition of a kind: stun, parry, bleed or penalty")
        ->type_name("KIND")
        ->allow_extra_args(false);
    damage->add_flag("--wake", opts->request.applied.wake,
                     "Back in the fight after a knock-out, once the hits are above 0");
    damage->parse_complete_callback(is(actionkind::damage, "damage"));

    CLI::App *next = addaction(app, "next", "Pass the turn; after the last one the round ends", opts.get());
    next->add_flag("--round", opts->request.endround, "End the round now");
    next->parse_complete_callback(is(actionkind::next, "next"));

    CLI::App *remove = addaction(app, "remove", "Take a combatant out of the encounter", opts.get());
    remove->add_option("ID", opts->request.target, "The combatant's id")->required();
    remove->parse_complete_callback(is(actionkind::remove, "remove"));

    CLI::App *skill = addaction(app, "skill", "Roll a skill of a character, its penalty a modifier", opts.get());
    skill->add_option("ID", opts->request.target, "The character's id")->required();
    skill->add_option("SKILL", opts->request.skill, "The skill or category to roll")->required();
    skill->add_option("--difficulty", opts->request.difficulty, "The difficulty (maniobras/dificultades)")
        ->type_name("NAME");
    skill->add_flag("--moving", opts->request.moving, "A moving maneuver");
    skill->add_flag("--no-penalty", opts->request.nopenalty, "Leave the character's penalty out of the roll");
    addmodifieroption(*skill, &opts->modifiers);
    // Giving this also changes where run looks: with a named file it passes the source no
    // characters folder, and without one it passes the folder beside the encounter's. The path
    // takes part in the search for the data folder too.
    skill
        ->add_option("--character", opts->request.character,
                     "The character's file (default: the file it was added from, in the characters folder beside "
                     "the encounter's folder)")
        ->type_name("CHARFILE");
    addseedoption(*skill, &opts->seed, &opts->seeded);
    adddiceoption(*skill, &opts->request.dice);
    skill->parse_complete_callback(is(actionkind::skill, "skill"));

    // Undo is itself an action sent through actencounter with its own kind, so it needs no options
    // beyond those addaction gives.
    addaction(app, "undo", "Undo the last action not undone, and say which it was", opts.get())
        ->parse_complete_callback(is(actionkind::undo, "undo"));
    // This does not go through addaction, since FILE has another meaning here: left out, it asks
    // which encounter is current, and its ending is not checked by the parser. There is no
    // --format either, as the answer is a plain sentence.
    CLI::App *current = app.add_subcommand(
        "use",
        "Make FILE the current encounter of its game folder, so that actions may leave FILE out; alone, say "
        "which is current");
    current->add_option("FILE", opts->file, "An encounter file of the game folder or of its encounters folder");
    adddataoption(*current, opts->dir);
    current->parse_complete_callback([opts] {
        opts->use = true;
        opts->action = "use";
    });
    // Like new and use, this sets a flag and leaves request.kind alone; run returns from show
    // before the kind is read.
    addaction(app, "show", "Show the state", opts.get())->parse_complete_callback([opts] {
        opts->show = true;
        opts->action = "show";
    });
    return [opts] { return run(*opts); };
}
