// Table texts with their dice rolled. A text is a row of words joined by
// '_'; every rendering walks those words once and puts a rolled expression
// in place of the word it was found at.
#include "core/rolls/dicetext.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "core/base/numbers.h"
#include "core/base/text.h"

namespace {

constexpr char WORDSEPARATOR = '_';
// Stands for a whole text the tables lack: renderwords gives it for a null pointer, while an empty
// text renders as one empty word.
const char MISSING[] = "--";
// A plain number of more digits than this is no amount: an amount then stays
// below 10^15, and a thousand of them below 2^63.
constexpr size_t MAXAMOUNTDIGITS = 15;

// A view into the text that wordsof split, so it must not outlive that text. start is the byte
// offset by which rollat matches a word to its roll.
struct word {
    std::string_view text;
    size_t start;
};

// Splits at each separator and keeps empty words, so "a__b" gives three words and an empty text
// gives one. The result thus holds at least one word, and each start is the true offset in the
// text.
std::vector<word> wordsof(std::string_view text) {
    std::vector<word> words;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(WORDSEPARATOR, start);
        // With no separator left the length is npos, which substr takes as the rest of the text.
        words.push_back({text.substr(start, end == std::string_view::npos ? end : end - start), start});
        if (end == std::string_view::npos) return words;
        start = end + 1;
    }
}

// Finds the roll by its offset, not by its text, as the same expression may stand twice in one
// text with different dice. The pointer reaches into text.rolls and is null for a plain word.
const rolledexpr *rollat(const rolledtext &text, size_t start) {
    for (const rolledexpr &roll : text.rolls)
        if (roll.start == start) return &roll;
    return nullptr;
}

// The words of a text joined by spaces, each rolled expression shown by show.
std::string renderwords(const rolledtext &text, const std::function<std::string(const rolledexpr &)> &show) {
    // Tested before wordsof, since a string_view cannot be built from a null pointer.
    if (text.text == nullptr) return MISSING;
    std::string out;
    for (const word &each : wordsof(text.text)) {
        if (each.start > 0) out += ' ';  // every word but the first follows a separator
        const rolledexpr *roll = rollat(text, each.start);
        out += roll != nullptr ? show(*roll) : std::string(each.text);
    }
    return out;
}

// The sign becomes an operator with spaces around it, so 3 gives " + 3" and -45 gives " - 45",
// ready for showroll to append.
std::string signedpart(int64_t value) {
    return (value < 0 ? " - " : " + ") + std::to_string(value < 0 ? -value : value);
}

// A plain number of at most MAXAMOUNTDIGITS digits.
bool readamount(std::string_view text, int64_t *amount) {
    // The length is limited before the scan, so the value stays below 10^15 and fits the amount.
    // Leading zeros count towards the limit.
    if (text.empty() || text.size() > MAXAMOUNTDIGITS) return false;
    const char *cursor = text.data();
    const quorlen_number number = quorlen_scandigitsto(&cursor, text.data() + text.size());
    // Fewer digits than bytes means the scan met something else, as in "25a", and the word is no
    // amount.
    if (number.digits != text.size()) return false;
    *amount = static_cast<int64_t>(number.wide);
    return true;
}

// Takes the words from index from up to, but not including, to; equal bounds give an empty string.
std::string joinwords(const std::vector<word> &words, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; i++) out += (i > from ? " " : "") + std::string(words[i].text);
    return out;
}

}  // namespace

// Draws from generator and moves it on, so with one seed the order of calls decides which dice
// each roll gets. The source and the dice are copied into the result.
rolledexpr rollexpr(std::string_view source, const quorlen_diceexpr &expr, quorlen_dicegenerator *generator,
                    size_t start) {
    quorlen_diceroll roll;
    quorlen_rolldice(&expr, generator, &roll);
    return {std::string(source), start, expr, std::vector<uint32_t>(roll.dice, roll.dice + roll.ndice), roll.sum,
            roll.total};
}

