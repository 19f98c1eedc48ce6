// Attacks: an open-ended-high d100 plus the attacker's offensive bonus,
// less the defender's defensive bonus and parry, plus modifiers, read on
// the attack table of the weapon's kind in the column of the defender's
// armor; hits, and perhaps a critical read with a second d100 on the
// critical table of the weapon's critical kind in the severity's column;
// or, for a first d100 in the weapon's fumble range, a fumble read with
// the second d100 on the combat fumble table (docs/combat.md).
//
// An attack is a plain record, attackresult, with the critical's effects
// as numbers: whatever keeps track of a fight (wounds, rounds of stun,
// bleeding) reads them from it. Its text and JSON are rendered here, for
// the command line and for a web route alike.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/combat/combatcells.h"
#include "core/game/ruletables.h"
#include "core/rolls/dicetext.h"
#include "core/rolls/skillroll.h"
#include "core/sheet/sheet.h"

// The attack's dice: one open-ended-high d100.
inline constexpr char ATTACKDICE[] = "d100!h";
// The bounds of the OB given as a number, the DB, each modifier (from
// -MAXATTACKBONUS) and the parry (from 0).
constexpr int32_t MAXATTACKBONUS = 1000;

// The weapon named, matched as written, else case- and accent-insensitively
// (with '_' as a blank); nosuchname about field naming the nearest weapons
// otherwise, ambiguousname when several fold alike.
result<weaponentry> weaponnamed(const ruletables &tables, const std::string &name, const std::string &field);
// The armor named, matched the same way.
result<armorentry> armornamed(const ruletables &tables, const std::string &name, const std::string &field);

// Who attacks, for the text: a character, or none for a bonus given as a number.
struct attacker {
    std::string file;   // the character file as named
    std::string name;   // the character's name
    std::string skill;  // the skill the offensive bonus is the total of
};

// What an attack asks.
struct attackrequest {
    weaponentry weapon;
    armorentry armor;
    std::optional<attacker> by;  // none for --ob
    int32_t ob = 0;              // offensive bonus
    int32_t db = 0;              // defensive bonus, taken off
    int32_t parry = 0;           // the part of the defender's OB given to parry, taken off
    std::vector<int32_t> modifiers;
    bool odds = false;
};

// The chance of each outcome before the roll, each 0 to 1: exact for the
// open-ended roll as the library rolls it (its chain ends after
// QUORLENDICEMAXOPENROLLS d100s), adding up to 1 but for a longer chain.
struct attackodds {
    double miss;
    double hits;                               // hits without a critical
    std::array<double, NSEVERITIES> critical;  // A to E
    double fumble;
};

// A fumble read on the combat fumble table.
struct attackfumble {
    std::string range;  // the weapon's fumble range over the first d100: "1..3"
    std::string table;  // its file, inside the data folder
    uint32_t die;       // the d100, 1 to 100
    int32_t row;        // from 1 below the header
    std::string key;    // the row's key as written
    std::string text;   // words apart
};

// A critical read on the critical table of the weapon's kind.
struct attackcritical {
    std::string kind;   // the weapon's critical kind: "corte"
    std::string table;  // its file, inside the data folder
    char severity;      // 'A' to 'E'
    uint32_t die;       // the d100, 1 to 100
    int32_t row;        // from 1 below the header
    std::string key;    // the row's key as written
    std::string cell;   // as the file holds it
    std::string text;   // the cell's text, words apart
    criticaleffects effects;
};

struct attackresult {
    std::string weapon;  // words apart
    std::string table;   // the attack table's file, inside the data folder
    std::string armor;   // words apart
    std::optional<attacker> by;
    int32_t ob = 0, db = 0, parry = 0;
    std::vector<int32_t> modifiers;
    std::vector<uint32_t> dice;          // every d100 read, the attack's first, each 1 to 100
    rolledexpr roll{};                   // the open-ended roll and its dice
    int64_t total = 0;                   // roll + ob - db - parry + modifiers
    std::optional<attackfumble> fumble;  // a first d100 in the weapon's fumble range
    int32_t row = 0;                     // of the attack table, from 1; 0 for a fumble
    std::string key;                     // the row's key as written ("" for a fumble)
    std::string cell;                    // as the file holds it ("" for a fumble)
    int32_t hits = 0;                    // the attack table's, 0 for a miss or a fumble
    std::optional<attackcritical> critical;
    std::optional<uint32_t> seed;  // none for dice rolled at the table
    std::optional<attackodds> odds;
};

// How an attack went: a fumble; a miss a failure; hits only partial; a
// critical A or B a success, C or D notable, E absolute.
outcomekind attackoutcomekind(const attackresult &result);

// The d100s an attack drawn with seed reads from, in order: the open-ended
// chain of its roll, then one more for a critical or a fumble.
std::vector<uint32_t> drawattackdice(uint32_t seed);

// Resolves an attack from d100s (1 to 100): the attack's roll takes the
// first as the open-ended-high rule asks, and a critical or a fumble the
// next one. The combat tables are free of problems (groupproblem). Returns
// true with *used the d100s read, or false when they run out, with *used
// the number the attack needs at least.
bool resolveattack(const ruletables &tables, const attackrequest &request, const std::vector<uint32_t> &dice,
                   std::optional<uint32_t> seed, attackresult *result, size_t *used);

// request completed with the weapon and armor named and, given the
// attacker's sheet, the OB as the total of skill (empty: the weapon's
// skill) on it, the attacker named in the record; nosuchname naming the
// nearest names of what is not found (ambiguousname for two folding alike).
result<attackrequest> nameattack(const ruletables &tables, const std::string &weapon, const std::string &armor,
                                 const charactersheet *sheet, const std::string &skill, attackrequest request);

// The chances of request's outcomes before the roll.
attackodds attackchances(const ruletables &tables, const attackrequest &request);
// The chance of each row of a keyed combat table, row by row, for what the
// table browser shows: of an attack table, for the bare open-ended-high
// roll (no bonus, no fumble); of a table over a d100, its share of 1..100.
std::vector<double> rulerowchances(const ruletables &tables, ruletable which);

// Every step as a game master reads it aloud: the attacker, the dice, the
// total, the row and cell, the hits, the critical or fumble and its
// effects in words (and the odds).
std::string attacktext(const attackresult &result);
// {"weapon", "table", "armor", "ob", "db", "parry", "modifiers", "dice",
//  "roll", "total", "row", "cell", "hits", "fumble", "critical", "seed"} and
// "odds" when asked for; "row" and "cell" are null for a fumble.
nlohmann::ordered_json attackjson(const attackresult &result);
