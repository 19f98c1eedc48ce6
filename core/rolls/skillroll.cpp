// Skill and maneuver rolls: the bonus found on the sheet, the open-ended
// roll read against a maneuver table, and the exact odds of its rows.
#include "core/rolls/skillroll.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/base/json.h"
#include "core/base/text.h"
#include "core/rolls/rolls.h"

namespace {

// Turns a skill's bonus and an open-ended d100 into a row of a maneuver table, and works out the
// chance of each row beforehand. Names are first matched to entries of the rules or the sheet;
// rollskillsof then makes one roll per sheet, from typed dice or a seeded generator, and passes
// each to resolveskill, which adds the bonus, finds the row and names the outcome. The odds follow
// the same path with chances instead of dice, so the fumble rule and the row lookup must agree in
// both. The text and JSON renderers read the finished skillroll and compute nothing about the roll
// anew.
constexpr uint32_t D100SIDES = 100;
// A first die of 96 to 100 goes on upward and one of 1 to 5 downward. Further dice go on at 96 to
// 100 alone, whatever the direction of the first.
constexpr uint32_t OPENHIGH = 96, OPENLOW = 5;  // where an open-ended roll goes on

// RULETABLES is indexed by the value of the enum, so the two must keep the same order.
const ruletablefile &maneuverfile(bool moving) {
    return RULETABLES[static_cast<size_t>(moving ? ruletable::movingmaneuvers : ruletable::staticmaneuvers)];
}

const openruletable &maneuvertable(const ruletables &tables, bool moving) {
    return tables[maneuverfile(moving).which];
}

// Gives an empty string when the table has no such column. The row is tested against INT32_MAX
// because the cell lookup takes it signed.
std::string resulttext(const quorlen_table *table, uint32_t row) {
    const int32_t column = quorlen_searchcol(table, RULECOL_RESULTADO);
    return column >= 0 && row <= INT32_MAX
               ? validutf8(writtenwords(quorlen_cell(table, static_cast<uint32_t>(column), static_cast<int32_t>(row))))
               : "";
}

// The name sits in a fixed array and may fill it with no terminator; the capacity keeps the read
// inside it.
std::string cname(const char *text, size_t capacity) {
    return std::string(text, strnlen(text, capacity));
}

// The chance of each sum of the d100s an open-ended roll adds after its
// first, at most depth of them: a d100 r, and on 96-00 another such chain.
// chance[v] is the chance of the sum v.
std::vector<double> chainodds(uint32_t depth) {
    // Sums run from 0 to 100 * depth. Index 0 stays at 0.0, since a d100 gives at least 1.
    std::vector<double> chance(size_t{D100SIDES} * depth + 1, 0.0), next(chance.size(), 0.0);
    for (uint32_t r = 1; r <= D100SIDES; r++) chance[r] = 1.0 / D100SIDES;
    // Each pass puts one more die in front of the chains found so far. With depth 2, a sum of 50
    // comes from a single die and has chance 0.01, while 148 comes from 96 + 52, 97 + 51, 98 + 50,
    // 99 + 49 or 100 + 48, five ways of 0.0001 each. The chances still add up to 1: 95 dice in 100
    // end the chain and the other 5 spread their share over the shorter one.
    for (uint32_t n = 2; n <= depth; n++) {
        std::fill(next.begin(), next.end(), 0.0);
        for (uint32_t r = 1; r < OPENHIGH; r++) next[r] = 1.0 / D100SIDES;
        // A sum of 96 alone vanishes from the second pass on, because such a die must be followed
        // by another. In the first pass it stands, as the last die allowed ends the chain whatever
        // it shows. The bound on v + r keeps the write inside the vector and drops no sum that can
        // occur.
        for (uint32_t r = OPENHIGH; r <= D100SIDES; r++)
            for (size_t v = 0; v + r < next.size(); v++) next[v + r] += chance[v] / D100SIDES;
        chance.swap(next);
    }
    return chance;
}

// The bonus a roll adds to its dice: the skill's total, the difficulty's
// modifier and the modifiers.
int64_t bonusof(const skillrequest &request, const skillbonus &skill) {
    int64_t bonus = skill.total + (request.difficulty ? request.difficulty->modifier : 0);
    for (const int32_t modifier : request.modifiers) bonus += modifier;
    return bonus;
}

quorlen_diceexpr skilldice() {
    quorlen_diceexpr expr;
    // The length leaves out the terminating zero. This needs SKILLDICE to be an array: on a
    // pointer, sizeof would give the size of the pointer.
    quorlen_parsedice(SKILLDICE, sizeof SKILLDICE - 1, &expr);
    return expr;
}

}  // namespace

