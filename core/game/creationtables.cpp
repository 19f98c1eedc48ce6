// The creation tables read into records: the skill list, the peoples, the
// professions with their costs, the starting ranks and the stat rolls, each
// cell judged and each name checked against the tables it refers to.
#include "core/game/creationtables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "core/base/numbers.h"
#include "core/base/text.h"
#include "core/rolls/dicetext.h"

namespace {

// Turns the loaded creation tables into one creationrules record and notes bad cells on the way.
// Control enters at creationrulesof, which first makes sure the tables and their columns are
// there, then runs the readers in a fixed order. The order matters: professions line their costs
// up with the categories already read, and starting ranks are checked against categories, peoples
// and professions. The readers share the growing record and one problem list, and reading goes on
// after a problem.
const char NOSKILL[] = "-";  // rangos: the category's own ranks
const char NOKIND[] = "-";   // categorias: the normal kind
const char NOSTAT[] = "--";  // a category's stat slot left empty
const char PRIMEROLL[] = "Primaria", OTHERROLL[] = "Otra";
const char YES[] = "si", NO[] = "no";
constexpr size_t CATEGORYSTATS = 3, PROGRESSIONVALUES = 5, MAXCOSTS = 3;
constexpr uint32_t MAXCOST = 255;
// A name as a sheet holds it, its NUL aside.
constexpr size_t MAXSHEETNAME = sizeof quorlen_skill::name - 1;

// Indexes RULETABLES by the enum's value, so its entries must stand in the order of ruletable's
// enumerators; otherwise problems would name the wrong file.
const ruletablefile &fileof(ruletable which) {
    return RULETABLES[static_cast<size_t>(which)];
}

// One table's cells by title and row, and its problems.
struct reader {
    // The row loops read table->nrows without a null test, so a reader is built just after
    // creationrulesof has found the table present and loaded.
    const quorlen_table *table;
    const char *path;
    std::vector<ruleproblem> *problems;

