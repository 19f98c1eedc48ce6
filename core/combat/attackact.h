// The attack as one act of play: a typed request in, the attack resolved
// out, every precondition checked here, so that the command line and the
// server only read their input into the request and render the result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/numbers.h"
#include "core/combat/attack.h"
#include "core/game/source.h"

// What an attack asks, as the user gave it. Fields: "weapon", "armor",
// "attacker", "ob", "skill", "db", "parry", "modifiers", "dice", "seed",
// "odds", "nopenalty".
struct attackask {
    std::string weapon;
    std::string armor;
    std::optional<std::string> attacker;  // a character, as the source names it
    std::optional<numbertext> ob;         // the offensive bonus, instead of attacker
    std::string skill;                    // the attacker's skill; "" for the weapon's
    std::optional<numbertext> db;         // none: 0
    std::optional<numbertext> parry;      // none: 0
    std::vector<numbertext> modifiers;
    std::optional<std::string> dice;  // d100s rolled at the table, as readd100s reads them
    std::optional<uint32_t> seed;     // none: one is drawn (unless dice)
    bool odds = false;
    bool nopenalty = false;  // the attacker's condition's penalty left out
};

struct attackdone {
    attackrequest request;  // the weapon, armor, attacker and numbers found
    attackresult result;
    std::optional<uint32_t> seed;  // the seed the dice were drawn with; none for dice rolled at the table
};

// Resolves the attack asked. Refused, with nothing rolled: dice and a seed
// both given, both or neither of attacker and ob, a skill without an
// attacker, a number out of its range, a name not found (with the nearest
// names), dice not those the attack takes, the combat tables not readable.
result<attackdone> attackact(gamesource &source, const attackask &ask);

// The request as checked, as the API's events and the server's log lines
// give it: only the fields read, the names as found, the seed used.
nlohmann::ordered_json attackasked(const attackask &ask, const attackdone &done);
