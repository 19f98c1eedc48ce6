// Encounters: logs replayed into states (the round rules, undo of every
// kind of action, lines that do not read or are cut off), the encounter
// file's creation and appends, the creatures table's check, and the
// command end to end.
#include "core/encounter/encounter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/check/check.h"
#include "core/game/ruletables.h"
#include "testutil.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// ---- Log lines written by hand ----------------------------------------------

std::string line(json action) {
    // A fixed time keeps each line the same on every run. The newline is part of the line: a last
    // line without one counts as cut off, which the bad-line cases below rely on.
    action["time"] = "2026-01-01T00:00:00Z";
    return action.dump() + "\n";
}
const std::string NEW = line({{"action", "new"}});
std::string add(const std::string &id, int maxhits, int bonus) {
    // The extra pair of braces makes the value of "combatants" an array holding one object. The id
    // doubles as the name, so the short ids of the tests are what messages show.
    return line({{"action", "add"},
                 {"combatants",
                  {{{"id", id},
                    {"name", id},
                    {"kind", "creature"},
                    {"from", "Lobo"},
                    {"maxhits", maxhits},
                    {"db", 0},
                    {"armor", "Ninguna"},
                    {"initiativebonus", bonus},
                    {"weapons", json::array()}}}}});
}
// Each total is written as given and does not follow from the combatant's initiativebonus. A test
// can so set equal totals for combatants of different bonuses and see how ties are settled.
std::string initiative(const std::vector<std::pair<std::string, int>> &totals) {
    // Starts as an explicit array because a default json is null, and an empty list of totals
    // would then be dumped as null.
    json rolls = json::array();
    for (const auto &[id, total] : totals)
        rolls.push_back(
            {{"id", id}, {"dice", json::array()}, {"sum", total}, {"bonus", 0}, {"penalty", 0}, {"total", total}});
    return line({{"action", "initiative"}, {"dice", "2d10"}, {"seed", nullptr}, {"rolls", rolls}});
}
// Everything defaults to nothing happening, so a case names only the effects it is about, as in
// {.hits = 12}. Designated initializers have to follow the order of declaration here.
struct woundcase {
    // Negative hits heal and negative bleed stanches. The rounds belong to the penalty: with 0 it
    // stays without an end and is shown as "penalty - -5", with 2 it is counted down and lapses.
    int hits = 0, stun = 0, bleed = 0, penalty = 0, rounds = 0, parryonly = 0;
    bool out = false, dead = false;
};
// Writes all eight keys, zeros and false included, so a wound line never lacks a key by accident;
// a missing "wound" is tested separately.
json woundof(const woundcase &w) {
    return {{"hits", w.hits},     {"stun", w.stun},           {"bleed", w.bleed}, {"penalty", w.penalty},
            {"rounds", w.rounds}, {"parryonly", w.parryonly}, {"out", w.out},     {"dead", w.dead}};
}
std::string damage(const std::string &id, const woundcase &w) {
    return line({{"action", "damage"}, {"target", id}, {"wound", woundof(w)}});
}
// The attack record is left empty on purpose: on replay the target's state comes from the wound
// alone, with no dice rolled again from the seed.
std::string attack(const std::string &by, const std::string &id, const woundcase &w) {
    return line({{"action", "attack"},
                 {"attacker", by},
                 {"target", id},
                 {"seed", 7},
                 {"attack", json::object()},
                 {"wound", woundof(w)}});
}
// With false the turn passes to the next combatant who can act, and the round ends only when no
// turn is left. With true the round ends at once, whoever's turn it is.
std::string next(bool round = false) {
    return line({{"action", "next"}, {"round", round}});
}
std::string removal(const std::string &id) {
    return line({{"action", "remove"}, {"target", id}});
}
const std::string UNDO = line({{"action", "undo"}});

