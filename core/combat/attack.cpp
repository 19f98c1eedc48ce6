// Attacks: the weapon and armor found by name, the attack resolved from its
// d100s on the combat tables, the exact odds of its outcomes, and its text
// and JSON.
#include "core/combat/attack.h"

#include <cstring>

#include "core/base/text.h"
#include "core/rolls/dicetext.h"
#include "core/rolls/rolls.h"
#include "core/rolls/skillroll.h"

namespace {

constexpr uint32_t D100SIDES = 100;

// The cast makes the enum's value an index, so RULETABLES has to list its entries in the order of
// ruletable.
const ruletablefile &fileof(ruletable which) {
    return RULETABLES[static_cast<size_t>(which)];
}

// A negative column, as for a title the table lacks, is stopped before the cast to unsigned would
// turn -1 into a huge index. That case and a null cell both read as "", so callers can build
// strings from the result without a test.
const char *cellat(const quorlen_table *table, int32_t column, int32_t row) {
    const char *text = column >= 0 ? quorlen_cell(table, static_cast<uint32_t>(column), row) : nullptr;
    return text != nullptr ? text : "";
}

// The outcome of a row of an attack table in an armor's column.
enum outcome : size_t { MISS, HITS, CRITICAL };  // CRITICAL + 0 to 4: A to E
// Two slots for a miss and for hits, then one for each severity: 2 + 5 = 7.
constexpr size_t NOUTCOMES = CRITICAL + NSEVERITIES;

// Reads the armor's column once, giving one outcome per key of the index. Position r is therefore
// the row that quorlen_searchsignedindex finds, and attackchances can look outcomes up by row
// without parsing cells again. A table without an index gives an empty list.
std::vector<size_t> outcomesof(const openruletable &attack, const std::string &armor) {
    const int32_t column = quorlen_searchcol(attack.table, armor.c_str());
    std::vector<size_t> outcomes;
    for (uint32_t r = 0; attack.index != nullptr && r < attack.index->nkeys; r++) {
        attackcell cell{0, 0};
        parseattackcell(cellat(attack.table, column, static_cast<int32_t>(r)), &cell);
        // The severity is tested before the hits because a critical's cell can carry hits too. A
        // 'C' gives 2 + ('C' - 'A') = 4, the slot attackchances later copies to critical[2].
        outcomes.push_back(cell.severity != 0 ? CRITICAL + static_cast<size_t>(cell.severity - 'A')
                           : cell.hits > 0    ? HITS
                                              : MISS);
    }
    return outcomes;
}

// What is added to the open-ended roll. Starting from a 64-bit OB makes the whole sum 64-bit, so
// no run of 32-bit modifiers overflows it on the way. OB 85, DB 20, parry 10 and modifiers -5 and
// +10 give 60.
int64_t bonusof(const attackrequest &request) {
    int64_t bonus = int64_t{request.ob} - request.db - request.parry;
    for (const int32_t modifier : request.modifiers) bonus += modifier;
    return bonus;
}

// Both ends belong to the range, and a range whose low is above its high holds no die. The die is
// widened to a signed type so that a negative bound compares as negative.
bool infumbles(const quorlen_signedkey &fumbles, uint32_t die) {
    return static_cast<int64_t>(die) >= fumbles.low && static_cast<int64_t>(die) <= fumbles.high;
}

// The lookup shared by weapons and armors, for any entry with a name. matchednames gives positions
// in names, which are also positions in all because both are filled in the same order. One match
// returns a copy of the entry; none or several become errors about field.
template <typename entry>
result<entry> namedin(const std::vector<entry> &all, const std::string &name, const std::string &field,
                      const char *what, const char *path) {
    std::vector<std::string> names;
    for (const entry &each : all) names.push_back(each.name);
    const std::vector<size_t> found = matchednames(names, name);
    if (found.size() == 1) return all[found.front()];
    if (found.empty())
        return makeerror(errorcode::nosuchname, field, "\"" + validutf8(name) + "\"",
                         {what, std::string(" in ") + path + nearestclause(names, name)});
    // Several names match, so the error lists each of them for the user to choose from.
    std::vector<std::string> alike;
    for (const size_t at : found) alike.push_back(validutf8(names[at]));
    return makeerror(errorcode::ambiguousname, field, "\"" + validutf8(name) + "\"",
                     {std::string(what) + " of " + path, joinednames(alike)});
}

}  // namespace

