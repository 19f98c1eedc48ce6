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

constexpr int32_t MAXPERCENT = 100;
const char NOPERCENT[] = "-";

const ruletablefile &fileof(ruletable which) {
    return RULETABLES[static_cast<size_t>(which)];
}

const char *shown(const char *text) {
    return text != nullptr ? text : "(no text)";
}

const char *cellof(const quorlen_table *table, uint32_t column, uint32_t row) {
    return row <= INT32_MAX ? quorlen_cell(table, column, static_cast<int32_t>(row)) : nullptr;
}

int32_t columnof(const quorlen_table *table, const char *title) {
    return quorlen_searchcol(table, title);
}

// Collects the problems of one table.
struct problems {
    const char *path;
    std::vector<ruleproblem> *list;

    __attribute__((format(printf, 2, 3))) void add(const char *format, ...) const {
        std::va_list args;
        va_start(args, format);
        list->push_back({path, vformatted(format, args)});
        va_end(args);
    }
};

// Every key of a maneuver table in order, each end open.
void checkmaneuverkeys(const quorlen_table *table, const problems &found) {
    if (table->nrows == 0) {
        found.add("holds no data rows (table)");
        return;
    }
    quorlen_signedkey previous{}, key{};
    bool haveprevious = false;
    for (uint32_t r = 0; r < table->nrows; r++) {
        const char *text = cellof(table, 0, r);
        const int32_t parsed = quorlen_parsesignedkey(text, &key);
        // A key out of place is still the one the next key follows.
        const int32_t status = parsed == QUORLENSIGNEDKEY_OK
                                   ? quorlen_signedkeyorder(haveprevious ? &previous : nullptr, &key, r, table->nrows)
                                   : parsed;
        haveprevious = parsed == QUORLENSIGNEDKEY_OK;
        if (haveprevious) previous = key;
        if (status != QUORLENSIGNEDKEY_OK) {
            found.add("key \"%s\" %s (row %u, column \"%s\")", shown(text), quorlen_signedkeystatustext(status), r + 1,
                      shown(quorlen_title(table, 0)));
            continue;
        }
        if (r == 0 && key.low != QUORLENSIGNEDKEYLOWEST)
            found.add("key \"%s\" is not open below (..HIGH), so a total below %d finds no row (row 1)", text, key.low);
        if (r + 1 == table->nrows && key.high != QUORLENSIGNEDKEYHIGHEST)
            found.add("key \"%s\" is not open above (LOW..), so a total above %d finds no row (row %u)", text, key.high,
                      r + 1);
    }
}

void checkpercents(const quorlen_table *table, const problems &found) {
    const int32_t column = columnof(table, RULECOL_PORCENTAJE);
    if (column < 0) return;
    for (uint32_t r = 0; r < table->nrows; r++)
        if (percentof(table, r) == -1 && std::strcmp(shown(cellof(table, static_cast<uint32_t>(column), r)), NOPERCENT))
            found.add("percent \"%s\" is not - or a whole number from 0 to %d (row %u)",
                      shown(cellof(table, static_cast<uint32_t>(column), r)), MAXPERCENT, r + 1);
}

void checkdifficulties(const quorlen_table *table, const problems &found) {
    const int32_t names = columnof(table, RULECOL_DIFICULTAD), modifiers = columnof(table, RULECOL_MODIFICADOR);
    if (names < 0 || modifiers < 0) return;
    std::vector<std::string> seen;
    for (uint32_t r = 0; r < table->nrows; r++) {
        const char *name = cellof(table, static_cast<uint32_t>(names), r);
        const char *modifier = cellof(table, static_cast<uint32_t>(modifiers), r);
        int32_t value;
        if (modifier == nullptr || !readsignednumber(modifier, -MAXDIFFICULTYMODIFIER, MAXDIFFICULTYMODIFIER, &value))
            found.add("modifier \"%s\" is not a signed whole number from -%d to %d (row %u)", shown(modifier),
                      MAXDIFFICULTYMODIFIER, MAXDIFFICULTYMODIFIER, r + 1);
        seen.push_back(foldedname(shown(name)));
        for (uint32_t before = 0; before < r; before++)
            if (seen[before] == seen[r])
                found.add("difficulty \"%s\" is named as row %u is, the first wins (row %u)", shown(name), before + 1,
                          r + 1);
    }
}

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
        const quorlen_signedkey range = fumblerangeof(tables, file.which);
        if (range.high < range.low)
            found.add("fumble range \"%s\" is not LOW..HIGH within %d..%d, the d100 as rolled (row %d)",
                      shown(cellof(table, static_cast<uint32_t>(ranges), static_cast<uint32_t>(row))), FUMBLELOWEST,
                      FUMBLEHIGHEST, row + 1);
    }
}

}  // namespace