// The state in one line: "round 2 turn 1 | a 8/10 init 12 pen -5 [stun 1 0, bleed - 2] out dead | ...".
std::string summary(const encounterstate &state) {
    // Goes through the JSON text, so what the tests compare is the state as encounterjson writes
    // it: combatants in the order it lists them, and null where a value is absent.
    const json shown = json::parse(encounterjson(state).dump());
    std::string text = "round " + shown["round"].dump() + " turn " + shown["turn"].dump();
    for (const json &each : shown["combatants"]) {
        text += " | " + each["id"].get<std::string>() + " " + each["hits"].dump() + "/" + each["maxhits"].dump() +
                " init " + (each["initiative"].is_null() ? "-" : each["initiative"].dump());
        // Zero penalties, empty condition lists and false flags are left out, so the expected
        // strings hold only what differs from an unhurt combatant.
        if (each["penalty"] != 0) text += " pen " + each["penalty"].dump();
        if (!each["conditions"].empty()) {
            std::vector<std::string> parts;
            // Each condition reads kind, rounds left, amount. "stun 2 0" is two rounds of stun
            // with no amount, and "bleed - 3" is three hits a round with no end, its rounds being
            // null.
            for (const json &c : each["conditions"])
                parts.push_back(c["kind"].get<std::string>() + " " +
                                (c["rounds"].is_null() ? "-" : c["rounds"].dump()) + " " + c["amount"].dump());
            std::string joined;
            for (const std::string &part : parts) joined += (joined.empty() ? "" : ", ") + part;
            text += " [" + joined + "]";
        }
        if (each["out"] == true) text += " out";
        if (each["dead"] == true) text += " dead";
    }
    return text;
}

// One line per problem in the order they were reported, so an empty string means that the whole
// log was read without complaint.
std::string problemsof(const encounterlog &log) {
    std::string text;
    for (const logproblem &problem : log.problems) text += std::to_string(problem.line) + ": " + problem.message + "\n";
    return text;
}

// Each case replays a whole log from nothing, so the cases share no state and can be reordered or
// extended freely.
TEST(EncounterReplay, SmallLogsGiveTheirStates) {
    const std::string two = NEW + add("a", 20, 2) + add("b", 10, 5);
    struct replaycase {
        const char *name;
        std::string log;
        std::string state;
    };
    // Some numbers: healing gives 20 - 12 + 2 = 10. Death comes at minus half the maximum, so 15
    // hits on a maximum of 10 leave -5 and kill. With bonuses 3, 2 and 1 the order is a, b, c, and
    // with b out the turn goes from 0 straight to 2. When a round ends the initiative totals are
    // cleared, so the order falls back to the bonuses and b (5) stands before a (2) again.
    const replaycase cases[] = {
        {"new", NEW, "round 1 turn 0"},
        {"added, no initiative: the higher bonus first", two, "round 1 turn 0 | b 10/10 init - | a 20/20 init -"},
        {"initiative orders", two + initiative({{"a", 15}, {"b", 9}}),
         "round 1 turn 0 | a 20/20 init 15 | b 10/10 init 9"},
        {"a tie goes to the higher bonus", two + initiative({{"a", 12}, {"b", 12}}),
         "round 1 turn 0 | b 10/10 init 12 | a 20/20 init 12"},
        {"a tie of bonuses goes to the first added",
         NEW + add("a", 20, 2) + add("c", 5, 2) + initiative({{"a", 3}, {"c", 3}}),
         "round 1 turn 0 | a 20/20 init 3 | c 5/5 init 3"},
        {"damage and healing", two + damage("a", {.hits = 12}) + damage("a", {.hits = -2}),
         "round 1 turn 0 | b 10/10 init - | a 10/20 init -"},
        {"out at 0 hits", two + damage("b", {.hits = 10}), "round 1 turn 0 | b 0/10 init - out | a 20/20 init -"},
        {"dead at minus half the hits", two + damage("b", {.hits = 15}),
         "round 1 turn 0 | b -5/10 init - out dead | a 20/20 init -"},
        {"a critical's out and dead",
         two + attack("a", "b", {.hits = 1, .out = true}) + attack("b", "a", {.dead = true}),
         "round 1 turn 0 | b 9/10 init - out | a 20/20 init - out dead"},
        {"the turn passes and skips who is out",
         NEW + add("a", 20, 3) + add("b", 10, 2) + add("c", 10, 1) + damage("b", {.hits = 10}) + next(),
         "round 1 turn 2 | a 20/20 init - | b 0/10 init - out | c 10/10 init -"},
        {"past the last turn the round ends", two + initiative({{"a", 15}, {"b", 9}}) + next() + next(),
         "round 2 turn 0 | b 10/10 init - | a 20/20 init -"},
        {"removed", two + removal("a"), "round 1 turn 0 | b 10/10 init -"},
        {"a skill roll changes nothing",
         two + line({{"action", "skill"}, {"target", "a"}, {"seed", 1}, {"skill", json::object()}}),
         "round 1 turn 0 | b 10/10 init - | a 20/20 init -"},
    };
    for (const replaycase &each : cases) {
        // The problems are checked along with the state, since a skipped line could leave the
        // expected state by chance, above all in the skill case, where nothing is meant to change.
        const encounterlog log = replayencounter(each.log);
        EXPECT_EQ(summary(log.state), each.state) << each.name;
        EXPECT_EQ(problemsof(log), "") << each.name;
    }
}