result<difficultyentry> difficultynamed(const ruletables &tables, const std::string &name, const std::string &field) {
    const std::vector<difficultyentry> all = difficultiesof(tables);
    std::vector<std::string> names;
    for (const difficultyentry &entry : all) names.push_back(entry.name);
    // The names are gathered in the order of the entries, so the index found serves both lists. A
    // negative index means no match, and the error then lists all the difficulties.
    const int64_t at = matchname(names, name);
    if (at >= 0) return all[static_cast<size_t>(at)];
    return makeerror(
        errorcode::nosuchname, field, "\"" + validutf8(name) + "\"",
        {"difficulty", std::string(" in ") + RULETABLES[static_cast<size_t>(ruletable::difficulties)].path +
                           "; the difficulties: " + joinednames(names)});
}

std::string sheetname(const charactersheet &sheet) {
    return validutf8(cname(sheet.character.name, sizeof sheet.character.name));
}

result<skillbonus> skillnamed(const charactersheet &sheet, const std::string &name, const std::string &field) {
    const quorlen_character &character = sheet.character;
    std::vector<skillbonus> skills, categories;
    // The sheet's own count is also held to the size of the array, so a count too large cannot run
    // past its end. The categories are read the same way.
    for (uint32_t s = 0; s < character.nskills && s < std::size(character.skills); s++)
        skills.push_back(
            {cname(character.skills[s].name, sizeof character.skills[s].name), character.skills[s].totalbonus});
    for (uint32_t c = 0; c < character.ncategories && c < std::size(character.categories); c++)
        categories.push_back({cname(character.categories[c].name, sizeof character.categories[c].name),
                              character.categories[c].totalbonus});
    const auto namesof = [](const std::vector<skillbonus> &list) {
        std::vector<std::string> names;
        for (const skillbonus &entry : list) names.push_back(entry.name);
        return names;
    };
    const std::vector<std::string> skillnames = namesof(skills), categorynames = namesof(categories);
    // Skills come first and categories after them, so an index past the skills is a category: with
    // 12 skills, 14 is categories[2]. The loop below depends on this order.
    std::vector<std::string> names = skillnames;
    names.insert(names.end(), categorynames.begin(), categorynames.end());
    // Written alike first, among skills and categories; then folded alike,
    // skills before categories. Two of a kind folding alike are refused:
    // which one the sheet means cannot be told.
    for (size_t i = 0; i < names.size(); i++)
        if (names[i] == name) return i < skills.size() ? skills[i] : categories[i - skills.size()];
    for (const auto *list : {&skills, &categories}) {
        // Reached when nothing is written exactly alike. Two skills that fold to the same name can
        // therefore still be told apart by typing one as the sheet writes it.
        const std::vector<size_t> found = matchednames(list == &skills ? skillnames : categorynames, name);
        if (found.size() == 1) return (*list)[found.front()];
        if (found.size() > 1) {
            std::vector<std::string> both;
            for (const size_t at : found) both.push_back(validutf8((*list)[at].name));
            return makeerror(errorcode::ambiguousname, field, "\"" + validutf8(name) + "\"",
                             {std::string(list == &skills ? "skill" : "category") + " of " + validutf8(sheet.file),
                              joinednames(both)});
        }
    }
    return makeerror(errorcode::nosuchname, field, "\"" + validutf8(name) + "\"",
                     {"skill or category", " in " + validutf8(sheet.file) + nearestclause(names, name)});
}

