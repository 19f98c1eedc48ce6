// The dice roll as one act of play: expressions rolled die by die, their
// exact odds, or a d100 roll on a table of the data folder. A typed request
// in, every precondition checked here before the first roll; the rolls are
// then drawn one at a time, so that a long run is streamed, never held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/game/source.h"
#include "core/rolls/rolls.h"

// An expression is no longer than this: a longer one is refused unread.
constexpr size_t MAXEXPRBYTES = 200;

// What a roll asks, as the user gave it. Fields: "expr", "table",
// "column", "odds", "dice", "seed".
struct rollask {
    std::vector<std::string> exprs;   // dice expressions; none with a table
    std::string table;                // a table to roll d100 on; "" for none
    std::string column;               // its one column to show; "" for the whole row
    bool odds = false;                // the expressions' odds, nothing rolled
    uint32_t count = 1;               // everything is rolled this many times
    std::optional<std::string> dice;  // d100s rolled at the table, as readd100s reads them
    std::optional<uint32_t> seed;     // none: one is drawn (unless dice)
};

// A roll checked and ready to draw.
struct rollready {
    std::vector<std::string> sources;  // the expressions as written
    std::vector<quorlen_diceexpr> exprs;
    std::vector<diceodds> odds;           // with odds: one per expression, and nothing to roll
    std::vector<rolledexpr> scripted;     // the rolls made from dice rolled at the table, in order
    std::unique_ptr<rollingtable> table;  // with a table
    std::string tableinput;               // a table roll's input in a roll log: "--table NAME --column TITLE"
    uint32_t count = 1;
    std::optional<uint32_t> seed;  // the seed the dice are drawn with; none for dice rolled at the table
};

// Checks and readies the roll asked. Refused, with nothing rolled: neither
// or both of expressions and a table, a column without a table, odds of a
// table, an expression that does not parse (or has no table of odds), dice
// with a table, odds or a seed, dice not those the rolls take, a table not
// found or not a d100 table, a column not found, a table that does not load.
result<rollready> rollact(gamesource &source, const rollask &ask);

// One roll drawn: what a roll log's "input" holds, its line of text and its
// JSON document.
struct rolldrawn {
    std::string input;
    std::string text;
    nlohmann::ordered_json document;
};
// Draws every roll of ready in order (count times each expression, or the
// table), handing each to put; stops early when put returns false.
void drawrolls(const rollready &ready, const std::function<bool(const rolldrawn &)> &put);
