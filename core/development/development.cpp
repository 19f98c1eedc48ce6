// Development: the rules read from the development tables, the budget of a
// level from the sheet and its ledger, the changes made in place, and the
// check of a character against its ledger.
#include "core/development/development.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "core/base/atomicfile.h"
#include "core/base/json.h"
#include "core/base/numbers.h"
#include "core/base/seeds.h"
#include "core/base/text.h"
#include "core/game/creationtables.h"
#include "core/sheet/patch.h"

namespace {

using nlohmann::ordered_json;

constexpr uint32_t D100SIDES = 100;
// Caps both the read of a category's series array in costsof and, through whynone, the ranks of
// one item that can be bought in a level.
constexpr uint32_t NSERIES = 3;

// The name arrays have a fixed size, so the length is bounded by the capacity: a name that fills
// its array without a NUL is still read no further than its end.
std::string cname(const char *text, size_t capacity) {
    return std::string(text, strnlen(text, capacity));
}

// Null when the rules carry no tables. holdschange and ledgerfindings build a developrules of two
// null pointers on purpose; experienceof then gives nothing and developmentpoints gives 0, while
// the list of items still comes out whole.
const quorlen_table *tableof(const developrules &rules, ruletable which) {
    return rules.tables != nullptr ? (*rules.tables)[which].table : nullptr;
}

const quorlen_signedindex *indexof(const developrules &rules, ruletable which) {
    return rules.tables != nullptr ? (*rules.tables)[which].index : nullptr;
}

// A whole number cell of a rules table (free of problems), 0 when absent.
uint32_t numbercell(const quorlen_table *table, const char *title, int32_t row) {
    // A miss is handed on from step to step: no table or no such column leaves column at -1, and a
    // row below 0 skips the read of the cell. Callers can therefore pass the row of a failed
    // search as it is and get 0.
    const int32_t column = table != nullptr ? quorlen_searchcol(table, title) : -1;
    const char *text = column >= 0 && row >= 0 ? quorlen_cell(table, static_cast<uint32_t>(column), row) : nullptr;
    uint32_t value = 0;
    if (text == nullptr || !readnumber(text, 0, UINT32_MAX, &value)) return 0;
    return value;
}

// The costs a category line gives for the ranks of a level: its series up
// to the first 0.
std::vector<int32_t> costsof(const quorlen_category &category) {
    std::vector<int32_t> costs;
    // Series 2, 5, 0 give the costs {2, 5}, so two ranks a level; 3, 0, 4 give {3} alone, since
    // nothing after a 0 is read; a first 0 gives an empty list, which whynone reports as no cost.
    for (uint32_t s = 0; s < NSERIES && category.series[s] != 0; s++) costs.push_back(category.series[s]);
    return costs;
}

// The costs as a player reads them: {2, 5} is "2/5".
std::string costsline(const std::vector<int32_t> &costs) {
    std::string text;
    for (const int32_t cost : costs) text += (text.empty() ? "" : "/") + std::to_string(cost);
    return text;
}

// Why no rank of an item can be bought this level, or "".
std::string whynone(const quorlen_category &category, int32_t ranks, bool skill, uint32_t bought) {
    // The empty list has to be tested first: with no costs even bought 0 would pass the test
    // against costs.size() below, and the reason given would be "0 ranks a level at most".
    const std::vector<int32_t> costs = costsof(category);
    if (costs.empty()) return "its category line gives no cost (0)";
    // A negative rank count marks a category line that has no ranks of its own. Its skills can
    // still be bought, so the test leaves them out.
    if (!skill && ranks < 0) return "a category of no ranks (na)";
    // Besides giving the reason, this keeps bought a valid index into the costs: budgetof reads
    // costsof(category)[bought] once the reason is empty. With costs 2/5, a bought of 1 passes and
    // 2 is refused.
    if (bought >= costs.size())
        return plural(static_cast<int64_t>(costs.size()), "rank", "ranks") + " a level at most (" + costsline(costs) +
               "), all bought";
    // The limit is the one the sheet's editor holds the field to, so buying cannot write ranks + 1
    // past what an edit would accept. Both kinds of line must have an editable field "ranks", as
    // the pointer is used unchecked.
    const editablefield *field = findeditable(skill ? linekind::skill : linekind::category, "ranks");
    if (ranks >= field->max) return "at " + std::to_string(field->max) + " ranks, the most a line holds";
    return "";
}

// The standing changes at a level.
bool atlevel(const ledgerentry *entry, int32_t level) {
    // A level-up's entry carries the level it reached, so it belongs to the new level and its
    // points are the ones budgetof finds there.
    return entry->level == level;
}

// The kind is compared along with the name, because a skill and a category may be called the same.
// The name must match byte for byte: entries store it as the sheet spells it, not as the request
// did.
bool sameitem(const ledgerentry &entry, const developcost &cost) {
    return entry.action == ledgeraction::buy && entry.kind == (cost.skill ? "skill" : "category") &&
           entry.name == cost.name;
}

// The item named: skills before categories, as written, else folded.
const developcost *findcost(const developbudget &budget, const std::string &name, const std::string &file,
                            coreerror *error) {
    // Holds pointers into budget.costs, and so does the pointer returned: the budget passed in
    // must outlive every use of it.
    std::vector<const developcost *> order;
    for (const developcost &cost : budget.costs)
        if (cost.skill) order.push_back(&cost);
    for (const developcost &cost : budget.costs)
        if (!cost.skill) order.push_back(&cost);
    std::vector<std::string> names;
    for (const developcost *cost : order) names.push_back(cost->name);
    const int64_t at = matchname(names, name);
    // names was filled in step with order, so a position in one is a position in the other.
    if (at >= 0) return order[static_cast<size_t>(at)];
    *error = makeerror(errorcode::devnosuchitem, "buy", "\"" + validutf8(name) + "\"",
                       {validutf8(file), nearestclause(names, name)});
    return nullptr;
}

// The item an entry bought, found on the sheet by kind and name.
const developcost *boughtitem(const developbudget &budget, const ledgerentry &entry) {
    // Null when the item's line was removed or renamed since the entry was written, which each
    // caller has to handle. The pointer is into the budget passed.
    for (const developcost &cost : budget.costs)
        if (sameitem(entry, cost)) return &cost;
    return nullptr;
}

// The row of the stat an entry names, or -1.
int32_t statrow(const charactersheet &sheet, const std::string &name) {
    // Rows without a name are passed over, so an entry with an empty stat name finds no row
    // instead of the first unused one.
    for (uint32_t row = 0; row < std::size(sheet.statnames); row++)
        if (!sheet.statnames[row].empty() && sheet.statnames[row] == name) return static_cast<int32_t>(row);
    return -1;
}

// A run in progress: the text and its sheet as changed so far.
struct run {
    const quorlen_game &game;
    const developrules &rules;
    // The result being filled: the steps here read its file name for errors, and levelup sets its
    // unspent points.
    developresult *result;
    std::string text;
    // Replaced as a whole by apply and addlistedskill. A reference taken from *sheet before such a
    // call is dead after it, so read state->sheet again.
    std::unique_ptr<charactersheet> sheet = std::make_unique<charactersheet>();
    // The entries whose changes are in force, oldest first. They point into the caller's ledger
    // and into the result's changes, so neither may move its entries while the run lasts.
    std::vector<const ledgerentry *> standing;
    // Means something only after a step has returned false; develop then returns it in place of
    // the result.
    coreerror error;
    uint64_t earned = 0;  // the experience on the record
    // Whether the ledger keeps the experience (a character made or awarded
    // some): only then does a level gained need it. A file from before has
    // an experience nobody knows, and gains a level at the game master's say.
    bool onrecord = false;

