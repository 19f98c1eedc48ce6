// Dice rolls as the game master sees them, shared by the roll command and
// the web server: expressions from a command line or a request, each die
// shown, their exact odds, and a d100 roll on a table of the data folder.
// The JSON is compact, keys in a fixed order, so the command's output and a
// server's answer for the same seed are the same bytes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/rolls/dicetext.h"
#include "quorlen/quorlen.h"

// Parses an expression given on a command line or in a request; notexpr
// about field otherwise ("\"2d\": not a dice expression (...)").
result<quorlen_diceexpr> parseexpr(std::string_view text, const std::string &field);
// "3d6: 4 + 2 + 6 = 12".
std::string rollline(const rolledexpr &roll);
// One roll of the roll command's JSON: rolljson(roll) and its "line", the
// rollline a page shows as the command line does.
nlohmann::ordered_json rolllinejson(const rolledexpr &roll);

// The exact odds of an expression: each value it can give, from the least,
// with the number of the equally likely outcomes that give it.
struct diceodds {
    std::vector<int64_t> values;
    std::vector<double> ways;
    double outcomes;  // sides to the power of dice
    bool exact;       // whether every count is a whole number held exactly (below 2^53)
    double mean, deviation;
};
// Tabulates the odds of a parsed expression; oddsopen or oddstoomany about
// field when they cannot be tabulated (open-ended, too many dice or values).
result<diceodds> tabulateodds(std::string_view source, const quorlen_diceexpr &expr, const std::string &field);
// The odds of the expression source as text: min, max, mean, deviation and
// each value's chance with a bar.
std::string oddstext(std::string_view source, const diceodds &odds);
// The same as JSON {"expr", "min", "max", "mean", "deviation", "outcomes"
// (null when not exact), "values": [{"value", "ways" (when exact), "percent"}]}.
nlohmann::ordered_json oddsjson(std::string_view source, const diceodds &odds);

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
// Opens the table name (a table of the game, "tamanno", or a file of the
// data folder dir, "tesoros/tamanno.table" or "tesoros/tamanno") with column
// (empty: the whole row), in a pool sized to it; messages name the folder
// as shown. Refused: notable (no such file), notd100table, the column's
// nosuchname (usage), tablenotload (the file does not load, or loses texts
// in the largest pool).
std::optional<coreerror> opentable(const std::string &dir, const std::string &shown, const std::string &name,
                                   const std::string &column, rollingtable *table);
tableroll rolltable(const rollingtable &table, quorlen_dicegenerator *dice);
std::string tablerolltext(const rollingtable &table, const tableroll &roll);
nlohmann::ordered_json tablerolljson(const rollingtable &table, const tableroll &roll);