// Rolls the words that quorlen_nextdiceword reports with an OK status; a malformed one draws no
// dice and later shows as written. The result keeps the text pointer itself, so the text must
// outlive it.
rolledtext rolltext(const char *text, quorlen_dicegenerator *generator) {
    rolledtext rolled{text, {}};
    if (text == nullptr) return rolled;
    size_t cursor = 0;
    quorlen_diceword found;
    while (quorlen_nextdiceword(text, &cursor, &found) == 1)
        if (found.status == QUORLENDICE_OK)
            rolled.rolls.push_back(
                rollexpr(std::string_view(text + found.start, found.length), found.expr, generator, found.start));
    return rolled;
}

// Writes the dice, then the factor, the modifier and the total. A single die with factor 1 and no
// modifier shows as its total alone, such as "57", as there is nothing to work out. An open-ended
// roll must hold at least one die, since its first is read.
std::string showroll(const rolledexpr &roll) {
    const quorlen_diceexpr &expr = roll.expr;
    if (roll.dice.size() == 1 && expr.factor == 1 && expr.modifier == 0) return std::to_string(roll.total);
    // An open-ended roll gone down subtracts every die after the first.
    const bool down = expr.openended && roll.sum < static_cast<int64_t>(roll.dice[0]);
    std::string parts;
    // Dice 3 and 45 with sum -42: the sum is below 3, so down holds and the second die is added as
    // -45, which gives "3 - 45".
    for (size_t i = 0; i < roll.dice.size(); i++)
        parts += i == 0 ? std::to_string(roll.dice[i]) : signedpart(down ? -int64_t{roll.dice[i]} : roll.dice[i]);
    // The brackets show that the factor takes the whole sum: 5 and 3 with factor 10 and modifier
    // -2 read "(5 + 3) × 10 - 2 = 78". One die alone needs none.
    if (expr.factor != 1) {
        if (roll.dice.size() > 1) parts = "(" + parts + ")";
        parts += " × " + std::to_string(expr.factor);
    }
    if (expr.modifier != 0) parts += signedpart(expr.modifier);
    return parts + " = " + std::to_string(roll.total);
}

std::string writtenwords(const rolledtext &text) {
    return renderwords(text, [](const rolledexpr &roll) { return roll.source; });
}

// With no rolls in the rolledtext each word shows as it stands, and null still gives MISSING.
std::string writtenwords(const char *text) {
    return writtenwords(rolledtext{text, {}});
}

std::string rolledwords(const rolledtext &text) {
    return renderwords(text, [](const rolledexpr &roll) { return std::to_string(roll.total); });
}

std::string showndice(const rolledtext &text) {
    return renderwords(text, showroll);
}

// A missing text has no rolls either, so its line is MISSING alone, without an arrow.
std::string rolledline(const rolledtext &text) {
    if (text.rolls.empty()) return writtenwords(text);
    return writtenwords(text) + " → " + showndice(text);
}

// Reads from the end: the last word is the metal, the one before it the amount, and the words
// before those the item. The kind stays other until the amount is accepted, so an early return
// carries no worth.
moneyvalue valueof(const rolledtext &text) {
    moneyvalue value{moneykind::other, 0, "", ""};
    if (text.text == nullptr) return value;
    const std::vector<word> words = wordsof(text.text);
    const size_t n = words.size();
    if (n < 2 || words[n - 1].text.empty()) return value;
    // A rolled amount is looked up first, as the word itself, such as "2d6", would fail
    // readamount.
    const rolledexpr *roll = rollat(text, words[n - 2].start);
    if (roll != nullptr)
        value.amount = roll->total;
    else if (!readamount(words[n - 2].text, &value.amount))
        return value;
    value.metal = words[n - 1].text;
    if (n == 2) {
        value.kind = moneykind::coins;
        return value;
    }
    // "Joya de 250 oro": the item is the words before the amount, less the
    // "de" that joins them to it.
    size_t itemwords = n - 2;
    // "Joya_de_250_oro" has 4 words, so itemwords goes from 2 to 1 and the item is "Joya". The
    // test for more than one word keeps the item from becoming empty when "de" is all there is.
    if (itemwords > 1 && (words[itemwords - 1].text == "de" || words[itemwords - 1].text == "del")) itemwords--;
    value.kind = moneykind::valuable;
    value.item = joinwords(words, 0, itemwords);
    return value;
}

