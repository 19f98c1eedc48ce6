// The rules tables: loading them from a data folder, judging them, and
// reading the rules they hold.
#include "core/ruletables.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/dicetext.h"
#include "core/gamedata.h"
#include "core/numbers.h"
#include "core/text.h"

namespace {

// The upper bound of a percent cell, shared by percentof, which reads the cells, and the message
// of checkpercents.
constexpr int32_t MAXPERCENT = 100;
// The cell written on purpose for no percentage. percentof answers -1 for it just as for
// unreadable text, so checkpercents compares against it to tell the two apart.
const char NOPERCENT[] = "-";

// Indexes RULETABLES by the enum's value, so the array has to keep the order of the enum.
const ruletablefile &fileof(ruletable which) {
    return RULETABLES[static_cast<size_t>(which)];
}

// Stands in for a null cell or title, so that neither a "%s" nor strcmp is handed a null pointer.
const char *shown(const char *text) {
    return text != nullptr ? text : "(no text)";
}

// The library takes a signed row. A row above INT32_MAX gives null here instead of turning
// negative in the cast.
const char *cellof(const quorlen_table *table, uint32_t column, uint32_t row) {
    return row <= INT32_MAX ? quorlen_cell(table, column, static_cast<int32_t>(row)) : nullptr;
}

// A negative result means there is no such column. Test it before casting to the unsigned column
// cellof takes, as -1 would become a huge column number.
int32_t columnof(const quorlen_table *table, const char *title) {
    return quorlen_searchcol(table, title);
}

// Collects the problems of one table.
struct problems {
    const char *path;
    std::vector<ruleproblem> *list;

