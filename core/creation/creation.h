// Making a character at level 1 (docs/characters.md, "Making a
// character"): its stats rolled by the creation tables' rule, its people's
// bonuses and progressions, its profession's costs on every category of the
// skill list, and the ranks both start it with. The result is the character
// file's text and the ledger's first line, which records the rolls; the
// callers write them.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/development/development.h"
#include "core/development/ledger.h"
#include "core/game/creationtables.h"
#include "quorlen/quorlen.h"

// The longest name a character file holds, its NUL aside.
constexpr size_t MAXCHARACTERNAME = sizeof quorlen_character::name - 1;

// What a new character is made of. The people and the profession are
// matched as written, else ignoring letter case and accents.
struct newrequest {
    std::string name;
    std::string people, profession;
    std::optional<std::vector<uint32_t>> dice;  // the d100s rolled at the table, in the documented order
    std::optional<uint32_t> seed;               // else the dice's seed; without either one is drawn
    std::string time;                           // of the ledger's line
};

// One stat as rolled: its dice, and the score and potential they gave.
struct rolledstat {
    std::string name, abbreviation;
    bool prime;
    std::vector<uint32_t> dice;
    int32_t score, potential, bonus;  // bonus: the people's, added bonus 1
};

struct newcharacter {
    std::string name, people, profession;
    std::vector<rolledstat> stats;  // in the order of stats.table
    int32_t points;                 // the development points of level 1
    std::string text;               // the character file
    ledgerentry entry;              // the ledger's first line
};

// The d100s a profession's character rolls for its stats: the rule's dice
// per stat, prime stats and others, in the order of stats.table.
uint32_t newcharacterdice(const creationrules &rules, const professionentry &profession, const quorlen_table *stats);

// Makes a character by rules (free of problems) for the game's stats and
// stat bonuses and the development rules of its first level's points.
result<newcharacter> makecharacter(const quorlen_game &game, const creationrules &rules,
                                   const developrules &development, const newrequest &request);

// A file name for a character's name: its letters and digits folded to
// lower case, each other run of bytes one '-' ("Marin Sal" is
// "marin-sal.char"); "" when it holds none.
std::string characterfilename(const std::string &name);

// Writes the new character to path and its ledger beside it, under the
// folder's lock: the ledger's line first, then the file, created only where
// no file is. An error when the file or its ledger is there already
// (nothing written), or when a write fails (the ledger's line taken back).
std::optional<coreerror> writenewcharacter(const std::string &path, const newcharacter &made);

// {"peoples": [names], "professions": [names]}, in the tables' order.
nlohmann::ordered_json creationlistjson(const creationrules &rules);
// The peoples and professions for a terminal, each with what it gives.
std::string creationlisttext(const creationrules &rules, const quorlen_table *stats);

// The new character as JSON: {"file", "name", "people", "profession",
// "level", "points", "stats", "dice", "seed"}.
nlohmann::ordered_json newcharacterjson(const newcharacter &made, const std::string &file);
// The new character for a terminal: its stats roll by roll, then its points.
std::string newcharactertext(const newcharacter &made, const std::string &file);