// A sum overflows only when both numbers have the same sign, so the sign of b alone tells which
// end was passed.
int64_t addamounts(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// Reuses the rendering of rolls: each mean goes as text into the source of a rolledexpr, and
// renderwords puts it in the place of the word. Nothing is drawn from a generator. Null gives ""
// here, not MISSING.
std::string meanwords(const char *text) {
    rolledtext means{text, {}};
    if (text == nullptr) return "";
    size_t cursor = 0;
    quorlen_diceword found;
    while (quorlen_nextdiceword(text, &cursor, &found) == 1)
        if (found.status == QUORLENDICE_OK) {
            rolledexpr mean{};
            mean.source = shownumber(quorlen_dicemean(&found.expr));
            mean.start = found.start;
            means.rolls.push_back(mean);
        }
    if (means.rolls.empty()) return "";
    return renderwords(means, [](const rolledexpr &mean) { return mean.source; });
}

// Whole numbers below 10^15 print without decimals; others are rounded to two and lose their
// trailing zeros, so 3.5 prints as "3.50" and is shown as "3.5".
std::string shownumber(double value) {
    char text[64];
    if (std::nearbyint(value) == value && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string shown = text;
    while (shown.back() == '0') shown.pop_back();
    // A value that rounds to a whole one, such as 2.999, is "3." by now and loses its point too.
    // Until here the point keeps the loop from removing zeros of the whole part, as in "10.00".
    if (shown.back() == '.') shown.pop_back();
    return shown;
}

// Keeps the words that quorlen_nextdiceword reports with a status other than OK, the same ones
// rolltext leaves unrolled. Title, cell and word are copied into strings, while path stays the
// pointer held by QUORLENTABLES.
std::vector<malformedexpr> findmalformedexprs(const quorlen_game &game) {
    std::vector<malformedexpr> found;
    for (const quorlen_tablefile &file : QUORLENTABLES) {
        const quorlen_table *table = game.*file.table;
        // A null member of game is a table that is not loaded; it adds nothing.
        if (table == nullptr) continue;
        for (uint32_t r = 0; r < table->nrows; r++) {
            for (uint32_t c = 0; c < table->ncols; c++) {
                const char *cell = quorlen_getelement(table, c, r);
                if (cell == nullptr) continue;
                size_t cursor = 0;
                quorlen_diceword word;
                while (quorlen_nextdiceword(cell, &cursor, &word) == 1) {
                    if (word.status == QUORLENDICE_OK) continue;
                    const char *title = quorlen_title(table, c);
                    found.push_back({file.path, r + 1, title != nullptr ? title : "(no text)", cell,
                                     std::string(cell + word.start, word.length), word.status});
                }
            }
        }
    }
    return found;
}

std::string describe(const malformedexpr &problem) {
    return "dice expression \"" + problem.word + "\" in \"" + problem.text + "\" is left as text, " +
           quorlen_dicestatustext(problem.status) + " (row " + std::to_string(problem.row) + ", column \"" +
           problem.column + "\")";
}

// For a missing text "shown" is null while "line" still reads "--", so a reader of the JSON can
// tell it from a text of words.
nlohmann::ordered_json rolledtextjson(const rolledtext &text) {
    nlohmann::ordered_json rolls = nlohmann::ordered_json::array();
    for (const rolledexpr &roll : text.rolls) rolls.push_back(rolljson(roll));
    return {{"text", pooltextjson(text.text)},
            {"shown", text.text != nullptr ? nlohmann::ordered_json(rolledwords(text)) : nullptr},
            {"line", rolledline(text)},
            {"rolls", rolls}};
}

nlohmann::ordered_json rolljson(const rolledexpr &roll) {
    return {{"expr", roll.source}, {"dice", roll.dice}, {"sum", roll.sum}, {"total", roll.total}};
}

// Splits at commas the way wordsof splits at separators, so an empty text or a doubled comma
// yields an empty item, which readnumber refuses. "97,12,00" gives 97, 12 and 100.
result<std::vector<uint32_t>> readd100s(std::string_view text, const std::string &field) {
    constexpr uint32_t D100SIDES = 100;
    std::vector<uint32_t> dice;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        uint32_t value;
        // Taken before readnumber, which would read "00" as 0 and refuse it as below 1.
        if (item == "00")
            value = D100SIDES;
        else if (!readnumber(item, 1, D100SIDES, &value))
            return makeerror(errorcode::baddie, field, validutf8(item));
        // Tested before the item is added, so a full list passes and one more item is refused. The
        // item is read first, so a bad one at that place is baddie instead.
        if (dice.size() == QUORLENDICEMAXDICE)
            return makeerror(errorcode::toomanydice, field, "",
                             {plural(QUORLENDICEMAXDICE, "d100 result", "d100 results")});
        dice.push_back(value);
        if (comma == std::string_view::npos) return dice;
        start = comma + 1;
    }
}

// Factor, modifier and open-endedness play no part in the test, as rollfromdice applies them to
// the dice given.
bool rollsoned100(const quorlen_diceexpr &expr) {
    return expr.dice == 1 && expr.sides == 100;
}

// When this returns false, roll holds just the dice taken so far, without a sum or total.
bool rollfromdice(std::string_view source, const quorlen_diceexpr &expr, const std::vector<uint32_t> &dice,
                  size_t *used, rolledexpr *roll) {
    *roll = {std::string(source), 0, expr, {}, 0, 0};
    quorlen_openroll chain{};
    chain.way = expr.openway;
    // The first die is taken in any case, and more only while an open-ended chain asks for them,
    // so a plain d100 stops after one whatever it shows.
    while (roll->dice.empty() || (expr.openended && chain.more)) {
        // The lacking die is counted too: with 1 die given and a second asked for, *used ends at
        // 2, which the caller reports as needed.
        if (*used >= dice.size()) {
            (*used)++;
            return false;
        }
        const uint32_t d100 = dice[(*used)++];
        roll->dice.push_back(d100);
        quorlen_addopenroll(&chain, d100);
    }
    // The chain's total carries the signs of an open-ended roll, so it can fall below the first
    // die; showroll tells a roll gone down by that.
    roll->sum = chain.total;
    roll->total = roll->sum * expr.factor + expr.modifier;
    return true;
}

coreerror dicecounterror(const std::string &field, size_t given, size_t needed, bool atleast) {
    const auto counted = [](size_t count) {
        return plural(static_cast<int64_t>(count), "d100 result", "d100 results");
    };
    return makeerror(atleast ? errorcode::dicetoofew : errorcode::dicetoomany, field, "",
                     {counted(given), counted(needed)});
}

// One used counter runs through all the rolls, so each starts at the die after the last one taken
// before it.
result<std::vector<rolledexpr>> rollallfromd100s(const std::string &field, const std::vector<std::string> &sources,
                                                 const std::vector<quorlen_diceexpr> &exprs,
                                                 const std::vector<uint32_t> &dice) {
    size_t used = 0;
    std::vector<rolledexpr> rolls;
    // With three plain d100s and one die given, the second roll fails with used at 2; the third
    // would need one more, so the error names 2 + 3 - 1 - 1 = 3.
    for (size_t i = 0; i < exprs.size() && i < sources.size(); i++) {
        rolledexpr roll;
        // Each roll after the one cut short takes one d100 at least.
        if (!rollfromdice(sources[i], exprs[i], dice, &used, &roll))
            return dicecounterror(field, dice.size(), used + exprs.size() - i - 1, true);
        rolls.push_back(std::move(roll));
    }
    // Reached only when the rolls all had their dice, so a difference means dice left over, and
    // used is the exact number needed.
    if (used != dice.size()) return dicecounterror(field, dice.size(), used, false);
    return rolls;
}
