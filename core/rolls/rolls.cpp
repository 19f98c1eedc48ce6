// Dice rolls as the game master sees them: expressions from a command line
// or a request, each die shown; their exact odds; and a d100 roll on any
// table of the data folder whose first column holds d100 keys.
#include "core/rolls/rolls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/base/text.h"
#include "core/game/gamedata.h"

namespace {

// An expression is first parsed into a quorlen_diceexpr; its odds, when asked for, are tabulated
// into one diceodds that both the text and the JSON renderer read. A table roll goes in three
// steps: opentable fills a rollingtable, rolltable draws on it with the caller's generator, and
// the result is rendered as text or JSON without drawing again, so both forms show the same dice.
// Refusals come back as error values from the parsing, tabulating and opening steps, so the
// renderers have no failure path of their own.
constexpr int BARWIDTH = 40;
// Below this many outcomes, every count of a table of odds is a whole
// number held exactly, and is shown as a fraction beside its percent.
constexpr double EXACTOUTCOMES = 9007199254740992.0;  // 2^53

std::string formatted(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Takes a d100 counted from 0 to 99: 7 gives "07" and 42 gives "42". At 100 the tens would step
// past '9' in the character set, so the caller must keep to the range.
std::string twodigits(uint32_t roll) {
    return std::string(1, static_cast<char>('0' + roll / 10)) + static_cast<char>('0' + roll % 10);
}

}  // namespace

result<quorlen_diceexpr> parseexpr(std::string_view text, const std::string &field) {
    quorlen_diceexpr expr;
    const int32_t status = quorlen_parsedice(text.data(), text.size(), &expr);
    if (status == QUORLENDICE_OK) return expr;
    return makeerror(errorcode::notexpr, field, validutf8(text), {quorlen_dicestatustext(status)});
}

std::string rollline(const rolledexpr &roll) {
    return roll.source + ": " + showroll(roll);
}

// ordered_json keeps the order of insertion, so "line" comes after the keys rolljson wrote.
nlohmann::ordered_json rolllinejson(const rolledexpr &roll) {
    nlohmann::ordered_json out = rolljson(roll);
    out["line"] = rollline(roll);
    return out;
}

result<diceodds> tabulateodds(std::string_view source, const quorlen_diceexpr &expr, const std::string &field) {
    if (expr.openended) return makeerror(errorcode::oddsopen, field, validutf8(source));
    const uint64_t values = quorlen_countdicevalues(&expr);
    // Checked before the tables are sized, since both limits bound the memory and the work of what
    // follows.
    if (expr.dice > QUORLENDICEMAXODDSDICE || values > QUORLENDICEMAXODDSVALUES)
        return makeerror(errorcode::oddstoomany, field, validutf8(source),
                         {std::to_string(QUORLENDICEMAXODDSDICE), std::to_string(QUORLENDICEMAXODDSVALUES)});
    diceodds tabulated;
    diceodds *odds = &tabulated;
    odds->ways.assign(values, 0);
    quorlen_diceodds(&expr, odds->ways.data(), odds->ways.size());
    odds->values.clear();
    // Index i stands for the dice sum expr.dice + i, because the least sum is a 1 on each die. 3d6
    // has 16 values: i = 0 is 3 and i = 15 is 18. With a factor of 5 and a modifier of 2, i = 0
    // gives 3 * 5 + 2 = 17. The ways at i belong to the value at i, so the two vectors must keep
    // the same length and order.
    for (uint64_t i = 0; i < values; i++)
        odds->values.push_back((int64_t{expr.dice} + static_cast<int64_t>(i)) * expr.factor + expr.modifier);
    // Kept as a double because the power soon passes what 64 bits hold. Seven d100s give 10^14
    // outcomes, under the limit for exact counts; eight give 10^16, over it, and the odds are then
    // shown as percents without fractions.
    odds->outcomes = std::pow(static_cast<double>(expr.sides), expr.dice);
    odds->exact = odds->outcomes < EXACTOUTCOMES;
    odds->mean = quorlen_dicemean(&expr);
    odds->deviation = quorlen_dicedeviation(&expr);
    return tabulated;
}

// Needs at least one value: the first, the last and the greatest count are read without a check
// for an empty table.
std::string oddstext(std::string_view source, const diceodds &odds) {
    const double likeliest = *std::max_element(odds.ways.begin(), odds.ways.end());
    const int64_t low = odds.values.front(), high = odds.values.back();
    std::string out = std::string(source) + ": min " + std::to_string(low) + ", max " + std::to_string(high) +
                      ", mean " + shownumber(odds.mean) + ", standard deviation " + shownumber(odds.deviation);
    out += odds.exact ? ", " + formatted("%.0f", odds.outcomes) + " equally likely outcomes\n" : "\n";
    // The longest number is at one end of the range, so the padding below never comes out
    // negative; a width too small would wrap around, being unsigned. The same holds for the
    // counts, measured on the likeliest one.
    const size_t valuewidth = std::max(std::to_string(low).size(), std::to_string(high).size());
    const size_t wayswidth = odds.exact ? formatted("%.0f", likeliest).size() : 0;
    const std::string over = odds.exact ? "/" + formatted("%.0f", odds.outcomes) : "";
    for (size_t i = 0; i < odds.values.size(); i++) {
        std::string line = std::to_string(odds.values[i]);
        line.insert(0, valuewidth - line.size(), ' ');
        if (odds.exact) {
            const std::string count = formatted("%.0f", odds.ways[i]);
            line += "  " + std::string(wayswidth - count.size(), ' ') + count + over;
        }
        line += formatted("  %6.2f%%", odds.ways[i] / odds.outcomes * 100);
        // Bars are scaled to the likeliest value, not to 100%. For 3d6 the likeliest count is 27
        // of 216: the value 10 gets 12.50% and the full 40 marks, while 3, with 1 way, gets 0.46%
        // and 40 / 27 = 1.48, rounded to 1 mark. A value too rare for half a mark has no bar and
        // no trailing space.
        const auto marks = static_cast<size_t>(std::lround(odds.ways[i] / likeliest * BARWIDTH));
        if (marks > 0) line += " " + std::string(marks, '#');
        out += line + "\n";
    }
    return out;
}

nlohmann::ordered_json oddsjson(std::string_view source, const diceodds &odds) {
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    for (size_t i = 0; i < odds.values.size(); i++) {
        nlohmann::ordered_json value = {{"value", odds.values[i]}};
        if (odds.exact) value["ways"] = odds.ways[i];
        // Left unrounded here, where the text form cuts it to two decimals.
        value["percent"] = odds.ways[i] / odds.outcomes * 100;
        values.push_back(value);
    }
    return {{"expr", source},
            {"min", odds.values.front()},
            {"max", odds.values.back()},
            {"mean", odds.mean},
            {"deviation", odds.deviation},
            {"outcomes", odds.exact ? nlohmann::ordered_json(odds.outcomes) : nullptr},
            {"values", values}};
}

// ---- Table rolls ------------------------------------------------------------------

rollingtable::~rollingtable() {
    // Freeing a null table does nothing and the pool is tested first, so an object that was never
    // opened, or whose opening was refused halfway, is destroyed the same way. Copying is deleted
    // in the class because two copies would free the same table.
    std::free(table);
    if (pool.pool != nullptr) destroylexpool(&pool);
}

namespace {

// The file a table name stands for inside the data folder, or "" for a name
// that would reach outside it.
std::string tablepath(const std::string &name) {
    const quorlen_tablefile *file = quorlen_findtablefile(name.c_str());
    if (file != nullptr) return file->path;
    // A table of the game named otherwise than as written: letter case and
    // accents folded, as every name typed.
    if (const result<const quorlen_tablefile *> named = d100tablenamed(name, "table")) return (*named)->path;
    const std::filesystem::path path(name);
    if (path.empty() || path.is_absolute()) return "";
    // Compares whole path components: "a/../b" is refused though it would resolve inside, while
    // "a..b" passes.
    for (const std::filesystem::path &part : path)
        if (part == "..") return "";
    const std::string suffix = ".table";
    // The name must be longer than the suffix, so "tesoros/tamanno" gains ".table" and a name that
    // already ends in it is kept.
    const bool hassuffix =
        name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    return hassuffix ? name : name + suffix;
}

}  // namespace

std::optional<coreerror> opentable(const std::string &dir, const std::string &shown, const std::string &name,
                                   const std::string &column, rollingtable *opened) {
    opened->path = tablepath(name);
    std::error_code failed;
    // With the error code passed, a file that cannot be examined counts as not found instead of
    // throwing. The names suggested are those of the tables that have an index.
    if (opened->path.empty() || !std::filesystem::is_regular_file(std::filesystem::path(dir) / opened->path, failed)) {
        std::vector<std::string> names;
        for (const quorlen_tablefile &each : QUORLENTABLES)
            if (each.index != nullptr) names.emplace_back(each.name);
        return makeerror(errorcode::notable, "table", validutf8(name), {shown, nearestclause(names, name)});
    }
    quorlen_tablereport loaded;
    opened->table = quorlen_loadtablesized(&opened->pool, dir.c_str(), opened->path.c_str(), &loaded);
    if (quorlen_loadfailed(loaded.status))
        return makeerror(errorcode::tablenotload, "table", validutf8(opened->path), {loaded.reason});
    // A successful build of the index is the one that stores its table.
    if (quorlen_created100indexreport(opened->table, 0, &opened->index, &loaded) != 0)
        return makeerror(errorcode::notd100table, "table", validutf8(opened->path));
    // With no column asked for, opened->column keeps its -1, which rolltable reads as the whole
    // row.
    if (!column.empty()) {
        const result<uint32_t> found = columnnamed(opened->table, opened->path, column, "column");
        if (!found) return found.error();
        opened->column = static_cast<int32_t>(*found);
    }
    return std::nullopt;
}

// The generator is advanced by the d100 first and then handed to the cells from left to right.
// That order is part of what a seed reproduces, so changing it changes the results of old seeds.
tableroll rolltable(const rollingtable &opened, quorlen_dicegenerator *dice) {
    tableroll roll;
    roll.roll = quorlen_rolldie(dice, 100) - 1;
    roll.row = quorlen_searchd100index(&opened.index, roll.roll);
    const quorlen_table *table = opened.table;
    const char *key = quorlen_getelement(table, 0, static_cast<uint32_t>(roll.row));
    roll.key = key != nullptr ? key : "";
    for (uint32_t c = 1; c < table->ncols; c++) {
        // Skipped before rolltext runs, so the dice of the other cells are not drawn.
        if (opened.column >= 0 && c != static_cast<uint32_t>(opened.column)) continue;
        const char *title = quorlen_title(table, c);
        roll.columns.push_back(title != nullptr ? title : "(no text)");
        roll.texts.push_back(roll.row >= 0
                                 ? rolltext(quorlen_getelement(table, c, static_cast<uint32_t>(roll.row)), dice)
                                 : rolledtext{nullptr, {}});
    }
    return roll;
}

std::string tablerolltext(const rollingtable &opened, const tableroll &roll) {
    std::string out = opened.path + ": d100 " + twodigits(roll.roll);
    if (roll.row < 0) return out + ", no row covers it\n";
    out += ", row " + std::to_string(roll.row + 1) + " (key " + roll.key + ")";
    // With one column asked for, columns and texts hold that single entry, at index 0, and the
    // roll fits on one line.
    if (opened.column >= 0 && !roll.texts.empty())
        return out + ", " + roll.columns[0] + ": " + rolledline(roll.texts[0]) + "\n";
    out += "\n";
    for (size_t i = 0; i < roll.texts.size(); i++)
        out += "  " + roll.columns[i] + ": " + rolledline(roll.texts[i]) + "\n";
    return out;
}

nlohmann::ordered_json tablerolljson(const rollingtable &opened, const tableroll &roll) {
    nlohmann::ordered_json cells = nlohmann::ordered_json::array();
    // The cells are listed even when no row covers the roll; "row" and "key" are then null. Rows
    // count from 1 here, as in the text.
    for (size_t i = 0; i < roll.texts.size(); i++) {
        nlohmann::ordered_json cell = {{"column", roll.columns[i]}};
        cell.update(rolledtextjson(roll.texts[i]));
        cells.push_back(cell);
    }
    return {{"table", opened.path},
            {"roll", roll.roll},
            {"row", roll.row >= 0 ? nlohmann::ordered_json(roll.row + 1) : nullptr},
            {"key", roll.row >= 0 ? nlohmann::ordered_json(roll.key) : nullptr},
            {"cells", cells}};
}
