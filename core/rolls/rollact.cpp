// The dice roll's act: its preconditions in their order, the table opened
// through the source's folder, and the rolls drawn from the seed or taken
// from the dice rolled at the table.
#include "core/rolls/rollact.h"

#include "core/base/seeds.h"
#include "core/base/text.h"

namespace {

// The d100s rolled at the table for each expression, count times: exactly
// those the rolls take.
result<std::vector<rolledexpr>> rollsfromdice(const rollask &ask, const rollready &ready) {
    // Given dice take the place of drawn ones for expressions, so a table to roll on or a seed to
    // draw from contradicts them.
    if (!ask.table.empty() || ask.odds || ask.seed)
        return makeerror(errorcode::dicewithout, "dice", "", {"table", "odds", "seed"});
    result<std::vector<uint32_t>> dice = readd100s(*ask.dice, "dice");
    if (!dice) return dice.error();
    std::vector<std::string> sources;
    std::vector<quorlen_diceexpr> all;
    // Lays the rolls out in the order drawrolls hands them over: count 2 with expressions A and B
    // gives A, B, A, B. Both pairs of loops must keep this order, or a roll would appear under the
    // wrong expression.
    for (uint32_t n = 0; n < ask.count; n++) {
        for (size_t i = 0; i < ready.exprs.size(); i++) {
            if (!rollsoned100(ready.exprs[i]))
                return makeerror(errorcode::notd100, "dice", validutf8(ready.sources[i]));
            sources.push_back(ready.sources[i]);
            all.push_back(ready.exprs[i]);
        }
    }
    return rollallfromd100s("dice", sources, all, *dice);
}

}  // namespace

// Checks and prepares the request, leaving drawrolls only to roll and hand out. The first check
// that fails decides the error, and the table is opened after the others, so a request refused
// earlier never reaches its files.
result<rollready> rollact(gamesource &source, const rollask &ask) {
    if (ask.exprs.empty() && ask.table.empty()) return makeerror(errorcode::oneof, "expr", "", {"table"});
    if (!ask.exprs.empty() && !ask.table.empty()) return makeerror(errorcode::notboth, "expr", "", {"table"});
    if (!ask.column.empty() && ask.table.empty()) return makeerror(errorcode::needs, "column", "", {"table"});
    if (ask.odds && !ask.table.empty()) return makeerror(errorcode::oddsoftable, "odds", "", {"table"});
    for (const auto &[field, names] :
         {std::pair<const char *, std::vector<std::string>>{"table", {ask.table}}, {"column", {ask.column}}})
        if (std::optional<coreerror> refused = longname(field, names)) return *refused;
    rollready ready;
    ready.count = ask.count;
    for (const std::string &text : ask.exprs) {
        if (text.size() > MAXEXPRBYTES)
            return makeerror(errorcode::toolong, "expr", "", {std::to_string(MAXEXPRBYTES)});
        result<quorlen_diceexpr> expr = parseexpr(text, "expr");
        if (!expr) return expr.error();
        // sources and exprs grow together, so index i names the same expression in both, as the
        // later loops expect.
        ready.sources.push_back(text);
        ready.exprs.push_back(*expr);
    }
    // Odds are worked out rather than rolled, so this returns before a seed is chosen.
    if (ask.odds) {
        for (size_t i = 0; i < ready.exprs.size(); i++) {
            result<diceodds> odds = tabulateodds(ready.sources[i], ready.exprs[i], "expr");
            if (!odds) return odds.error();
            ready.odds.push_back(std::move(*odds));
        }
        return ready;
    }
    if (ask.dice) {
        result<std::vector<rolledexpr>> rolls = rollsfromdice(ask, ready);
        if (!rolls) return rolls.error();
        ready.scripted = std::move(*rolls);
    }
    if (!ask.table.empty()) {
        // Holding a table is what makes drawrolls roll on it instead of on expressions.
        ready.table = std::make_unique<rollingtable>();
        ready.tableinput = "--table " + ask.table + (ask.column.empty() ? "" : " --column " + ask.column);
        if (std::optional<coreerror> refused =
                opentable(source.tablesfolder(), source.datafolder(), ask.table, ask.column, ready.table.get()))
            return *refused;
    }
    // With given dice the seed stays empty, as nothing is drawn. Otherwise the one used, asked for
    // or fresh, is kept in ready, where drawrolls takes it from.
    if (!ask.dice) ready.seed = ask.seed ? *ask.seed : entropyseed();
    return ready;
}

// One generator serves the whole call, so repeated rolls go on along its sequence instead of
// starting over. put ends the rolling early by returning false.
void drawrolls(const rollready &ready, const std::function<bool(const rolldrawn &)> &put) {
    quorlen_dicegenerator dice;
    // Scripted rolls come without a seed; 0 then merely gives the generator a defined state, and
    // no die is drawn from it.
    quorlen_seeddice(&dice, ready.seed.value_or(0));
    if (ready.table) {
        const rollingtable &table = *ready.table;
        for (uint32_t n = 0; n < ready.count; n++) {
            const tableroll roll = rolltable(table, &dice);
            if (!put({ready.tableinput, tablerolltext(table, roll), tablerolljson(table, roll)})) return;
        }
        return;
    }
    // Runs on across the repeats and is not reset, as scripted holds one roll for each expression
    // of each repeat.
    size_t next = 0;
    for (uint32_t n = 0; n < ready.count; n++) {
        for (size_t i = 0; i < ready.exprs.size(); i++) {
            const rolledexpr roll =
                ready.scripted.empty() ? rollexpr(ready.sources[i], ready.exprs[i], &dice) : ready.scripted[next++];
            if (!put({ready.sources[i], rollline(roll) + "\n", rolllinejson(roll)})) return;
        }
    }
}