    // The format attribute counts the hidden this as argument 1, so the format is argument 2 and
    // its values start at 3. The method can be const because it only writes through the list
    // pointer.
    __attribute__((format(printf, 2, 3))) void add(const char *format, ...) const {
        std::va_list args;
        va_start(args, format);
        list->push_back({path, vformatted(format, args)});
        va_end(args);
    }
};

// What a set's tables are for, in its problems.
const char *neededby(ruleset set) {
    // A verb phrase that the messages continue, as in "is missing, and skill rolls need it". Any
    // set other than the maneuvers reads as development.
    return set == ruleset::maneuvers ? "skill rolls need" : "development needs";
}

// Every key of column 0 in order: each end open over any total, or from 1
// to 100 for keys over the d100.
void checkkeys(const quorlen_table *table, rulekeys keys, const problems &found) {
    // An empty table gets this one problem. The loop below would run no round and so report
    // nothing.
    if (table->nrows == 0) {
        found.add("holds no data rows (table)");
        return;
    }
    const bool open = keys == rulekeys::open;
    const int32_t lowest = open ? QUORLENSIGNEDKEYLOWEST : FUMBLELOWEST;
    const int32_t highest = open ? QUORLENSIGNEDKEYHIGHEST : FUMBLEHIGHEST;
    quorlen_signedkey previous{}, key{};
    bool haveprevious = false;
    for (uint32_t r = 0; r < table->nrows; r++) {
        const char *text = cellof(table, 0, r);
        // A null cell goes to the parser as it is and is put into words by shown only in the
        // message.
        const int32_t parsed = quorlen_parsesignedkey(text, &key);
        // A key out of place is still the one the next key follows.
        const int32_t status = parsed == QUORLENSIGNEDKEY_OK
                                   ? quorlen_signedkeyorder(haveprevious ? &previous : nullptr, &key, r, table->nrows)
                                   : parsed;
        // After a key that does not parse, the next one is judged without a predecessor, so one
        // unreadable cell does not also put the row below it out of order.
        haveprevious = parsed == QUORLENSIGNEDKEY_OK;
        if (haveprevious) previous = key;
        if (status != QUORLENSIGNEDKEY_OK) {
            found.add("key \"%s\" %s (row %u, column \"%s\")", shown(text), quorlen_signedkeystatustext(status), r + 1,
                      shown(quorlen_title(table, 0)));
            // The checks of the two ends read key, which is only meaningful once the status is
            // good.
            continue;
        }
        // Only the first row may answer for the lower end and only the last for the upper. In a
        // table of a single row, that one key has to be open both ways.
        if (open && r == 0 && key.low != lowest)
            found.add("key \"%s\" is not open below (..HIGH), so a total below %d finds no row (row 1)", text, key.low);
        if (open && r + 1 == table->nrows && key.high != highest)
            found.add("key \"%s\" is not open above (LOW..), so a total above %d finds no row (row %u)", text, key.high,
                      r + 1);
        // For keys over the d100, the first must start at the lowest face and the last end at the
        // highest, and no key may reach beyond either. With faces 1 to 100, a first key 2..10 is
        // reported. A key failing several of these is reported once.
        if (!open && ((r == 0 && key.low != lowest) || (r + 1 == table->nrows && key.high != highest) ||
                      key.low < lowest || key.high > highest))
            found.add("key \"%s\" leaves the d100 as rolled, %d to %d, not covered once each (row %u)", text, lowest,
                      highest, r + 1);
    }
}

// A column of whole numbers from min to max; false where one is not.
bool wholecell(const quorlen_table *table, int32_t column, uint32_t row, uint32_t max, uint32_t *value) {
    // A missing column is treated like a missing cell, and the caller gets false with value not to
    // be relied on.
    const char *text = column >= 0 ? cellof(table, static_cast<uint32_t>(column), row) : nullptr;
    return text != nullptr && readnumber(text, 0, max, value);
}

// Judges each cell on its own, with no order between rows, and discards the number read. A missing
// column adds nothing here.
void checknumbers(const quorlen_table *table, const char *title, uint32_t max, const problems &found) {
    const int32_t column = columnof(table, title);
    uint32_t value;
    for (uint32_t r = 0; column >= 0 && r < table->nrows; r++)
        if (!wholecell(table, column, r, max, &value))
            found.add("%s \"%s\" is not a whole number from 0 to %u (row %u)", title,
                      shown(cellof(table, static_cast<uint32_t>(column), r)), max, r + 1);
}

// Levels from 1 on, one per row, each needing more experience than the one
// before.
void checklevels(const quorlen_table *table, const problems &found) {
    // Neither column is tested for -1 before the casts below. ruletableproblems calls this only
    // after finding all columns listed for the table.
    const int32_t levels = columnof(table, RULECOL_NIVEL), experience = columnof(table, RULECOL_EXPERIENCIA);
    if (table->nrows == 0) found.add("holds no data rows (table)");
    // The experience of the last row that passed. A rejected row leaves it alone: with 0, 10000,
    // 5000, 8000 the third row fails against 10000, and so does the fourth.
    uint32_t before = 0;
    for (uint32_t r = 0; r < table->nrows; r++) {
        // Each is read only after wholecell has returned true, the || and the else branches seeing
        // to that.
        uint32_t level, needed;
        if (!wholecell(table, levels, r, UINT32_MAX, &level) || level != r + 1)
            found.add("level \"%s\" is not %u, the levels run from 1 one by one (row %u)",
                      shown(cellof(table, static_cast<uint32_t>(levels), r)), r + 1, r + 1);
        // The first row is compared with nothing, so level 1 may need 0 experience.
        if (!wholecell(table, experience, r, MAXEXPERIENCE, &needed))
            found.add("experience \"%s\" is not a whole number from 0 to %u (row %u)",
                      shown(cellof(table, static_cast<uint32_t>(experience), r)), MAXEXPERIENCE, r + 1);
        else if (r > 0 && needed <= before)
            found.add("experience %u is not above the %u of the level before (row %u)", needed, before, r + 1);
        else
            before = needed;
    }
}

// Each stat named once, among the game's stats when they are known.
void checksources(const quorlen_table *table, const quorlen_table *stats, const problems &found) {
    const int32_t names = columnof(table, RULECOL_CARACTERISTICA);
    // Stays -1 without a stats table or without its name column. The membership check is then
    // skipped and only repeated names are reported.
    const int32_t statnames = stats != nullptr ? quorlen_searchcol(stats, QUORLENCOL_ENGLISHNAME) : -1;
    for (uint32_t r = 0; r < table->nrows; r++) {
        const char *name = cellof(table, static_cast<uint32_t>(names), r);
        if (statnames >= 0 && quorlen_searchrow(stats, static_cast<uint32_t>(statnames), shown(name)) < 0)
            found.add("stat \"%s\" is none of the stats of stats.table (row %u)", shown(name), r + 1);
        // Compares with every earlier row, byte for byte and without folding. A name standing in
        // three rows gives three problems: row 2 against 1, then row 3 against 1 and 2.
        for (uint32_t before = 0; before < r; before++)
            if (std::strcmp(shown(name), shown(cellof(table, static_cast<uint32_t>(names), before))) == 0)
                found.add("stat \"%s\" is named as row %u is, the first wins (row %u)", shown(name), before + 1, r + 1);
    }
}

void checkpercents(const quorlen_table *table, const problems &found) {
    const int32_t column = columnof(table, RULECOL_PORCENTAJE);
    if (column < 0) return;
    // A -1 from percentof is a problem only when the cell is something other than the dash.
    for (uint32_t r = 0; r < table->nrows; r++)
        if (percentof(table, r) == -1 && std::strcmp(shown(cellof(table, static_cast<uint32_t>(column), r)), NOPERCENT))
            found.add("percent \"%s\" is not - or a whole number from 0 to %d (row %u)",
                      shown(cellof(table, static_cast<uint32_t>(column), r)), MAXPERCENT, r + 1);
}

void checkdifficulties(const quorlen_table *table, const problems &found) {
    const int32_t names = columnof(table, RULECOL_DIFICULTAD), modifiers = columnof(table, RULECOL_MODIFICADOR);
    if (names < 0 || modifiers < 0) return;
    // The folded names by row number, so seen[r] belongs to row r.
    std::vector<std::string> seen;
    for (uint32_t r = 0; r < table->nrows; r++) {
        const char *name = cellof(table, static_cast<uint32_t>(names), r);
        const char *modifier = cellof(table, static_cast<uint32_t>(modifiers), r);
        int32_t value;
        if (modifier == nullptr || !readsignednumber(modifier, -MAXDIFFICULTYMODIFIER, MAXDIFFICULTYMODIFIER, &value))
            found.add("modifier \"%s\" is not a signed whole number from -%d to %d (row %u)", shown(modifier),
                      MAXDIFFICULTYMODIFIER, MAXDIFFICULTYMODIFIER, r + 1);
        // Added for a row with a bad modifier too, or the indexes would no longer match the rows.
        // Folding makes names that differ only in case or accents count as the same difficulty,
        // since a lookup by folded name could not tell them apart.
        seen.push_back(foldedname(shown(name)));
        for (uint32_t before = 0; before < r; before++)
            if (seen[before] == seen[r])
                found.add("difficulty \"%s\" is named as row %u is, the first wins (row %u)", shown(name), before + 1,
                          r + 1);
    }
}

// Goes by the maneuver tables in RULETABLES, not by the rows here, so a row naming some other
// table goes unreported.
void checkfumbles(const ruletables &tables, const quorlen_table *table, const problems &found) {
    const int32_t names = columnof(table, RULECOL_MANIOBRA), ranges = columnof(table, RULECOL_PIFIA);
    if (names < 0 || ranges < 0) return;
    for (const ruletablefile &file : RULETABLES) {
        if (!file.maneuver) continue;
        const int32_t row = quorlen_searchrow(table, static_cast<uint32_t>(names), file.name);
        if (row < 0) {
            found.add("no row for the maneuver table \"%s\" (column \"%s\")", file.name, RULECOL_MANIOBRA);
            continue;
        }
        // The row exists at this point, so an empty range (high below low) means its cell did not
        // parse or left the d100.
        const quorlen_signedkey range = fumblerangeof(tables, file.which);
        if (range.high < range.low)
            found.add("fumble range \"%s\" is not LOW..HIGH within %d..%d, the d100 as rolled (row %d)",
                      shown(cellof(table, static_cast<uint32_t>(ranges), static_cast<uint32_t>(row))), FUMBLELOWEST,
                      FUMBLEHIGHEST, row + 1);
    }
}

}  // namespace