TEST(EncounterReplay, BleedingStunAndTimedPenaltiesOverRounds) {
    // Two wounds are laid on the same combatant: the first brings a penalty of -10 for two rounds,
    // the second an open-ended -5 and one round of parrying only. The two penalties stay separate
    // conditions while "pen" shows their sum, -15.
    const std::string start = NEW + add("a", 30, 0) +
                              damage("a", {.hits = 5, .stun = 2, .bleed = 3, .penalty = -10, .rounds = 2}) +
                              attack("a", "a", {.penalty = -5, .parryonly = 1});
    // Each end of round takes the bleeding from the hits (25, 22, 19, 16), lowers every counted
    // condition by one and drops those that reach zero. The timed penalty reads 2, then 1, then is
    // gone, so the sum goes from -15 to -5 in round 3.
    const std::string rounds[] = {
        "round 1 turn 0 | a 25/30 init - pen -15 [stun 2 0, bleed - 3, penalty 2 -10, parryonly 1 0, penalty - -5]",
        "round 2 turn 0 | a 22/30 init - pen -15 [stun 1 0, bleed - 3, penalty 1 -10, penalty - -5]",
        "round 3 turn 0 | a 19/30 init - pen -5 [bleed - 3, penalty - -5]",
        "round 4 turn 0 | a 16/30 init - pen -5 [bleed - 3, penalty - -5]",
    };
    // The log grows by one round at the end of each pass, so the first string describes the state
    // before any round has ended. Every pass replays from the first line again.
    std::string log = start;
    for (const std::string &expected : rounds) {
        EXPECT_EQ(summary(replayencounter(log).state), expected);
        log += next(true);
    }
    // Stanched bleeding stops; the bleeding takes an out combatant to death.
    EXPECT_EQ(summary(replayencounter(start + damage("a", {.bleed = -3}) + next(true)).state),
              "round 2 turn 0 | a 25/30 init - pen -15 [stun 1 0, penalty 1 -10, penalty - -5]");
    // Ten hits bring the combatant to 0, which is out but alive. Bleeding 3 then gives -3, still
    // above the limit of -5, and after that -6, which is death. A third round leaves -6 as it is.
    const std::string dying = NEW + add("a", 10, 0) + damage("a", {.hits = 10, .bleed = 3});
    EXPECT_EQ(summary(replayencounter(dying + next(true)).state), "round 2 turn 0 | a -3/10 init - [bleed - 3] out");
    EXPECT_EQ(summary(replayencounter(dying + next(true) + next(true)).state),
              "round 3 turn 0 | a -6/10 init - [bleed - 3] out dead");
    EXPECT_EQ(summary(replayencounter(dying + next(true) + next(true) + next(true)).state),
              "round 4 turn 0 | a -6/10 init - [bleed - 3] out dead")
        << "the dead bleed no more";
}