    // A missing column, a row beyond int32_t and a null cell come back as the empty string, so
    // callers can compare, split and print the result without a null test.
    const char *cell(const char *title, uint32_t row) const {
        const int32_t column = quorlen_searchcol(table, title);
        const char *text = column >= 0 && row <= INT32_MAX
                               ? quorlen_cell(table, static_cast<uint32_t>(column), static_cast<int32_t>(row))
                               : nullptr;
        return text != nullptr ? text : "";
    }
    // The hidden this counts as argument 1, so the format is argument 2 and its values start at 3.
    // With the attribute the compiler can check each problem text against its values.
    __attribute__((format(printf, 2, 3))) void add(const char *format, ...) const {
        if (problems == nullptr) return;
        std::va_list args;
        va_start(args, format);
        problems->push_back({path, vformatted(format, args)});
        va_end(args);
    }
};

// The stats of stats.table a character holds, as abbreviations.
std::vector<std::string> statabbreviations(const quorlen_table *stats) {
    std::vector<std::string> list;
    const int32_t column = stats != nullptr ? quorlen_searchcol(stats, QUORLENCOL_ABREVIATURA) : -1;
    // Stops at NCHARACTERSTATS because readpeoples uses a position in this list as the index into
    // peopleentry::bonuses, an array of that size. A null cell still takes its place as an empty
    // string, which keeps the positions equal to the row numbers.
    for (uint32_t r = 0; column >= 0 && r < stats->nrows && list.size() < NCHARACTERSTATS; r++) {
        const char *text = quorlen_cell(stats, static_cast<uint32_t>(column), static_cast<int32_t>(r));
        list.emplace_back(text != nullptr ? text : "");
    }
    return list;
}

// Whether abbreviation is one of stats; any is, when the stats are not known.
bool isstat(const std::vector<std::string> &stats, const std::string &abbreviation) {
    if (stats.empty()) return true;
    for (const std::string &each : stats)
        if (each == abbreviation) return true;
    return false;
}

// "0/6/4/2/1": five decimal numbers within MAXPROGRESSIONVALUE, as a sheet's
// progression line writes them ("0 6 4 2 1"); "" when it does not read.
std::string progressionline(std::string_view cell) {
    const std::vector<std::string> parts = splittext(cell, '/');
    if (parts.size() != PROGRESSIONVALUES) return "";
    std::string line;
    for (const std::string &part : parts) {
        double value = 0;
        const char *end = part.data() + part.size();
        // The fixed format does not read exponents, and stop must reach end, so "1e2" and "6x" are
        // refused instead of being read as 1 and 6. from_chars also accepts "inf" and "nan", hence
        // the isfinite test.
        const auto [stop, failed] = std::from_chars(part.data(), end, value, std::chars_format::fixed);
        if (part.empty() || failed != std::errc() || stop != end || !std::isfinite(value) ||
            std::fabs(value) > MAXPROGRESSIONVALUE)
            return "";
        // Joins the text of the part, not the parsed value, so a number keeps the digits it was
        // written with.
        line += (line.empty() ? "" : " ") + part;
    }
    return line;
}

// "2/5": one to three costs of 1 to 255, the first not 0.
bool readcosts(std::string_view cell) {
    const std::vector<std::string> parts = splittext(cell, '/');
    // "2/5" passes with two parts, "2/5/7/9" fails here on the count, and "2/0" fails below on the
    // lower bound of 1.
    if (parts.size() > MAXCOSTS) return false;
    for (const std::string &part : parts) {
        uint32_t cost;
        if (!readnumber(part, 1, MAXCOST, &cost)) return false;
    }
    return true;
}

// Reads two tables, the categories and then the skills. The skills have to come second, since each
// is pushed into a category that already stands in rules.
void readcategories(const ruletables &tables, const std::vector<std::string> &stats, creationrules *rules,
                    std::vector<ruleproblem> *problems) {
    const reader in{tables[ruletable::categories].table, fileof(ruletable::categories).path, problems};
    for (uint32_t r = 0; r < in.table->nrows; r++) {
        listedcategory category{
            writtenwords(in.cell(RULECOL_CATEGORIA, r)), 0, in.cell(RULECOL_CARACTERISTICAS, r), false, {}};
        const std::string kind = in.cell(RULECOL_TIPO, r), open = in.cell(RULECOL_ABIERTA, r);
        // Cleared for a name too long for a sheet or already listed. A bad kind, stats or open
        // cell is reported but leaves the row in, with kind 0 for an unknown kind, so that skills,
        // costs and ranks naming the category still find it.
        bool keep = true;
        if (category.name.size() > MAXSHEETNAME) {
            in.add("category \"%s\" is longer than the %zu bytes of a sheet's name (row %u)", category.name.c_str(),
                   MAXSHEETNAME, r + 1);
            keep = false;
        }
        if (listedcategorynamed(*rules, category.name) != nullptr) {
            in.add("category \"%s\" is listed twice, the first wins (row %u)", category.name.c_str(), r + 1);
            keep = false;
        }
        if (kind == "l" || kind == "c" || kind == "e")
            category.kind = kind[0];
        else if (kind != NOKIND)
            in.add("kind \"%s\" is none of -, l, c, e (row %u, column \"%s\")", kind.c_str(), r + 1, RULECOL_TIPO);
        const std::vector<std::string> slots = splittext(category.stats, '/');
        // "Fu/Ag/--" has the three slots needed, the last one empty; "Fu/Ag" fails on the count,
        // whatever its abbreviations.
        bool statsread = slots.size() == CATEGORYSTATS;
        for (const std::string &slot : slots) statsread = statsread && (slot == NOSTAT || isstat(stats, slot));
        if (!statsread)
            in.add("stats \"%s\" are not three abbreviations of stats.table or --, apart by / (row %u, column \"%s\")",
                   category.stats.c_str(), r + 1, RULECOL_CARACTERISTICAS);
        if (open != YES && open != NO)
            in.add("\"%s\" is neither %s nor %s (row %u, column \"%s\")", open.c_str(), YES, NO, r + 1,
                   RULECOL_ABIERTA);
        category.open = open == YES;
        if (keep) rules->categories.push_back(std::move(category));
    }
    const reader skills{tables[ruletable::skills].table, fileof(ruletable::skills).path, problems};
    // Covers the whole skill list, not one category, so a second row with the same name is
    // reported even when it stands under another category.
    std::vector<std::string> seen;
    for (uint32_t r = 0; r < skills.table->nrows; r++) {
        const std::string name = writtenwords(skills.cell(RULECOL_HABILIDAD, r));
        const std::string of = writtenwords(skills.cell(RULECOL_CATEGORIA, r));
        // Searched here and not through listedcategorynamed, which gives a const pointer, because
        // the category found has the skill added to it.
        auto category = std::find_if(rules->categories.begin(), rules->categories.end(),
                                     [&](const listedcategory &each) { return each.name == of; });
        if (category == rules->categories.end())
            skills.add("category \"%s\" is none of %s (row %u)", of.c_str(), fileof(ruletable::categories).path, r + 1);
        else if (name.size() > MAXSHEETNAME)
            skills.add("skill \"%s\" is longer than the %zu bytes of a sheet's name (row %u)", name.c_str(),
                       MAXSHEETNAME, r + 1);
        else if (std::find(seen.begin(), seen.end(), name) != seen.end())
            skills.add("skill \"%s\" is listed twice, the first wins (row %u)", name.c_str(), r + 1);
        else
            category->skills.push_back(name);
        seen.push_back(name);
    }
}

void readpeoples(const ruletables &tables, const std::vector<std::string> &stats, creationrules *rules,
                 std::vector<ruleproblem> *problems) {
    const reader in{tables[ruletable::peoples].table, fileof(ruletable::peoples).path, problems};
    // The stats that have a column in the peoples table. A missing column is reported once, for
    // the header, and the row loop then passes that stat by instead of repeating the problem for
    // each people.
    std::vector<std::string> columns;
    for (const std::string &stat : stats) {
        if (quorlen_searchcol(in.table, stat.c_str()) >= 0) columns.push_back(stat);
        if (quorlen_searchcol(in.table, stat.c_str()) < 0)
            in.add("no column \"%s\" for the stat's bonus (header)", stat.c_str());
    }
    for (uint32_t r = 0; r < in.table->nrows; r++) {
        // The empty braces set the bonuses to 0, which a stat without a column keeps. A
        // progression that does not read becomes an empty string.
        peopleentry people{writtenwords(in.cell(RULECOL_PUEBLO, r)),
                           {},
                           progressionline(in.cell(RULECOL_CUERPO, r)),
                           progressionline(in.cell(RULECOL_PODER, r))};
        for (size_t s = 0; s < stats.size(); s++)
            if (std::find(columns.begin(), columns.end(), stats[s]) != columns.end() &&
                !readsignednumber(in.cell(stats[s].c_str(), r), -MAXPEOPLEBONUS, MAXPEOPLEBONUS, &people.bonuses[s]))
                in.add("bonus \"%s\" is not a signed whole number from -%d to %d (row %u, column \"%s\")",
                       in.cell(stats[s].c_str(), r), MAXPEOPLEBONUS, MAXPEOPLEBONUS, r + 1, stats[s].c_str());
        // progressionline does not say which cell it refused, so both are read again here to
        // report them by column title. The people can still be added, with that progression empty.
        for (const char *title : {RULECOL_CUERPO, RULECOL_PODER})
            if (progressionline(in.cell(title, r)).empty())
                in.add("progression \"%s\" is not five numbers from -%g to %g apart by / (row %u, column \"%s\")",
                       in.cell(title, r), MAXPROGRESSIONVALUE, MAXPROGRESSIONVALUE, r + 1, title);
        // Looked for after the cells were judged, so a repeated people still has its bad cells
        // reported before it is left out.
        bool duplicate = false;
        for (const peopleentry &before : rules->peoples)
            if (before.name == people.name) {
                in.add("people \"%s\" is listed twice, the first wins (row %u)", people.name.c_str(), r + 1);
                duplicate = true;
            }
        if (!duplicate) rules->peoples.push_back(std::move(people));
    }
}

void readprofessions(const ruletables &tables, const std::vector<std::string> &stats, creationrules *rules,
                     std::vector<ruleproblem> *problems) {
    const reader in{tables[ruletable::professions].table, fileof(ruletable::professions).path, problems};
    const reader costs{tables[ruletable::costs].table, fileof(ruletable::costs).path, problems};
    // The costs table: a row per category of the list, in its order.
    std::vector<int32_t> rows;
    for (const listedcategory &category : rules->categories) {
        // -1 marks a category without a row in the costs table. It is pushed all the same, so that
        // rows[c] belongs to rules->categories[c] in the loop over the professions. When several
        // rows name the category, the first is taken.
        int32_t found = -1;
        for (uint32_t r = 0; r < costs.table->nrows; r++)
            if (writtenwords(costs.cell(RULECOL_CATEGORIA, r)) == category.name) {
                found = static_cast<int32_t>(r);
                break;
            }
        if (found < 0)
            costs.add("no row for the category \"%s\" (column \"%s\")", category.name.c_str(), RULECOL_CATEGORIA);
        rows.push_back(found);
    }
    for (uint32_t r = 0; r < in.table->nrows; r++) {
        // Kept as written beside the name that writtenwords makes of it, because this raw text is
        // also the title looked up as the profession's column in the costs table.
        const char *title = in.cell(RULECOL_PROFESION, r);
        professionentry profession{writtenwords(title), splittext(in.cell(RULECOL_PRIMARIAS, r), '/'), {}};
        for (const std::string &prime : profession.primes)
            if (!isstat(stats, prime))
                in.add("prime stat \"%s\" is none of the abbreviations of stats.table (row %u, column \"%s\")",
                       prime.c_str(), r + 1, RULECOL_PRIMARIAS);
        bool duplicate = false;
        for (const professionentry &before : rules->professions)
            if (before.name == profession.name) {
                in.add("profession \"%s\" is listed twice, the first wins (row %u)", profession.name.c_str(), r + 1);
                duplicate = true;
            }
        const bool columned = quorlen_searchcol(costs.table, title) >= 0;
        if (!columned)
            costs.add("no column \"%s\" for the profession of row %u of %s (header)", title, r + 1,
                      fileof(ruletable::professions).path);
        // Fills costs in step with rules->categories: entry c is the cost line of category c. A
        // category without a row adds an empty string to hold its place, and a cost that does not
        // read is reported and then added as written. Without a column for the profession the list
        // stays empty, so check its size before indexing it.
        for (size_t c = 0; columned && c < rules->categories.size(); c++) {
            const char *cost = rows[c] >= 0 ? costs.cell(title, static_cast<uint32_t>(rows[c])) : "";
            if (rows[c] >= 0 && !readcosts(cost))
                costs.add("costs \"%s\" are not one to three numbers from 1 to %u apart by / (row %d, column \"%s\")",
                          cost, MAXCOST, rows[c] + 1, title);
            profession.costs.emplace_back(cost);
        }
        if (!duplicate) rules->professions.push_back(std::move(profession));
    }
}

// Each row runs through one chain of tests and is added at its end, so a row gives at most one
// problem, the first one met.
void readranks(const ruletables &tables, creationrules *rules, std::vector<ruleproblem> *problems) {
    const reader in{tables[ruletable::startranks].table, fileof(ruletable::startranks).path, problems};
    for (uint32_t r = 0; r < in.table->nrows; r++) {
        startranks ranks{writtenwords(in.cell(RULECOL_DE, r)), writtenwords(in.cell(RULECOL_CATEGORIA, r)), "", 0};
        const std::string skill = in.cell(RULECOL_HABILIDAD, r);
        // An empty skill means the ranks go to the category itself, and the tests below branch on
        // that: such ranks need a category of kind 0, while a named skill must be one the category
        // lists or be in an open category.
        if (skill != NOSKILL) ranks.skill = writtenwords(skill.c_str());
        const bool known = std::any_of(rules->peoples.begin(), rules->peoples.end(),
                                       [&](const peopleentry &each) { return each.name == ranks.from; }) ||
                           std::any_of(rules->professions.begin(), rules->professions.end(),
                                       [&](const professionentry &each) { return each.name == ranks.from; });
        // May be null, so the chain must test for that before the branches that read its kind and
        // skills. The pointer stays valid in this loop, which adds to rules->ranks and leaves the
        // categories alone.
        const listedcategory *category = listedcategorynamed(*rules, ranks.category);
        if (!known)
            in.add("\"%s\" is no people of %s and no profession of %s (row %u, column \"%s\")", ranks.from.c_str(),
                   fileof(ruletable::peoples).path, fileof(ruletable::professions).path, r + 1, RULECOL_DE);
        else if (category == nullptr)
            in.add("category \"%s\" is none of %s (row %u)", ranks.category.c_str(), fileof(ruletable::categories).path,
                   r + 1);
        else if (ranks.skill.empty() && category->kind != 0)
            in.add("category \"%s\" is of kind %c and has no ranks of its own (row %u)", ranks.category.c_str(),
                   category->kind, r + 1);
        else if (!ranks.skill.empty() && (!listedskill(*category, ranks.skill) || ranks.skill.size() > MAXSHEETNAME))
            in.add("skill \"%s\" is not in the category \"%s\" of the skill list (row %u)", ranks.skill.c_str(),
                   ranks.category.c_str(), r + 1);
        else if (!readnumber(in.cell(RULECOL_RANGOS, r), 1, MAXSTARTRANKS, &ranks.ranks))
            in.add("ranks \"%s\" are not a whole number from 1 to %u (row %u)", in.cell(RULECOL_RANGOS, r),
                   MAXSTARTRANKS, r + 1);
        else if (std::any_of(rules->ranks.begin(), rules->ranks.end(), [&](const startranks &each) {
                     // Source, category and skill make the key together, so a people may give
                     // ranks to a category and also to a skill within it.
                     return each.from == ranks.from && each.category == ranks.category && each.skill == ranks.skill;
                 }))
            in.add("\"%s\" gives ranks of \"%s\" twice, the first wins (row %u)", ranks.from.c_str(),
                   (ranks.skill.empty() ? ranks.category : ranks.skill).c_str(), r + 1);
        else
            rules->ranks.push_back(std::move(ranks));
    }
}

void readrolls(const ruletables &tables, creationrules *rules, std::vector<ruleproblem> *problems) {
    const reader in{tables[ruletable::statrolls].table, fileof(ruletable::statrolls).path, problems};
    // The table is scanned once for each roll, so the two rows may come in either order, and a row
    // with another name is passed over without a problem.
    for (const char *which : {PRIMEROLL, OTHERROLL}) {
        statrollrule *rule = std::strcmp(which, PRIMEROLL) == 0 ? &rules->prime : &rules->other;
        uint32_t found = 0;
        for (uint32_t r = 0; r < in.table->nrows; r++) {
            if (std::strcmp(in.cell(RULECOL_TIRADA, r), which) != 0) continue;
            // found is 0 at the first matching row, which is read; a later one is reported and
            // skipped before it can overwrite the rule. If no row matches, the rule keeps the
            // defaults of statrollrule, 2 dice and floor 1.
            if (found++ > 0) {
                in.add("\"%s\" is given twice, the first wins (row %u)", which, r + 1);
                continue;
            }
            if (!readnumber(in.cell(RULECOL_DADOS, r), 1, MAXSTATDICE, &rule->dice))
                in.add("dice \"%s\" are not a whole number from 1 to %u (row %u)", in.cell(RULECOL_DADOS, r),
                       MAXSTATDICE, r + 1);
            if (!readnumber(in.cell(RULECOL_MINIMO, r), 1, 100, &rule->floor))
                in.add("floor \"%s\" is not a whole number from 1 to 100 (row %u)", in.cell(RULECOL_MINIMO, r), r + 1);
        }
        if (found == 0) in.add("no row \"%s\" (column \"%s\")", which, RULECOL_TIRADA);
    }
}

}  // namespace