// Tables that were absent or never loaded hold null pointers, which free ignores. The pool is
// tested first, as only one that was set up is to be destroyed.
ruletables::~ruletables() {
    for (openruletable &opened : tables) {
        std::free(opened.index);
        std::free(opened.table);
        if (opened.pool.pool != nullptr) destroylexpool(&opened.pool);
    }
}

// Expects a ruletables that holds nothing yet, since the pointers are assigned without freeing
// earlier ones. Failures are not returned: they stay in present and report, for ruletableproblems
// to put into words.
void loadruletables(const std::string &dir, ruletables *tables) {
    tables->dir = dir;
    for (const ruletablefile &file : RULETABLES) {
        openruletable &opened = tables->tables[static_cast<size_t>(file.which)];
        std::error_code failed;
        // With the error_code overload, a path that cannot be examined counts as absent instead of
        // throwing.
        opened.present = std::filesystem::exists(std::filesystem::path(dir) / file.path, failed);
        if (!opened.present) continue;
        opened.table = quorlen_loadtablesized(&opened.pool, dir.c_str(), file.path, &opened.report);
        // Only a table with keys that did load gets an index, built over column 0, the column
        // checkkeys judges.
        if (file.keys != rulekeys::none && !quorlen_loadfailed(opened.report.status))
            opened.index = quorlen_createsignedindex(opened.table, 0, nullptr, nullptr);
    }
}