TEST(EncounterReplay, AnUndoTakesBackEachKindOfAction) {
    // The base ends with a wound and holds rolled initiative, so an undo has hits, bleeding, order
    // and turn to restore. Going back one action too far would show as well.
    const std::string base = NEW + add("a", 20, 2) + add("b", 10, 5) + initiative({{"a", 15}, {"b", 9}}) +
                             damage("a", {.hits = 1, .bleed = 1});
    // Ending the round is the widest change among these: it moves the round and the turn, clears
    // the initiative and applies the bleeding, and a single undo has to bring all of it back.
    const std::string actions[] = {add("c", 5, 0),
                                   initiative({{"a", 1}, {"b", 2}}),
                                   attack("b", "a", {.hits = 4, .stun = 1, .bleed = 2}),
                                   damage("b", {.hits = 3, .penalty = -5, .rounds = 2}),
                                   next(),
                                   next(true),
                                   removal("b")};
    const std::string before = summary(replayencounter(base).state);
    for (const std::string &action : actions) {
        // Makes sure that the action does change the state; without this an action that was
        // skipped would pass the undo check below.
        EXPECT_NE(summary(replayencounter(base + action).state), before) << action;
        const encounterlog undone = replayencounter(base + action + UNDO);
        EXPECT_EQ(summary(undone.state), before) << action;
        EXPECT_EQ(problemsof(undone), "") << action;
    }
    // Undos go back one action each, and an undo after them takes back the one before.
    EXPECT_EQ(summary(replayencounter(base + next() + next() + UNDO + UNDO).state), before);
    // Undoing the only add leaves an empty encounter. The new action itself cannot be undone, as
    // the next test shows.
    EXPECT_EQ(summary(replayencounter(NEW + add("a", 20, 2) + UNDO).state), "round 1 turn 0");
}

TEST(EncounterReplay, BadAndCutLinesAreProblemsAndSkipped) {
    const std::string good = NEW + add("a", 20, 2);
    // Every bad log below has to end in exactly this state, whether its faulty line comes before
    // or after the good ones.
    const std::string state = summary(replayencounter(good).state);
    struct badcase {
        std::string log;
        std::string problems;
    };
    // A whole valid line, from which the cases cut pieces. Losing only the newline is enough to
    // have it skipped although its JSON is complete: the newline is what marks a finished write.
    const std::string cut = damage("a", {.hits = 3});
    const badcase cases[] = {
        {good + cut.substr(0, 20), "3: is cut off before its end (a write cut short), skipped\n"},
        {good + cut.substr(0, cut.size() - 1), "3: is cut off before its end (a write cut short), skipped\n"},
        {good + "{nope\n", "3: is not a JSON object, skipped\n"},
        {good + line({{"action", "dance"}}), "3: \"action\" \"dance\" is none of the actions, skipped\n"},
        {good + line({{"action", "damage"}, {"target", "a"}}), "3: no \"wound\", skipped\n"},
        {good + damage("zz", {.hits = 1}), "3: the damage: no combatant zz; the nearest: a, skipped\n"},
        {good + add("a", 5, 0), "3: the add: combatant a is already there, skipped\n"},
        {NEW + UNDO + add("a", 20, 2), "2: an undo with nothing to undo, skipped\n"},
        {add("a", 20, 2), "1: the log does not start with a new action\n"},
        {good + NEW, "3: a new action after the first line, skipped\n"},
    };
    // Line numbers count from 1. A missing new action is the one problem here without "skipped":
    // the add on that line is still carried out, and so the state matches the others.
    for (const badcase &each : cases) {
        const encounterlog log = replayencounter(each.log);
        EXPECT_EQ(problemsof(log), each.problems) << each.log;
        EXPECT_EQ(summary(log.state), state) << each.log;
    }
    // Lines after a bad one are still read.
    EXPECT_EQ(summary(replayencounter(good + "junk\n" + damage("a", {.hits = 4})).state),
              "round 1 turn 0 | a 16/20 init -");
}

// ---- The file ------------------------------------------------------------------