// One table present is enough for true, whereas creationrulesof needs the whole group, so true
// does not promise that the rules come back filled.
bool holdscreation(const ruletables &tables) {
    for (const ruletablefile &file : RULETABLES)
        if (file.group == rulegroup::creation && tables[file.which].present) return true;
    return false;
}

creationrules creationrulesof(const ruletables &tables, const quorlen_table *stats,
                              std::vector<ruleproblem> *problems) {
    creationrules rules;
    for (const ruletablefile &file : RULETABLES) {
        if (file.group != rulegroup::creation) continue;
        const openruletable &opened = tables[file.which];
        // The readers do not test their tables, so one that is absent, failed to load or lacks a
        // listed column ends the work with empty rules. No problem is added for it here. present
        // is asked before the report and the table are looked at.
        if (!opened.present || quorlen_loadfailed(opened.report.status)) return rules;
        for (const char *title : file.columns)
            if (quorlen_searchcol(opened.table, title) < 0) return rules;
    }
    const std::vector<std::string> abbreviations = statabbreviations(stats);
    readcategories(tables, abbreviations, &rules, problems);
    readpeoples(tables, abbreviations, &rules, problems);
    readprofessions(tables, abbreviations, &rules, problems);
    readranks(tables, &rules, problems);
    readrolls(tables, &rules, problems);
    return rules;
}

// The pointer leads into rules.categories and is good until that vector changes or rules goes
// away. The match is exact and the stored names have been through writtenwords, so name must have
// the same form.
const listedcategory *listedcategorynamed(const creationrules &rules, const std::string &name) {
    for (const listedcategory &category : rules.categories)
        if (category.name == name) return &category;
    return nullptr;
}

// An open category accepts the name whatever its skills hold; a closed one needs an exact match.
bool listedskill(const listedcategory &category, const std::string &name) {
    return category.open || std::find(category.skills.begin(), category.skills.end(), name) != category.skills.end();
}
