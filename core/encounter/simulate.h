// The odds of a fight: the encounter played from its state to its end many
// times, in memory, by the tracker's own rules (each action built and
// applied as the encounter's actions build and apply it, never written to
// the log), and what came of it counted: each side's chance to win, each
// combatant's to go out of the fight and to die, and how many rounds the
// fights last (docs/encounters.md).
//
// In a played fight each combatant in its turn attacks the first enemy
// still standing, in the order they were added, with its weapon of the
// highest offensive bonus; a stunned or parry-only combatant only passes
// its turn; initiative is rolled at the start of every round; a fight that
// has not ended after MAXFIGHTROUNDS rounds is a draw.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/encounter/encounter.h"
#include "core/encounter/encounteractions.h"
#include "core/game/ruletables.h"

// The fights a simulation plays by default and at most, and the rounds of
// one fight before it is called a draw.
constexpr uint32_t DEFAULTFIGHTS = 1000;
constexpr uint32_t MAXFIGHTS = 100000;
constexpr int32_t MAXFIGHTROUNDS = 100;
// The work of a simulation: each action counts ACTIONWORK, what it costs
// whatever the state, and one for each combatant of the state it is built
// and applied on. Once the fights played have done MAXSIMULATIONWORK, no
// more are played, so that the answer comes within about a second
// whatever the encounter (some 6,000 fights of six combatants, fewer of
// longer or larger fights).
constexpr uint64_t ACTIONWORK = 16;
constexpr uint64_t MAXSIMULATIONWORK = 5000000;

struct simulaterequest {
    uint32_t fights = DEFAULTFIGHTS;  // 1 to MAXFIGHTS
    std::optional<uint32_t> seed;     // none: drawn
};

// A side's share of the fights won, 0 to 1.
struct sidewins {
    std::string side;
    double wins = 0;
};

// A combatant's share of the fights it ended out of the fight (dead ones
// with them) and dead, 0 to 1.
struct combatantfate {
    std::string id;
    std::string name;
    double out = 0, dead = 0;
};

struct simulation {
    uint32_t asked = 0;   // the fights asked
    uint32_t fights = 0;  // the fights played: those asked, or fewer once the work bound was reached
    uint32_t seed = 0;
    int32_t round = 1;                        // the round the fights start from
    std::vector<sidewins> sides;              // each side, in the order its first combatant was added
    double draws = 0;                         // no side left standing, or no end within MAXFIGHTROUNDS
    std::vector<combatantfate> combatants;    // in the order added
    int32_t medianrounds = 0, p90rounds = 0;  // rounds played, by nearest rank
};

// Reads a request of the API: {"fights", "seed"} (each may be left out;
// "seed": null draws one as leaving it out does).
result<simulaterequest> simulaterequestfromjson(const nlohmann::json &body);

// How one played fight ended.
struct fightend {
    encounterstate state;               // the state it ended in
    std::optional<std::string> winner;  // the side standing; none for a draw
    int32_t rounds = 0;                 // the rounds in which it was fought (0: over from the start)
    uint64_t work = 0;                  // of its actions, as MAXSIMULATIONWORK counts it
};

// The seed of the played fight number index (from 0) of a simulation
// drawn from seed: each fight's dice are its own, whichever thread plays it.
uint64_t fightseed(uint32_t seed, uint32_t index);

// Plays one fight from state, every die drawn from seed, by the encounter's
// rules (buildaction and applyaction); each request is handed to observe
// (when given) before it is built, so the same fight can be played again
// one action at a time through actencounter. tables are free of the
// problems of the combat and encounter groups. Refuses what an action
// refuses (a weapon or armor of no table).
result<fightend> playfight(const ruletables &tables, const encounterstate &state, uint64_t seed,
                           const std::function<void(const encounterrequest &)> &observe = nullptr);

// Plays request.fights fights from state, in the order of their seeds and
// no more once they have done MAXSIMULATIONWORK, and counts what came of
// them. state has combatants on two sides at least (simulatesides
// otherwise).
result<simulation> simulatefights(const ruletables &tables, const encounterstate &state,
                                  const simulaterequest &request);

// The use case: the encounter name of the folder dirfd read as its log
// replays (under its lock, never written), its tables from sources (as
// sourcesfrom judges them for an attack), and its fights played and counted.
result<simulation> simulateencounter(int dirfd, const std::string &name, const simulaterequest &request,
                                     const encountersources &sources, encountercache *cache);

// {"fights", "seed", "asked", "round", "sides": [{"side", "wins"}], "draws",
//  "combatants": [{"id", "name", "out", "dead"}], "rounds": {"median", "p90"}}.
nlohmann::ordered_json simulationjson(const simulation &result);
// The odds for a terminal: the fights and seed, each side's wins, the
// draws, each combatant's chance to go out and to die, the rounds.
std::string simulationtext(const simulation &result);