ruletables::~ruletables() {
    for (openruletable &opened : tables) {
        std::free(opened.index);
        std::free(opened.table);
        if (opened.pool.pool != nullptr) destroylexpool(&opened.pool);
    }
}

void loadruletables(const std::string &dir, ruletables *tables) {
    tables->dir = dir;
    for (const ruletablefile &file : RULETABLES) {
        openruletable &opened = tables->tables[static_cast<size_t>(file.which)];
        std::error_code failed;
        opened.present = std::filesystem::exists(std::filesystem::path(dir) / file.path, failed);
        if (!opened.present) continue;
        opened.table = quorlen_loadtablesized(&opened.pool, dir.c_str(), file.path, &opened.report);
        if (file.maneuver && !quorlen_loadfailed(opened.report.status))
            opened.index = quorlen_createsignedindex(opened.table, 0, nullptr, nullptr);
    }
}

std::vector<ruleproblem> ruletableproblems(const ruletables &tables) {
    std::vector<ruleproblem> list;
    bool anypresent = false;
    for (const openruletable &opened : tables.tables) anypresent = anypresent || opened.present;
    if (!anypresent) return list;
    for (const ruletablefile &file : RULETABLES) {
        const openruletable &opened = tables[file.which];
        const problems found{file.path, &list};
        if (!opened.present) {
            found.add("is missing, and skill rolls need it (file)");
            continue;
        }
        if (quorlen_loadfailed(opened.report.status)) {
            found.add("%s", loadfailure(opened.report).c_str());
            continue;
        }
        bool columns = true;
        for (const char *title : file.columns)
            if (columnof(opened.table, title) < 0) {
                found.add("no column \"%s\", which skill rolls need (header)", title);
                columns = false;
            }
        if (file.maneuver) checkmaneuverkeys(opened.table, found);
        if (!columns) continue;
        if (file.which == ruletable::movingmaneuvers) checkpercents(opened.table, found);
        if (file.which == ruletable::difficulties) checkdifficulties(opened.table, found);
        if (file.which == ruletable::fumbles) checkfumbles(tables, opened.table, found);
    }
    return list;
}

std::vector<std::string> ruletablepaths(const std::string &dir) {
    std::vector<std::string> paths;
    for (const ruletablefile &file : RULETABLES) {
        const std::filesystem::path path = std::filesystem::path(dir) / file.path;
        std::error_code failed;
        if (std::filesystem::exists(path, failed)) paths.push_back(path.string());
    }
    return paths;
}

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
    constexpr quorlen_signedkey NONE{0, -1};
    const quorlen_table *table = tables[ruletable::fumbles].table;
    const int32_t names = columnof(table, RULECOL_MANIOBRA), ranges = columnof(table, RULECOL_PIFIA);
    if (names < 0 || ranges < 0) return NONE;
    const int32_t row = quorlen_searchrow(table, static_cast<uint32_t>(names), fileof(maneuver).name);
    quorlen_signedkey range;
    if (row < 0 || quorlen_parsesignedkey(cellof(table, static_cast<uint32_t>(ranges), static_cast<uint32_t>(row)),
                                          &range) != QUORLENSIGNEDKEY_OK)
        return NONE;
    if (range.low < FUMBLELOWEST || range.high > FUMBLEHIGHEST) return NONE;
    return range;
}

int32_t percentof(const quorlen_table *moving, uint32_t row) {
    const int32_t column = columnof(moving, RULECOL_PORCENTAJE);
    const char *text = column >= 0 ? cellof(moving, static_cast<uint32_t>(column), row) : nullptr;
    uint32_t value;
    if (text == nullptr || !readnumber(text, 0, MAXPERCENT, &value)) return -1;
    return static_cast<int32_t>(value);
}
