// The odds of a fight: encounters whose outcome is known by hand, the
// same seed giving the same odds, a played fight agreeing with the same
// fight appended one action at a time, the rules a played fight keeps, and
// the command end to end.
#include "core/encounter/simulate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/encounter/encountertext.h"
#include "core/sheet/sheet.h"
#include "testutil.h"

namespace {

std::string clitext(const coreerror &error) {
    return errortext(error, [](std::string_view field) { return "--" + std::string(field); });
}

// A combatant of no table: its hits, offensive and defensive bonus, on a side.
struct fighter {
    const char *name;
    int32_t hits, ob, db;
    const char *side;
    const char *weapon = "Espada larga";
};

class Simulate : public testing::Test {
  protected:
    void SetUp() override {
        loadruletables(datadir(), &tables);
    }

    // A state holding the fighters, added as the tracker adds them.
    encounterstate stateof(const std::vector<fighter> &fighters) {
        encounterstate state;
        for (const fighter &each : fighters) {
            encounterrequest request;
            request.kind = actionkind::add;
            request.oneoff = oneoffcreature{each.name, each.hits, each.ob, each.db, 0, "Ninguna"};
            request.weapon = each.weapon;
            request.side = each.side;
            const result<encounteraction> added = buildaction(request, state, &tables, nullptr);
            EXPECT_TRUE(added) << clitext(added.error());
            if (added) {
                EXPECT_FALSE(applyaction(&state, *added));
            }
        }
        return state;
    }

    simulation simulated(const encounterstate &state, uint32_t fights, uint32_t seed) {
        const result<simulation> counted = simulatefights(tables, state, {fights, seed});
        EXPECT_TRUE(counted) << clitext(counted.error());
        return counted ? *counted : simulation{};
    }