// Calls add with a total and its chance, or fumble with a chance, for every way the roll can go.
// The chances handed out add up to 1, but for rounding. The same total can be handed over many
// times, so a caller must sum the chances, not store the last.
void openrollodds(int64_t bonus, uint8_t way, quorlen_signedkey fumbles,
                  const std::function<void(int64_t, double)> &add, const std::function<void(double)> &fumble) {
    // The same for every roll: computed once, on the first call (a static's
    // initialisation is thread-safe), and only read afterwards.
    static const std::vector<double> chain = chainodds(QUORLENDICEMAXOPENROLLS - 1);
    // Each first die has chance 0.01. With a bonus of 20, a 98 followed by a sum of 40 adds the
    // total 158 with chance 0.01 * 0.01 = 0.0001; a 3 outside the fumble range, followed by the
    // same sum, adds 20 + 3 - 40 = -17.
    for (uint32_t first = 1; first <= D100SIDES; first++) {
        const double chance = 1.0 / D100SIDES;
        const bool up = first >= OPENHIGH && way != QUORLENOPEN_LOW;
        const bool down = first <= OPENLOW && way != QUORLENOPEN_HIGH;
        // Tested before the open ends: a die in the fumble range opens no chain even when it is 5
        // or less, as when typed dice are read in rollskillsof.
        if (static_cast<int64_t>(first) >= fumbles.low && static_cast<int64_t>(first) <= fumbles.high)
            fumble(chance);
        else if (up || down)
            for (size_t sum = 1; sum < chain.size(); sum++)
                add(bonus + first + (up ? 1 : -1) * static_cast<int64_t>(sum), chance * chain[sum]);
        else
            add(bonus + first, chance);
    }
}

// Zero is written "+0".
std::string signednumber(int64_t value) {
    return (value < 0 ? "-" : "+") + std::to_string(value < 0 ? -value : value);
}

// " + 5" or " - 10", a term of a sum.
std::string signedterm(int64_t value) {
    return (value < 0 ? " - " : " + ") + std::to_string(value < 0 ? -value : value);
}

// Padded to six characters before the sign, so 0.46 and 100.00 line up in a column.
std::string percenttext(double chance) {
    char text[32];
    std::snprintf(text, sizeof text, "%6.2f%%", chance * 100);
    return text;
}

std::vector<resultodds> maneuverodds(const ruletables &tables, bool moving, int64_t bonus, uint8_t way) {
    const openruletable &opened = maneuvertable(tables, moving);
    const quorlen_signedindex *index = opened.index;
    std::vector<resultodds> odds;
    // A table without an index gives an empty list, which the text and skilljson take as no odds
    // to show.
    if (index == nullptr) return odds;
    // Entry r of the list is row r of the table, so the row found by the search below can index it
    // directly. The lowest and highest keys possible stand for open ends and become empty bounds.
    for (uint32_t r = 0; r < index->nkeys; r++) {
        const quorlen_signedkey &key = index->keys[r];
        odds.push_back({r + 1, resulttext(opened.table, r),
                        key.low != QUORLENSIGNEDKEYLOWEST ? std::optional<int32_t>(key.low) : std::nullopt,
                        key.high != QUORLENSIGNEDKEYHIGHEST ? std::optional<int32_t>(key.high) : std::nullopt, 0.0});
    }
    openrollodds(
        bonus, way, fumblerangeof(tables, maneuverfile(moving).which),
        [&](int64_t total, double chance) {
            // A total that no row covers is left out, and the chances then add up to less than 1.
            // A fumble's chance goes to the first row, the one resolveskill reads for it.
            const int32_t row = quorlen_searchsignedindex(index, total);
            if (row >= 0) odds[static_cast<size_t>(row)].chance += chance;
        },
        [&](double chance) { odds.front().chance += chance; });
    return odds;
}