result<weaponentry> weaponnamed(const ruletables &tables, const std::string &name, const std::string &field) {
    return namedin(weaponsof(tables), name, field, "weapon", fileof(ruletable::weapons).path);
}

result<armorentry> armornamed(const ruletables &tables, const std::string &name, const std::string &field) {
    return namedin(armorsof(tables), name, field, "armor", fileof(ruletable::armors).path);
}

// Fills in its own copy of request and stops at the first name not found: weapon, then armor, then
// skill. The weapon has to come before the skill, since an empty skill falls back to the weapon's
// own.
result<attackrequest> nameattack(const ruletables &tables, const std::string &weapon, const std::string &armor,
                                 const charactersheet *sheet, const std::string &skill, attackrequest request) {
    result<weaponentry> named = weaponnamed(tables, weapon, "weapon");
    if (!named) return named.error();
    request.weapon = *named;
    result<armorentry> worn = armornamed(tables, armor, "armor");
    if (!worn) return worn.error();
    request.armor = *worn;
    // Without a sheet, the OB and the attacker stay as the caller set them; with one, both are
    // overwritten below.
    if (sheet == nullptr) return request;
    result<skillbonus> found = skillnamed(*sheet, skill.empty() ? request.weapon.skill : skill, "skill");
    if (!found) return found.error();
    request.ob = found->total;
    request.by = attacker{sheet->file, sheetname(*sheet), found->name};
    return request;
}

// The same seed gives the same dice, so an attack can be repeated from its seed. The last die is
// drawn whether or not the attack will need it: a chain of two d100s gives three numbers, and
// resolveattack leaves the third unread after a miss or plain hits.
std::vector<uint32_t> drawattackdice(uint32_t seed) {
    quorlen_dicegenerator generator;
    quorlen_seeddice(&generator, seed);
    quorlen_diceexpr expr;
    // sizeof counts the terminating NUL, which is not part of the expression, hence the - 1.
    quorlen_parsedice(ATTACKDICE, sizeof ATTACKDICE - 1, &expr);
    std::vector<uint32_t> dice = rollexpr(ATTACKDICE, expr, &generator).dice;
    // Drawn after the chain from the same generator; drawing it earlier would change every die of
    // the chain for a given seed.
    dice.push_back(quorlen_rolldie(&generator, D100SIDES));
    return dice;
}

