// Encounters: the bookkeeping of a fight, kept as an append-only log of
// actions, one JSON line each (docs/encounters.md). The state (who is in
// the fight, their hits, conditions and initiative, the round and the
// turn) is never stored: it is what replaying the log gives, so a line
// cut off by a crash costs that line alone, and an undo is one more line.
//
// The log's actions are plain records (encounteraction), read from a line
// by parseaction and written by actionjson; replayencounter folds them into
// an encounterstate. Building an action from what a caller asks
// (buildaction) reads the rules tables and a sheet; appending it
// (appendencounter) holds the file's lock from reading the log to writing
// the line, so every action is checked against the state it changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/combat/combatcells.h"
#include "core/game/ruletables.h"
#include "core/sheet/sheet.h"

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

// A condition on a combatant, counted down at the end of each round.
struct condition {
    conditionkind kind;
    std::optional<int32_t> rounds;  // rounds left; none: until healed
    int32_t amount;                 // bleed: hits a round; penalty: added to every roll; else 0
};

// A condition in words: "stunned for 2 rounds", "bleeds 3 a round" (until
// healed), "-10 to every roll for 1 round".
std::string conditionwords(const condition &each);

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
// Why id names no combatant: "no combatant ID", with the nearest ids.
std::string nocombatant(const encounterstate &state, const std::string &id);

enum class actionkind : uint8_t { create, add, initiative, attack, damage, next, remove, undo, skill };
// "new", "add", "initiative", "attack", "damage", "next", "remove", "undo", "skill".
const char *actionname(actionkind kind);

// A wound as applied to a target: a critical's effects and how long its
// penalty lasts.
struct wound {
    criticaleffects effects;    // hits: the whole wound (negative: healed)
    int32_t penaltyrounds = 0;  // 0: until healed
};

// One combatant's initiative roll.
struct initiativeroll {
    std::string id;
    std::vector<uint32_t> dice;  // each die; empty when the sum was rolled at the table
    int64_t sum;
    int32_t bonus, penalty;
    int64_t total;
};

// One line of the log.
struct encounteraction {
    actionkind kind;
    std::string time;                   // UTC, when it was appended
    std::vector<combatant> added;       // add
    std::string dice;                   // initiative: the expression rolled
    std::optional<uint32_t> seed;       // initiative, attack: none for dice rolled at the table
    std::vector<initiativeroll> rolls;  // initiative
    std::string attacker;               // attack
    std::string target;                 // attack, damage, remove, skill
    nlohmann::ordered_json attack;      // attack: the attack's record (quorlen attack --format json)
    nlohmann::ordered_json skill;       // skill: the roll's record (quorlen skill --format json, one roll)
    wound applied;                      // attack, damage
    bool endround = false;              // next: ends the round whoever is left to act
};

nlohmann::ordered_json actionjson(const encounteraction &action);
// Reads one line of the log (without its newline). Returns false with
// *error saying what is wrong.
bool parseaction(std::string_view line, encounteraction *action, std::string *error);
// Applies an action other than new and undo to state. Returns "" or why
// it does not apply (state is then as it was).
std::string applyaction(encounterstate *state, const encounteraction &action);

// A line of the log that replaying skipped, and why.
struct logproblem {
    size_t line;  // from 1
    std::string message;
};

struct encounterlog {
    encounterstate state;
    std::vector<logproblem> problems;
    size_t actions = 0;    // the lines read as actions
    size_t undoable = 0;   // actions that an undo would take back now
    bool created = false;  // the first line is the new action
};
// Replays a log's bytes: each line read, each undo taking back the last
// action not yet taken back, then each action left applied in turn. A line
// that does not read, an action that does not apply and a last line
// without its newline (a write cut short) are problems, skipped.
encounterlog replayencounter(std::string_view bytes);

// The state as docs/encounter.schema.json describes it, combatants in
// acting order.
nlohmann::ordered_json encounterjson(const encounterstate &state);
// The state for a terminal: the round, then a line per combatant in acting
// order (the one acting marked), hits, initiative, penalty, conditions.
std::string encountertext(const encounterstate &state);
// An action in words: "Lobo de la estepa 1 attacks Brenna Punta-Gris: 12
// hits, stunned 1 round".
std::string actiontext(const encounteraction &action, const encounterstate &before);

// What a caller asks (the command line's options, a request's JSON).
struct encounterrequest {
    actionkind kind = actionkind::next;
    std::string creature;                  // add
    uint32_t count = 1;                    // add
    std::optional<uint32_t> seed;          // initiative, attack, skill
    std::string dice;                      // initiative: totals, attack and skill: d100s, rolled at the table
    std::string attacker, target, weapon;  // attack; target: damage, remove, skill
    wound applied;                         // damage
    bool endround = false;                 // next
    std::string skill, difficulty;         // skill
    bool moving = false;                   // skill
};
// Reads a request of the API: {"action", ...} with the command line's
// options as members ("creature", "count", "seed", "dice", "attacker",
// "target", "weapon", "id", "hits", "stun", "bleed", "penalty", "rounds",
// "skill", "difficulty", "moving",
// "round"), and "character" into *character. Returns false with *error.
bool requestfromjson(const nlohmann::json &body, encounterrequest *request, std::string *character, std::string *error);

// The tables an action needs, for the caller to load: none for next,
// damage, remove and undo.
bool needstables(actionkind kind);
// The first problem of the tables an action of kind reads ("" when none).
std::string encountertableproblem(const ruletables &tables, actionkind kind);

// Builds the action request asks of state: the combatants to add (sheet:
// the character's), the initiative rolls, the attack resolved and its
// wound, the skill rolled (sheet: the character's whose id is the
// target, read from its file). Returns false with *error saying why it
// cannot be made.
bool buildaction(const encounterrequest &request, const encounterstate &state, const ruletables *tables,
                 const charactersheet *sheet, encounteraction *action, std::string *error);

// The hits of a character by the encounter's rule: the total of the first
// skill of the category BodyDevelopment, else of the category; at least 1.
// Returns false when the sheet has no such category.
bool characterhits(const charactersheet &sheet, int32_t *hits);

// The character file a skill roll reads: the file the combatant id was
// added from ("brenna.char"). Returns false with *error when id is no
// character of the state.
bool characterfileof(const encounterstate &state, const std::string &id, std::string *file, std::string *error);

enum class encounterstatus { ok, notfound, exists, refused, failed };
struct appended {
    encounteraction action;            // as written
    encounterstate before;             // the state it was made against
    encounterstate state;              // after it
    std::vector<logproblem> problems;  // of the log as read
};
// Creates the encounter name in the folder dirfd (never over a file there:
// exists) with its new line, synced with the folder. failed: *error says why.
encounterstatus createencounter(int dirfd, const std::string &name, appended *result, std::string *error);
// Reads the encounter name of the folder dirfd (no symbolic link followed)
// and replays it.
encounterstatus readencounter(int dirfd, const std::string &name, encounterlog *log, std::string *error);
// Appends the action request asks to the encounter name, under the file's
// lock: the log read and replayed, the action built against its state and
// applied to it, then written as one line in one write and synced.
// refused: the action cannot be made (*error says why), nothing written.
encounterstatus appendencounter(int dirfd, const std::string &name, const encounterrequest &request,
                                const ruletables *tables, const charactersheet *sheet, appended *result,
                                std::string *error);
// What the command line prints and the API answers for an action:
// {"action": the line written, "state": the state after it}.
nlohmann::ordered_json appendedjson(const appended &result);
