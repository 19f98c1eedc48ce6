// Treasures and dice rolls as the game master sees them, shared by the
// treasure and roll commands and the web server: the draws (each one call
// that seeds its generators and rolls everything, so a server holds one lock
// around it), their text and their JSON.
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

#include "programs/dicetext.h"
#include "quorlen/quorlen.h"

// ---- Treasure -----------------------------------------------------------------

struct freetreasure {
    void operator()(quorlen_treasure *treasure) const {
        std::free(treasure);
    }
};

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

// A table text as JSON: {"text", "shown", "line", "rolls"}.
nlohmann::ordered_json rolledtextjson(const rolledtext &text);
nlohmann::ordered_json treasurejson(const rolledtreasure &treasure);
nlohmann::ordered_json hoardjson(const hoard &summary);
// The JSON document of a draw: {"seed", "treasures", "hoard"}.
nlohmann::ordered_json treasurejson(const std::vector<rolledtreasure> &treasures, uint32_t seed);
// drawtreasures and its JSON document, for a server. Fills error (and
// returns null) for a code that the treasure table lacks, or when memory ran
// out; nothing is rolled for an unknown code.
nlohmann::ordered_json treasurejson(const quorlen_game &game, std::string_view codes, uint32_t seed,
                                    std::string *error);
// The first character of codes that tesoro.table has no row for, or -1.
int firstunknowncode(const quorlen_game &game, std::string_view codes);

// Compact JSON, invalid UTF-8 of a table text replaced, then a newline.
std::string jsontext(const nlohmann::ordered_json &value);

// ---- Codes ----------------------------------------------------------------------

// The codes of tesoro.table, each with its object kind, money kind and
// carrier, as text lines and as JSON.
std::string codelisttext(const quorlen_game &game);
nlohmann::ordered_json codelistjson(const quorlen_game &game);

// ---- Dice rolls -----------------------------------------------------------------

// Parses an expression given on a command line or in a request. Returns
// false with error set ("\"2d\": not a dice expression (...)").
bool parseexpr(std::string_view text, quorlen_diceexpr *expr, std::string *error);
// "3d6: 4 + 2 + 6 = 12".
std::string rollline(const rolledexpr &roll);
nlohmann::ordered_json rolljson(const rolledexpr &roll);
// One roll of a valid expression from a generator seeded with seed, as
// JSON {"seed", "rolls": [...]}; for a server. Fills error for an invalid one.
nlohmann::ordered_json rolljson(std::string_view text, uint32_t seed, std::string *error);

// The exact odds of an expression: each value it can give, from the least,
// with the number of the equally likely outcomes that give it.
struct diceodds {
    std::vector<int64_t> values;
    std::vector<double> ways;
    double outcomes;  // sides to the power of dice
    bool exact;       // whether every count is a whole number held exactly (below 2^53)
    double mean, deviation;
};
// Tabulates the odds of a parsed expression. Returns false with error set
// when it cannot be tabulated (open-ended, too many dice or values).
bool tabulateodds(std::string_view source, const quorlen_diceexpr &expr, diceodds *odds, std::string *error);
// The odds as text: min, max, mean, deviation and each value's chance with
// a bar. Returns false with error set when they cannot be tabulated.
bool oddstext(std::string_view source, const quorlen_diceexpr &expr, std::string *text, std::string *error);
// The odds of an expression as JSON {"expr", "min", "max", "mean",
// "deviation", "outcomes" (null when not exact), "values": [{"value",
// "ways" (when exact), "percent"}]}; for a server. Fills error (and returns
// null) for an invalid expression or one that cannot be tabulated.
nlohmann::ordered_json oddsjson(std::string_view text, std::string *error);

// A d100 roll on a table of the data folder whose column 0 holds d100 keys.
struct tableroll {
    uint32_t roll;                     // 0 to 99
    int32_t row;                       // the data row, or -1 when no key covers the roll
    std::string key;                   // its key cell
    std::vector<std::string> columns;  // the titles of the cells below
    std::vector<rolledtext> cells;     // the row's cells, the key aside (or the one column asked for)
};
// A table opened for rolling: its pool, the table and its d100 index.
struct rollingtable {
    std::string path;  // inside the data folder
    lexpool pool{};
    quorlen_table *table = nullptr;
    quorlen_d100index index{};
    int32_t column = -1;  // the one column to show, or -1 for the whole row
    rollingtable() = default;
    rollingtable(const rollingtable &) = delete;
    rollingtable &operator=(const rollingtable &) = delete;
    ~rollingtable();
};
// Opens the table name (a table of the game, "tamanno", or a file of the
// data folder, "tesoros/tamanno.table" or "tesoros/tamanno") with column
// (empty: the whole row). Returns false with error set when there is no
// such file, it does not load, its column 0 holds no d100 keys or it has no
// such column.
bool opentable(const std::string &dir, const std::string &name, const std::string &column, rollingtable *table,
               std::string *error);
tableroll rolltable(const rollingtable &table, quorlen_dicegenerator *dice);
std::string tablerolltext(const rollingtable &table, const tableroll &roll);
nlohmann::ordered_json tablerolljson(const rollingtable &table, const tableroll &roll);