// Works on the dice alone and draws none itself, so drawn dice and dice rolled at the table take
// the same path; seed is only recorded. *result is written just before returning true, while *used
// is set in either case.
bool resolveattack(const ruletables &tables, const attackrequest &request, const std::vector<uint32_t> &dice,
                   std::optional<uint32_t> seed, attackresult *result, size_t *used) {
    quorlen_diceexpr expr;
    quorlen_parsedice(ATTACKDICE, sizeof ATTACKDICE - 1, &expr);
    *used = 0;
    rolledexpr roll;
    // Cut short, the chain needs one d100 more at least; whether a second
    // is read depends on dice not given.
    if (!rollfromdice(ATTACKDICE, expr, dice, used, &roll)) return false;
    // Built apart from *result, so that running out of dice halfway leaves the caller's record
    // untouched.
    attackresult out;
    out.weapon = request.weapon.name;
    out.table = fileof(request.weapon.attack).path;
    out.armor = request.armor.name;
    out.by = request.by;
    out.ob = request.ob;
    out.db = request.db;
    out.parry = request.parry;
    out.modifiers = request.modifiers;
    out.dice = roll.dice;
    out.total = roll.total + bonusof(request);
    // Moved last, after the dice and total have been taken from roll; from here on the chain is
    // read through out.roll.
    out.roll = std::move(roll);
    out.seed = seed;
    // The odds rest on the request and the tables, not on the dice given.
    if (request.odds) out.odds = attackchances(tables, request);
    // The second d100, for a fumble or a critical.
    const auto second = [&](uint32_t *die) {
        // Counts the die that is lacking, so the caller learns how many to supply: with one die
        // given and used by the chain, *used becomes 2.
        if (*used >= dice.size()) {
            (*used)++;
            return false;
        }
        *die = dice[(*used)++];
        // out.dice gains the second d100, while out.roll.dice keeps the chain alone, which is what
        // the roll's line in the text shows.
        out.dice.push_back(*die);
        return true;
    };
    // Only the first d100 decides, before any bonus: with a range of 1..3, a 2 fumbles even at OB
    // 150. This has to come before the attack table is read, because a fumble has no row there.
    if (infumbles(request.weapon.fumbles, out.roll.dice.front())) {
        const openruletable &opened = tables[ruletable::combatfumbles];
        const quorlen_signedkey &range = request.weapon.fumbles;
        attackfumble fumble{std::to_string(range.low) + ".." + std::to_string(range.high),
                            fileof(ruletable::combatfumbles).path,
                            0,
                            0,
                            "",
                            ""};
        if (!second(&fumble.die)) return false;
        // The index counts rows from 0, the record from 1, hence the + 1 below. The die is looked
        // up bare, without the attack's bonuses.
        const int32_t row = quorlen_searchsignedindex(opened.index, fumble.die);
        fumble.row = row + 1;
        fumble.key = cellat(opened.table, 0, row);
        fumble.text =
            validutf8(writtenwords(cellat(opened.table, quorlen_searchcol(opened.table, RULECOL_RESULTADO), row)));
        // The attack row, key, cell and hits keep their defaults: 0 and empty.
        out.fumble = fumble;
        *result = std::move(out);
        return true;
    }
    const openruletable &attack = tables[request.weapon.attack];
    // Looked up by the total with every bonus, unlike the fumble and critical rows, which go by
    // the bare die.
    const int32_t row = quorlen_searchsignedindex(attack.index, out.total);
    out.row = row + 1;
    out.key = cellat(attack.table, 0, row);
    // The column is found by the armor's title, the spelling in the table's header; out.armor
    // holds its name instead.
    out.cell = validutf8(cellat(attack.table, quorlen_searchcol(attack.table, request.armor.title.c_str()), row));
    attackcell cell{0, 0};
    parseattackcell(out.cell, &cell);
    // The attack table's hits only; those a critical adds stay apart in its effects.
    out.hits = cell.hits;
    if (cell.severity != 0) {
        const openruletable &opened = tables[request.weapon.critical];
        attackcritical critical{fileof(request.weapon.critical).name,
                                fileof(request.weapon.critical).path,
                                cell.severity,
                                0,
                                0,
                                "",
                                "",
                                "",
                                {}};
        if (!second(&critical.die)) return false;
        const int32_t crow = quorlen_searchsignedindex(opened.index, critical.die);
        // The column search takes a C string, so the letter becomes a title of its own: 'B' is
        // looked up as "B".
        const char title[] = {cell.severity, '\0'};
        critical.row = crow + 1;
        critical.key = cellat(opened.table, 0, crow);
        critical.cell = validutf8(cellat(opened.table, quorlen_searchcol(opened.table, title), crow));
        criticalcell read;
        // An empty string means the cell parsed without a problem. Otherwise text and effects stay
        // empty, and cell still holds what the table says.
        if (parsecriticalcell(critical.cell, &read).empty()) {
            critical.text = writtenwords(read.text.c_str());
            critical.effects = read.effects;
        }
        out.critical = critical;
    }
    *result = std::move(out);
    return true;
}

// Adds the chance of every possible total to the outcome of the row it falls on. Many rows share
// an outcome, so the chances are summed per slot. Fumbles are summed separately, as they depend on
// the first d100 and not on a total.
attackodds attackchances(const ruletables &tables, const attackrequest &request) {
    const openruletable &attack = tables[request.weapon.attack];
    const std::vector<size_t> outcomes = outcomesof(attack, request.armor.title);
    std::array<double, NOUTCOMES> chances{};
    double fumble = 0;
    openrollodds(
        bonusof(request), QUORLENOPEN_HIGH, request.weapon.fumbles,
        [&](int64_t total, double chance) {
            const int32_t row = quorlen_searchsignedindex(attack.index, total);
            if (row >= 0 && static_cast<size_t>(row) < outcomes.size())
                chances[outcomes[static_cast<size_t>(row)]] += chance;
        },
        [&](double chance) { fumble += chance; });
    attackodds odds{chances[MISS], chances[HITS], {}, fumble};
    for (size_t s = 0; s < NSEVERITIES; s++) odds.critical[s] = chances[CRITICAL + s];
    return odds;
}

