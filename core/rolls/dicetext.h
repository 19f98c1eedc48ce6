// Table texts with their dice rolled: the expressions found among a text's
// words, each rolled and shown die by die, the text read as money (coins or
// an item of value with its worth), the mean a text's dice give, and the
// expressions of the tables that are malformed and so stay as text.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "quorlen/quorlen.h"

// One expression as rolled.
struct rolledexpr {
    std::string source;  // as written: "1d10x100"
    size_t start;        // its first byte in the text it was found in
    quorlen_diceexpr expr;
    std::vector<uint32_t> dice;  // each die as rolled
    int64_t sum;                 // the dice added up (an open-ended roll with its signs)
    int64_t total;               // sum * factor + modifier
};

// A table text and the expressions rolled among its words, in word order.
struct rolledtext {
    const char *text;  // the table's text, null where the tables lack one
    std::vector<rolledexpr> rolls;
};

// Rolls one parsed expression with generator.
rolledexpr rollexpr(std::string_view source, const quorlen_diceexpr &expr, quorlen_dicegenerator *generator,
                    size_t start = 0);
// Rolls every well-formed expression among the words of text (null: none).
rolledtext rolltext(const char *text, quorlen_dicegenerator *generator);

// Dice rolled at the table instead of drawn: d100 results, each 1 to 100
// ("00", as the dice show it, for 100; never "0"), at most
// QUORLENDICEMAXDICE of them, apart by commas: "97,12,00". baddie or
// toomanydice about field otherwise.
result<std::vector<uint32_t>> readd100s(std::string_view text, const std::string &field);
// Whether an expression rolls one d100 (plain or open-ended), so that
// d100 results rolled at the table can stand for its die.
bool rollsoned100(const quorlen_diceexpr &expr);
// Rolls such an expression from dice, taking them from dice[*used] on as
// the open-ended rule asks and moving *used past them. Returns false when
// they run out, with *used the number of dice the rolls need at least.
bool rollfromdice(std::string_view source, const quorlen_diceexpr &expr, const std::vector<uint32_t> &dice,
                  size_t *used, rolledexpr *roll);
// What field giving given d100 results is told when the rolls take needed:
// dicetoofew ("gives 1 d100 result, too few: the rolls need at least 2 d100
// results", atleast: the rolls were cut short), or dicetoomany ("..., too
// many: the rolls take 1 d100 result").
coreerror dicecounterror(const std::string &field, size_t given, size_t needed, bool atleast);
// Rolls expression i (a one-d100 expression) as written in sources[i], in
// turn, from dice rolled at the table, which must be exactly those the rolls
// take; dicecounterror about field naming how many they need otherwise.
result<std::vector<rolledexpr>> rollallfromd100s(const std::string &field, const std::vector<std::string> &sources,
                                                 const std::vector<quorlen_diceexpr> &exprs,
                                                 const std::vector<uint32_t> &dice);

// The dice of a roll and what they make: "57", "5 + 3 = 8", "7 × 100 = 700",
// "(5 + 3) × 10 - 2 = 78", "3 - 45 = -42" (an open-ended roll gone down).
std::string showroll(const rolledexpr &roll);
// The text as written, words apart: "Cofre de 1d10x100 oro" ("--" when missing).
std::string writtenwords(const rolledtext &text);
// A table's text, null where the tables lack one, as written words apart.
std::string writtenwords(const char *text);
// The text with each expression replaced by its total: "Cofre de 700 oro".
std::string rolledwords(const rolledtext &text);
// The text with each expression replaced by its dice: "Cofre de 7 × 100 = 700 oro".
std::string showndice(const rolledtext &text);
// A text's line: "2d6 oro → 5 + 3 = 8 oro", or the words alone when they
// hold no expression.
std::string rolledline(const rolledtext &text);

// What a money text is worth: AMOUNT METAL is coins ("2d6_oro"), ITEM [de]
// AMOUNT METAL an item of value ("Joya_de_250_oro"); AMOUNT is a number or
// an expression. Anything else is an other thing, with no worth.
enum class moneykind { coins, valuable, other };
struct moneyvalue {
    moneykind kind;
    int64_t amount;     // the coins, or the item's worth
    std::string metal;  // the last word: "oro"
    std::string item;   // a valuable's name: "Joya", "Perla negra"
};
moneyvalue valueof(const rolledtext &text);
// Adds b to a, stopping at the ends of 64 bits instead of wrapping.
int64_t addamounts(int64_t a, int64_t b);

// The text with each expression replaced by its mean ("2d6_oro": "7 oro",
// "1d10x100": "550"), or "" when it holds no expression.
std::string meanwords(const char *text);
// A number as a game master reads it: "7", "3.5", "-0.25".
std::string shownumber(double value);

// A word of a table that looks like an expression but is left as text.
struct malformedexpr {
    const char *path;    // the table's file, inside the data folder
    uint32_t row;        // counted from 1 below the header
    std::string column;  // the column's title
    std::string text;    // the cell
    std::string word;    // the word at fault
    int32_t status;      // why (a QUORLENDICE_ status)
};
// Every such word in the loaded tables of game, table by table in load order.
std::vector<malformedexpr> findmalformedexprs(const quorlen_game &game);
// "dice expression "2d6x" in "2d6x_oro" is left as text, not a dice
// expression (...) (row 3, column "Rico")".
std::string describe(const malformedexpr &problem);

// A table text as JSON: {"text", "shown", "line", "rolls"}.
nlohmann::ordered_json rolledtextjson(const rolledtext &text);
// One rolled expression as JSON: {"expr", "dice", "sum", "total"}.
nlohmann::ordered_json rolljson(const rolledexpr &roll);