struct folder {
    // Declared before fd because members are initialized in this order and opening needs the path.
    // On the way out the destructor's body closes the descriptor before the scratch folder is
    // destroyed.
    scratchfolder scratch;
    // The encounter functions take a descriptor of the folder and a plain file name rather than a
    // path, which is why a name with "../" in it is refused further down.
    int fd = open(scratch.path.c_str(), O_RDONLY | O_DIRECTORY);
    ~folder() {
        close(fd);
    }
};

TEST(EncounterFile, CreatesOnceAppendsChecksAndGoesOnAfterACutLine) {
    folder dir;
    // Shared by all the calls below, so each check of result or error has to come right after the
    // call it belongs to.
    appended result;
    std::string error;
    // The rest of the test appends to this file, so there is no point in going on without it.
    ASSERT_EQ(createencounter(dir.fd, "pelea.enc", &result, &error), encounterstatus::ok) << error;
    writefile(dir.scratch.path + "/otra.enc", "mine\n");
    EXPECT_EQ(createencounter(dir.fd, "otra.enc", &result, &error), encounterstatus::exists);
    EXPECT_EQ(readfile(dir.scratch.path + "/otra.enc"), "mine\n") << "a file there is never overwritten";
    EXPECT_EQ(createencounter(dir.fd, "../x.enc", &result, &error), encounterstatus::refused);

    encounterrequest undo;
    // The file holds only its new action at this point, which an undo does not take back.
    undo.kind = actionkind::undo;
    EXPECT_EQ(appendencounter(dir.fd, "pelea.enc", undo, nullptr, nullptr, &result, &error), encounterstatus::refused);
    EXPECT_EQ(error, "nothing to undo");
    // The same request is used three times: refused while the encounter is empty, accepted once
    // "a" has been added, and not found for a file that does not exist.
    encounterrequest hurt;
    hurt.kind = actionkind::damage;
    hurt.target = "a";
    hurt.applied.effects.hits = 2;
    EXPECT_EQ(appendencounter(dir.fd, "pelea.enc", hurt, nullptr, nullptr, &result, &error), encounterstatus::refused);
    EXPECT_EQ(error, "the damage: no combatant a: the encounter has none yet");

    // A line cut short by a crash: reported, skipped, and the next append
    // starts a line of its own.
    const std::string path = dir.scratch.path + "/pelea.enc";
    writefile(path, readfile(path) + add("a", 20, 0) + "{\"action\":\"dam");
    EXPECT_EQ(appendencounter(dir.fd, "pelea.enc", hurt, nullptr, nullptr, &result, &error), encounterstatus::ok)
        << error;
    EXPECT_EQ(problemsof({result.state, result.problems}),
              "3: is cut off before its end (a write cut short), skipped\n");
    const encounterlog log = replayencounter(readfile(path));
    EXPECT_EQ(summary(log.state), "round 1 turn 0 | a 18/20 init -");
    EXPECT_EQ(problemsof(log), "3: is not a JSON object, skipped\n");
    // Appending does not start an encounter: a missing file has a status of its own, apart from a
    // refused action.
    EXPECT_EQ(appendencounter(dir.fd, "nada.enc", hurt, nullptr, nullptr, &result, &error), encounterstatus::notfound);
}