    // Returns false whatever the error, so that a step can refuse and leave in one return
    // statement.
    bool refuse(coreerror why) {
        error = std::move(why);
        return false;
    }
    // Makes changes in place; the sheet read again must differ in them alone.
    bool apply(const std::vector<valuechange> &changes) {
        // This error is the plain text applychanges fills in and hides the member of the same
        // name; refuse wraps it into the member.
        std::string edited, error;
        if (!applychanges(text, changes, editablelines(*sheet), &edited, &error))
            return refuse(makeerror(errorcode::devcannotchange, "", validutf8(result->file), {error}));
        // The edited text is read into a second sheet, with text and sheet untouched until the
        // comparison has passed, so a refused change leaves the run as it was.
        auto next = std::make_unique<charactersheet>();
        loadsheet(game, edited, result->file, next.get());
        if (!onlychanged(*sheet, *next, changes))
            return refuse(makeerror(errorcode::devcannotchange, "", validutf8(result->file),
                                    {"the change would change more than its numbers"}));
        // Text and sheet change together: the sheet's line numbers are only good for the text it
        // was read from.
        text = std::move(edited);
        sheet = std::move(next);
        return true;
    }
    // Computed afresh from the sheet and the standing entries at each call, so a second buy in one
    // request sees the points and ranks the first one left.
    developbudget budget() const {
        return budgetof(rules, *sheet, standing);
    }
};

bool levelup(run *state, const developrequest &request, ledgerentry *entry) {
    const charactersheet &sheet = *state->sheet;
    const int32_t level = sheet.character.nivel;
    // Line number 0 stands for a line the file does not have. Without a level line there is
    // nowhere to write the new level, so this is refused before anything is rolled.
    if (sheet.lines.nivel == 0) return state->refuse(makeerror(errorcode::devnolevelline, "", validutf8(sheet.file)));
    // The next level must have a row in the levels table. With a table of 20 rows, a character of
    // level 20 asks for level 21, gets nothing from experienceof and is refused as being at the
    // last level.
    if (level < 0 || !experienceof(state->rules, level + 1))
        return state->refuse(makeerror(errorcode::devlastlevel, "", std::to_string(level),
                                       {RULETABLES[static_cast<size_t>(ruletable::levels)].path}));
    const uint32_t needed = *experienceof(state->rules, level + 1);
    // With 8000 earned and 10000 needed this refuses, unless force is set. An award in the same
    // request has been added to earned by now, as develop runs it first.
    if (state->onrecord && state->earned < needed && !request.force)
        return state->refuse(makeerror(errorcode::devneedsexperience, "", std::to_string(level + 1),
                                       {std::to_string(needed), std::to_string(state->earned), "award", "force"}));
    // Marks a level that really lacked experience on the record, not the mere use of force: force
    // with 12000 earned of 10000 needed is not recorded as forced.
    entry->forced = state->onrecord && state->earned < needed;
    const uint32_t seed = request.seed ? *request.seed : entropyseed();
    // Has to be read before the changes are applied: the budget follows the level on the sheet,
    // and after apply it would be the new level's. A balance below 0 counts as nothing unspent.
    state->result->unspent = std::max(0, state->budget().left);
    quorlen_dicegenerator generator;
    quorlen_seeddice(&generator, seed);
    entry->action = ledgeraction::levelup;
    entry->from = level;
    entry->level = level + 1;
    std::vector<valuechange> changes;
    size_t used = 0;
    for (uint32_t row = 0; row < std::size(sheet.character.stats); row++) {
        // A stat without a line in the file takes no die. levelupdice counts by the same test, and
        // checkrequest has matched the given dice to that count, which is what keeps used within
        // the dice. Change one test and the other must follow.
        if (sheet.lines.stats[row] == 0) continue;
        const quorlen_stat &stat = sheet.character.stats[row];
        const uint32_t die = request.dice ? (*request.dice)[used++] : quorlen_rolldie(&generator, D100SIDES);
        // secondvalue is the stat's potential, the ceiling of its gain. The difference is taken in
        // 64 bits so that extreme values cannot overflow, and a stat already above its potential
        // has room 0: it gains nothing, but is not pulled down.
        const int64_t room = std::max<int64_t>(0, int64_t{stat.secondvalue} - stat.value);
        // A stat at 88 with a potential of 90 has room 2, so a die worth 5 in the gains table
        // gives 2 and the stat ends at 90.
        const int32_t gain = static_cast<int32_t>(std::min<int64_t>(statgainof(state->rules, die), room));
        // Written down even when the gain is 0: the entry then shows every die, and undo can check
        // each stat against the value the level left it with.
        entry->stats.push_back(
            {sheet.statnames[row], sheet.lines.stats[row], die, gain, stat.value, stat.value + gain, stat.secondvalue});
        entry->dice.push_back(die);
        if (gain > 0) changes.push_back({sheet.lines.stats[row], "value", stat.value + gain});
    }
    // Only a seed that was used is recorded. Its absence is how changetext knows that the dice
    // were rolled at the table.
    if (!request.dice) entry->seed = seed;
    // The level goes in with the stats in a single apply, so the file text never holds one without
    // the other.
    changes.push_back({sheet.lines.nivel, "nivel", level + 1});
    if (!state->apply(changes)) return false;
    // The points come from the sheet as it is after apply, with the raised stats; the local sheet
    // reference is dead by now. budgetof takes a level's points from its latest entry, so the sum
    // recorded here holds for the level even if a stat is edited later.
    entry->points = entry->left = developmentpoints(state->rules, state->sheet->character);
    return true;
}

// A skill of the game's skill list that is not on the sheet yet, named
// name: its line added at 0 ranks after its category's last line, the sheet
// read again. False when the list holds no such skill or its category is
// not on the sheet.
bool addlistedskill(run *state, const std::string &name) {
    // False leaves the run untouched, and buy then reports the error of its own search.
    if (state->rules.tables == nullptr || !holdscreation(*state->rules.tables)) return false;
    const creationrules list = creationrulesof(*state->rules.tables, state->rules.stats);
    // Two lists in step: categories[i] is the category of the skill names[i], so one match gives
    // both.
    std::vector<std::string> names, categories;
    for (const listedcategory &category : list.categories)
        for (const std::string &skill : category.skills) {
            names.push_back(skill);
            categories.push_back(category.name);
        }
    const int64_t at = matchname(names, name);
    if (at < 0) return false;
    const charactersheet &sheet = *state->sheet;
    const quorlen_character &character = sheet.character;
    int64_t category = -1;
    for (uint32_t c = 0; c < character.ncategories && c < std::size(character.categories); c++)
        if (cname(character.categories[c].name, sizeof character.categories[c].name) ==
            categories[static_cast<size_t>(at)])
            category = c;
    if (category < 0) return false;
    uint32_t after = sheet.lines.categories[category];
    for (uint32_t s = 0; s < character.nskills && s < std::size(character.skills); s++)
        if (character.skills[s].category == category) after = std::max(after, sheet.lines.skills[s]);
    // The name is written as the skill list spells it, not as it was asked for. Every line below
    // moves down by one, so the line numbers of the old sheet no longer fit and the text is read
    // again. If the buy is refused afterwards, develop drops the whole run, this line included.
    state->text = insertedline(state->text, after, names[static_cast<size_t>(at)] + "=0 0 0 0 0 0");
    auto next = std::make_unique<charactersheet>();
    loadsheet(state->game, state->text, state->result->file, next.get());
    state->sheet = std::move(next);
    return true;
}

bool buy(run *state, const std::string &name, ledgerentry *entry) {
    coreerror error;
    // The budget here is a temporary and cost points into it, so cost tells only whether the item
    // was found. The item is looked up again below in a budget that lives on.
    const developcost *cost = findcost(state->budget(), name, state->result->file, &error);
    if (cost == nullptr && !addlistedskill(state, name)) return state->refuse(std::move(error));
    // Taken after a skill may have been added, when line numbers and the list of items differ from
    // the first search.
    const developbudget budget = state->budget();
    cost = findcost(budget, name, state->result->file, &error);
    if (cost == nullptr) return state->refuse(std::move(error));
    if (!cost->next) return state->refuse(makeerror(errorcode::devcannotbuy, "", validutf8(cost->name), {cost->why}));
    // A rank may use up the last point: a cost of 5 passes with 5 left and is refused with 4.
    if (*cost->next > budget.left)
        return state->refuse(makeerror(errorcode::devnopoints, "", validutf8(cost->name),
                                       {plural(*cost->next, "point", "points"), std::to_string(budget.left),
                                        std::to_string(budget.points), std::to_string(budget.level)}));
    entry->action = ledgeraction::buy;
    entry->level = entry->from = budget.level;
    // The sheet's spelling, since sameitem and the checks of the ledger compare names exactly.
    entry->name = cost->name;
    entry->kind = cost->skill ? "skill" : "category";
    entry->category = cost->category;
    entry->line = cost->line;
    entry->before = cost->ranks;
    entry->after = cost->ranks + 1;
    entry->cost = *cost->next;
    // Every entry carries the level's points on, because budgetof reads them from the latest
    // standing entry of the level. left is only this balance written out: with 30 points, 11 spent
    // and a cost of 4, it is 15.
    entry->points = budget.points;
    entry->left = budget.left - *cost->next;
    return state->apply({{cost->line, "ranks", cost->ranks + 1}});
}

bool undo(run *state, ledgerentry *entry) {
    // Changes are taken back strictly last first, one per request; only the back of the standing
    // entries is ever looked at.
    if (state->standing.empty()) return state->refuse(makeerror(errorcode::devnothingtoundo, "", ""));
    // Refers to the entry itself, not to its place in standing, so it outlives the pop_back below.
    const ledgerentry &last = *state->standing.back();
    const charactersheet &sheet = *state->sheet;
    const auto changedsince = [&](const std::string &what) {
        return state->refuse(makeerror(errorcode::devchangedbyhand, "", "",
                                       {actionname(last.action), std::to_string(last.number), what}));
    };
    std::vector<valuechange> changes;
    if (last.action == ledgeraction::buy) {
        const developbudget now = state->budget();
        const developcost *item = boughtitem(now, last);
        if (item == nullptr) return changedsince(validutf8(last.name) + " is no longer in the file");
        // The file must still show what the change left. Had the ranks been edited since, writing
        // back the old number would silently discard that edit.
        if (item->ranks != last.after)
            return changedsince(validutf8(last.name) + " has " + std::to_string(item->ranks) + " ranks, not " +
                                std::to_string(last.after));
        // The recorded number is put back, not one less than the present one. A skill line that
        // the buy itself added stays in the file at 0 ranks.
        changes.push_back({item->line, "ranks", last.before});
    } else {
        if (sheet.character.nivel != last.level)
            return changedsince("the level is " + std::to_string(sheet.character.nivel) + ", not " +
                                std::to_string(last.level));
        // Stats are found by name, as rows and lines may have moved since. One stat that differs
        // refuses the whole undo, because nothing is written until all have been checked.
        for (const ledgerstat &stat : last.stats) {
            const int32_t row = statrow(sheet, stat.name);
            if (row < 0) return changedsince(validutf8(stat.name) + " is no longer in the file");
            const int32_t value = sheet.character.stats[row].value;
            if (value != stat.after)
                return changedsince(validutf8(stat.name) + " is " + std::to_string(value) + ", not " +
                                    std::to_string(stat.after));
            // A stat that gained nothing is checked but needs no change.
            if (stat.before != stat.after) changes.push_back({sheet.lines.stats[row], "value", stat.before});
        }
        changes.push_back({sheet.lines.nivel, "nivel", last.from});
    }
    entry->action = ledgeraction::undo;
    entry->undoes = last.number;
    entry->undone = last.action;
    // Negative, as points come back: undoing a buy of 5 records -5, which changetext prints as "5
    // points back". A level-up cost no points, so its undo records 0.
    entry->cost = last.action == ledgeraction::buy ? -last.cost : 0;
    if (!state->apply(changes)) return false;
    // Taken off only after apply has succeeded, and before the budget is read, so that the level,
    // points and balance recorded are those the character returns to.
    state->standing.pop_back();
    const developbudget after = state->budget();
    entry->level = entry->from = after.level;
    entry->points = after.points;
    entry->left = after.left;
    return true;
}

// Experience given: an award line, the points of the level as they are.
bool award(run *state, const developrequest &request, ledgerentry *entry) {
    const developbudget budget = state->budget();
    // The caller must have seen that request.award is set. Experience changes neither the file nor
    // the points, so there is nothing to apply.
    state->earned += *request.award;
    // From here on experience counts: a file without a record that is given 5000 and asks in the
    // same request for a level needing 10000 is refused unless forced.
    state->onrecord = true;
    entry->action = ledgeraction::award;
    entry->level = entry->from = budget.level;
    entry->award = *request.award;
    // The total up to and including this award, where award holds the amount of this line alone.
    entry->experience = state->earned;
    entry->reason = request.reason;
    entry->points = budget.points;
    entry->left = budget.left;
    return true;
}

// Whether the request fits: an undo alone, dice for a level gained only and
// as many as it rolls.
bool checkrequest(run *state, const developrequest &request) {
    if (request.undo && (request.levelup || !request.buys.empty() || request.award))
        return state->refuse(makeerror(errorcode::devundoalone, "undo", ""));
    if (request.dice && request.seed) return state->refuse(makeerror(errorcode::notboth, "dice", "", {"seed"}));
    if (request.dice && !request.levelup)
        return state->refuse(makeerror(errorcode::devdicealone, "dice", "", {"level-up"}));
    const uint32_t needed = levelupdice(*state->sheet);
    // Checked before any step runs, since levelup indexes the dice without a test of its own.
    if (request.dice && request.dice->size() != needed)
        return state->refuse(makeerror(
            errorcode::devdicecount, "dice", "",
            {plural(needed, "d100", "d100s"), plural(static_cast<int64_t>(request.dice->size()), "d100", "d100s")}));
    return true;
}

ordered_json optionaljson(const std::optional<uint32_t> &value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// A gain of 0 prints as "+0", so the column always has a sign.
std::string signedgain(int32_t gain) {
    return (gain < 0 ? "" : "+") + std::to_string(gain);
}

// Names and reasons come from files and requests, so they pass through validutf8 before they reach
// a terminal.
std::string changetext(const ledgerentry &entry) {
    switch (entry.action) {
        case ledgeraction::buy:
            return "bought a rank of " + validutf8(entry.name) + " (" + entry.kind +
                   (entry.category.empty() ? "" : " of " + validutf8(entry.category)) +
                   "): " + std::to_string(entry.before) + " -> " + std::to_string(entry.after) + " for " +
                   plural(entry.cost, "point", "points") + ", " + std::to_string(entry.left) + " left\n";
        case ledgeraction::levelup: {
            std::string text = "level " + std::to_string(entry.from) + " -> " + std::to_string(entry.level) + ", " +
                               (entry.seed ? "seed " + std::to_string(*entry.seed) : std::string("dice at the table")) +
                               ":\n";
            // The width is measured as displayed, not in bytes, so that accented stat names still
            // line up.
            size_t width = 0;
            for (const ledgerstat &stat : entry.stats) width = std::max(width, displaywidth(validutf8(stat.name)));
            for (const ledgerstat &stat : entry.stats)
                text += "  " + padded(validutf8(stat.name), width) + "  d100 " +
                        padded(std::to_string(stat.die), 3, true) + "  " + padded(signedgain(stat.gain), 3, true) +
                        "  " + std::to_string(stat.before) + " -> " + std::to_string(stat.after) + " (potential " +
                        std::to_string(stat.potential) + ")\n";
            return text + "  points of level " + std::to_string(entry.level) + ": " + std::to_string(entry.points) +
                   (entry.forced ? "\n  forced: the experience of the level was not on the record\n" : "\n");
        }
        case ledgeraction::undo:
            return "undid the " + std::string(actionname(entry.undone)) + " of ledger line " +
                   std::to_string(entry.undoes) +
                   (entry.cost < 0 ? ", " + plural(-entry.cost, "point", "points") + " back" : std::string()) +
                   ": level " + std::to_string(entry.level) + ", " + std::to_string(entry.left) + " left\n";
        case ledgeraction::created:
            return "made at level " + std::to_string(entry.level) + ": " + validutf8(entry.people) + ", " +
                   validutf8(entry.profession) + "\n";
        case ledgeraction::award:
            return "awarded " + std::to_string(entry.award) + " experience" +
                   (entry.reason.empty() ? "" : " (" + validutf8(entry.reason) + ")") + ": " +
                   std::to_string(entry.experience) + " on the record\n";
    }
    return "";
}

// Whether the file holds the change of a ledger line, when its version is
// neither of the line's: it does unless it still shows what the change
// found (the ranks or level before it; for an undo, those it took back), so
// that a hand edit after a change reads as one.
struct heldfile {
    // Lets holdschange, which gets a single untyped pointer from firstuncommitted, see both the
    // sheet and the ledger. It holds references, so it must not outlive either.
    const charactersheet &sheet;
    const ledger &read;
};
bool holdschange(const ledgerentry &last, const void *file) {
    const heldfile &held = *static_cast<const heldfile *>(file);
    const ledgerentry *change = &last;
    bool undone = false;
    if (last.action == ledgeraction::undo) {
        change = nullptr;
        // An undo line names no item or level change of its own to look for, so the judgement is
        // made on the line it took back, with before and after exchanged.
        for (const ledgerentry &entry : held.read.entries)
            if (entry.number == last.undoes) change = &entry;
        // An undo of a line the ledger does not have cannot be judged, and it counts as held
        // rather than as something to cut.
        if (change == nullptr) return true;
        undone = true;
    }
    if (change->action == ledgeraction::levelup)
        return held.sheet.character.nivel != (undone ? change->level : change->from);
    // Built without tables or standing entries, as only its list of items with their ranks is
    // wanted; its points are 0 and mean nothing.
    const developbudget budget = budgetof(developrules{nullptr, nullptr}, held.sheet, {});
    const developcost *item = boughtitem(budget, *change);
    // An item that is gone cannot show the old number, so the change counts as held. An award or a
    // created line ends here too: sameitem matches only buys, so no item is found.
    return item == nullptr || item->ranks != (undone ? change->after : change->before);
}

}  // namespace

size_t committedentries(const charactersheet &sheet, std::string_view text, const ledger &ledger) {
    // Lives on this stack frame, which is enough: the pointer is used during the call only. The
    // result is an index into the entries, equal to their number when all are committed.
    const heldfile held{sheet, ledger};
    return firstuncommitted(ledger, fileversion(text), holdschange, &held);
}

std::optional<uint32_t> experienceof(const developrules &rules, int32_t level) {
    const quorlen_table *levels = tableof(rules, ruletable::levels);
    // Level 1 is row 0, so with 20 rows the levels 1 to 20 have an answer, and 0 or 21 has none.
    // levelup relies on this to find the last level.
    if (levels == nullptr || level < 1 || static_cast<uint32_t>(level) > levels->nrows) return std::nullopt;
    return numbercell(levels, RULECOL_EXPERIENCIA, level - 1);
}

// Sums, over the rows of the sources table, the points of the named stat's value times the row's
// PESO cell. Stats worth 8 and 6 points with PESO 1 and 2 give 8 + 12 = 20. Without the tables or
// their name columns the sum is 0.
int32_t developmentpoints(const developrules &rules, const quorlen_character &character) {
    const quorlen_table *sources = tableof(rules, ruletable::devsources);
    const int32_t names = sources != nullptr ? quorlen_searchcol(sources, RULECOL_CARACTERISTICA) : -1;
    const int32_t statnames = rules.stats != nullptr ? quorlen_searchcol(rules.stats, QUORLENCOL_ENGLISHNAME) : -1;
    if (names < 0 || statnames < 0) return 0;
    int64_t points = 0;
    for (uint32_t r = 0; r < sources->nrows; r++) {
        const char *name = quorlen_cell(sources, static_cast<uint32_t>(names), static_cast<int32_t>(r));
        const int32_t row =
            name != nullptr ? quorlen_searchrow(rules.stats, static_cast<uint32_t>(statnames), name) : -1;
        // A row of the stats table serves as the index into character.stats, so a name not found,
        // or found beyond that array, adds nothing.
        if (row < 0 || static_cast<uint32_t>(row) >= std::size(character.stats)) continue;
        // The stat's value is looked up in the index for the row it falls in; numbercell turns a
        // row below 0 into 0 points.
        const int32_t scored =
            quorlen_searchsignedindex(indexof(rules, ruletable::devpoints), character.stats[row].value);
        points += int64_t{numbercell(tableof(rules, ruletable::devpoints), RULECOL_PUNTOS, scored)} *
                  numbercell(sources, RULECOL_PESO, static_cast<int32_t>(r));
    }
    // The sum is kept in 64 bits and cut to what the result can hold; its terms are products of
    // unsigned numbers, so it cannot fall below 0.
    return static_cast<int32_t>(std::min<int64_t>(points, INT32_MAX));
}

// Gives, for instance, " (12000 experience, 20000 for level 3)", with the leading blank so that it
// can follow the level directly; the second part is missing when no next level is known.
std::string experiencetext(const developbudget &budget) {
    // Without a record, the experience the level needs is the least it has.
    std::optional<uint64_t> experience = budget.experience;
    if (budget.onrecord) experience = budget.earned;
    if (!experience) return "";
    std::string text = " (" + std::to_string(*experience) + " experience";
    if (budget.nextexperience)
        text += ", " + std::to_string(*budget.nextexperience) + " for level " + std::to_string(budget.level + 1);
    return text + ")";
}

int32_t statgainof(const developrules &rules, uint32_t d100) {
    const int32_t row = quorlen_searchsignedindex(indexof(rules, ruletable::statgains), d100);
    // A roll that no row of the table covers comes back as a row below 0 and so as a gain of 0.
    return static_cast<int32_t>(numbercell(tableof(rules, ruletable::statgains), RULECOL_GANANCIA, row));
}

// Two passes: the first lists the categories, each followed by its skills, and the second fills in
// what was bought at this level and what the next rank costs. earned and onrecord are not set
// here; develop adds them from its run.
developbudget budgetof(const developrules &rules, const charactersheet &sheet,
                       const std::vector<const ledgerentry *> &standing) {
    const quorlen_character &character = sheet.character;
    developbudget budget{character.nivel, experienceof(rules, character.nivel), std::nullopt, 0, 0, 0, {}};
    // At the largest level the sum level + 1 would overflow, so no next level is asked for.
    if (character.nivel < INT32_MAX) budget.nextexperience = experienceof(rules, character.nivel + 1);
    const ledgerentry *latest = nullptr;
    for (const ledgerentry *entry : standing)
        if (atlevel(entry, character.nivel)) {
            // Ends as the last standing entry of the level, which carries the level's points.
            // Level 3 with 30 points and buys of 4 and 7 has 11 spent and 19 left.
            latest = entry;
            if (entry->action == ledgeraction::buy) budget.spent += entry->cost;
        }
    // The tables are asked only when the ledger says nothing of this level. Otherwise a stat
    // raised by hand would change the points of a level already begun.
    budget.points = latest != nullptr ? latest->points : developmentpoints(rules, character);
    budget.left = budget.points - budget.spent;
    // Runs on over all the categories and is not reset: the character's skills must stand in the
    // order of their categories, as a skill out of that order stops the inner loop for good.
    uint32_t s = 0;
    for (uint32_t c = 0; c < character.ncategories && c < std::size(character.categories); c++) {
        const quorlen_category &category = character.categories[c];
        const std::string categoryname = cname(category.name, sizeof category.name);
        budget.costs.push_back({categoryname, false, "", c, sheet.lines.categories[c], category.ranks, 0, {}, ""});
        for (; s < character.nskills && s < std::size(character.skills) && character.skills[s].category == int32_t(c);
             s++)
            budget.costs.push_back({cname(character.skills[s].name, sizeof character.skills[s].name),
                                    true,
                                    categoryname,
                                    s,
                                    sheet.lines.skills[s],
                                    character.skills[s].ranks,
                                    0,
                                    {},
                                    ""});
    }
    for (developcost &cost : budget.costs) {
        // Counts one per buy, as each entry is a single rank. Undone buys are not among the
        // standing entries, so their ranks can be bought again.
        for (const ledgerentry *entry : standing)
            if (atlevel(entry, character.nivel) && sameitem(*entry, cost)) cost.bought++;
        // A skill has no costs of its own and is priced by its category's line, but bought counts
        // the skill's ranks alone.
        const quorlen_category &category =
            character.categories[cost.skill ? character.skills[cost.index].category : int32_t(cost.index)];
        cost.why = whynone(category, cost.ranks, cost.skill, cost.bought);
        // An empty reason guarantees that bought is below the number of costs. With costs 2/5 and
        // one rank bought, next is 5. So an item has either a next or a why.
        if (cost.why.empty()) cost.next = costsof(category)[cost.bought];
    }
    return budget;
}

uint32_t levelupdice(const charactersheet &sheet) {
    uint32_t count = 0;
    for (const uint32_t line : sheet.lines.stats) count += line != 0;
    return count;
}

// Works on text in memory and writes nothing; developfile commits the result. The steps share one
// run and the first refusal ends it, so a request is carried out whole or not at all.
result<developresult> develop(const quorlen_game &game, const developrules &rules, std::string_view text,
                              const std::string &file, const ledger &ledger, const developrequest &request) {
    developresult result;
    result.file = file;
    result.versionbefore = fileversion(text);
    // commit compares this with the ledger it opens, and treats a difference as a ledger that
    // changed after it was read.
    result.ledgersize = ledger.size;
    auto sheet = std::make_unique<charactersheet>();
    loadsheet(game, text, file, sheet.get());
    const size_t committed = committedentries(*sheet, text, ledger);
    // The offset where the first uncommitted line begins; commit cuts the ledger there before it
    // appends.
    if (committed < ledger.entries.size()) result.cutat = ledger.entries[committed].offset;
    // New lines follow the last one kept: the uncommitted ones are cut.
    const uint32_t lines = committed < ledger.entries.size() ? ledger.entries[committed].number - 1 : ledger.nlines;
    // Everything the run takes from the ledger stops at committed, so lines about to be cut
    // neither spend points nor give experience.
    run state{game,
              rules,
              &result,
              std::string(text),
              std::move(sheet),
              standingentries(ledger, committed),
              {},
              ledgerexperience(ledger, committed),
              keepsexperience(ledger, committed)};
    result.name = validutf8(state.sheet->character.name);
    // Room for every change, so that the standing ones can point at them.
    std::vector<ledgerentry> &changes = result.changes;
    // The 2 stand for an award and a level-up, which may both come with the buys; an undo comes
    // alone. A reallocation would leave the pointers in standing dangling.
    changes.reserve(request.buys.size() + 2);
    bool ok = checkrequest(&state, request);
    const auto record = [&](auto make) {
        ledgerentry &entry = changes.emplace_back();
        // changes already includes this entry, so the first new line is numbered lines + 1.
        entry.number = lines + static_cast<uint32_t>(changes.size());
        entry.time = request.time;
        ok = make(&entry);
        // undo has changed standing itself, and an award is nothing an undo could take back in the
        // file, so neither is added.
        if (ok && entry.action != ledgeraction::undo && entry.action != ledgeraction::award)
            state.standing.push_back(&entry);
    };
    // The order matters: the award comes first so that its experience counts for the level, and
    // the level-up before the buys so that they spend the new level's points.
    if (ok && request.award) record([&](ledgerentry *entry) { return award(&state, request, entry); });
    if (ok && request.undo) record([&](ledgerentry *entry) { return undo(&state, entry); });
    if (ok && request.levelup) record([&](ledgerentry *entry) { return levelup(&state, request, entry); });
    // Buys run in the order given, each against the budget the one before it left; the first
    // refusal stops the loop.
    for (size_t b = 0; ok && b < request.buys.size(); b++)
        record([&](ledgerentry *entry) { return buy(&state, request.buys[b], entry); });
    if (!ok) return std::move(state.error);
    result.text = std::move(state.text);
    result.versionafter = fileversion(result.text);
    // The versions can be filled in only now that the final text is known. All lines of a request
    // share the same pair, so they are committed or uncommitted together. An award alone leaves
    // both versions equal, and commit then skips the swap.
    for (ledgerentry &entry : changes) {
        entry.versionbefore = result.versionbefore;
        entry.versionafter = result.versionafter;
    }
    result.budget = state.budget();
    // budgetof sees only the sheet and the standing entries, so the experience is added from the
    // run.
    result.budget.earned = state.earned;
    result.budget.onrecord = state.onrecord;
    return result;
}

ordered_json developjson(const developresult &result, bool dryrun) {
    const developbudget &budget = result.budget;
    ordered_json changes = ordered_json::array();
    for (const ledgerentry &entry : result.changes) changes.push_back(ledgerjson(entry));
    ordered_json costs = ordered_json::array();
    for (const developcost &cost : budget.costs)
        costs.push_back({{"name", cost.name},
                         {"kind", cost.skill ? "skill" : "category"},
                         {"category", cost.skill ? ordered_json(cost.category) : ordered_json(nullptr)},
                         {"line", cost.line},
                         {"ranks", cost.ranks >= 0 ? ordered_json(cost.ranks) : ordered_json(nullptr)},
                         {"bought", cost.bought},
                         {"next", cost.next ? ordered_json(*cost.next) : ordered_json(nullptr)},
                         {"why", cost.next ? ordered_json(nullptr) : ordered_json(cost.why)}});
    // Experience is null when the ledger keeps none; the text form shows the level's own threshold
    // in that case.
    return {{"file", result.file},
            {"name", result.name},
            {"level", budget.level},
            {"experience", budget.onrecord ? ordered_json(budget.earned) : ordered_json(nullptr)},
            {"next", optionaljson(budget.nextexperience)},
            {"levelexperience", optionaljson(budget.experience)},
            {"nextexperience", optionaljson(budget.nextexperience)},
            {"points", budget.points},
            {"spent", budget.spent},
            {"left", budget.left},
            {"dryrun", dryrun},
            {"changes", std::move(changes)},
            {"costs", std::move(costs)}};
}

std::string developtext(const developresult &result, bool dryrun) {
    const developbudget &budget = result.budget;
    std::string text =
        (result.name.empty() ? std::string("(no name)") : result.name) + " (" + validutf8(result.file) + ")\n";
    for (const ledgerentry &entry : result.changes) {
        text += changetext(entry);
        // The points of the level left behind are not carried over: say so.
        if (entry.action == ledgeraction::levelup && result.unspent > 0)
            text += "  " + plural(result.unspent, "point", "points") + " of level " + std::to_string(entry.from) +
                    " left unspent\n";
    }
    if (dryrun && !result.changes.empty()) text += "(a dry run: nothing was written)\n";
    text += "level " + std::to_string(budget.level) + experiencetext(budget);
    text += ": " + std::to_string(budget.points) + " points, " + std::to_string(budget.spent) + " spent, " +
            std::to_string(budget.left) + " left\n\n";
    text += "ranks  bought  next  category or skill\n";
    for (const developcost &cost : budget.costs) {
        // A category without ranks prints "na", and an item that cannot be bought prints "-" for
        // its cost, with the reason after its name. Skills are indented below their category.
        text += padded(cost.ranks >= 0 ? std::to_string(cost.ranks) : "na", 5, true) + "  " +
                padded(std::to_string(cost.bought), 6, true) + "  " +
                padded(cost.next ? std::to_string(*cost.next) : "-", 4, true) + "  " + (cost.skill ? "  " : "") +
                validutf8(cost.name) + (cost.next ? "" : ": " + cost.why) + "\n";
    }
    return text;
}

std::vector<ledgerfinding> ledgerfindings(const charactersheet &sheet, std::string_view text, const ledger &ledger) {
    std::vector<ledgerfinding> found;
    // A copy, as standingentries adds the problems it meets to the list while the ledger itself is
    // const.
    std::vector<ledgerproblem> problems = ledger.problems;
    const size_t committed = committedentries(sheet, text, ledger);
    const std::vector<const ledgerentry *> standing = standingentries(ledger, committed, &problems);
    for (const ledgerproblem &problem : problems) found.push_back({true, problem.line, problem.message});
    const quorlen_character &character = sheet.character;
    const developbudget budget = budgetof(developrules{nullptr, nullptr}, sheet, {});
    // Ranks bought past a level's points, as each line recorded them, and
    // more ranks of one item at a level than its category line allows.
    std::map<int32_t, int64_t> spent;
    std::map<std::pair<int32_t, std::string>, uint32_t> ranks;
    for (const ledgerentry *entry : standing) {
        if (entry->action != ledgeraction::buy) continue;
        // A running sum held against the points that each line recorded: with 10 points and buys
        // of 6 and 5, the second line is reported with 11 spent of 10, and so is any later buy of
        // that level.
        spent[entry->level] += entry->cost;
        if (spent[entry->level] > entry->points)
            found.push_back({true, entry->number,
                             "ranks bought past the points of level " + std::to_string(entry->level) + ": " +
                                 std::to_string(spent[entry->level]) + " spent of " + std::to_string(entry->points)});
        // The level is part of the key, so the count starts anew at each level; the kind keeps a
        // skill apart from a category of the same name.
        const uint32_t count = ++ranks[{entry->level, entry->kind + ":" + entry->name}];
        const developcost *item = boughtitem(budget, *entry);
        // With the item gone from the file there is no category line to measure the count against.
        if (item == nullptr) continue;
        const quorlen_category &category =
            character.categories[item->skill ? character.skills[item->index].category : int32_t(item->index)];
        const std::vector<int32_t> costs = costsof(category);
        if (count > costs.size())
            found.push_back({true, entry->number,
                             validutf8(entry->name) + " bought " + plural(count, "rank", "ranks") + " at level " +
                                 std::to_string(entry->level) + ": its category line allows " +
                                 std::to_string(costs.size()) + " a level (" + costsline(costs) + ")"});
    }
    // Concerns the file alone and needs no ledger entry. Rows without a line are skipped, as their
    // values come from no line that could be pointed at.
    for (uint32_t row = 0; row < std::size(character.stats); row++)
        if (sheet.lines.stats[row] != 0 && character.stats[row].value > character.stats[row].secondvalue)
            found.push_back({false, sheet.lines.stats[row],
                             validutf8(sheet.statnames[row]) + " " + std::to_string(character.stats[row].value) +
                                 " is above its potential " + std::to_string(character.stats[row].secondvalue)});
    const auto byhand = [](const std::string &what, const ledgerentry &entry, int32_t recorded) {
        return what + ", where ledger line " + std::to_string(entry.number) + " left " + std::to_string(recorded) +
               ": changed by hand since";
    };
    // The last value the ledger gave each number, against the file's: a
    // change's, or the one its undo gave back, so that an item whose lines
    // were all undone is still held to its number.
    const ledgerentry *levelset = nullptr;
    int32_t level = 0;
    // Each maps a name to the entry that last set its number and the number it set; later entries
    // overwrite earlier ones as the lines are replayed in order.
    std::map<std::string, std::pair<const ledgerentry *, int32_t>> stats, items;
    std::vector<const ledgerentry *> stack;
    for (size_t e = 0; e < committed; e++) {
        const ledgerentry &entry = ledger.entries[e];
        if (entry.action != ledgeraction::undo) {
            stack.push_back(&entry);
            for (const ledgerstat &stat : entry.stats) stats[stat.name] = {&entry, stat.after};
            if (entry.action == ledgeraction::buy) items[entry.kind + ":" + entry.name] = {&entry, entry.after};
            levelset = &entry;
            level = entry.level;
            continue;
        }
        if (stack.empty() || stack.back()->number != entry.undoes || stack.back()->action != entry.undone) continue;
        const ledgerentry &taken = *stack.back();
        stack.pop_back();
        for (const ledgerstat &stat : taken.stats) stats[stat.name] = {&entry, stat.before};
        if (taken.action == ledgeraction::buy) items[taken.kind + ":" + taken.name] = {&entry, taken.before};
        levelset = &entry;
        // Taking back a level-up returns to the level it came from; taking back anything else
        // leaves the level at which it was done.
        level = taken.action == ledgeraction::levelup ? taken.from : taken.level;
    }
    if (levelset == nullptr) return found;
    if (character.nivel != level)
        found.push_back(
            {false, sheet.lines.nivel, byhand("level " + std::to_string(character.nivel), *levelset, level)});
    for (const auto &[name, recorded] : stats) {
        const int32_t row = statrow(sheet, name);
        // Reported against the ledger's line, as the file has no line to point to; a value that
        // differs is reported against the file's line instead.
        if (row < 0)
            found.push_back({true, recorded.first->number, "the stat " + validutf8(name) + " is not in the file"});
        else if (character.stats[row].value != recorded.second)
            found.push_back({false, sheet.lines.stats[row],
                             byhand(validutf8(name) + " " + std::to_string(character.stats[row].value), *recorded.first,
                                    recorded.second)});
    }
    for (const auto &[key, recorded] : items) {
        // The first colon ends the kind, and the kinds written by buy hold none, so a name with a
        // colon in it comes back whole.
        const size_t colon = key.find(':');
        ledgerentry named;
        named.kind = key.substr(0, colon);
        named.name = key.substr(colon + 1);
        const developcost *item = boughtitem(budget, named);
        // An item whose ranks were all given back may leave the file.
        if (item == nullptr && recorded.first->action != ledgeraction::undo)
            found.push_back(
                {true, recorded.first->number, validutf8(named.name) + " (" + named.kind + ") is not in the file"});
        else if (item == nullptr)
            continue;
        else if (item->ranks != recorded.second)
            found.push_back({false, item->line,
                             byhand(validutf8(item->name) + " has " + std::to_string(item->ranks) + " ranks",
                                    *recorded.first, recorded.second)});
    }
    // Findings in the file come before those in the ledger, each group by line number; the stable
    // sort keeps several findings on one line in the order they were made.
    std::stable_sort(found.begin(), found.end(), [](const ledgerfinding &a, const ledgerfinding &b) {
        return a.inledger != b.inledger ? !a.inledger : a.line < b.line;
    });
    return found;
}