namespace {

// How a roll read on row (from 0; -1 for a fumble) of its maneuver table
// went. A fumble's die, or the table's lowest row, is a fumble. A moving
// maneuver goes by its share done: none (a fall) a failure, part of the
// action partial, the whole of it a success. A static one goes by the
// row's place around the row a total of 100 reads, the plain success: the
// row just below it partial, those further down failures; above it
// notable, and the table's highest row absolute.
outcomekind outcomeof(const openruletable &opened, const skillroll &roll, int32_t row) {
    // Also catches a total that no row covers, whose row is -1.
    if (roll.fumble || row <= 0) return outcomekind::fumble;
    if (roll.moving)
        return roll.percent >= 100 ? outcomekind::success
               : roll.percent > 0  ? outcomekind::partial
                                   : outcomekind::failure;
    // Suppose a static table of 7 rows where a total of 100 reads row 4, counting from 0. Row 0 is
    // then a fumble, 1 and 2 are failures, 3 is partial, 4 a success, 5 notable and 6 absolute.
    // When no row covers 100, the rows above the lowest are all successes.
    const int32_t success = quorlen_searchsignedindex(opened.index, 100);
    if (success < 0 || row == success) return outcomekind::success;
    // The success row was returned above, so it stays a plain success even when it is the highest
    // row of the table.
    if (row > success)
        return row + 1 == static_cast<int32_t>(opened.table->nrows) ? outcomekind::absolute : outcomekind::notable;
    return row + 1 == success ? outcomekind::partial : outcomekind::failure;
}

}  // namespace

skillroll resolveskill(const ruletables &tables, const skillrequest &request, const charactersheet &sheet,
                       const skillbonus &skill, const rolledexpr &roll, std::optional<uint32_t> seed) {
    // Filled by position: the values must follow the order of the fields of skillroll. The fumble
    // flag, total, row, text, percent, outcome and odds are placeholders set below.
    skillroll out{sheet.file,
                  sheetname(sheet),
                  skill,
                  request.difficulty,
                  request.modifiers,
                  roll,
                  0,
                  request.moving,
                  false,
                  0,
                  "",
                  -1,
                  outcomekind::fumble,
                  seed,
                  {}};
    const int64_t bonus = bonusof(request, skill);
    out.total = roll.total + bonus;
    const openruletable &opened = maneuvertable(tables, request.moving);
    const quorlen_signedkey fumbles = fumblerangeof(tables, maneuverfile(request.moving).which);
    const int64_t first = roll.dice.empty() ? 0 : roll.dice.front();
    // Judged on the first die as rolled, before the bonus, so no bonus can save a fumble. A fumble
    // reads the first row and its total is not looked up.
    out.fumble = first >= fumbles.low && first <= fumbles.high;
    const int32_t row = out.fumble ? 0 : quorlen_searchsignedindex(opened.index, out.total);
    // Rows count from 1 for the reader, and 0 means that no row covers the total.
    out.row = row + 1;
    if (row >= 0) {
        out.text = resulttext(opened.table, static_cast<uint32_t>(row));
        if (request.moving) out.percent = percentof(opened.table, static_cast<uint32_t>(row));
    }
    // Has to come after the fumble flag and the percent are set, since outcomeof reads both from
    // out.
    out.outcome = outcomeof(opened, out, row);
    if (request.odds) out.odds = maneuverodds(tables, request.moving, bonus, roll.expr.openway);
    return out;
}