TEST(EncounterTables, TheGamesCreaturesReadAndAFaultyRowIsAProblem) {
    ruletables tables;
    loadruletables(datadir(), &tables);
    // An empty string means no problem. The check is made per kind of action, so the attack and
    // the skill are asked about separately.
    EXPECT_EQ(encountertableproblem(tables, actionkind::attack), "");
    EXPECT_EQ(encountertableproblem(tables, actionkind::skill), "");
    EXPECT_GE(creaturesof(tables).size(), 10u);
    EXPECT_EQ(initiativedice(tables), "2d10");

    // The faulty tables are written into a copy, which leaves the game's own data as it is for the
    // other tests.
    const datacopy data;
    // Row 1 has hits of 0, below the lowest allowed value of 1. Row 2 repeats the name and wears
    // an armor that the armor table does not have.
    writefile(data.path + "/encuentros/criaturas.table",
              "Criatura Vida BO BD Armadura Arma Iniciativa\nRata 0 10 5 Ninguna Mordisco 2\n"
              "Rata 5 10 5 Seda Mordisco 2\n");
    // The dice of an initiative roll have to be plain, such as 2d10, so an open-ended roll like
    // this one is reported.
    writefile(data.path + "/encuentros/iniciativa.table", "Dados\nd100!\n");
    ruletables broken;
    loadruletables(data.path, &broken);
    std::vector<std::string> found;
    // Compares the complete list: the order of the problems counts, the repeated name coming
    // before the faulty cells, and any problem in the tables left unchanged would fail the test
    // too.
    for (const ruleproblem &problem : ruletableproblems(broken))
        found.push_back(std::string(problem.path) + ": " + problem.message);
    EXPECT_EQ(found,
              (std::vector<std::string>{
                  "encuentros/criaturas.table: creature \"Rata\" is named as row 1 is, the first wins (row 2)",
                  "encuentros/criaturas.table: \"0\" is not a whole number from 1 to 10000 (row 1, column \"Vida\")",
                  "encuentros/criaturas.table: \"Seda\" names no row of combate/armaduras.table (row 2, column "
                  "\"Armadura\")",
                  "encuentros/iniciativa.table: holds no dice of a plain roll (NdM, not open-ended) in its first "
                  "row (column \"Dados\")"}));
}

// ---- The command ---------------------------------------------------------------

TEST(EncounterCommand, AFightFromTheCommandLine) {
    const datacopy data;
    // Commands that need the tables take file, which carries --data; new, show and undo are run
    // with the bare file name.
    const std::string q = "encounter ", file = " pelea.enc --data " + data.path;
    // The program works in the data copy, so relative names such as pelea.enc and
    // characters/brenna.char are found there.
    const auto run = [&](const std::string &arguments) { return runprogram(data.path, "quorlen", q + arguments); };
    ASSERT_EQ(run("new pelea.enc").status, 0);
    EXPECT_EQ(run("new pelea.enc").status, 2) << "never over an encounter";
    ASSERT_EQ(run("add" + file + " --character characters/brenna.char").status, 0);
    // A count of 2 gives the ids lobo-de-la-estepa-1 and lobo-de-la-estepa-2: the creature's name
    // with hyphens for spaces, then a number.
    ASSERT_EQ(run("add" + file + " --creature 'lobo de la estepa' --count 2").status, 0);
    EXPECT_EQ(run("add" + file + " --creature lobo_estepa").status, 2);
    // One die for each of the three combatants. The first goes to Brenna, who was added first, and
    // her bonus of 5 makes 16.
    const programrun rolled = run("initiative" + file + " --dice 11,14,9");
    ASSERT_EQ(rolled.status, 0) << rolled.err;
    EXPECT_NE(rolled.out.find("Brenna Punta-Gris: 11 + 5 = 16"), std::string::npos) << rolled.out;
    // A fixed seed repeats the same roll, and the id "brenna" is enough to name the target.
    const programrun bitten = run("attack" + file + " lobo-de-la-estepa-1 brenna --seed 9 --format json");
    ASSERT_EQ(bitten.status, 0) << bitten.err;
    const json answer = json::parse(bitten.out);
    // Kept for the hits check further down, so the test does not depend on how many hits this
    // seed's roll costs.
    const int wound = answer["action"]["wound"]["hits"];
    EXPECT_EQ(answer["action"]["attack"]["db"], 20) << "the target's DB";
    EXPECT_EQ(answer["action"]["attack"]["armor"], "Cuero endurecido") << "the target's armor";
    EXPECT_EQ(run("attack" + file + " brenna nadie").status, 2);
    // A number of rounds says how long a penalty lasts, so without a penalty it is refused and
    // nothing is written.
    EXPECT_EQ(run("damage" + file + " brenna --rounds 2").status, 2);
    ASSERT_EQ(run("damage" + file + " brenna --penalty -10 --rounds 2").status, 0);
    const programrun shown = run("show pelea.enc --format json");
    ASSERT_EQ(shown.status, 0);
    const json state = json::parse(shown.out);
    EXPECT_EQ(state["combatants"][0]["id"], "lobo-de-la-estepa-1");
    // Brenna was added first but her total of 16 puts her last, behind both wolves, so the list
    // follows the initiative and not the order of adding.
    EXPECT_EQ(state["combatants"][2]["id"], "brenna");
    // She joined with 57 hits, and the bite is the only thing that has taken any.
    EXPECT_EQ(state["combatants"][2]["hits"], 57 - wound);
    // The sum is exactly the penalty given by hand, which holds as long as the bite of seed 9
    // brings none of its own.
    EXPECT_EQ(state["combatants"][2]["penalty"], -10);
    // The penalty is a modifier of the next attack and of the next initiative.
    const programrun back =
        run("attack" + file + " brenna lobo-de-la-estepa-2 --weapon 'espada larga' --seed 3 --format json");
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(json::parse(back.out)["action"]["attack"]["modifiers"], json::array({-10}));
    EXPECT_EQ(json::parse(back.out)["action"]["attack"]["weapon"], "Espada larga");
    ASSERT_EQ(run("undo pelea.enc").status, 0);
    // The undo takes back Brenna's attack alone. Comparing the whole output covers each field of
    // every combatant, her timed penalty included.
    EXPECT_EQ(run("show pelea.enc --format json").out, shown.out);
    // A skill roll reads the character's file beside the encounter's folder, its penalty a modifier.
    fs::create_directories(data.path + "/encounters");
    // The encounter now lies one folder deeper, with characters as a sibling of its folder, so the
    // character's file has to be found from there.
    fs::rename(data.path + "/pelea.enc", data.path + "/encounters/pelea.enc");
    const std::string moved = " encounters/pelea.enc --data " + data.path;
    const programrun rolled2 = run("skill" + moved + " brenna Nadar --difficulty dificil --seed 4 --format json");
    ASSERT_EQ(rolled2.status, 0) << rolled2.err;
    const json skill = json::parse(rolled2.out)["action"]["skill"];
    EXPECT_EQ(skill["skill"], "Nadar");
    EXPECT_EQ(skill["modifiers"], json::array({-10}));
    EXPECT_EQ(json::parse(rolled2.out)["state"], state) << "a roll changes nothing";
    EXPECT_EQ(run("skill" + moved + " lobo-de-la-estepa-1 Nadar").status, 2) << "a creature rolls no skill";
}

}  // namespace