std::vector<double> rulerowchances(const ruletables &tables, ruletable which) {
    const openruletable &opened = tables[which];
    std::vector<double> chances(opened.index != nullptr ? opened.index->nkeys : 0, 0.0);
    // Tables other than attack tables are read with a plain d100, so a row's chance is just the
    // width of its key.
    if (fileof(which).form != ruleform::attack) {
        for (size_t r = 0; r < chances.size(); r++) {
            const quorlen_signedkey &key = opened.index->keys[r];
            // Both ends count: a key of 11..15 gives (15 - 11 + 1) / 100 = 0.05. The double
            // divisor keeps the division from truncating to 0.
            chances[r] = (int64_t{key.high} - key.low + 1) / double{D100SIDES};
        }
        return chances;
    }
    // The range {0, -1} is empty, so no first d100 is set aside as a fumble and the whole chance
    // goes to the rows.
    openrollodds(
        0, QUORLENOPEN_HIGH, {0, -1},
        [&](int64_t total, double chance) {
            const int32_t row = quorlen_searchsignedindex(opened.index, total);
            if (row >= 0) chances[static_cast<size_t>(row)] += chance;
        },
        [](double) {});
    return chances;
}

namespace {

// A string rather than a char, because JSON would store a bare char as its number, 66 for 'B'.
std::string severitytext(char severity) {
    return std::string(1, severity);
}

}  // namespace

std::string attacktext(const attackresult &result) {
    std::string out;
    if (result.by)
        out += result.by->name + " (" + validutf8(result.by->file) + ") attacks with " + result.weapon + ", OB " +
               signednumber(result.ob) + " (" + validutf8(result.by->skill) + ")\n";
    else
        out += "Attack with " + result.weapon + ", OB " + signednumber(result.ob) + "\n";
    out +=
        "  against " + result.armor + ", DB " + std::to_string(result.db) + ", parry " + std::to_string(result.parry);
    if (!result.modifiers.empty()) {
        out += ", modifiers";
        for (const int32_t modifier : result.modifiers) out += " " + signednumber(modifier);
    }
    out += "\n";
    out += "  " + rollline(result.roll) + "\n";
    // The bonuses taken off read as such, 0 too: "- 0", "- 20", "+ 5" for a DB of -5.
    const auto off = [](int32_t value) {
        // Widened before the sign is turned, since the lowest int32_t has no positive counterpart
        // in 32 bits.
        return value >= 0 ? " - " + std::to_string(value) : signedterm(-int64_t{value});
    };
    // Spells out the sum that resolveattack made: a roll of 64, OB 85, DB 20, no parry and a
    // modifier of -10 read "64 + 85 - 20 - 10 = 119". A parry of 0 is left out here, a DB of 0 is
    // not.
    std::string sum = std::to_string(result.roll.total) + signedterm(result.ob) + off(result.db);
    if (result.parry != 0) sum += off(result.parry);
    for (const int32_t modifier : result.modifiers) sum += signedterm(modifier);
    out += "  total: " + sum + " = " + std::to_string(result.total) + "\n";
    if (result.fumble) {
        const attackfumble &fumble = *result.fumble;
        out += "  fumble: the d100 rolled " + std::to_string(result.roll.dice.front()) +
               ", in the weapon's fumble range " + fumble.range + "\n";
        out += "  fumble roll: d100 " + std::to_string(fumble.die) + " on " + fumble.table + " row " +
               std::to_string(fumble.row) + " (" + fumble.key + "): " + fumble.text + "\n";
    } else {
        out += "  attack: " + result.table + " row " + std::to_string(result.row) + " (" + result.key + "), column " +
               result.armor + ": " + result.cell + "\n";
        if (result.hits == 0)
            out += "  a miss\n";
        else if (!result.critical)
            out += "  " + plural(result.hits, "hit", "hits") + ", no critical\n";
        else
            out += "  " + plural(result.hits, "hit", "hits") + " and a critical " +
                   severitytext(result.critical->severity) + " (" + result.critical->kind + ")\n";
    }
    if (result.critical) {
        const attackcritical &critical = *result.critical;
        out += "  critical: d100 " + std::to_string(critical.die) + " on " + critical.table + " row " +
               std::to_string(critical.row) + " (" + critical.key + "), column " + severitytext(critical.severity) +
               ": " + critical.text + "\n";
        out += "  effects: " + effectswords(critical.effects) + "\n";
    }
    if (!result.odds) return out;
    const attackodds &odds = *result.odds;
    out += "  odds before the roll (exact for the open-ended chain of at most " +
           std::to_string(QUORLENDICEMAXOPENROLLS) + " d100s):\n";
    out += "    miss        " + percenttext(odds.miss) + "\n";
    out += "    hits only   " + percenttext(odds.hits) + "\n";
    for (size_t s = 0; s < NSEVERITIES; s++)
        out += std::string("    critical ") + SEVERITIES[s] + "  " + percenttext(odds.critical[s]) + "\n";
    out += "    fumble      " + percenttext(odds.fumble) + "\n";
    return out;
}

