// The rules of the tracker: an action built from what a caller asks, read
// against the state it changes (the rules tables, a character's sheet),
// and an action applied to a state. Both refuse with an error of the
// core, so a refusal reads the same through every face.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/encounter/encounter.h"
#include "core/game/ruletables.h"
#include "core/sheet/sheet.h"

// A creature of no table, added once: its name and numbers as given.
struct oneoffcreature {
    std::string name;
    int32_t hits = 0, ob = 0, db = 0, initiative = 0;
    std::string armor;  // a row of armaduras; the weapon is the request's
};

// What a caller asks of an encounter (the command line's options, a
// request's JSON). Each action reads the members its comment names.
struct encounterrequest {
    actionkind kind = actionkind::next;
    std::string character;                 // add: a character file; skill: the file to read, else the one added
    std::string creature;                  // add: a creature of the table
    std::optional<oneoffcreature> oneoff;  // add: a creature of no table
    uint32_t count = 1;                    // add
    std::string side;                      // add: the side of those added (default: characters or creatures)
    std::optional<uint32_t> seed;          // initiative, attack, skill
    std::string dice;                      // initiative: sums, attack and skill: d100s, rolled at the table
    std::string attacker, target, weapon;  // attack; target: damage, remove, skill
    int32_t parry = 0;                     // attack: the part of the target's OB it parries with
    std::vector<int32_t> modifiers;        // attack, skill
    bool force = false;                    // attack: on an out or dead target, or by a parry-only attacker
    bool nopenalty = false;                // attack, skill: the combatant's penalty left out of the roll
    wound applied;                         // damage
    bool endround = false;                 // next
    std::string skill, difficulty;         // skill
    bool moving = false;                   // skill
};

// The tables an action needs: none for next, damage, remove and undo.
bool needstables(actionkind kind);
// The first problem of the tables an action of kind reads ("" when none).
std::string encountertableproblem(const ruletables &tables, actionkind kind);
// The preconditions of a request that hold whatever the state: an add
// names a character or a creature, dice or a seed, a penalty's rounds
// with the penalty, a damage that asks for something.
std::optional<coreerror> checkrequest(const encounterrequest &request);

// Builds the action request asks of state (not an undo): the combatants
// to add (sheet: the character's), the initiative rolls, the attack
// resolved and its wound, the skill rolled (sheet: the character's whose
// id is the target). tables are free of the problems of the action's
// groups; sheet is given for an add of a character and for a skill roll.
// Without record, the action has no time nor attack's record: what a fight
// played in memory applies and never writes.
result<encounteraction> buildaction(const encounterrequest &request, const encounterstate &state,
                                    const ruletables *tables, const charactersheet *sheet, bool record = true);

// Applies an action other than new and undo to state; state is as it was
// when it does not apply.
std::optional<coreerror> applyaction(encounterstate *state, const encounteraction &action);

// The id of the combatant text names: its id, else the one id text begins
// (several: ambiguousname listing them); field is the request's member.
result<std::string> resolveid(const encounterstate &state, const std::string &field, const std::string &text);
// The request with the combatants it names given by their whole ids.
std::optional<coreerror> resolveids(const encounterstate &state, encounterrequest *request);

// The hits of a character by the encounter's rule: the total of the first
// skill of the category BodyDevelopment, else of the category; at least 1.
// Returns false when the sheet has no such category.
bool characterhits(const charactersheet &sheet, int32_t *hits);

// What a character brings to a fight by the encounter's rules: its DB (the
// total of Agility), initiative bonus (of Speed), the armor it wears and
// the weapons it has a skill of with their OB, the best first, each bonus
// within MAXENCOUNTERBONUS. tables are free of the combat group's problems.
struct fightnumbers {
    int32_t db = 0, initiative = 0;
    std::string armor;
    std::vector<weaponuse> weapons;
};
fightnumbers fightnumbersof(const ruletables &tables, const charactersheet &sheet);

// The character file a skill roll of the combatant id reads: the file it
// was added from ("brenna.char").
result<std::string> characterfileof(const encounterstate &state, const std::string &id);

// Why id names no combatant of state, with the nearest ids; field is the
// request's member that named it.
coreerror nocombatant(const encounterstate &state, const std::string &field, const std::string &id);