result<std::vector<skillroll>> rollskillsof(const ruletables &tables, const skillrequest &request,
                                            const sheetlist &sheets, const std::vector<skillbonus> &skills,
                                            const std::vector<uint32_t> *dice, std::optional<uint32_t> seed) {
    const quorlen_diceexpr expr = skilldice();
    std::vector<rolledexpr> rolled;
    // Typed dice form one list shared by the whole party: used moves along it, and each sheet
    // takes its dice from where the one before stopped. A character whose first die goes on upward
    // takes two or more, which shifts the dice of those after.
    if (dice != nullptr) {
        // A first d100 in the fumble range is the whole roll: the chain it
        // would open is never read, so no die is asked for it.
        const quorlen_signedkey fumbles = fumblerangeof(tables, maneuverfile(request.moving).which);
        quorlen_diceexpr single = expr;
        single.openended = false;
        size_t used = 0;
        for (size_t i = 0; i < sheets.size(); i++) {
            // The position is tested first, so an exhausted list is not read; rollfromdice then
            // meets the shortage and the error is made from it.
            const bool fumble = used < dice->size() && static_cast<int64_t>((*dice)[used]) >= fumbles.low &&
                                static_cast<int64_t>((*dice)[used]) <= fumbles.high;
            rolledexpr roll;
            // Each roll after the one cut short takes one d100 at least.
            if (!rollfromdice(SKILLDICE, fumble ? single : expr, *dice, &used, &roll))
                return dicecounterror("dice", dice->size(), used + sheets.size() - i - 1, true);
            // Puts back the open-ended expression after a roll cut short, so that every roll
            // reports the expression asked for.
            roll.expr = expr;
            rolled.push_back(std::move(roll));
        }
        // Dice left over are refused too, as a sign that the list does not match the party.
        if (used != dice->size()) return dicecounterror("dice", dice->size(), used, false);
    } else {
        // One generator, seeded once, serves all the sheets in order. The same seed with the
        // characters in another order deals the dice to other characters.
        quorlen_dicegenerator generator;
        quorlen_seeddice(&generator, seed.value_or(0));
        for (size_t i = 0; i < sheets.size(); i++) rolled.push_back(rollexpr(SKILLDICE, expr, &generator));
    }
    std::vector<skillroll> rolls;
    // Pairs sheet, skill and roll by index and stops at the shorter of the first two lists. Typed
    // dice carry no seed into the result.
    for (size_t i = 0; i < sheets.size() && i < skills.size(); i++)
        rolls.push_back(resolveskill(tables, request, *sheets[i], skills[i], rolled[i], dice ? std::nullopt : seed));
    return rolls;
}

// Parts that were not given leave no trace, so a roll with one modifier of -10 on a moving
// maneuver ends in "--modifier -10 --moving".
std::string skillinput(const std::string &skill, const std::optional<difficultyentry> &difficulty,
                       const std::vector<int32_t> &modifiers, bool moving, const std::string &dice) {
    std::string input = skill;
    if (difficulty) input += " --difficulty " + difficulty->name;
    for (const int32_t modifier : modifiers) input += " --modifier " + std::to_string(modifier);
    if (moving) input += " --moving";
    if (!dice.empty()) input += " --dice " + dice;
    return input;
}

namespace {

// An open end is left blank: "..4" is 4 or less, "101.." is 101 or more.
std::string boundstext(const resultodds &odds) {
    return (odds.low ? std::to_string(*odds.low) : "") + ".." + (odds.high ? std::to_string(*odds.high) : "");
}

}  // namespace

std::string skilltext(const skillroll &roll) {
    std::string out = roll.name + " (" + validutf8(roll.file) + ")\n";
    out += "  " + validutf8(roll.skill.name) + " " + signednumber(roll.skill.total);
    if (roll.difficulty) out += ", difficulty " + roll.difficulty->name + " " + signednumber(roll.difficulty->modifier);
    if (!roll.modifiers.empty()) {
        out += ", modifiers";
        for (const int32_t modifier : roll.modifiers) out += " " + signednumber(modifier);
    }
    out += roll.moving ? ", moving maneuver\n" : ", static maneuver\n";
    out += "  " + rollline(roll.roll) + "\n";
    // Spells out the sum behind the total. A roll of 57 with a skill of 45 and a difficulty of -10
    // prints "57 + 45 - 10 = 92".
    std::string sum = std::to_string(roll.roll.total) + signedterm(roll.skill.total);
    if (roll.difficulty) sum += signedterm(roll.difficulty->modifier);
    for (const int32_t modifier : roll.modifiers) sum += signedterm(modifier);
    out += "  total: " + sum + " = " + std::to_string(roll.total) + "\n";
    out += "  result: ";
    if (roll.fumble) out += "fumble, the d100 rolled " + std::to_string(roll.roll.dice.front()) + "; ";
    out += "row " + std::to_string(roll.row) + ", ";
    if (roll.moving && roll.percent >= 0) out += std::to_string(roll.percent) + "% done, ";
    out += roll.text + "\n";
    if (roll.odds.empty()) return out;
    out += "  odds before the roll (exact for the open-ended chain of at most " +
           std::to_string(QUORLENDICEMAXOPENROLLS) + " d100s):\n";
    // The widest bounds are measured in a first pass so that the percents line up in the second.
    size_t width = 0;
    for (const resultodds &odds : roll.odds) width = std::max(width, boundstext(odds).size());
    for (const resultodds &odds : roll.odds)
        out += "    " + padded(boundstext(odds), width) + "  " + percenttext(odds.chance) + "  " + odds.text + "\n";
    return out;
}

