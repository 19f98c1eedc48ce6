// The skill roll as one act of play: a typed request in, the rolls (or the
// chances alone) out, every precondition checked here, so that the command
// line and the server only read their input into the request and render
// what comes back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/numbers.h"
#include "core/game/source.h"
#include "core/rolls/skillroll.h"

// A roll takes at most this many modifiers.
constexpr size_t MAXMODIFIERS = 100;
// The d100s typed for a party roll fit in this many bytes.
constexpr size_t MAXDICETEXT = 2000;

// What a skill roll asks, as the user gave it. Fields: "skill",
// "characters", "difficulty", "modifiers", "moving", "dice", "seed", "odds", "nopenalty".
struct skillask {
    std::string skill;
    std::vector<std::string> characters;  // as the source names them
    std::string difficulty;               // "" for none
    std::vector<numbertext> modifiers;
    bool moving = false;
    bool odds = false;
    bool roll = true;                 // false: the chances alone, nothing rolled
    bool nopenalty = false;           // the penalty of each character's condition left out
    std::optional<std::string> dice;  // d100s rolled at the table, as readd100s reads them
    std::optional<uint32_t> seed;     // none: one is drawn (unless dice)
};

struct skilldone {
    skillrequest request;            // the difficulty found, the modifiers read
    sheetlist sheets;                // one per character named
    std::vector<skillbonus> skills;  // the skill of each sheet
    const ruletables *rules = nullptr;
    std::vector<skillroll> rolls;  // none when not rolled
    std::optional<uint32_t> seed;  // the seed the dice were drawn with; none for dice rolled at the table
    std::string input;             // what a roll log's "input" holds
};

// Rolls (or, without roll, only reads) the skill of each character named.
// Refused, with nothing rolled: dice and a seed both given, a field out of
// its range, a difficulty, character or skill not found (with the nearest
// names), a skill named ambiguously, dice not those the rolls take, the
// maneuver tables not readable.
result<skilldone> skillact(gamesource &source, const skillask &ask);