TEST(EncounterReplay, AnAttackReadBackIsWrittenBackByteForByte) {
    // The attack's record keeps its keys in the order the attack wrote
    // them ("weapon" before "armor"), not sorted.
    const std::string line =
        R"({"action":"attack","time":"2027-01-03T21:50:54Z","attacker":"brenna","target":"salteador-1","seed":2,)"
        R"("attack":{"weapon":"Arco largo","table":"combate/ataque_proyectil.table","armor":"Cuero","ob":83,"db":15,)"
        R"("parry":0,"modifiers":[],"dice":[87,16],"roll":87,"total":155,"row":14,"cell":"38E","hits":38,)"
        R"("fumble":null,"critical":{"kind":"perforacion","table":"combate/critico_perforacion.table","severity":"E",)"
        R"("dice":[16],"row":2,"cell":"Perforacion_profunda_en_el_brazo|+7,-5","text":"Perforacion profunda en el )"
        R"(brazo","effects":{"hits":7,"stun":0,"bleed":0,"penalty":-5,"parryonly":0,"out":false,"dead":false}},)"
        R"("seed":2},"wound":{"hits":45,"stun":0,"bleed":0,"penalty":-5,"rounds":0,"parryonly":0,"out":false,)"
        R"("dead":false}})";
    // The record's numbers agree with each other: roll 87 plus ob 83 minus db 15 is the total of
    // 155, and the 38 hits of the cell plus 7 of the critical are the wound's 45.
    encounteraction action;
    std::string error;
    ASSERT_TRUE(parseaction(line, &action, &error)) << error;
    // The text compared has no newline, as the record's end of line is not part of the JSON. A
    // sorted key, a changed number format or a dropped null would all show here.
    EXPECT_EQ(actionjson(action).dump(), line);
}
