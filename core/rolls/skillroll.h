// Skill and maneuver rolls: a character's skill (or category) total, plus
// an open-ended d100, the difficulty the game master names and any
// modifiers, read against a maneuver table of the rules tables; with the
// chance of every result of that table before the roll. A roll is a plain
// record; its text and its JSON are rendered here, for the command line and
// for a web route alike.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/game/ruletables.h"
#include "core/game/source.h"
#include "core/rolls/dicetext.h"
#include "core/sheet/sheet.h"
#include "quorlen/quorlen.h"

// The skill roll's dice: one open-ended d100, both ways.
inline constexpr char SKILLDICE[] = "d100!";
// A modifier of a roll lies within this.
constexpr int32_t MAXSKILLMODIFIER = 1000;

// How a roll went, from worst to best, so that every face colours and
// words a result alike: "fumble", "failure", "partial", "success",
// "notable", "absolute".
enum class outcomekind : uint8_t { fumble, failure, partial, success, notable, absolute };
// The kind's name as the JSON has it: "notable".
const char *outcomename(outcomekind kind);

// The difficulty named, matched as written, else case- and
// accent-insensitively (with '_' as a blank); nosuchname about field
// listing the difficulties otherwise.
result<difficultyentry> difficultynamed(const ruletables &tables, const std::string &name, const std::string &field);

// The character's name on a sheet, valid UTF-8.
std::string sheetname(const charactersheet &sheet);

// A skill or category of a sheet and its total.
struct skillbonus {
    std::string name;  // as the character file writes it
    int32_t total;
};
// The skill or category named, matched as written, else case- and
// accent-insensitively, skills before categories; ambiguousname naming
// both when two skills (or two categories) fold alike, nosuchname naming
// the nearest names when none matches.
result<skillbonus> skillnamed(const charactersheet &sheet, const std::string &name, const std::string &field);

// One result row of a maneuver table and its chance before the roll.
struct resultodds {
    uint32_t row;  // from 1 below the header
    std::string text;
    std::optional<int32_t> low, high;  // the total's bounds, none for an open end
    double chance;                     // 0 to 1
};

// What a roll asks besides the character.
struct skillrequest {
    std::optional<difficultyentry> difficulty;
    std::vector<int32_t> modifiers;
    bool moving = false;
    bool odds = false;
};

struct skillroll {
    std::string file;  // the character file as named
    std::string name;  // the character's name
    skillbonus skill;
    std::optional<difficultyentry> difficulty;
    std::vector<int32_t> modifiers;
    rolledexpr roll;  // the open-ended d100 and its dice
    int64_t total;    // roll, bonus, difficulty and modifiers
    bool moving;
    bool fumble;                   // the first d100 lies in the table's fumble range
    int32_t row;                   // from 1 below the header
    std::string text;              // the row's result, words apart
    int32_t percent;               // a moving maneuver's share of the action done, -1 for none (a fall or a fumble)
    outcomekind outcome;           // by the rule of docs/maneuvers.md: the row's place around a total of 100
    std::optional<uint32_t> seed;  // none for dice rolled at the table
    std::vector<resultodds> odds;  // when asked for: every row of the table
};

// Reads a rolled d100! against the maneuver table of request, for a
// character's skill. The maneuver tables are free of problems (groupproblem).
skillroll resolveskill(const ruletables &tables, const skillrequest &request, const charactersheet &sheet,
                       const skillbonus &skill, const rolledexpr &roll, std::optional<uint32_t> seed);

// Rolls the skill of each sheet (skills[i] of sheets[i]) and reads each by
// resolveskill: the open-ended d100s from dice rolled at the table (exactly
// the dice the rolls take; a first d100 in the fumble range takes no more)
// or, without dice, drawn in turn from one generator seeded with seed.
// dicetoofew or dicetoomany, nothing rolled, for dice that are not those.
result<std::vector<skillroll>> rollskillsof(const ruletables &tables, const skillrequest &request,
                                            const sheetlist &sheets, const std::vector<skillbonus> &skills,
                                            const std::vector<uint32_t> *dice, std::optional<uint32_t> seed);

// What a roll log's "input" holds for a skill roll: the roll as asked for,
// without the files ("Trepar --difficulty Dificil --modifier -5 --moving").
std::string skillinput(const std::string &skill, const std::optional<difficultyentry> &difficulty,
                       const std::vector<int32_t> &modifiers, bool moving, const std::string &dice);

// The exact chance of each result row of the maneuver table for a bonus
// (skill, difficulty and modifiers together) before the roll, from the
// distribution of the open-ended roll as the library rolls it: its chain
// ends after QUORLENDICEMAXOPENROLLS d100s, so the chances are exact for
// that roll and leave out a chain longer than that (a chance below 20^-63).
std::vector<resultodds> maneuverodds(const ruletables &tables, bool moving, int64_t bonus, uint8_t way);
// The distribution under those odds: for an open-ended d100 going way
// (QUORLENOPEN_BOTH, _HIGH or _LOW) plus bonus, calls add(total, chance)
// for every total it reaches, and fumble(chance) instead for a first d100
// within fumbles ({0, -1}: none). The chances add up to 1 but for chains
// longer than QUORLENDICEMAXOPENROLLS d100s.
void openrollodds(int64_t bonus, uint8_t way, quorlen_signedkey fumbles,
                  const std::function<void(int64_t, double)> &add, const std::function<void(double)> &fumble);

// Numbers as the rolls' texts show them: "+5" or "-10"; " + 5" or " - 10",
// a term of a sum; " 12.50%", a chance.
std::string signednumber(int64_t value);
std::string signedterm(int64_t value);
std::string percenttext(double chance);

// One block of text per roll: the character, skill and bonus, difficulty
// and modifiers, the dice, the total and the result (and the odds).
std::string skilltext(const skillroll &roll);
// {"file", "name", "skill", "bonus", "difficulty", "modifiers", "dice",
//  "roll", "total", "moving", "fumble", "result", "seed"} and "odds";
// "result" is {"row", "text", "outcome"} (and "percent" when moving).
nlohmann::ordered_json skilljson(const skillroll &roll);
// The rolls as one JSON array.
nlohmann::ordered_json skillsjson(const std::vector<skillroll> &rolls);
// The chances before a roll that is not made yet, as a page shows them
// while the roll is set up: {"file", "name", "skill", "bonus",
// "difficulty", "modifiers", "moving", "odds"}, each as skilljson has it.
nlohmann::ordered_json skilloddsjson(const ruletables &tables, const skillrequest &request, const charactersheet &sheet,
                                     const skillbonus &skill);