namespace {

// Without a difficulty the value is null and the key stays in the document.
nlohmann::ordered_json difficultyjson(const std::optional<difficultyentry> &difficulty) {
    return difficulty ? nlohmann::ordered_json{{"name", difficulty->name}, {"modifier", difficulty->modifier}}
                      : nullptr;
}

// An open end of a row is null, where the text leaves it blank.
nlohmann::ordered_json oddsjson(const std::vector<resultodds> &odds) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const resultodds &each : odds)
        out.push_back({{"row", each.row},
                       {"text", each.text},
                       {"low", each.low ? nlohmann::ordered_json(*each.low) : nullptr},
                       {"high", each.high ? nlohmann::ordered_json(*each.high) : nullptr},
                       {"chance", each.chance}});
    return out;
}

}  // namespace

const char *outcomename(outcomekind kind) {
    // Indexed by the value of outcomekind: a kind added or moved there needs its name at the same
    // place here.
    static const char *const NAMES[] = {"fumble", "failure", "partial", "success", "notable", "absolute"};
    return NAMES[static_cast<size_t>(kind)];
}

nlohmann::ordered_json skilljson(const skillroll &roll) {
    nlohmann::ordered_json result = {{"row", roll.row}, {"text", roll.text}};
    // "percent" appears for moving maneuvers alone, and is null when the row gives no share.
    // "odds" below is likewise left out when none were computed, while "seed" is present as null
    // for typed dice.
    if (roll.moving) result["percent"] = roll.percent >= 0 ? nlohmann::ordered_json(roll.percent) : nullptr;
    result["outcome"] = outcomename(roll.outcome);
    nlohmann::ordered_json out = {
        {"file", validutf8(roll.file)},
        {"name", roll.name},
        {"skill", validutf8(roll.skill.name)},
        {"bonus", roll.skill.total},
        {"difficulty", difficultyjson(roll.difficulty)},
        {"modifiers", roll.modifiers},
        {"dice", roll.roll.dice},
        {"roll", roll.roll.sum},
        {"total", roll.total},
        {"moving", roll.moving},
        {"fumble", roll.fumble},
        {"result", result},
        {"seed", roll.seed ? nlohmann::ordered_json(*roll.seed) : nullptr},
    };
    if (!roll.odds.empty()) out["odds"] = oddsjson(roll.odds);
    return out;
}

nlohmann::ordered_json skillsjson(const std::vector<skillroll> &rolls) {
    // Starts as an array so that no rolls give [] and not null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const skillroll &roll : rolls) out.push_back(skilljson(roll));
    return out;
}

// Gives the chances without any roll. It takes the open ends from skilldice, the expression
// rollskillsof rolls, so the figures are those a roll with the same request would show.
nlohmann::ordered_json skilloddsjson(const ruletables &tables, const skillrequest &request, const charactersheet &sheet,
                                     const skillbonus &skill) {
    return {
        {"file", validutf8(sheet.file)},
        {"name", sheetname(sheet)},
        {"skill", validutf8(skill.name)},
        {"bonus", skill.total},
        {"difficulty", difficultyjson(request.difficulty)},
        {"modifiers", request.modifiers},
        {"moving", request.moving},
        {"odds", oddsjson(maneuverodds(tables, request.moving, bonusof(request, skill), skilldice().openway))},
    };
}