// The fumble is tested first, then the lack of a critical, so the severity is read only when there
// is one. The letters compare in order from the top down: 'E' is absolute, 'D' and 'C' notable,
// 'B' and 'A' a success.
outcomekind attackoutcomekind(const attackresult &result) {
    if (result.fumble) return outcomekind::fumble;
    if (!result.critical) return result.hits > 0 ? outcomekind::partial : outcomekind::failure;
    const char severity = result.critical->severity;
    return severity >= 'E' ? outcomekind::absolute : severity >= 'C' ? outcomekind::notable : outcomekind::success;
}

nlohmann::ordered_json attackjson(const attackresult &result) {
    using nlohmann::ordered_json;
    // Both start as null, so the two keys are present in every attack's JSON, whether or not they
    // apply.
    ordered_json fumble = nullptr, critical = nullptr;
    if (result.fumble)
        fumble = {{"table", result.fumble->table},
                  {"dice", ordered_json::array({result.fumble->die})},
                  {"row", result.fumble->row},
                  {"text", result.fumble->text}};
    if (result.critical) {
        const criticaleffects &effects = result.critical->effects;
        critical = {{"kind", result.critical->kind},
                    {"table", result.critical->table},
                    {"severity", severitytext(result.critical->severity)},
                    {"dice", ordered_json::array({result.critical->die})},
                    {"row", result.critical->row},
                    {"cell", result.critical->cell},
                    {"text", result.critical->text},
                    {"effects",
                     {{"hits", effects.hits},
                      {"stun", effects.stun},
                      {"bleed", effects.bleed},
                      {"penalty", effects.penalty},
                      {"parryonly", effects.parryonly},
                      {"out", effects.out},
                      {"dead", effects.dead}}}};
    }
    // An ordered_json keeps its keys in the order written here. "roll" is the chain's total before
    // bonuses and "total" the one after them; "dice" also holds the second d100 when one was read.
    ordered_json out = {
        {"weapon", result.weapon},
        {"table", result.table},
        {"armor", result.armor},
        {"ob", result.ob},
        {"db", result.db},
        {"parry", result.parry},
        {"modifiers", result.modifiers},
        {"dice", result.dice},
        {"roll", result.roll.total},
        {"total", result.total},
        {"row", result.fumble ? ordered_json(nullptr) : ordered_json(result.row)},
        {"cell", result.fumble ? ordered_json(nullptr) : ordered_json(result.cell)},
        {"hits", result.hits},
        {"fumble", fumble},
        {"critical", critical},
        {"outcome", outcomename(attackoutcomekind(result))},
        {"seed", result.seed ? ordered_json(*result.seed) : ordered_json(nullptr)},
    };
    // Unlike the fumble and the critical, odds that were not asked for leave no key at all rather
    // than a null.
    if (!result.odds) return out;
    ordered_json severities = ordered_json::object();
    for (size_t s = 0; s < NSEVERITIES; s++) severities[SEVERITIES[s]] = result.odds->critical[s];
    out["odds"] = {{"miss", result.odds->miss},
                   {"hits", result.odds->hits},
                   {"critical", severities},
                   {"fumble", result.odds->fumble}};
    return out;
}