std::vector<ruleproblem> ruletableproblems(const ruletables &tables, const quorlen_table *stats) {
    std::vector<ruleproblem> list;
    // One flag per ruleset, indexed by its value. A set with no file at all is left out of the
    // problems, but a single file present makes every other file of that set required.
    bool anypresent[2] = {false, false};
    for (const ruletablefile &file : RULETABLES)
        anypresent[static_cast<size_t>(file.set)] |= tables[file.which].present;
    for (const ruletablefile &file : RULETABLES) {
        if (!anypresent[static_cast<size_t>(file.set)]) continue;
        const openruletable &opened = tables[file.which];
        const problems found{file.path, &list};
        if (!opened.present) {
            found.add("is missing, and %s it (file)", neededby(file.set));
            continue;
        }
        if (quorlen_loadfailed(opened.report.status)) {
            // The failure text goes in as an argument, not as the format, so a percent sign in it
            // is printed as it stands.
            found.add("%s", loadfailure(opened.report).c_str());
            continue;
        }
        // Cleared instead of leaving the loop at once, so that all missing columns are reported
        // together.
        bool columns = true;
        for (const char *title : file.columns)
            if (columnof(opened.table, title) < 0) {
                found.add("no column \"%s\", which %s (header)", title, neededby(file.set));
                columns = false;
            }
        // Needs nothing but column 0, so it runs even when named columns are missing. The checks
        // in the switch depend on those columns and are skipped then.
        if (file.keys != rulekeys::none) checkkeys(opened.table, file.keys, found);
        if (!columns) continue;
        switch (file.which) {
            case ruletable::movingmaneuvers:
                checkpercents(opened.table, found);
                break;
            case ruletable::difficulties:
                checkdifficulties(opened.table, found);
                break;
            case ruletable::fumbles:
                checkfumbles(tables, opened.table, found);
                break;
            case ruletable::levels:
                checklevels(opened.table, found);
                break;
            case ruletable::devpoints:
                checknumbers(opened.table, RULECOL_PUNTOS, MAXSTATPOINTS, found);
                break;
            case ruletable::devsources:
                checksources(opened.table, stats, found);
                checknumbers(opened.table, RULECOL_PESO, MAXSTATWEIGHT, found);
                break;
            case ruletable::statgains:
                checknumbers(opened.table, RULECOL_GANANCIA, MAXSTATGAIN, found);
                break;
            // Its columns and keys are already judged above, and there is nothing more to check.
            case ruletable::staticmaneuvers:
                break;
        }
    }
    return list;
}