    ruletables tables;
};

TEST_F(Simulate, EncountersOfAKnownOutcome) {
    struct outcome {
        const char *name;
        std::vector<fighter> fighters;
        double heroes, low, high;  // the heroes' share of wins lies within low to high
    };
    // No attack reaches a defensive bonus of 500: the strong take no wound.
    const fighter hero{"Heroe", 1000, 200, 500, "heroes"};
    const std::vector<outcome> cases = {
        {"a creature of 1 hit against a strong fighter", {hero, {"Rata", 1, 20, 0, "monsters"}}, 1, 1, 1},
        {"a weak fighter against a strong one",
         {{"Aprendiz", 10, 0, 0, "heroes"}, {"Gigante", 1000, 200, 500, "m"}},
         0,
         0,
         0},
        {"a duel of equals", {{"Uno", 40, 50, 10, "heroes"}, {"Otro", 40, 50, 10, "monsters"}}, 0.5, 0.45, 0.55},
    };
    for (const outcome &each : cases) {
        const simulation counted = simulated(stateof(each.fighters), 2000, 11);
        ASSERT_EQ(counted.sides.size(), 2u) << each.name;
        EXPECT_EQ(counted.sides[0].side, "heroes") << each.name;
        EXPECT_GE(counted.sides[0].wins, each.low) << each.name;
        EXPECT_LE(counted.sides[0].wins, each.high) << each.name;
        EXPECT_NEAR(counted.sides[0].wins + counted.sides[1].wins + counted.draws, 1, 1e-9) << each.name;
        // The loser of every fight is out, and in a draw perhaps both.
        EXPECT_GE(counted.combatants[1].out, counted.sides[0].wins - 1e-9) << each.name;
        EXPECT_LE(counted.combatants[1].out, counted.sides[0].wins + counted.draws + 1e-9) << each.name;
        EXPECT_LE(counted.combatants[1].dead, counted.combatants[1].out) << each.name;
        EXPECT_GE(counted.medianrounds, 1) << each.name;
        EXPECT_LE(counted.medianrounds, counted.p90rounds) << each.name;
    }
    // The strong fighter kills the rat in its first hit, in round 1 but
    // for a fumble or an open-ended-low miss.
    const simulation rat = simulated(stateof({hero, {"Rata", 1, 20, 0, "monsters"}}), 500, 3);
    EXPECT_EQ(rat.medianrounds, 1);
    EXPECT_EQ(rat.combatants[0].out, 0);
}

TEST_F(Simulate, TheSameSeedGivesTheSameOddsAndAFightWithoutEndIsADraw) {
    const encounterstate duel = stateof({{"Uno", 40, 50, 10, "a"}, {"Otro", 40, 50, 10, "b"}});
    const std::string once = jsontext(simulationjson(simulated(duel, 300, 42)));
    EXPECT_EQ(jsontext(simulationjson(simulated(duel, 300, 42))), once);
    EXPECT_NE(jsontext(simulationjson(simulated(duel, 300, 43))), once);
    const nlohmann::json shown = nlohmann::json::parse(once);
    for (const char *member : {"fights", "seed", "sides", "combatants", "rounds"})
        EXPECT_TRUE(shown.contains(member)) << member;
    EXPECT_EQ(shown["seed"], 42);
    EXPECT_EQ(shown["fights"], 300);
    EXPECT_EQ(shown["combatants"][0].size(), 4u);
    EXPECT_TRUE(shown["rounds"].contains("median") && shown["rounds"].contains("p90"));

    // No attack can reach a defensive bonus of 10000: every fight runs to
    // the cap of rounds, and the fights played stop at the work bound.
    const encounterstate wall = stateof({{"Uno", 40, 0, 10000, "a"}, {"Otro", 40, 0, 10000, "b"}});
    const simulation endless = simulated(wall, 20, 1);
    EXPECT_EQ(endless.fights, 20u);
    EXPECT_EQ(endless.draws, 1);
    EXPECT_EQ(endless.medianrounds, MAXFIGHTROUNDS);
    EXPECT_EQ(endless.p90rounds, MAXFIGHTROUNDS);
    const simulation bounded = simulated(wall, MAXFIGHTS, 1);
    EXPECT_EQ(bounded.asked, MAXFIGHTS);
    EXPECT_LT(bounded.fights, MAXFIGHTS / 10);
    EXPECT_EQ(bounded.draws, 1);
}

TEST_F(Simulate, RefusesWhatCannotBePlayed) {
    const encounterstate duel = stateof({{"Uno", 40, 50, 10, "a"}, {"Otro", 40, 50, 10, "b"}});
    const encounterstate alone = stateof({{"Uno", 40, 50, 10, "a"}, {"Otro", 40, 50, 10, "a"}});
    struct refusal {
        const encounterstate &state;
        uint32_t fights;
        const char *error;
    };
    for (const refusal &each :
         {refusal{duel, 0, "--fights takes a whole number from 1 to 100000, not \"0\""},
          refusal{duel, MAXFIGHTS + 1, "--fights takes a whole number from 1 to 100000, not \"100001\""},
          refusal{alone, 10, "the encounter has no fight to play: it needs combatants on two sides"},
          refusal{encounterstate{}, 10, "the encounter has no fight to play: it needs combatants on two sides"}}) {
        const result<simulation> counted = simulatefights(tables, each.state, {each.fights, 1});
        EXPECT_EQ(counted ? std::string("played") : clitext(counted.error()), each.error);
    }
}

TEST_F(Simulate, AStunnedOrParryOnlyCombatantPassesItsTurns) {
    for (const conditionkind kind : {conditionkind::stun, conditionkind::parryonly}) {
        encounterstate state = stateof({{"Uno", 40, 50, 0, "a"}, {"Otro", 40, 50, 10000, "b"}});
        state.combatants[0].conditions.push_back({kind, MAXENCOUNTERROUNDS, 0});
        std::vector<std::string> attackers;
        const result<fightend> end = playfight(tables, state, 5, [&](const encounterrequest &request) {
            if (request.kind == actionkind::attack) attackers.push_back(request.attacker);
        });
        ASSERT_TRUE(end) << clitext(end.error());
        EXPECT_EQ(end->winner, std::optional<std::string>("b")) << conditionname(kind);
        ASSERT_FALSE(attackers.empty());
        EXPECT_EQ(std::count(attackers.begin(), attackers.end(), "uno"), 0) << conditionname(kind);
    }
}

// A played fight is the fight the tracker's actions make: the same
// requests appended one at a time to the encounter's file give the state
// the fight ended in, characters and creatures, bleeding, stun and all.
TEST_F(Simulate, AgreesWithTheFightAppendedOneActionAtATime) {
    scratchfolder scratch;
    const int dirfd = open(scratch.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirfd, 0);
    foldersource source(datadir(), datadir() + "/characters");
    const auto act = [&](const std::string &name, const encounterrequest &request) {
        encountersources sources = sourcesfrom(source, request.kind, scratch.path);
        sources.conditionlog = nullptr;  // the characters' conditions stay as the data folder has them
        const result<appended> done = actencounter(dirfd, name, request, sources, nullptr);
        EXPECT_TRUE(done) << clitext(done.error());
        return done ? done->state : encounterstate{};
    };
    // Two characters against three bandits, from a fresh file.
    const auto begin = [&](const std::string &name) {
        EXPECT_TRUE(newencounter(dirfd, name));
        for (const char *file : {"brenna.char", "ysolde.char"}) {
            encounterrequest add;
            add.kind = actionkind::add;
            add.character = file;
            act(name, add);
        }
        encounterrequest bandits;
        bandits.kind = actionkind::add;
        bandits.creature = "Salteador";
        bandits.count = 3;
        return act(name, bandits);
    };

    int32_t rounds = 0;
    for (uint32_t seed = 1; seed <= 8; seed++) {
        const std::string name = "pelea-" + std::to_string(seed) + ".enc";
        const encounterstate start = begin(name);
        std::vector<encounterrequest> requests;
        const result<fightend> end =
            playfight(tables, start, seed, [&](const encounterrequest &request) { requests.push_back(request); });
        ASSERT_TRUE(end) << clitext(end.error());
        encounterstate appended = start;
        for (const encounterrequest &request : requests) appended = act(name, request);
        EXPECT_EQ(jsontext(encounterjson(appended)), jsontext(encounterjson(end->state))) << "seed " << seed;
        EXPECT_EQ(winningside(appended), end->winner) << "seed " << seed;
        rounds += end->rounds;
    }
    EXPECT_GT(rounds, 8) << "fights of several rounds were compared";
    close(dirfd);
}

}  // namespace
