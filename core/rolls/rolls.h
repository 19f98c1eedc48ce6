// Dice rolls as the game master sees them, shared by the roll command and
// the web server: expressions from a command line or a request, each die
// shown, their exact odds, and a d100 roll on a table of the data folder.
// The JSON is compact, keys in a fixed order, so the command's output and a
// server's answer for the same seed are the same bytes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/rolls/dicetext.h"
#include "quorlen/quorlen.h"

// Parses an expression given on a command line or in a request. Returns
// false with error set ("\"2d\": not a dice expression (...)").
bool parseexpr(std::string_view text, quorlen_diceexpr *expr, std::string *error);
// "3d6: 4 + 2 + 6 = 12".
std::string rollline(const rolledexpr &roll);
// One roll of the roll command's JSON: rolljson(roll) and its "line", the
// rollline a page shows as the command line does.
nlohmann::ordered_json rolllinejson(const rolledexpr &roll);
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
    std::vector<rolledtext> texts;     // the row's cells, the key aside (or the one column asked for)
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
// How opening a table went.
enum class tableopening {
    opened,
    badname,  // no such file, its column 0 holds no d100 keys or it has no such column
    failed,   // the file does not load (or loses texts in the largest pool)
};
// Opens the table name (a table of the game, "tamanno", or a file of the
// data folder, "tesoros/tamanno.table" or "tesoros/tamanno") with column
// (empty: the whole row), in a pool sized to it. Returns opened, or why not
// with error set.
tableopening opentable(const std::string &dir, const std::string &name, const std::string &column, rollingtable *table,
                       std::string *error);
tableroll rolltable(const rollingtable &table, quorlen_dicegenerator *dice);
std::string tablerolltext(const rollingtable &table, const tableroll &roll);
nlohmann::ordered_json tablerolljson(const rollingtable &table, const tableroll &roll);
