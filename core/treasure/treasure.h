// Treasures as the game master sees them, shared by the treasure command
// and the web server: the draws (each one call that seeds its generators
// and rolls everything, so a server holds one lock around it), their text
// and their JSON.
//
// The JSON is compact, keys in a fixed order, so the command's output and a
// server's answer for the same seed are the same bytes (docs/treasure.schema.json).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/rolls/dicetext.h"
#include "quorlen/quorlen.h"

// ---- Treasure -----------------------------------------------------------------

struct freetreasure {
    void operator()(quorlen_treasure *treasure) const {
        std::free(treasure);
    }
};

// An object's bonus in play (its composition's and its magic bonus added
// up) lies within this; a text beyond, or a sum beyond, reads as no bonus.
constexpr int32_t MAXINPLAYBONUS = 100000;

struct rolledobject {
    rolledtext item, bonus;
    std::vector<rolledtext> properties;  // one per property of the record, in order
};

// A treasure's record and the dice rolled in its texts.
struct rolledtreasure {
    std::unique_ptr<quorlen_treasure, freetreasure> record;
    std::vector<rolledobject> objects;
    std::vector<rolledtext> money;
};

// The two generators of a treasure draw: the C library's, for the tables'
// d100 rolls, and the dice generator, for the expressions in their texts.
struct treasuredice {
    uint32_t seed;
    quorlen_dicegenerator dice;
};

// Seeds both generators with seed.
treasuredice seedtreasure(uint32_t seed);
// Rolls the treasure of one code and the dice of its texts, the tables'
// rolls from the C library's generator. Returns a null record when memory
// ran out.
rolledtreasure drawtreasure(const quorlen_game &game, char code, treasuredice *dice);
// Seeds both generators with seed and rolls a treasure for each code in
// turn: one call, so that a server holds one lock around it.
std::vector<rolledtreasure> drawtreasures(const quorlen_game &game, std::string_view codes, uint32_t seed);

// What one or several treasures hold in money.
struct amount {
    std::string metal;
    int64_t value;
};
struct valuable {
    std::string item;   // "Cofre"
    int64_t worth;      // as rolled: 700
    std::string metal;  // "oro"
    std::string text;   // the table's text: "Cofre_de_1d10x100_oro"
};
struct hoard {
    std::vector<amount> coins;        // per metal, in the order met
    std::vector<valuable> valuables;  // of one treasure (a whole run counts them instead)
    uint64_t nvaluables = 0;          // valuables met
    std::vector<amount> worth;        // the valuables' worth per metal
    std::vector<std::string> others;  // money texts of no worth that can be read
    std::vector<amount> total;        // coins and worth per metal
};
// Adds a treasure's money to a hoard; keeplist keeps each valuable and other
// text (a whole run of many treasures counts them only).
void addtohoard(hoard *into, const rolledtreasure &treasure, bool keeplist);

// The text of a treasure: its code, carrier and kinds, an object per line,
// each money roll as rolled and the treasure's hoard.
std::string treasuretext(const rolledtreasure &treasure);
// The hoard of a whole run of treasures, and the legend of the property letters.
std::string wholehoardtext(const hoard &whole, uint64_t treasures);
std::string legendtext();

nlohmann::ordered_json treasurejson(const rolledtreasure &treasure);
nlohmann::ordered_json hoardjson(const hoard &summary);
// The JSON document of a draw: {"seed", "treasures", "hoard"}.
nlohmann::ordered_json treasurejson(const std::vector<rolledtreasure> &treasures, uint32_t seed);
// The codes as tesoro.table writes them: each code as typed, else in the
// other letter case when only that is in the table; nosuchname about field
// naming the table's codes for one it has in neither.
result<std::string> knowncodes(const quorlen_game &game, std::string_view codes, const std::string &field);

// ---- Codes ----------------------------------------------------------------------

// The codes of tesoro.table, each with its object kind, money kind and
// carrier, as text lines and as JSON.
std::string codelisttext(const quorlen_game &game);
nlohmann::ordered_json codelistjson(const quorlen_game &game);
