// Encounters: logs replayed into states (the round rules, undo of every
// kind of action, lines that do not read or are cut off), the encounter
// file's creation and appends, the creatures table's check, and the
// command end to end.
#include "core/encounter/encounter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/check/check.h"
#include "core/encounter/encounteractions.h"
#include "core/encounter/encountertext.h"
#include "core/game/ruletables.h"
#include "testutil.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// ---- Log lines written by hand ----------------------------------------------

std::string line(json action) {
    // The time is fixed so that equal actions give equal lines. The newline is part of the record:
    // a last line without it counts as cut off.
    action["time"] = "2026-01-01T00:00:00Z";
    return action.dump() + "\n";
}
// A log has to open with this action, and a second one further down is a problem.
const std::string NEW = line({{"action", "new"}});
// One combatant per line, its id doubling as its name. It carries no "side", so tests that need
// sides write one in afterwards, and it has no weapons, which replay does not need.
std::string add(const std::string &id, int maxhits, int bonus) {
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
// The total is written straight in as the sum, with bonus and penalty 0 and no dice, so a test
// sets the order of turns without working back from the bonuses given in the add.
std::string initiative(const std::vector<std::pair<std::string, int>> &totals) {
    json rolls = json::array();
    for (const auto &[id, total] : totals)
        rolls.push_back(
            {{"id", id}, {"dice", json::array()}, {"sum", total}, {"bonus", 0}, {"penalty", 0}, {"total", total}});
    return line({{"action", "initiative"}, {"dice", "2d10"}, {"seed", nullptr}, {"rolls", rolls}});
}
// Everything defaults to nothing, so a case names just the effects it is about. Negative hits or
// bleed heal, as does a positive penalty. With rounds above 0 the penalty is timed; with 0 it
// lasts until healed.
struct woundcase {
    int hits = 0, stun = 0, bleed = 0, penalty = 0, rounds = 0, parryonly = 0;
    bool out = false, dead = false;
};
// All eight keys are written even when they are zero, so a wound line differs from one with its
// "wound" left out, which is a problem of its own.
json woundof(const woundcase &w) {
    return {{"hits", w.hits},     {"stun", w.stun},           {"bleed", w.bleed}, {"penalty", w.penalty},
            {"rounds", w.rounds}, {"parryonly", w.parryonly}, {"out", w.out},     {"dead", w.dead}};
}
// Damage with no attacker behind it. Healing is the same action with the signs turned round.
std::string damage(const std::string &id, const woundcase &w) {
    return line({{"action", "damage"}, {"target", id}, {"wound", woundof(w)}});
}
// The attack record is left empty, since the state after replay comes from the wound: what was
// rolled is not worked out again from the seed.
std::string attack(const std::string &by, const std::string &id, const woundcase &w) {
    return line({{"action", "attack"},
                 {"attacker", by},
                 {"target", id},
                 {"seed", 7},
                 {"attack", json::object()},
                 {"wound", woundof(w)}});
}
// With round false the turn passes to the next one able to act, and the round ends only when
// nobody is left. With round true it ends at once, whoever's turn it is.
std::string next(bool round = false) {
    return line({{"action", "next"}, {"round", round}});
}
std::string removal(const std::string &id) {
    return line({{"action", "remove"}, {"target", id}});
}
// An undo names no target. It takes back the latest action still standing, so two in a row go back
// two actions.
const std::string UNDO = line({{"action", "undo"}});

// The state in one line: "round 2 turn 1 | a 8/10 init 12 pen -5 [stun 1 0, bleed - 2] out dead | ...".
std::string summary(const encounterstate &state) {
    // The JSON is dumped and parsed again so that the summary reads what a consumer of the output
    // would read, with no reliance on the type that encounterjson returns.
    const json shown = json::parse(encounterjson(state).dump());
    // The turn is an index from 0 into the combatants in the order shown, so it moves when the
    // order changes even if the same combatant is acting.
    std::string text = "round " + shown["round"].dump() + " turn " + shown["turn"].dump();
    for (const json &each : shown["combatants"]) {
        text += " | " + each["id"].get<std::string>() + " " + each["hits"].dump() + "/" + each["maxhits"].dump() +
                " init " + (each["initiative"].is_null() ? "-" : each["initiative"].dump());
        // This is the sum of the penalties in force, while the conditions list them apart: -10 and
        // -5 show as "pen -15" with two entries. A sum of 0 is left out.
        if (each["penalty"] != 0) text += " pen " + each["penalty"].dump();
        if (!each["conditions"].empty()) {
            std::vector<std::string> parts;
            // A null count of rounds means the condition lasts until something lifts it and is
            // written "-", as in "bleed - 3". A timed one shows the rounds it has left.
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

// The text of an error as the command line words it.
std::string clitext(const coreerror &error) {
    // The same error serves other callers with other names for its fields. Turning the field
    // "hits" into "--hits" here lets the tests compare with the sentence a user of the command
    // line sees.
    return errortext(error, [](std::string_view field) { return "--" + std::string(field); });
}

// One line of text per problem, led by its line number in the log. An empty string means there
// were none, which is what most replays here expect.
std::string problemsof(const encounterlog &log) {
    std::string text;
    for (const logproblem &problem : log.problems) text += std::to_string(problem.line) + ": " + problem.message + "\n";
    return text;
}

// A log and the state it replays to, with no problem.
struct replaycase {
    const char *name;
    std::string log;
    std::string state;
};
// Both halves are needed: a skipped line can leave the state as expected by chance, and an empty
// list of problems shows that the line was really applied.
void expectstates(const std::vector<replaycase> &cases) {
    for (const replaycase &each : cases) {
        const encounterlog log = replayencounter(each.log);
        EXPECT_EQ(summary(log.state), each.state) << each.name;
        EXPECT_EQ(problemsof(log), "") << each.name;
    }
}

TEST(EncounterReplay, SmallLogsGiveTheirStates) {
    // b has the higher bonus, so it stands first until initiative is rolled. That is why a wound
    // that fells b puts the turn on index 1 in the cases below. Death comes at minus half the
    // maximum: 15 hits on 10 leave -5, which is -10 / 2. When a round ends the initiative is
    // cleared and the order by bonus returns, as the case that passes the last turn shows.
    const std::string two = NEW + add("a", 20, 2) + add("b", 10, 5);
    const std::vector<replaycase> cases = {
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
        {"out at 0 hits", two + damage("b", {.hits = 10}), "round 1 turn 1 | b 0/10 init - out | a 20/20 init -"},
        {"dead at minus half the hits", two + damage("b", {.hits = 15}),
         "round 1 turn 1 | b -5/10 init - out dead | a 20/20 init -"},
        {"a critical's out and dead",
         two + attack("a", "b", {.hits = 1, .out = true}) + attack("b", "a", {.dead = true}),
         "round 1 turn 1 | b 9/10 init - out | a 20/20 init - out dead"},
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
    // The states are compared as whole lines, so a case also fails if its log disturbs a combatant
    // it does not mention.
    expectstates(cases);
}

TEST(EncounterReplay, BleedingStunAndTimedPenaltiesOverRounds) {
    // One combatant carries one condition of each sort, timed and untimed, to show how each one
    // ages. It also attacks itself, which saves adding an opponent.
    const std::string start = NEW + add("a", 30, 0) +
                              damage("a", {.hits = 5, .stun = 2, .bleed = 3, .penalty = -10, .rounds = 2}) +
                              attack("a", "a", {.penalty = -5, .parryonly = 1});
    // Each round's end takes 3 hits for the bleeding, 25 to 22 to 19 to 16, and one round off
    // every timed condition. Stun 2 goes to 1 and then away, and the timed -10 does the same, so
    // the sum moves from -15 to -5. The entry with no rounds stays.
    const std::string rounds[] = {
        "round 1 turn 0 | a 25/30 init - pen -15 [stun 2 0, bleed - 3, penalty 2 -10, parryonly 1 0, penalty - -5]",
        "round 2 turn 0 | a 22/30 init - pen -15 [stun 1 0, bleed - 3, penalty 1 -10, penalty - -5]",
        "round 3 turn 0 | a 19/30 init - pen -5 [bleed - 3, penalty - -5]",
        "round 4 turn 0 | a 16/30 init - pen -5 [bleed - 3, penalty - -5]",
    };
    std::string log = start;
    // The state is compared before the next round is appended, so the first expected line is the
    // state before a round has ended. The log is replayed from its start each time.
    for (const std::string &expected : rounds) {
        EXPECT_EQ(summary(replayencounter(log).state), expected);
        log += next(true);
    }
    // Stanched bleeding stops; the bleeding takes an out combatant to death.
    EXPECT_EQ(summary(replayencounter(start + damage("a", {.bleed = -3}) + next(true)).state),
              "round 2 turn 0 | a 25/30 init - pen -15 [stun 1 0, penalty 1 -10, penalty - -5]");
    // 10 hits off 10 leave 0 and put a out of the fight, still bleeding. Two rounds later 0 - 3 -
    // 3 = -6 is past the limit of -5, so it dies and its conditions go. A third round therefore
    // leaves -6 as it was.
    const std::string dying = NEW + add("a", 10, 0) + damage("a", {.hits = 10, .bleed = 3});
    EXPECT_EQ(summary(replayencounter(dying + next(true)).state), "round 2 turn 0 | a -3/10 init - [bleed - 3] out");
    EXPECT_EQ(summary(replayencounter(dying + next(true) + next(true)).state),
              "round 3 turn 0 | a -6/10 init - out dead");
    EXPECT_EQ(summary(replayencounter(dying + next(true) + next(true) + next(true)).state),
              "round 4 turn 0 | a -6/10 init - out dead")
        << "the dead bleed no more";
}

TEST(EncounterReplay, AnUndoTakesBackEachKindOfAction) {
    // The base leaves something for each kind of action to disturb: an order of initiative, a
    // turn, lost hits and a bleeding wound that costs hits when the round ends.
    const std::string base = NEW + add("a", 20, 2) + add("b", 10, 5) + initiative({{"a", 15}, {"b", 9}}) +
                             damage("a", {.hits = 1, .bleed = 1});
    const std::string actions[] = {add("c", 5, 0),
                                   initiative({{"a", 1}, {"b", 2}}),
                                   attack("b", "a", {.hits = 4, .stun = 1, .bleed = 2}),
                                   damage("b", {.hits = 3, .penalty = -5, .rounds = 2}),
                                   next(),
                                   next(true),
                                   removal("b")};
    // The summary of the base is the yardstick for all the actions; each undo has to bring back
    // exactly this text.
    const std::string before = summary(replayencounter(base).state);
    for (const std::string &action : actions) {
        // Without this check an action that was skipped or did nothing would pass the comparison
        // after the undo as well.
        EXPECT_NE(summary(replayencounter(base + action).state), before) << action;
        const encounterlog undone = replayencounter(base + action + UNDO);
        EXPECT_EQ(summary(undone.state), before) << action;
        EXPECT_EQ(problemsof(undone), "") << action;
    }
    // Undos go back one action each, and an undo after them takes back the one before.
    EXPECT_EQ(summary(replayencounter(base + next() + next() + UNDO + UNDO).state), before);
    // Undoing the only add leaves an encounter with nobody in it, not an error. The new action
    // itself cannot be taken back.
    EXPECT_EQ(summary(replayencounter(NEW + add("a", 20, 2) + UNDO).state), "round 1 turn 0");
}

// A line that cannot be used is reported with its number and left out, and the rest of the log
// still counts. The one case with no new action at its head reports that too, yet its add is
// applied, so all the cases end in the same state.
TEST(EncounterReplay, BadAndCutLinesAreProblemsAndSkipped) {
    const std::string good = NEW + add("a", 20, 2);
    // Taken from the good log, so the expected state follows what replay makes of it.
    const std::string state = summary(replayencounter(good).state);
    struct badcase {
        std::string log;
        std::string problems;
    };
    // A line is whole only with its newline. The cases cut it after 20 bytes and also one byte
    // from the end, where the JSON is complete and just the newline is lacking; both are skipped,
    // as the write may not have finished.
    const std::string cut = damage("a", {.hits = 3});
    const badcase cases[] = {
        {good + cut.substr(0, 20), "3: is cut off before its end (a write cut short), skipped\n"},
        {good + cut.substr(0, cut.size() - 1), "3: is cut off before its end (a write cut short), skipped\n"},
        {good + "{nope\n", "3: is not a JSON object, skipped\n"},
        {good + line({{"action", "dance"}}), "3: \"action\" \"dance\" is none of the actions, skipped\n"},
        {good + line({{"action", "damage"}, {"target", "a"}}), "3: no \"wound\", skipped\n"},
        {good + damage("zz", {.hits = 1}), "3: the damage: no combatant zz; the nearest: a, skipped\n"},
        {good + add("a", 5, 0), "3: the add: combatant a is already in the encounter, skipped\n"},
        {NEW + UNDO + add("a", 20, 2), "2: an undo with nothing to undo, skipped\n"},
        {add("a", 20, 2), "1: the log does not start with a new action\n"},
        {good + NEW, "3: a new action after the first line, skipped\n"},
    };
    // The log is given as the message of a failure, since these cases have no names.
    for (const badcase &each : cases) {
        const encounterlog log = replayencounter(each.log);
        EXPECT_EQ(problemsof(log), each.problems) << each.log;
        EXPECT_EQ(summary(log.state), state) << each.log;
    }
    // Lines after a bad one are still read.
    EXPECT_EQ(summary(replayencounter(good + "junk\n" + damage("a", {.hits = 4})).state),
              "round 1 turn 0 | a 16/20 init -");
}

TEST(EncounterReplay, TurnsFollowWhoActsAndSkipTheFallen) {
    // a 15, b 12, c 9 by initiative; the turn is on b.
    const std::string three = NEW + add("a", 20, 0) + add("b", 10, 0) + add("c", 10, 0) +
                              initiative({{"a", 15}, {"b", 12}, {"c", 9}}) + next();
    // The turn is kept by who acts, not by index. Removing a moves b from index 1 to 0, and the
    // turn goes with it. Removing b leaves index 1 to c, who is next. Removing c while it acts has
    // nobody after it, so the turn goes back to the first able. A newcomer with bonus 50 still
    // comes last, as those without initiative follow those with it.
    const std::vector<replaycase> cases = {
        {"removing one who acted keeps the turn with who acts", three + removal("a"),
         "round 1 turn 0 | b 10/10 init 12 | c 10/10 init 9"},
        {"removing the one acting passes the turn on", three + removal("b"),
         "round 1 turn 1 | a 20/20 init 15 | c 10/10 init 9"},
        {"removing the last to act when acting ends on the first able", three + next() + removal("c"),
         "round 1 turn 0 | a 20/20 init 15 | b 10/10 init 12"},
        {"adding after initiative keeps who acts", three + add("d", 10, 50),
         "round 1 turn 1 | a 20/20 init 15 | b 10/10 init 12 | c 10/10 init 9 | d 10/10 init -"},
        {"initiative puts the turn on the first able",
         three + damage("a", {.hits = 20}) + initiative({{"a", 15}, {"b", 12}, {"c", 9}}),
         "round 1 turn 1 | a 0/20 init 15 out | b 10/10 init 12 | c 10/10 init 9"},
        {"a new round starts on the first able", three + damage("a", {.dead = true}) + next() + next(),
         "round 2 turn 1 | a 20/20 init - out dead | b 10/10 init - | c 10/10 init -"},
        {"the one acting falls and the turn passes", three + damage("b", {.hits = 10}),
         "round 1 turn 2 | a 20/20 init 15 | b 0/10 init 12 out | c 10/10 init 9"},
        {"the dead keep no conditions", three + damage("c", {.stun = 2, .bleed = 1}) + damage("c", {.dead = true}),
         "round 1 turn 1 | a 20/20 init 15 | b 10/10 init 12 | c 10/10 init 9 out dead"},
    };
    // The three combatants share a bonus of 0, so after a new round clears the initiative they
    // stand in the order they were added.
    expectstates(cases);
}

TEST(EncounterReplay, HealingIsCappedAndLiftsWhatItNames) {
    // "wake" and "cleared" have no place in woundcase, so the helper starts from a wound of zeros
    // and lays the extra keys over it.
    const auto heal = [](const std::string &id, json wound) {
        json full = woundof({});
        full.update(wound);
        return line({{"action", "damage"}, {"target", id}, {"wound", full}});
    };
    // 40 - 30 leaves 10 hits. The two untimed penalties stay two entries, -5 and -15, adding up to
    // -20. The combatant is out by the wound's own flag though its hits are above 0, so healing
    // hits alone does not bring it back.
    const std::string hurt = NEW + add("a", 40, 0) +
                             damage("a", {.hits = 30, .stun = 2, .bleed = 3, .penalty = -5, .parryonly = 1}) +
                             damage("a", {.penalty = -15, .out = true});
    // Healing 200 stops at the maximum of 40. Healing 18 of the -20 folds both penalties into one
    // entry of -2, and healing 30 drops them without leaving a bonus of +10. Waking lifts "out"
    // and leaves the conditions, while clearing lifts the kinds it names and leaves the rest.
    const std::vector<replaycase> cases = {
        {"hurt", hurt,
         "round 1 turn 0 | a 10/40 init - pen -20 [stun 2 0, parryonly 1 0, bleed - 3, penalty - -5, penalty - -15] "
         "out"},
        {"healing stops at the maximum", hurt + damage("a", {.hits = -200}),
         "round 1 turn 0 | a 40/40 init - pen -20 [stun 2 0, parryonly 1 0, bleed - 3, penalty - -5, penalty - -15] "
         "out"},
        {"waking lifts out once the hits are above 0", hurt + heal("a", {{"wake", true}}),
         "round 1 turn 0 | a 10/40 init - pen -20 [stun 2 0, parryonly 1 0, bleed - 3, penalty - -5, penalty - -15]"},
        {"clearing lifts every condition of its kinds", hurt + heal("a", {{"cleared", {"stun", "parryonly"}}}),
         "round 1 turn 0 | a 10/40 init - pen -20 [bleed - 3, penalty - -5, penalty - -15] out"},
        {"a penalty healed in part leaves one number", hurt + damage("a", {.penalty = 18}),
         "round 1 turn 0 | a 10/40 init - pen -2 [stun 2 0, parryonly 1 0, bleed - 3, penalty - -2] out"},
        {"a penalty healed whole leaves none", hurt + damage("a", {.penalty = 30}),
         "round 1 turn 0 | a 10/40 init - [stun 2 0, parryonly 1 0, bleed - 3] out"},
    };
    expectstates(cases);
}

TEST(EncounterRules, ARoundsEndSaysWhatItDidAndTheFightEndsWhenASideFalls) {
    // a is left with 2 of 10 hits and bleeds 3, so the end of the round takes it to -1 and out. b
    // holds a penalty and a duty to parry that both run out in the same round. One round's end
    // thus gives every sort of event checked here.
    const std::string fight = NEW + add("a", 10, 0) + add("b", 10, 0) +
                              damage("a", {.hits = 8, .stun = 1, .bleed = 3}) +
                              damage("b", {.penalty = -5, .rounds = 1, .parryonly = 1});
    // This local hides the helper that writes a next line, so within this test the name means the
    // request.
    encounterrequest next;
    next.kind = actionkind::next;
    // The two null arguments work because passing a turn is built from the state alone.
    const result<encounteraction> passed = buildaction(next, replayencounter(fight).state, nullptr, nullptr);
    ASSERT_TRUE(passed);
    EXPECT_FALSE(passed->summary) << "a turn passed within the round says nothing of its end";
    // The same request with one flag changed, against a fresh replay of the same log, so the
    // summary can only come from ending the round.
    next.endround = true;
    const result<encounteraction> ended = buildaction(next, replayencounter(fight).state, nullptr, nullptr);
    ASSERT_TRUE(ended);
    // The events are recorded in the action itself, in the order they took effect for each
    // combatant. Those with no number to give carry an amount of 0.
    EXPECT_EQ(json::parse(actionjson(*ended).dump())["summary"],
              json::parse(R"([{"id":"a","event":"bled","amount":3},{"id":"a","event":"stun-ended","amount":0},
                              {"id":"a","event":"out","amount":0},{"id":"b","event":"penalty-ended","amount":-5},
                              {"id":"b","event":"parry-ended","amount":0}])"));
    // The text is worded with the state from before the action, and the events of one combatant
    // are joined into one clause, with a semicolon between combatants.
    EXPECT_EQ(actiontext(*ended, replayencounter(fight).state),
              "The round ends; a bled 3, is no longer stunned, fell out of the fight; b lost its -5 to every roll, "
              "may attack again");

    // The line is parsed, given its side and dumped again. The newline has to be put back, because
    // dump does not write one.
    const auto sided = [](const std::string &id, const char *side) {
        json added = json::parse(add(id, 10, 0));
        added["combatants"][0]["side"] = side;
        return added.dump() + "\n";
    };
    // lobo and oso name no side and are counted together, against tor on "characters". The fight
    // goes on while either of the two stands.
    const std::string sides = NEW + sided("tor", "characters") + add("lobo", 10, 0) + add("oso", 10, 0);
    struct overcase {
        const char *name;
        std::string log;
        // Null when there is no victor: while both sides stand, when there was only one side from
        // the start, or when both are down.
        json over;
    };
    const overcase cases[] = {
        {"one side alone is no end", NEW + add("lobo", 10, 0) + damage("lobo", {.hits = 10}), nullptr},
        {"both sides standing", sides + damage("lobo", {.hits = 10}), nullptr},
        {"every creature out", sides + damage("lobo", {.hits = 10}) + damage("oso", {.dead = true}), "characters"},
        {"every side down",
         sides + damage("lobo", {.hits = 10}) + damage("oso", {.hits = 10}) + damage("tor", {.hits = 10}), nullptr},
    };
    for (const overcase &each : cases)
        EXPECT_EQ(json::parse(encounterjson(replayencounter(each.log).state).dump())["over"], each.over) << each.name;
}

TEST(EncounterRules, PrefixesNameOneCombatantAndInitiativeTakesDiceById) {
    // lobo-2 is out of the fight from here on. It can still be named as a target, but it rolls no
    // initiative.
    const encounterstate state = replayencounter(NEW + add("lobo-1", 10, 1) + add("lobo-2", 10, 2) +
                                                 add("oso-1", 10, 3) + damage("lobo-2", {.out = true}))
                                     .state;
    // The second field holds either the id found or the whole text of the refusal, so hits and
    // misses share one table.
    struct idcase {
        const char *given, *found;
    };
    // Each part between hyphens matches by its beginning: "o-1" is oso-1 and not lobo-1, though
    // that ends in the same letters, and "lo-2" is lobo-2. A whole id is taken as it stands.
    // "lobo" alone fits two and is refused, not settled by who is still standing.
    for (const idcase &each :
         {idcase{"oso", "oso-1"}, idcase{"lobo-2", "lobo-2"}, idcase{"o-1", "oso-1"}, idcase{"lo-2", "lobo-2"},
          idcase{"lobo-3",
                 "no combatant lobo-3; the nearest: "
                 "lobo-1, lobo-2, oso-1"},
          idcase{"lobo", "lobo names more than one combatant: lobo-1, lobo-2"},
          idcase{"zorro", "no combatant zorro; the nearest: lobo-1, lobo-2, oso-1"}}) {
        const result<std::string> id = resolveid(state, "target", each.given);
        EXPECT_EQ(id ? *id : clitext(id.error()), each.found) << each.given;
    }

    ruletables tables;
    // The dice for initiative come from these tables, and so does the range a sum given by hand
    // has to fit.
    loadruletables(datadir(), &tables);
    encounterrequest roll;
    roll.kind = actionkind::initiative;
    roll.seed = 3;
    roll.dice = "oso=7";
    // A request passes through three steps: a check of its fields on their own, the resolving of
    // its ids against the state, then the building of the action. The first two give back an error
    // or nothing, hence ASSERT_FALSE.
    ASSERT_FALSE(checkrequest(roll)) << "a seed rolls those not named";
    // The request is changed in place: "oso" in the dice has to become oso-1 before the action is
    // built.
    ASSERT_FALSE(resolveids(state, &roll));
    const result<encounteraction> rolled = buildaction(roll, state, &tables, nullptr);
    ASSERT_TRUE(rolled) << clitext(rolled.error());
    // Of three combatants two roll. lobo-1 gets two dice from the seed; oso-1 has its sum given,
    // so no dice are recorded for it and its total is 7 plus its bonus of 3.
    ASSERT_EQ(rolled->rolls.size(), 2u) << "the one out rolls no initiative";
    EXPECT_EQ(rolled->rolls[0].id, "lobo-1");
    EXPECT_EQ(rolled->rolls[0].dice.size(), 2u) << "rolled by the tool";
    EXPECT_EQ(rolled->rolls[1].id, "oso-1");
    EXPECT_TRUE(rolled->rolls[1].dice.empty());
    EXPECT_EQ(rolled->rolls[1].total, 7 + 3);
    // The seed goes into the action, since part of the rolls came from it.
    EXPECT_EQ(rolled->seed, 3u);
    for (const auto &[dice, refusal] :
         {std::pair{"oso-1=7,oso-1=8", "--dice gives oso-1 more than one roll"},
          std::pair{"oso-1=7,lobo-1", "--dice takes ID=N for each combatant rolled at the table, not \"lobo-1\""},
          std::pair{"lobo-2=5", "lobo-2 is out of the fight"},
          std::pair{"oso-1=99",
                    "--dice takes each rolling combatant's sum of the initiative dice, 2 to 20; \"99\" is "
                    "not one"}}) {
        // The request is used again with just its dice replaced. These name full ids, so resolving
        // is not repeated. 99 is refused because two ten-sided dice give 2 to 20.
        roll.dice = dice;
        const result<encounteraction> refused = buildaction(roll, state, &tables, nullptr);
        EXPECT_EQ(refused ? std::string("rolled") : clitext(refused.error()), refusal) << dice;
    }
}

TEST(EncounterRules, ACreatureOfNoTableIsAddedAsGivenOnItsSide) {
    ruletables tables;
    loadruletables(datadir(), &tables);
    // One creature with this name is there already, so the two added below have to be numbered 2
    // and 3 to keep ids unique.
    const encounterstate state = replayencounter(NEW + add("ogro-tuerto-1", 10, 0)).state;
    encounterrequest request;
    request.kind = actionkind::add;
    // The numbers are, in order, hits, the attack bonus, the defense bonus and the initiative
    // bonus, as the checks on the finished combatant show. No creature row is looked up for them.
    request.oneoff = oneoffcreature{"Ogro tuerto", 90, 60, 10, 2, "cuero endurecido"};
    // The weapon and the armor are given in lower case and come out with a capital, as their
    // tables spell them.
    request.weapon = "maza";
    request.side = "emboscada";
    request.count = 2;
    ASSERT_FALSE(checkrequest(request));
    const result<encounteraction> added = buildaction(request, state, &tables, nullptr);
    ASSERT_TRUE(added) << clitext(added.error());
    ASSERT_EQ(added->added.size(), 2u);
    // A reference into the result, which has to outlive it; the changes below touch the request
    // alone.
    const combatant &ogre = added->added[0];
    EXPECT_EQ(ogre.id, "ogro-tuerto-2") << "numbered on from those there";
    EXPECT_EQ(ogre.name, "Ogro tuerto 2");
    EXPECT_EQ((std::vector<int32_t>{ogre.maxhits, ogre.db, ogre.initiativebonus, ogre.weapons[0].ob}),
              (std::vector<int32_t>{90, 10, 2, 60}));
    EXPECT_EQ(ogre.armor, "Cuero endurecido");
    EXPECT_EQ(ogre.weapons[0].weapon, "Maza");
    EXPECT_EQ(ogre.side, "emboscada");

    // 0 is just under the least value allowed. The quoted number in the message is the one that
    // was given.
    request.oneoff->hits = 0;
    EXPECT_EQ(clitext(*checkrequest(request)), "--hits takes a whole number from 1 to 100000, not \"0\"");
    // The hits are still 0 here, yet the message is about the three ways of naming a creature:
    // that choice is checked before the values are.
    request.creature = "Salteador";
    EXPECT_EQ(clitext(*checkrequest(request)), "an add takes one of --character, --creature or --name");
}

TEST(EncounterReplay, ALineNestedDeepIsAProblemAtItsLine) {
    // The brackets balance, so the line is well-formed JSON and its depth alone is the reason to
    // skip it. The add after it still has to be read.
    const std::string deep = std::string(32000, '[') + std::string(32000, ']') + "\n";
    const encounterlog log = replayencounter(NEW + deep + add("a", 10, 0));
    EXPECT_EQ(problemsof(log), "2: is nested deeper than 64 levels, skipped\n");
    EXPECT_EQ(summary(log.state), "round 1 turn 0 | a 10/10 init -");
}

// ---- The file ------------------------------------------------------------------

struct folder {
    // Declared before the descriptor because members are set up in that order and the next one
    // opens this path. On the way out the descriptor is closed first, and the folder goes
    // afterwards.
    scratchfolder scratch;
    int fd = open(scratch.path.c_str(), O_RDONLY | O_DIRECTORY);
    ~folder() {
        close(fd);
    }
};

// An action of the core with no tables nor characters to read.
result<appended> plainact(int dirfd, const std::string &name, const encounterrequest &request,
                          encountercache *cache = nullptr) {
    // Both sources answer with an error instead of data. An action that asked for tables or a
    // sheet would come back as internal, so the tests that use this helper also show that damage,
    // undo and next need neither.
    const encountersources none{
        []() -> result<const ruletables *> { return makeerror(errorcode::internal, "", "no tables"); },
        [](const std::string &) -> result<std::shared_ptr<const charactersheet>> {
            return makeerror(errorcode::internal, "", "no sheets");
        }};
    return actencounter(dirfd, name, request, none, cache);
}

TEST(EncounterFile, CreatesOnceAppendsChecksAndGoesOnAfterACutLine) {
    folder dir;
    // Names are taken relative to the open folder, not to the working directory of the test.
    ASSERT_TRUE(newencounter(dir.fd, "pelea.enc"));
    writefile(dir.scratch.path + "/otra.enc", "mine\n");
    EXPECT_EQ(newencounter(dir.fd, "otra.enc").error().code, errorcode::encounterexists);
    // The refusal alone is not enough: the bytes are read back to show that the file was not
    // emptied on the way to the error.
    EXPECT_EQ(readfile(dir.scratch.path + "/otra.enc"), "mine\n") << "a file there is never overwritten";
    // A name that leads out of the folder is refused as a mistake in the request, before there is
    // a file to speak of.
    EXPECT_EQ(kindof(newencounter(dir.fd, "../x.enc").error().code), errorkind::usage);

    encounterrequest undo;
    undo.kind = actionkind::undo;
    // The file holds its new action already, and that one does not count as something to undo.
    EXPECT_EQ(clitext(plainact(dir.fd, "pelea.enc", undo).error()), "nothing to undo");
    encounterrequest hurt;
    hurt.kind = actionkind::damage;
    hurt.target = "a";
    hurt.applied.effects.hits = 2;
    EXPECT_EQ(clitext(plainact(dir.fd, "pelea.enc", hurt).error()), "no combatant a: the encounter has none yet");

    // A line cut short by a crash: reported, skipped, and the next append
    // starts a line of its own.
    const std::string path = dir.scratch.path + "/pelea.enc";
    writefile(path, readfile(path) + add("a", 20, 0) + "{\"action\":\"dam");
    const result<appended> done = plainact(dir.fd, "pelea.enc", hurt);
    ASSERT_TRUE(done) << clitext(done.error());
    // The problems an action reports are put into an empty log just so that problemsof can word
    // them.
    encounterlog read;
    read.problems = done->problems;
    EXPECT_EQ(problemsof(read), "3: is cut off before its end (a write cut short), skipped\n");
    // The same fragment now has another message. The append first ended it with a newline, so it
    // reads as a whole line that is not JSON and no longer as one cut off. The damage landed on a
    // line of its own: 20 - 2 = 18.
    const encounterlog log = replayencounter(readfile(path));
    EXPECT_EQ(summary(log.state), "round 1 turn 0 | a 18/20 init -");
    EXPECT_EQ(problemsof(log), "3: is not a JSON object, skipped\n");
    EXPECT_EQ(plainact(dir.fd, "nada.enc", hurt).error().code, errorcode::noencounter);
}

TEST(EncounterFile, WhatIsNotAPlainFileIsNotAnEncounterAndAHeldLockIsBusy) {
    folder dir;
    const std::string at = dir.scratch.path + "/";
    ASSERT_TRUE(newencounter(dir.fd, "pelea.enc"));
    // Opening a FIFO for reading normally waits for a writer, so reading it like a plain file
    // could hang the test instead of failing it.
    ASSERT_EQ(mkfifo((at + "fifo.enc").c_str(), 0644), 0);
    fs::create_directory(at + "dir.enc");
    // The link points at a good encounter in the same folder and is refused all the same.
    fs::create_symlink(at + "pelea.enc", at + "link.enc");
    encounterrequest next;
    next.kind = actionkind::next;
    // Showing and acting are both tried, as one reads the file and the other also writes to it.
    for (const char *name : {"fifo.enc", "dir.enc", "link.enc"}) {
        EXPECT_EQ(showencounter(dir.fd, name, nullptr).error().code, errorcode::notplainfile) << name;
        EXPECT_EQ(plainact(dir.fd, name, next).error().code, errorcode::notplainfile) << name;
    }
    // A flock belongs to the open file, not to the process, so this second descriptor holds off
    // the action even though both are in one test.
    const int holder = open((at + "pelea.enc").c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const result<appended> waited = plainact(dir.fd, "pelea.enc", next);
    ASSERT_FALSE(waited);
    EXPECT_EQ(clitext(waited.error()), "pelea.enc is busy, try again");
    EXPECT_EQ(kindof(waited.error().code), errorkind::busy);
    // Closing the descriptor gives up the lock, and the same request then goes through. The busy
    // answer left nothing behind.
    close(holder);
    EXPECT_TRUE(plainact(dir.fd, "pelea.enc", next));
}

// A kept replay, fed only what each call finds appended, gives what a full
// replay of the file gives: over many actions with undos, lines cut short
// and lines appended beside it, and a file rewritten under its name.
TEST(EncounterFile, AKeptReplayAgreesWithAFullOne) {
    folder dir;
    const std::string path = dir.scratch.path + "/pelea.enc";
    ASSERT_TRUE(newencounter(dir.fd, "pelea.enc"));
    encountercache cache;
    // A small generator with a fixed start, so that a failure at some step comes back at the same
    // step on the next run.
    uint32_t draw = 12345;
    const auto roll = [&draw](uint32_t sides) {
        draw = draw * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after very few
        // draws. The multiplication wraps in unsigned arithmetic, which is well defined.
        return (draw >> 16) % sides;
    };
    // An ASSERT in here leaves the lambda, not the test, so the steps go on after a mismatch; the
    // step number in the message tells the first one apart.
    const auto agree = [&](size_t step) {
        const result<encounterlog> kept = showencounter(dir.fd, "pelea.enc", &cache);
        ASSERT_TRUE(kept) << step;
        const encounterlog full = replayencounter(readfile(path));
        ASSERT_EQ(encounterjson(kept->state).dump(), encounterjson(full.state).dump()) << step;
        ASSERT_EQ(problemsof(*kept), problemsof(full)) << step;
        // The state could agree while the history does not. Comparing what can be undone catches
        // that before a later undo brings it to light.
        ASSERT_EQ(kept->undoable, full.undoable) << step;
    };
    // Twenty combatants with 30 hits each, so that many steps still find someone standing.
    for (size_t i = 0; i < 20; i++) writefile(path, readfile(path) + add("c" + std::to_string(i), 30, int(i)));
    for (size_t step = 0; step < 1200; step++) {
        encounterrequest request;
        const std::string id = "c" + std::to_string(roll(20));
        // Of the eight draws, two do damage or heal, one undoes, one passes the turn, one writes
        // to the file directly, and the remaining three add stun and penalties.
        switch (roll(8)) {
            case 0:
            case 1:
                request.kind = actionkind::damage;
                request.target = id;
                // Hits run from -3 to 8 and bleed from -1 to 1, so wounds and healing are mixed,
                // with damage the likelier.
                request.applied.effects.hits = int32_t(roll(12)) - 3;
                request.applied.effects.bleed = int32_t(roll(3)) - 1;
                break;
            case 2:
                request.kind = actionkind::undo;
                break;
            case 3:
                request.kind = actionkind::next;
                break;
            case 4:  // appended beside the kept replay, cut short now and then
                // The temporary stream is closed at the end of the statement, so the bytes are in
                // the file before the next call looks. About one in four is a fragment without its
                // newline, which a later append has to end.
                std::ofstream(path, std::ios::app)
                    << (roll(4) == 0 ? std::string("{\"action\":\"ne") : next(roll(2) == 0));
                // No action follows in this step, so the kept replay has to find these lines by
                // itself at the next call. More than one can pile up before then.
                continue;
            default:
                request.kind = actionkind::damage;
                request.target = id;
                request.applied.effects.stun = int32_t(roll(3));
                // The penalty is -1 to -10, never 0, and its rounds 0 to 2, where 0 makes it
                // lasting.
                request.applied.effects.penalty = -int32_t(roll(10)) - 1;
                request.applied.penaltyrounds = int32_t(roll(3));
        }
        (void)plainact(dir.fd, "pelea.enc", request, &cache);
        // Compared at step 0, 61, 122 and so on, not after every step, which leaves the kept
        // replay to carry its state through many actions between two looks. A step that appended
        // directly skips this line.
        if (step % 61 == 0) agree(step);
    }
    agree(1200);
    // The same name, other bytes: the kept replay is not taken for it.
    writefile(path + ".new", NEW + add("z", 5, 0));
    // The rename puts another file, with a shorter log, under the name the cache knows. A replay
    // kept by name alone would go on showing the old fight.
    fs::rename(path + ".new", path);
    agree(1201);
}

TEST(EncounterTables, TheGamesCreaturesReadAndAFaultyRowIsAProblem) {
    ruletables tables;
    loadruletables(datadir(), &tables);
    // An empty string says that the tables this action needs can be used.
    EXPECT_EQ(encountertableproblem(tables, actionkind::attack), "");
    EXPECT_EQ(encountertableproblem(tables, actionkind::skill), "");
    // A lower bound, so creatures can be added to the game's data without touching this test.
    EXPECT_GE(creaturesof(tables).size(), 10u);
    EXPECT_EQ(initiativedice(tables), "2d10");

    // The faulty tables are written into a copy, where the other tables stay as they are. "Seda"
    // can then be looked up among the real armors and not found.
    const datacopy data;
    writefile(data.path + "/encuentros/criaturas.table",
              "Criatura Vida BO BD Armadura Arma Iniciativa\nRata 0 10 5 Ninguna Mordisco 2\n"
              "Rata 5 10 5 Seda Mordisco 2\n");
    // An open-ended roll has no fixed highest value, while the check on sums given by hand needs a
    // range, as 2 to 20 is for 2d10.
    writefile(data.path + "/encuentros/iniciativa.table", "Dados\nd100!\n");
    ruletables broken;
    loadruletables(data.path, &broken);
    std::vector<std::string> found;
    // The repeated name is reported before the faults in single cells, and the rows are numbered
    // from 1 without the header. Each table is checked through to its end, so one fault does not
    // hide the next.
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

TEST(EncounterTables, ACreatureMayHaveSeveralAttacksEachWithItsBonus) {
    ruletables tables;
    loadruletables(datadir(), &tables);
    // An encounter with nobody in it, so ids and numbering play no part here.
    const encounterstate state = replayencounter(NEW).state;
    encounterrequest request;
    request.kind = actionkind::add;
    request.creature = "lince de las nieves";
    const result<encounteraction> added = buildaction(request, state, &tables, nullptr);
    ASSERT_TRUE(added) << clitext(added.error());
    const std::vector<weaponuse> &weapons = added->added[0].weapons;
    // ASSERT, because the two elements are read by index right after.
    ASSERT_EQ(weapons.size(), 2u);
    EXPECT_EQ(weapons[0].weapon + " " + std::to_string(weapons[0].ob) + ", " + weapons[1].weapon + " " +
                  std::to_string(weapons[1].ob),
              "Garras 40, Mordisco 30");

    // Attack cells pair by place, or one bonus stands for every attack.
    struct rowcase {
        const char *weapons, *bonuses, *read;  // read: the attacks, else the problem
    };
    const datacopy data;
    // One bonus serves every attack, or there is one for each; two attacks with three bonuses fit
    // neither. A trailing slash leaves an empty second name, which gives two problems, one for the
    // pairing and one for the lookup. The last row names nine attacks and is turned down for their
    // number, before its repeated names are mentioned.
    for (const rowcase &each :
         {rowcase{"Garras/Mordisco", "50", "Garras 50, Mordisco 50"},
          rowcase{"Garras/Mordisco/Barrido", "50/40/30", "Garras 50, Mordisco 40, Barrido 30"},
          rowcase{"Garras", "50", "Garras 50"},
          rowcase{"Garras/Mordisco", "50/40/30",
                  "\"Garras/Mordisco\" and \"50/40/30\" do not pair: give one BO for every attack, or one per "
                  "attack (row 1, columns \"Arma\" and \"BO\")"},
          rowcase{"Garras/Garras", "50",
                  "\"Garras/Garras\" and \"50\" name an attack twice (row 1, columns "
                  "\"Arma\" and \"BO\")"},
          rowcase{"Garras/", "50",
                  "\"Garras/\" and \"50\" leave an attack's name empty (row 1, columns \"Arma\" "
                  "and \"BO\"); \"\" names no row of combate/armas.table (row 1, column \"Arma\")"},
          rowcase{"Garras/Cola", "50/x",
                  "\"x\" is not a whole number from -1000 to 1000 (row 1, column \"BO\"); \"Cola\" names no row of "
                  "combate/armas.table (row 1, column \"Arma\")"},
          rowcase{"Garras/Mordisco/Barrido/Punno/Garras/Mordisco/Barrido/Punno/Garras", "1",
                  "\"Garras/Mordisco/Barrido/Punno/Garras/Mordisco/Barrido/Punno/Garras\" names more than 8 "
                  "attacks (row 1, column \"Arma\")"}}) {
        // The same file is rewritten for each case and read into fresh tables, so nothing is
        // carried over from the case before.
        writefile(data.path + "/encuentros/criaturas.table",
                  std::string("Criatura Vida BO BD Armadura Arma Iniciativa\nQuimera 50 ") + each.bonuses +
                      " 10 Ninguna " + each.weapons + " 3\n");
        ruletables read;
        loadruletables(data.path, &read);
        std::string said;  // the problems, else the attacks read
        // Problems and attacks go into one string. A faulty row that still produced a creature
        // would add its attacks after the problem and fail the comparison.
        for (const ruleproblem &problem : ruletableproblems(read)) said += (said.empty() ? "" : "; ") + problem.message;
        for (const creatureentry &creature : creaturesof(read))
            for (const creatureattack &attack : creature.attacks)
                said += (said.empty() ? "" : ", ") + attack.weapon + " " + std::to_string(attack.ob);
        EXPECT_EQ(said, each.read) << each.weapons << " " << each.bonuses;
    }
}

// ---- The command ---------------------------------------------------------------

TEST(EncounterCommand, AFightFromTheCommandLine) {
    const datacopy data;
    // The leading space lets the file follow the name of an action directly. Commands that need no
    // data folder name the file by hand instead.
    const std::string q = "encounter ", file = " pelea.enc --data " + data.path;
    // The program runs inside the data copy, so relative names such as characters/brenna.char are
    // found there.
    const auto run = [&](const std::string &arguments) { return runprogram(data.path, "quorlen", q + arguments); };
    ASSERT_EQ(run("new pelea.enc").status, 0);
    EXPECT_EQ(run("new pelea.enc").status, 2) << "never over an encounter";
    ASSERT_EQ(run("add" + file + " --character characters/brenna.char").status, 0);
    ASSERT_EQ(run("add" + file + " --creature 'lobo de la estepa' --count 2").status, 0);
    // The name has to be the creature's own words; a shortened form with an underscore is refused.
    EXPECT_EQ(run("add" + file + " --creature lobo_estepa").status, 2);
    // Sums without ids are dealt out in order, the first going to Brenna, who was added first: 11
    // plus her bonus of 5 is 16.
    const programrun rolled = run("initiative" + file + " --dice 11,14,9");
    ASSERT_EQ(rolled.status, 0) << rolled.err;
    EXPECT_NE(rolled.out.find("Brenna Punta-Gris: 11 + 5 = 16"), std::string::npos) << rolled.out;
    const programrun bitten = run("attack" + file + " lobo-de-la-estepa-1 brenna --seed 9 --format json");
    ASSERT_EQ(bitten.status, 0) << bitten.err;
    const json answer = json::parse(bitten.out);
    // Kept so that her hits can be checked as 57 less this number, whatever the seeded attack did.
    const int wound = answer["action"]["wound"]["hits"];
    EXPECT_EQ(answer["action"]["attack"]["db"], 20) << "the target's DB";
    EXPECT_EQ(answer["action"]["attack"]["armor"], "Cuero endurecido") << "the target's armor";
    EXPECT_EQ(run("attack" + file + " brenna nadie").status, 2);
    // Rounds with no penalty to time are refused instead of being ignored.
    EXPECT_EQ(run("damage" + file + " brenna --rounds 2").status, 2);
    ASSERT_EQ(run("damage" + file + " brenna --penalty -10 --rounds 2").status, 0);
    // This output is kept whole: after the undo below, showing the encounter has to print the same
    // bytes again.
    const programrun shown = run("show pelea.enc --format json");
    ASSERT_EQ(shown.status, 0);
    const json state = json::parse(shown.out);
    // The order is by initiative, so Brenna is last here though she was the first one added.
    EXPECT_EQ(state["combatants"][0]["id"], "lobo-de-la-estepa-1");
    EXPECT_EQ(state["combatants"][2]["id"], "brenna");
    EXPECT_EQ(state["combatants"][2]["hits"], 57 - wound);
    EXPECT_EQ(state["combatants"][2]["penalty"], -10);
    // The penalty is a named modifier of the next attack and of the next initiative.
    const programrun back =
        run("attack" + file + " brenna lobo-de-la-estepa-2 --weapon 'espada larga' --seed 3 --format json");
    ASSERT_EQ(back.status, 0) << back.err;
    // Her -10 is reported under its own key and the list of modifiers stays empty, so it cannot be
    // counted twice.
    EXPECT_EQ(json::parse(back.out)["action"]["attack"]["modifiers"], json::array());
    EXPECT_EQ(json::parse(back.out)["action"]["attack"]["penalty"], -10);
    EXPECT_EQ(json::parse(back.out)["action"]["attack"]["weapon"], "Espada larga");
    // The attack is taken back from outside the program that made it: every run starts anew and
    // has only the file to go by.
    ASSERT_EQ(run("undo pelea.enc").status, 0);
    EXPECT_EQ(run("show pelea.enc --format json").out, shown.out);
    // A skill roll reads the character's file beside the encounter's folder, its penalty a modifier.
    fs::create_directories(data.path + "/encounters");
    // The log now lies in a folder beside characters, and the sheet named when Brenna was added
    // still has to be found from there.
    fs::rename(data.path + "/pelea.enc", data.path + "/encounters/pelea.enc");
    const std::string moved = " encounters/pelea.enc --data " + data.path;
    const programrun rolled2 = run("skill" + moved + " brenna Nadar --difficulty dificil --seed 4 --format json");
    ASSERT_EQ(rolled2.status, 0) << rolled2.err;
    const json skill = json::parse(rolled2.out)["action"]["skill"];
    EXPECT_EQ(skill["skill"], "Nadar");
    EXPECT_EQ(skill["modifiers"], json::array());
    EXPECT_EQ(skill["penalty"], -10);
    // The whole state is compared with the one shown before the attack and its undo.
    EXPECT_EQ(json::parse(rolled2.out)["state"], state) << "a roll changes nothing";
    EXPECT_EQ(run("skill" + moved + " lobo-de-la-estepa-1 Nadar").status, 2) << "a creature rolls no skill";
}

TEST(EncounterCommand, TheCurrentEncounterLetsActionsLeaveTheFileOut) {
    const datacopy data;
    fs::create_directories(data.path + "/encounters");
    fs::create_directories(data.path + "/elsewhere");
    const auto run = [&](const std::string &arguments) {
        // No data folder is passed, so the game folder is the one the program runs in, and the
        // messages write it as ".".
        return runprogram(data.path, "quorlen", "encounter " + arguments);
    };
    ASSERT_EQ(run("new encounters/pelea.enc").status, 0);
    ASSERT_EQ(run("new elsewhere/otra.enc").status, 0);
    struct usecase {
        std::string arguments;
        int status;
        std::string said;  // the start of what it prints, on standard output or error
    };
    // The rows build on each other and cannot be reordered. A refused choice leaves none made, the
    // good one is then in force for the add, and the damage needs the Salteador that the add
    // brought in. The last row names a file outright and shows that one in spite of the choice.
    for (const usecase &each : std::vector<usecase>{
             {"use", 0, "No current encounter in .: choose one with quorlen encounter use FILE"},
             {"next", 2, "quorlen encounter next: no current encounter in ."},
             {"use elsewhere/otra.enc", 2,
              "quorlen encounter use: elsewhere/otra.enc is not an encounter of the game folder .: keep it in "
              "./encounters"},
             {"use encounters/nada.enc", 2, "quorlen encounter use: no encounter encounters/nada.enc"},
             {"use encounters/pelea.enc", 0, "The current encounter is ./encounters/pelea.enc; its actions"},
             {"use", 0, "The current encounter is ./encounters/pelea.enc\n"},
             {"add --creature salteador --count 2", 0, "Added Salteador 1 (salteador-1), Salteador 2"},
             {"damage sal-2 --hits 3", 0, "Salteador 2: 3 hits"},
             {"show elsewhere/otra.enc", 0, "Round 1\n  no combatants yet"}}) {
        const programrun done = run(each.arguments);
        EXPECT_EQ(done.status, each.status) << each.arguments << ": " << done.err;
        // Output and errors are joined and only the start is compared, so a row fixes as much of
        // the wording as it writes out. The row ending in a newline fixes its whole line.
        EXPECT_EQ((done.out + done.err).substr(0, each.said.size()), each.said) << each.arguments;
    }
    // The choice is kept as a path relative to the game folder, without the "./" that the messages
    // show.
    EXPECT_EQ(readfile(data.path + "/.current-encounter"), "encounters/pelea.enc\n");
    // Only the encounter is removed; the file that names it stays. The next action has to say so,
    // and not start a new log or fall back on another.
    fs::remove(data.path + "/encounters/pelea.enc");
    const programrun gone = run("next");
    EXPECT_EQ(gone.status, 2);
    EXPECT_EQ(gone.err,
              "quorlen encounter next: the current encounter ./encounters/pelea.enc is no longer there: choose "
              "another\n");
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
    // The record is one a real attack would give, so its numbers agree: 87 rolled + 83 - 15 = 155,
    // and 38 hits plus 7 from the critical make the wound's 45.
    encounteraction action;
    // The optional holds the reason when the line cannot be read. Streaming it in the next line is
    // fine, as gtest evaluates the message only when the check fails.
    const std::optional<std::string> error = parseaction(line, &action);
    ASSERT_FALSE(error) << *error;
    // Bytes are compared, not parsed values, because two JSON objects with their keys in another
    // order would count as equal.
    EXPECT_EQ(actionjson(action).dump(), line);
}
