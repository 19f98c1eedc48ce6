// Encounters: the bookkeeping of a fight, kept as an append-only log of
// actions, one JSON line each (docs/encounters.md). The state (who is in
// the fight, their hits, conditions and initiative, the round and the
// turn) is never stored: it is what replaying the log gives, so a line
// cut off by a crash costs that line alone, and an undo is one more line.
//
// This header holds the model: the combatants, the state and the actions
// as plain records. Beside it: encounterlog.h (the log's lines and their
// replay), encounterrules.h (actions built and applied to a state),
// encounterfile.h (the file: its lock, its appends, replays kept between
// calls), encounteractions.h (each act of the tracker as a use case) and
// encountertext.h (the state and the actions in words and as JSON).
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/combat/combatcells.h"

// Bounds of what a log may hold and an action may ask: a file is read whole
// under its lock, so it is bounded, and so are the numbers of its lines.
constexpr size_t MAXENCOUNTERBYTES = size_t{8} << 20;
constexpr size_t MAXACTIONBYTES = 64 * 1024;  // one line of the log
constexpr size_t MAXCOMBATANTS = 100;         // in an encounter at once
constexpr uint32_t MAXADDCOUNT = 20;          // creatures added by one action
constexpr int32_t MAXENCOUNTERHITS = 100000;  // hits of a combatant, of one wound
constexpr int32_t MAXENCOUNTERROUNDS = 1000;  // of a condition
constexpr int32_t MAXENCOUNTERBONUS = 10000;  // a bonus or a penalty
constexpr int32_t MAXROUND = 1000000;

// The encounter file's name inside its folder: as a character file's, but
// ending in ".enc".
bool validencountername(std::string_view name);

enum class conditionkind : uint8_t { stun, parryonly, bleed, penalty };
// "stun", "parryonly", "bleed", "penalty".
const char *conditionname(conditionkind kind);
// The kind of condition a name names ("parry" for parryonly too), if any.
std::optional<conditionkind> conditionnamed(std::string_view name);

// A condition on a combatant, counted down at the end of each round.
struct condition {
    conditionkind kind;
    std::optional<int32_t> rounds;  // rounds left; none: until healed
    int32_t amount;                 // bleed: hits a round; penalty: added to every roll; else 0
};

// A weapon a combatant attacks with and its offensive bonus.
struct weaponuse {
    std::string weapon;  // words apart, a row of armas
    int32_t ob;
};

struct combatant {
    std::string id;    // unique in the encounter: "brenna", "lobo-de-la-estepa-2"
    std::string name;  // "Brenna Punta-Gris", "Lobo de la estepa 2"
    bool character;    // else a creature
    std::string from;  // the character file or the creature's row
    std::string side;  // "characters", "creatures", or a side named on adding
    int32_t maxhits;
    int32_t hits;  // hits left, maxhits less the wounds; 0 or below: out
    int32_t db;
    std::string armor;  // words apart, a row of armaduras
    int32_t initiativebonus;
    std::vector<weaponuse> weapons;     // the first is the one used when none is named
    std::optional<int64_t> initiative;  // this round's, once rolled
    std::vector<condition> conditions;
    bool knockedout = false;  // out of the fight by a critical
    bool killed = false;      // dead by a critical
};

// The penalty on every roll of a combatant: its penalties added up.
int32_t penaltyof(const combatant &fighter);
// Whether the combatant has a condition of kind.
bool hascondition(const combatant &fighter, conditionkind kind);
// Out of the fight: knocked out, dead, or hits at 0 or below.
bool isout(const combatant &fighter);
// Dead: killed by a critical, or hits at minus half the maxhits or below.
bool isdead(const combatant &fighter);

struct encounterstate {
    int32_t round = 1;
    uint32_t turn = 0;                  // the place in actingorder of who acts now
    std::vector<combatant> combatants;  // in the order added
};

// The combatants' places in the order they act: by initiative, highest
// first (not yet rolled: last), then by initiative bonus, then in the
// order added.
std::vector<size_t> actingorder(const encounterstate &state);
// The combatant with id, or null.
const combatant *findcombatant(const encounterstate &state, std::string_view id);
// The combatant's name, or id itself when there is none of that id.
std::string nameof(const encounterstate &state, const std::string &id);

enum class actionkind : uint8_t { create, add, initiative, attack, damage, next, remove, undo, skill };
// "new", "add", "initiative", "attack", "damage", "next", "remove", "undo", "skill".
const char *actionname(actionkind kind);

// A wound as applied to a target: a critical's effects and how long its
// penalty lasts.
struct wound {
    criticaleffects effects;             // hits: the whole wound (negative: healed)
    int32_t penaltyrounds = 0;           // 0: until healed
    std::vector<conditionkind> cleared;  // damage: the kinds of condition lifted
    bool wake = false;                   // damage: "out" lifted, once its hits are above 0
};

// One combatant's initiative roll.
struct initiativeroll {
    std::string id;
    std::vector<uint32_t> dice;  // each die; empty when the sum was rolled at the table
    int64_t sum;
    int32_t bonus, penalty;
    int64_t total;
};

// What the end of a round did to one combatant, for the table to hear.
enum class roundeventkind : uint8_t { bled, stunended, parryended, penaltyended, out, dead };
// "bled", "stun-ended", "parry-ended", "penalty-ended", "out", "dead".
const char *roundeventname(roundeventkind kind);
std::optional<roundeventkind> roundeventnamed(std::string_view name);
struct roundevent {
    std::string id;
    roundeventkind event;
    int32_t amount;  // bled: the hits; penalty-ended: the penalty; else 0
};

// The side still standing once every other side is out or dead (of two
// sides at least), else none.
std::optional<std::string> winningside(const encounterstate &state);
// The side a combatant is on when none is named: "characters" or "creatures".
const char *defaultside(bool character);

// One line of the log.
struct encounteraction {
    actionkind kind;
    std::string time;                                // UTC, when it was appended
    std::vector<combatant> added;                    // add
    std::string dice;                                // initiative: the expression rolled
    std::optional<uint32_t> seed;                    // initiative, attack: none for dice rolled at the table
    std::vector<initiativeroll> rolls;               // initiative
    std::string attacker;                            // attack
    std::string target;                              // attack, damage, remove, skill
    nlohmann::ordered_json attack;                   // attack: the attack's record (quorlen attack --format json)
    nlohmann::ordered_json skill;                    // skill: the roll's record (quorlen skill --format json, one roll)
    wound applied;                                   // attack, damage
    bool endround = false;                           // next: ends the round whoever is left to act
    std::optional<std::vector<roundevent>> summary;  // next: what the round's end did, when it ended the round
};