// Gives the first problem of the set as "path: message", or an empty string when there is none.
// Every call judges all the tables again.
std::string rulesetproblem(const ruletables &tables, ruleset set, const quorlen_table *stats) {
    for (const ruleproblem &problem : ruletableproblems(tables, stats))
        for (const ruletablefile &file : RULETABLES)
            if (file.path == problem.path && file.set == set) return std::string(problem.path) + ": " + problem.message;
    // Catches a set with no file present, which ruletableproblems passes over. For an empty data
    // folder that list is empty, yet this still names the first file of the set as missing.
    for (const ruletablefile &file : RULETABLES)
        if (file.set == set && !tables[file.which].present)
            return std::string(file.path) + ": is missing, and " + neededby(set) + " it";
    return "";
}

// Looks at the folder itself, not at loaded tables, and lists the files found in the order of
// RULETABLES.
std::vector<std::string> ruletablepaths(const std::string &dir) {
    std::vector<std::string> paths;
    for (const ruletablefile &file : RULETABLES) {
        const std::filesystem::path path = std::filesystem::path(dir) / file.path;
        std::error_code failed;
        if (std::filesystem::exists(path, failed)) paths.push_back(path.string());
    }
    return paths;
}

// Rows whose modifier cannot be read are dropped, so a position in the list is not a row number.
// Repeated names are kept in table order, so a search from the front meets the first one.
std::vector<difficultyentry> difficultiesof(const ruletables &tables) {
    std::vector<difficultyentry> list;
    const quorlen_table *table = tables[ruletable::difficulties].table;
    const int32_t names = columnof(table, RULECOL_DIFICULTAD), modifiers = columnof(table, RULECOL_MODIFICADOR);
    if (names < 0 || modifiers < 0) return list;
    for (uint32_t r = 0; r < table->nrows; r++) {
        int32_t value = 0;
        const char *modifier = cellof(table, static_cast<uint32_t>(modifiers), r);
        if (modifier == nullptr || !readsignednumber(modifier, -MAXDIFFICULTYMODIFIER, MAXDIFFICULTYMODIFIER, &value))
            continue;
        list.push_back({writtenwords(cellof(table, static_cast<uint32_t>(names), r)), value});
    }
    return list;
}

quorlen_signedkey fumblerangeof(const ruletables &tables, ruletable maneuver) {
    // An empty range: no roll is both at least 0 and at most -1, so callers can test a roll
    // against it without a special case.
    constexpr quorlen_signedkey NONE{0, -1};
    const quorlen_table *table = tables[ruletable::fumbles].table;
    const int32_t names = columnof(table, RULECOL_MANIOBRA), ranges = columnof(table, RULECOL_PIFIA);
    if (names < 0 || ranges < 0) return NONE;
    const int32_t row = quorlen_searchrow(table, static_cast<uint32_t>(names), fileof(maneuver).name);
    quorlen_signedkey range;
    // A missing row is ruled out first, as the cast of a negative row would not name a real one.
    if (row < 0 || quorlen_parsesignedkey(cellof(table, static_cast<uint32_t>(ranges), static_cast<uint32_t>(row)),
                                          &range) != QUORLENSIGNEDKEY_OK)
        return NONE;
    // A range reaching past the d100 is dropped whole, not cut to fit: with faces 1 to 100,
    // 95..101 means no fumble at all.
    if (range.low < FUMBLELOWEST || range.high > FUMBLEHIGHEST) return NONE;
    return range;
}

// Returns -1 for a missing column or cell, a dash or anything unreadable. As real values run from
// 0 to 100, -1 cannot be mistaken for one, and 0 remains a true percentage.
int32_t percentof(const quorlen_table *moving, uint32_t row) {
    const int32_t column = columnof(moving, RULECOL_PORCENTAJE);
    const char *text = column >= 0 ? cellof(moving, static_cast<uint32_t>(column), row) : nullptr;
    uint32_t value;
    if (text == nullptr || !readnumber(text, 0, MAXPERCENT, &value)) return -1;
    return static_cast<int32_t>(value);
}
