// Fuzzes the dice expressions: the input as a table text whose words are
// found, parsed, rolled, shown, read as money and averaged, and as one
// expression whose odds are tabulated when they are small; every roll is
// checked against the limits the parser promises; d100 expressions are
// also rolled from the input's bytes as dice rolled at the table.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/rolls/dicetext.h"
#include "fuzz/fuzzutil.h"
#include "quorlen/quorlen.h"

namespace {

void checkroll(const rolledexpr &roll) {
    const quorlen_diceexpr &expr = roll.expr;
    check(expr.dice >= 1 && expr.dice <= QUORLENDICEMAXDICE);
    check(expr.sides >= 1 && expr.sides <= QUORLENDICEMAXSIDES);
    check(expr.factor >= 1 && expr.factor <= QUORLENDICEMAXFACTOR);
    check(expr.openway <= QUORLENOPEN_LOW && (expr.openended || expr.openway == QUORLENOPEN_BOTH));
    check(roll.dice.size() >= 1 && roll.dice.size() <= QUORLENDICEMAXDICE);
    for (const uint32_t die : roll.dice) check(die >= 1 && die <= expr.sides);
    check(roll.total == roll.sum * expr.factor + expr.modifier);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    quorlen_dicegenerator dice;
    quorlen_seeddice(&dice, size);
    // As a table text (up to its first NUL, as the pool holds texts).
    const rolledtext rolled = rolltext(text.c_str(), &dice);
    for (const rolledexpr &roll : rolled.rolls) {
        checkroll(roll);
        showroll(roll);
    }
    rolledline(rolled);
    valueof(rolled);
    meanwords(text.c_str());
    // As one expression, every byte counted.
    quorlen_diceexpr expr;
    if (quorlen_parsedice(text.data(), text.size(), &expr) == QUORLENDICE_OK) {
        checkroll(rollexpr(text, expr, &dice));
        if (quorlen_countdicevalues(&expr) <= 2000 && expr.dice <= 20) {
            std::vector<double> ways(QUORLENDICEMAXODDSVALUES);
            check(quorlen_diceodds(&expr, ways.data(), ways.size()) ==
                  (expr.openended ? -1 : static_cast<int64_t>(quorlen_countdicevalues(&expr))));
        }
    }
    // As scripted d100s of an open-ended roll, of the way the first byte
    // picks, and as dice rolled at the table for the expression parsed.
    quorlen_openroll chain{};
    if (size > 0) chain.way = data[0] % 3;
    for (size_t i = 0; i < size && (i == 0 || chain.more); i++) quorlen_addopenroll(&chain, data[i] % 100 + 1);
    check(chain.rolls <= QUORLENDICEMAXOPENROLLS);
    if (chain.way == QUORLENOPEN_HIGH) check(chain.sign == 1);
    if (quorlen_parsedice(text.data(), text.size(), &expr) == QUORLENDICE_OK && rollsoned100(expr)) {
        std::vector<uint32_t> dice;
        for (size_t i = 0; i < size; i++) dice.push_back(data[i] % 100 + 1);
        size_t used = 0;
        rolledexpr roll;
        if (rollfromdice(text, expr, dice, &used, &roll)) checkroll(roll);
        check(used <= dice.size() + 1);
    }
    return 0;
}
