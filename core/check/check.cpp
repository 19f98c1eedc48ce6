// quorlen check: checks a data folder's ten tables against what the treasure
// generator and the character sheet read from them, and the character files
// named or found against those tables. The tables are read exactly as the
// game reads them (the game is built by the library, in a pool sized to
// them, its load report naming the reason a table failed, keys parsed by
// the library's key parser); the characters' findings come from the
// character reader itself, through its diagnostics sink.
//
// Each table check is one entry of TABLECHECKS, run in that order; a check
// records one finding per problem with report(). The findings are records,
// never printed here: the command prints them, the web server sends them.
#include "core/check/check.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/numbers.h"
#include "core/base/text.h"
#include "core/combat/combatcells.h"
#include "core/development/development.h"
#include "core/development/ledger.h"
#include "core/game/creationtables.h"
#include "core/game/gamedata.h"
#include "core/game/ruletables.h"
#include "core/rolls/dicetext.h"
#include "core/sheet/sheet.h"
#include "quorlen/quorlen.h"

namespace {

constexpr uint32_t D100ROLLS = 100;
constexpr uint64_t WARNPERCENT = 75;
constexpr uint32_t STATROWS = 10;

// ---- Reporting --------------------------------------------------------------

// What the checks of the tables found.
struct findings {
    std::vector<checkfinding> list;
    checkcounts counts;
};

void add(findings *found, checkfinding finding) {
    (finding.severity == checkseverity::error ? found->counts.problems : found->counts.warnings)++;
    found->list.push_back(std::move(finding));
}

// Records "what is wrong (where)" about file as a problem.
__attribute__((format(printf, 3, 4))) void report(findings *found, const char *file, const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string message = vformatted(format, args);
    va_end(args);
    add(found, {checkseverity::error, file, 0, 0, std::move(message)});
}

// ---- The tables ---------------------------------------------------------------

// A cell's text for a message; a cell whose text found no room has none.
const char *shown(const char *text) {
    return text != nullptr ? text : "(no text)";
}

const char *titleof(const quorlen_table *table, uint32_t column) {
    return shown(quorlen_title(table, column));
}

// A data row's cell; rows beyond what quorlen_cell numbers have none.
const char *cellof(const quorlen_table *table, uint32_t column, uint32_t row) {
    return row <= INT32_MAX ? quorlen_cell(table, column, static_cast<int32_t>(row)) : nullptr;
}

// A game built for checking, with what loading gave.
struct checkedgame {
    const quorlen_game *game;
    const quorlen_gamereport *loaded;
};

// What to say of a table that did not load: the loader's reason.
checkfinding loadfinding(const checkedgame &checked, const quorlen_tablefile &file) {
    return {checkseverity::error, file.path, 0, 0, loadfailure(reportof(*checked.loaded, file))};
}

void checkloads(const checkedgame &checked, findings *found) {
    for (quorlen_table *quorlen_game::*member : QUORLENRECORDTABLES)
        if (checked.game->*member == nullptr) add(found, loadfinding(checked, tablefileof(member)));
    uint64_t overflows = 0;
    for (const quorlen_tablereport &table : checked.loaded->tables) overflows += table.missing;
    if (overflows > 0)
        report(found, "pool", "no room for %s, whose cells read as missing (the loader says \"Overflow!\")",
               plural(static_cast<int64_t>(overflows), "text", "texts").c_str());
}

// ---- Key columns ------------------------------------------------------------------

// Whether a key's first or second number does not fit 32 bits.
bool holdshugenumber(const char *text) {
    if (text == nullptr) return false;
    if (quorlen_scandigits(&text).overflow) return true;
    if (*text != '-') return false;
    text++;
    return quorlen_scandigits(&text).overflow;
}

// Parses the key of a data row, reporting a key error or a key that covers
// nothing. Returns false for such a key.
bool readkey(const quorlen_table *table, const char *path, uint32_t row, uint32_t *start, uint32_t *end,
             findings *found) {
    const char *text = cellof(table, 0, row);
    if (quorlen_parsekey(text, start, end) != 0) {
        if (holdshugenumber(text))
            report(found, path, "key \"%s\" holds a number above 4294967295 (row %u)", text, row + 1);
        else
            report(found, path, "key \"%s\" is not a number or a range a-b (row %u)", shown(text), row + 1);
        return false;
    }
    if (*end < *start) {
        report(found, path, "key \"%s\" covers nothing, its end is below its start (row %u)", text, row + 1);
        return false;
    }
    return true;
}

// How many rows claim each roll, and the last of them, which the index keeps.
struct rollclaims {
    uint32_t count[D100ROLLS];
    uint32_t lastrow[D100ROLLS];
};

bool sameclaim(const rollclaims &claims, uint32_t a, uint32_t b) {
    if (claims.count[a] != claims.count[b]) return false;
    return claims.count[a] == 0 || claims.lastrow[a] == claims.lastrow[b];
}

// "roll 07" or "rolls 07-12": one number or a span, zero-padded to digits.
std::string spanof(const char *one, const char *many, uint64_t first, uint64_t last, int digits) {
    char text[64];
    if (first == last)
        std::snprintf(text, sizeof text, "%s %0*llu", one, digits, static_cast<unsigned long long>(first));
    else
        std::snprintf(text, sizeof text, "%s %0*llu-%0*llu", many, digits, static_cast<unsigned long long>(first),
                      digits, static_cast<unsigned long long>(last));
    return text;
}

// Reports each run of rolls that no row covers, or that several rows claim.
void reportclaims(const quorlen_table *table, const char *path, const rollclaims &claims, findings *found) {
    for (uint32_t first = 0, last; first < D100ROLLS; first = last + 1) {
        for (last = first; last + 1 < D100ROLLS && sameclaim(claims, first, last + 1);) last++;
        const std::string rolls = spanof("roll", "rolls", first, last, 2);
        const uint32_t count = claims.count[first], row = claims.lastrow[first];
        if (count == 0) report(found, path, "no row covers %s (key column \"%s\")", rolls.c_str(), titleof(table, 0));
        if (count > 1)
            report(found, path, "%s claimed by %u rows, the last wins (row %u, key \"%s\")", rolls.c_str(), count,
                   row + 1, cellof(table, 0, row));
    }
}

void checkd100keys(const quorlen_table *table, const char *path, findings *found) {
    rollclaims claims{};
    for (uint32_t r = 0; r < table->nrows; r++) {
        uint32_t start, end;
        if (!readkey(table, path, r, &start, &end, found)) continue;
        if (end >= D100ROLLS) {
            report(found, path, "key \"%s\" reaches above 99 (row %u)", cellof(table, 0, r), r + 1);
            continue;
        }
        for (uint32_t k = start; k <= end; k++) {
            claims.count[k]++;
            claims.lastrow[k] = r;
        }
    }
    reportclaims(table, path, claims, found);
}

// Scores follow each other from row to row: each key starts right after the
// highest score the keys before it cover.
void checkstatbonuskeys(const quorlen_game *game, findings *found) {
    const quorlen_table *table = game->statbonus;
    const char *path = tablefileof(&quorlen_game::statbonus).path;
    bool keysread = true;
    bool previous = false;
    uint64_t previousend = 0;
    for (uint32_t r = 0; r < table->nrows; r++) {
        uint32_t start, end;
        if (!readkey(table, path, r, &start, &end, found)) {
            keysread = false;
            continue;
        }
        if (previous && start <= previousend)
            report(found, path, "key \"%s\" does not follow the key before it in ascending order (row %u)",
                   cellof(table, 0, r), r + 1);
        else if (previous && start > previousend + 1)
            report(found, path, "no row covers %s (between rows %u and %u)",
                   spanof("score", "scores", previousend + 1, start - 1, 1).c_str(), r, r + 1);
        previous = true;
        previousend = std::max<uint64_t>(previousend, end);
    }
    if (table->nrows == 0)
        report(found, path, "holds no data rows (table)");
    else if (keysread && game->statbonusindex == nullptr)
        report(found, path, "its keys span too many scores to index (key column \"%s\")", titleof(table, 0));
}

void checkkeys(const checkedgame &checked, findings *found) {
    const quorlen_game *game = checked.game;
    for (const quorlen_tablefile &file : QUORLENTABLES)
        if (file.index != nullptr && game->*file.table != nullptr) checkd100keys(game->*file.table, file.path, found);
    if (game->statbonus != nullptr) checkstatbonuskeys(game, found);
}

// ---- Columns and the texts that name them ----------------------------------------------

// The columns the treasure generator and the character sheet read by name,
// as the registry lists them.
void checkneededcolumns(const checkedgame &checked, findings *found) {
    for (const quorlen_tablefile &file : QUORLENTABLES) {
        const quorlen_table *table = checked.game->*file.table;
        if (table == nullptr) continue;
        for (const char *title : file.columns)
            if (quorlen_searchcol(table, title) < 0)
                report(found, file.path, "no column \"%s\", which the %s needs (header)", title, file.reader);
    }
}

// A tesoro column whose texts must each title a column of another table.
struct kindcolumn {
    const char *title;
    const char *kind;
    quorlen_table *quorlen_game::*table;
};

constexpr kindcolumn KINDCOLUMNS[] = {
    {QUORLENCOL_OBJETOS, "object kind", &quorlen_game::tamanno},
    {QUORLENCOL_OBJETOS, "object kind", &quorlen_game::composicion},
    {QUORLENCOL_DINERO, "money kind", &quorlen_game::dincomposicion},
};

void checkkinds(const checkedgame &checked, findings *found) {
    const quorlen_game *game = checked.game;
    const quorlen_table *tesoro = game->tesoro;
    if (tesoro == nullptr) return;
    const int32_t codecolumn = quorlen_searchcol(tesoro, QUORLENCOL_CODIGO);
    for (const kindcolumn &kinds : KINDCOLUMNS) {
        const int32_t column = quorlen_searchcol(tesoro, kinds.title);
        const quorlen_table *target = game->*kinds.table;
        if (column < 0 || target == nullptr) continue;
        std::set<const char *> seen;  // pool texts: equal texts share one pointer
        for (uint32_t r = 0; r < tesoro->nrows; r++) {
            const char *kind = cellof(tesoro, static_cast<uint32_t>(column), r);
            if (kind == nullptr || !seen.insert(kind).second || quorlen_searchcol(target, kind) >= 0) continue;
            report(found, tablefileof(kinds.table).path, "no column for the %s \"%s\" (code \"%s\" in %s)", kinds.kind,
                   kind, shown(cellof(tesoro, static_cast<uint32_t>(codecolumn), r)),
                   tablefileof(&quorlen_game::tesoro).path);
        }
    }
}

// Where a composition rolled in composicion must be found again.
void checkcomposition(const quorlen_game *game, const char *composition, const char *where, findings *found) {
    const int32_t tipocolumn = game->tipo != nullptr ? quorlen_searchcol(game->tipo, QUORLENCOL_COMPOSICION) : -1;
    if (tipocolumn >= 0 && quorlen_searchrow(game->tipo, static_cast<uint32_t>(tipocolumn), composition) < 0)
        report(found, tablefileof(&quorlen_game::tipo).path, "no row for the composition \"%s\" (%s)", composition,
               where);
    for (quorlen_table *quorlen_game::*field : {&quorlen_game::propiedades, &quorlen_game::adicionales})
        if (game->*field != nullptr && quorlen_searchcol(game->*field, composition) < 0)
            report(found, tablefileof(field).path, "no column for the composition \"%s\" (%s)", composition, where);
}

void checkcompositions(const checkedgame &checked, findings *found) {
    const quorlen_game *game = checked.game;
    const quorlen_table *table = game->composicion;
    if (table == nullptr) return;
    std::set<const char *> seen;
    for (uint32_t c = 1; c < table->ncols; c++) {
        for (uint32_t r = 0; r < table->nrows; r++) {
            const char *composition = cellof(table, c, r);
            if (composition == nullptr || !seen.insert(composition).second) continue;
            const std::string where = "row " + std::to_string(r + 1) + ", column \"" + titleof(table, c) + "\" of " +
                                      tablefileof(&quorlen_game::composicion).path;
            checkcomposition(game, composition, where.c_str(), found);
        }
    }
}

void checktypes(const checkedgame &checked, findings *found) {
    const quorlen_game *game = checked.game;
    const quorlen_table *tipo = game->tipo;
    if (tipo == nullptr || game->propiedades == nullptr) return;
    const int32_t typecolumn = quorlen_searchcol(tipo, QUORLENCOL_TIPO);
    const int32_t compositioncolumn = quorlen_searchcol(tipo, QUORLENCOL_COMPOSICION);
    if (typecolumn < 0) return;
    std::set<const char *> seen;
    for (uint32_t r = 0; r < tipo->nrows; r++) {
        const char *type = cellof(tipo, static_cast<uint32_t>(typecolumn), r);
        if (type == nullptr || !seen.insert(type).second || quorlen_searchcol(game->propiedades, type) >= 0) continue;
        report(found, tablefileof(&quorlen_game::propiedades).path,
               "no column for the type \"%s\" (composition \"%s\" in %s)", type,
               shown(cellof(tipo, static_cast<uint32_t>(compositioncolumn), r)), tablefileof(&quorlen_game::tipo).path);
    }
}

// ---- Treasure codes and stat names --------------------------------------------

// The generator rolls the first row of a code, one byte per code.
void checkcodes(const checkedgame &checked, findings *found) {
    const quorlen_game *game = checked.game;
    const quorlen_table *tesoro = game->tesoro;
    if (tesoro == nullptr) return;
    const int32_t column = quorlen_searchcol(tesoro, QUORLENCOL_CODIGO);
    if (column < 0) return;
    const char *path = tablefileof(&quorlen_game::tesoro).path;
    for (uint32_t r = 0; r < tesoro->nrows; r++) {
        const char *code = cellof(tesoro, static_cast<uint32_t>(column), r);
        if (code == nullptr) continue;
        if (std::strlen(code) != 1)
            report(found, path, "code \"%s\" is not one byte long, the generator reads one byte per code (row %u)",
                   code, r + 1);
        const int32_t first = quorlen_searchrow(tesoro, static_cast<uint32_t>(column), code);
        if (first >= 0 && static_cast<uint32_t>(first) < r)
            report(found, path, "code \"%s\" given twice, the first wins (rows %d and %u)", code, first + 1, r + 1);
    }
}

// The keys a character file's header knows besides the stat names.
constexpr const char *CHARACTERKEYS[] = {"Name", "Nivel", "BodyProgression", "PPProgression"};

void checkstatnames(const quorlen_table *stats, const char *path, findings *found) {
    const int32_t column = quorlen_searchcol(stats, QUORLENCOL_ENGLISHNAME);
    if (column < 0) return;
    for (uint32_t r = 0; r < stats->nrows; r++) {
        const char *name = cellof(stats, static_cast<uint32_t>(column), r);
        for (const char *key : CHARACTERKEYS)
            if (name != nullptr && std::strcmp(name, key) == 0)
                report(found, path,
                       "stat name \"%s\" is a key of the character file, whose %s line would read as a stat (row %u)",
                       name, key, r + 1);
    }
}

// ---- Cells ------------------------------------------------------------------------

bool ispropertyletter(char letter) {
    return letter == '-' || letter == 'H' || letter == 'E' || letter == 'L' || letter == 'B';
}

void checkletters(const checkedgame &checked, findings *found) {
    const quorlen_game *game = checked.game;
    const quorlen_table *table = game->adicionales;
    if (table == nullptr) return;
    for (uint32_t c = 1; c < table->ncols; c++) {
        for (uint32_t r = 0; r < table->nrows; r++) {
            const char *letters = cellof(table, c, r);
            if (letters == nullptr) continue;
            const char *letter = letters;
            while (*letter != '\0' && ispropertyletter(*letter)) letter++;
            if (*letter != '\0')
                report(found, tablefileof(&quorlen_game::adicionales).path,
                       "property letter '%c' in \"%s\" is none of - H E L B (row %u, column \"%s\")", *letter, letters,
                       r + 1, titleof(table, c));
        }
    }
}

void checkcountcells(const checkedgame &checked, findings *found) {
    const quorlen_game *game = checked.game;
    quorlen_table *quorlen_game::*counted[] = {&quorlen_game::tamanno, &quorlen_game::dintamanno};
    for (quorlen_table *quorlen_game::*field : counted) {
        const quorlen_table *table = game->*field;
        if (table == nullptr) continue;
        for (uint32_t c = 1; c < table->ncols; c++) {
            for (uint32_t r = 0; r < table->nrows; r++) {
                const char *count = cellof(table, c, r);
                uint32_t value;
                if (count != nullptr && readnumber(count, 0, INT32_MAX, &value)) continue;
                report(found, tablefileof(field).path,
                       "count \"%s\" is not a whole number from 0 to 2147483647 (row %u, column \"%s\")", shown(count),
                       r + 1, titleof(table, c));
            }
        }
    }
}

void checkstats(const checkedgame &checked, findings *found) {
    const quorlen_game *game = checked.game;
    const quorlen_table *stats = game->stats;
    if (stats == nullptr) return;
    const char *path = tablefileof(&quorlen_game::stats).path;
    if (stats->nrows != STATROWS)
        report(found, path, "%u data rows, the character sheet needs exactly %u (table)", stats->nrows, STATROWS);
    checkstatnames(stats, path, found);
    const int32_t column = quorlen_searchcol(stats, QUORLENCOL_ABREVIATURA);
    if (column < 0) return;
    for (uint32_t r = 0; r < stats->nrows; r++) {
        const char *abbreviation = cellof(stats, static_cast<uint32_t>(column), r);
        if (abbreviation == nullptr || std::strlen(abbreviation) != 2)
            report(found, path, "abbreviation \"%s\" is not two bytes long (row %u)", shown(abbreviation), r + 1);
    }
}

// Words that look like dice but do not parse stay as text when rolled: a
// warning, since the table still works.
void checkdice(const checkedgame &checked, findings *found) {
    for (const malformedexpr &problem : findmalformedexprs(*checked.game))
        add(found, {checkseverity::warning, problem.path, 0, 0, describe(problem)});
}

// ---- The pool ---------------------------------------------------------------------

uint64_t percent(uint64_t used, uint64_t capacity) {
    return capacity != 0 ? used * 100 / capacity : 100;
}

// The pool's use; above WARNPERCENT of either part it is a warning.
checkpool poolofgame(const lexpool *pool) {
    uint32_t usedslots = 0;
    for (uint32_t s = 0; s < pool->nslots; s++)
        if (pool->slots[s] != LEXPOOL_EMPTY) usedslots++;
    const uint64_t bytes = percent(pool->poolused, pool->poolsize);
    const uint64_t slots = percent(usedslots, pool->nslots);
    return {
        pool->poolused, pool->poolsize, usedslots, pool->nslots, bytes, slots, std::max(bytes, slots) > WARNPERCENT};
}

// ---- The tables' checks, in the order they report ---------------------------------

using tablecheck = void (*)(const checkedgame &checked, findings *found);

constexpr tablecheck TABLECHECKS[] = {
    checkloads, checkkeys,    checkneededcolumns, checkkinds, checkcompositions, checktypes,
    checkcodes, checkletters, checkcountcells,    checkstats, checkdice,
};

// ---- The rules tables, beside the ten ------------------------------------------------

// The game's stats table when the check found nothing wrong with it, else
// null: the rules tables that name stats are then not judged by a broken
// table's names.
const quorlen_table *soundstats(const quorlen_game *game, const findings &found) {
    const char *path = tablefileof(&quorlen_game::stats).path;
    for (const checkfinding &finding : found.list)
        if (finding.file == path) return nullptr;
    return game->stats;
}

// The maneuver rules that skill rolls read and the development rules, judged
// as their commands judge them; a folder holding none of a set has none of
// it to check.
void checkruletables(const ruletables &rules, const quorlen_game *game, findings *found) {
    for (const ruleproblem &problem : ruletableproblems(rules, soundstats(game, *found)))
        report(found, problem.path, "%s", problem.message.c_str());
}

// ---- How the combat tables play, and treasure that can be used -------------------

void warn(findings *found, const char *file, std::string message) {
    add(found, {checkseverity::warning, file, 0, 0, std::move(message)});
}

// Two armors whose columns of an attack table agree in every row: the one
// protects exactly as much as the other against that kind of weapon.
void checkarmorcolumns(const ruletables &rules, findings *found) {
    const std::vector<armorentry> armors = armorsof(rules);
    for (const ruletablefile &file : RULETABLES) {
        if (file.form != ruleform::attack) continue;
        const quorlen_table *table = rules[file.which].table;
        std::vector<int32_t> columns;
        for (const armorentry &armor : armors) columns.push_back(quorlen_searchcol(table, armor.title.c_str()));
        for (size_t a = 0; a < columns.size(); a++)
            for (size_t b = a + 1; b < columns.size(); b++) {
                if (columns[a] < 0 || columns[b] < 0 || table->nrows == 0) continue;
                bool same = true;
                for (uint32_t r = 0; same && r < table->nrows; r++)
                    same = std::string_view(shown(cellof(table, static_cast<uint32_t>(columns[a]), r))) ==
                           shown(cellof(table, static_cast<uint32_t>(columns[b]), r));
                if (same)
                    warn(found, file.path,
                         "columns \"" + armors[a].title + "\" and \"" + armors[b].title +
                             "\" hold the same cells in every row: the one armor protects no more than the other "
                             "(header)");
            }
    }
}

// A severity of a critical table none of whose rows knocks out or kills
// (fuera, muerto): its worst rows cannot put anyone out.
void checkcriticalends(const ruletables &rules, findings *found) {
    for (const ruletablefile &file : RULETABLES) {
        if (file.form != ruleform::critical) continue;
        const quorlen_table *table = rules[file.which].table;
        for (const char *severity : SEVERITIES) {
            const int32_t column = quorlen_searchcol(table, severity);
            if (column < 0) continue;
            bool putsout = false;
            for (uint32_t r = 0; !putsout && r < table->nrows; r++) {
                criticalcell cell;
                const char *text = cellof(table, static_cast<uint32_t>(column), r);
                putsout = text != nullptr && parsecriticalcell(text, &cell).empty() &&
                          (cell.effects.out || cell.effects.dead);
            }
            if (!putsout)
                warn(found, file.path,
                     std::string("severity ") + severity +
                         " never knocks out or kills (no fuera or muerto in its rows): its worst rows cannot put "
                         "anyone out (column " +
                         severity + ")");
        }
    }
}

// The words an item of treasure is taken for a weapon or an armor by: the
// first word of each weapon's and each armor's name, and of each armor's
// description (what the piece is called: "Coraza de cuero ..."), folded.
std::set<std::string> combatwords(const ruletables &rules) {
    std::set<std::string> words;
    const auto first = [&](std::string_view text) {
        const std::string folded = foldedname(text);
        words.insert(folded.substr(0, folded.find(' ')));
    };
    for (const weaponentry &weapon : weaponsof(rules)) first(weapon.name);
    for (const armorentry &armor : armorsof(rules)) first(armor.name);
    const quorlen_table *armortable = rules[ruletable::armors].table;
    const int32_t described = quorlen_searchcol(armortable, RULECOL_DESCRIPCION);
    for (uint32_t r = 0; described >= 0 && r < armortable->nrows; r++) {
        const char *text = cellof(armortable, static_cast<uint32_t>(described), r);
        if (text != nullptr) first(text);
    }
    words.erase("");
    return words;
}

// Every item the treasure tables can roll that reads as a weapon or an
// armor (one of its words is one of combatwords) is a row of the weapon or
// armor table, so a treasure's sword can be wielded and its mail worn.
void checktreasurearms(const ruletables &rules, const quorlen_game *game, findings *found) {
    const quorlen_table *propiedades = game->propiedades, *tipo = game->tipo;
    if (propiedades == nullptr || tipo == nullptr) return;
    const std::set<std::string> words = combatwords(rules);
    std::set<std::string> rows;
    for (const weaponentry &weapon : weaponsof(rules)) rows.insert(foldedname(weapon.name));
    for (const armorentry &armor : armorsof(rules)) rows.insert(foldedname(armor.name));
    const int32_t types = quorlen_searchcol(tipo, QUORLENCOL_TIPO);
    std::set<std::string> typeseen;
    for (uint32_t t = 0; types >= 0 && t < tipo->nrows; t++) {
        const char *type = cellof(tipo, static_cast<uint32_t>(types), t);
        if (type == nullptr || !typeseen.insert(type).second) continue;
        const int32_t column = quorlen_searchcol(propiedades, type);
        for (uint32_t r = 0; column >= 0 && r < propiedades->nrows; r++) {
            const char *item = cellof(propiedades, static_cast<uint32_t>(column), r);
            if (item == nullptr) continue;
            const std::string folded = foldedname(item);
            if (rows.contains(folded)) continue;
            bool armslike = false;
            for (size_t at = 0; !armslike && at != std::string::npos;) {
                const size_t end = folded.find(' ', at);
                armslike = words.contains(folded.substr(at, end == std::string::npos ? end : end - at));
                at = end == std::string::npos ? end : end + 1;
            }
            if (armslike)
                warn(found, tablefileof(&quorlen_game::propiedades).path,
                     "item \"" + std::string(item) + "\" reads as a weapon or an armor but is no row of " +
                         RULETABLES[static_cast<size_t>(ruletable::weapons)].path + " or " +
                         RULETABLES[static_cast<size_t>(ruletable::armors)].path +
                         ", so it cannot be used in a fight (row " + std::to_string(r + 1) + ", column " + type + ")");
        }
    }
}

// The combat tables read (their group whole and sound) are judged as they
// play; the treasure's arms against them.
void checkcombatplay(const ruletables &rules, const quorlen_game *game, findings *found) {
    if (!rules[ruletable::armors].present || !groupproblem(rules, rulegroup::combat).empty()) return;
    checkarmorcolumns(rules, found);
    checkcriticalends(rules, found);
    checktreasurearms(rules, game, found);
}

// ---- Character files ------------------------------------------------------------

// The findings the check lists of one character file, more than a sheet
// shows, since the check is where a file is mended; the rest are counted.
constexpr uint32_t CHECKFINDINGSKEPT = 1000;

// A character file that could not be read, as one problem.
void unreadable(const std::string &file, coreerror why, checkedcharacter *checked, checkcounts *counts) {
    checked->findings.push_back({checkseverity::error, validutf8(file), 0, 0, "", std::move(why)});
    counts->problems++;
}

// A character file against its ledger, read through the source after the
// file (a change's lines precede the file it leaves), when it has one: each
// finding an error at its line, of the ledger or of the file.
void checkledger(gamesource &source, const std::string &name, const charactersheet &sheet, const std::string &text,
                 checkedcharacter *checked, checkcounts *counts) {
    result<std::optional<std::string>> read = source.ledgerfile(name);
    if (!read) return unreadable(ledgerpath(name), read.error(), checked, counts);
    if (!*read) return;
    for (const ledgerfinding &finding : ledgerfindings(sheet, text, parseledger(**read))) {
        const std::string &file = finding.inledger ? ledgerpath(name) : name;
        checked->findings.push_back(
            {checkseverity::error, validutf8(file), finding.line, finding.line > 0 ? 1u : 0u, finding.message});
        counts->problems++;
    }
}

// A skill's or category's name with blanks at either end, which count in
// the name: the armor worn or a weapon's skill is then found under none.
bool blankended(const std::string &name) {
    return !name.empty() && (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t');
}

std::string trimmed(const std::string &name) {
    const size_t first = name.find_first_not_of(" \t");
    return first == std::string::npos ? "" : name.substr(first, name.find_last_not_of(" \t") - first + 1);
}

// The names of a character file against the game's skill list, when the
// data folder holds one: blanks at a name's ends, a skill given twice, a
// category or a skill the list does not hold. Each a warning at its line.
void checknames(const creationrules &list, const charactersheet &sheet, checkedcharacter *checked,
                checkcounts *counts) {
    const quorlen_character &character = sheet.character;
    const auto warn = [&](uint32_t line, const std::string &message) {
        checked->findings.push_back({checkseverity::warning, checked->path, line, 1, validutf8(message)});
        counts->warnings++;
    };
    const auto nameof = [](const char *name, size_t size) { return std::string(name, strnlen(name, size)); };
    const auto blanks = [&](uint32_t line, const char *what, const std::string &name) {
        if (blankended(name))
            warn(line, std::string(what) + " \"" + name +
                           "\" has blanks at its ends, which count in its name: it is not \"" + trimmed(name) + "\"");
    };
    const uint32_t ncategories = std::min<uint32_t>(character.ncategories, std::size(character.categories));
    for (uint32_t c = 0; c < ncategories; c++) {
        const std::string name = nameof(character.categories[c].name, sizeof character.categories[c].name);
        blanks(sheet.lines.categories[c], "category", name);
        if (!list.categories.empty() && listedcategorynamed(list, trimmed(name)) == nullptr)
            warn(sheet.lines.categories[c], "category \"" + trimmed(name) + "\" is not in the skill list (" +
                                                RULETABLES[static_cast<size_t>(ruletable::categories)].path + ")");
    }
    const uint32_t nskills = std::min<uint32_t>(character.nskills, std::size(character.skills));
    for (uint32_t s = 0; s < nskills; s++) {
        const quorlen_skill &skill = character.skills[s];
        const std::string name = nameof(skill.name, sizeof skill.name);
        const uint32_t line = sheet.lines.skills[s];
        blanks(line, "skill", name);
        for (uint32_t before = 0; before < s; before++) {
            const std::string earlier = trimmed(nameof(character.skills[before].name, sizeof skill.name));
            if (earlier == trimmed(name)) {
                warn(line, "skill \"" + trimmed(name) + "\" is given twice, first at line " +
                               std::to_string(sheet.lines.skills[before]));
                break;
            }
            // Alike but for letter case or accents: a name typed matches
            // both, and the rolls refuse it.
            if (foldedname(earlier) == foldedname(trimmed(name))) {
                warn(line, "skill \"" + trimmed(name) + "\" differs from \"" + earlier + "\" (line " +
                               std::to_string(sheet.lines.skills[before]) +
                               ") only in letter case or accents: a name typed matches both");
                break;
            }
        }
        if (skill.category < 0 || static_cast<uint32_t>(skill.category) >= ncategories) continue;
        const std::string category =
            trimmed(nameof(character.categories[skill.category].name, sizeof character.categories[0].name));
        const listedcategory *listed = listedcategorynamed(list, category);
        if (listed != nullptr && !listedskill(*listed, trimmed(name)))
            warn(line, "skill \"" + trimmed(name) + "\" is not in the category \"" + category +
                           "\" of the skill list (" + RULETABLES[static_cast<size_t>(ruletable::skills)].path + ")");
    }
}

// Reads one character file, named as the source takes it, through the
// reader's sink: its findings sorted by line and column, counted into
// counts (errors as problems), or one problem when the file cannot be read.
checkedcharacter checkcharacter(gamesource &source, const creationrules &list, const std::string &name,
                                checkcounts *counts) {
    checkedcharacter checked{validutf8(name), {}, 0};
    result<std::string> text = source.characterfile(name);
    if (!text) {
        unreadable(name, text.error(), &checked, counts);
        return checked;
    }
    const quorlen_game &game = source.game();
    std::vector<quorlen_finding> entries(CHECKFINDINGSKEPT);
    quorlen_charactersink sink{entries.data(), CHECKFINDINGSKEPT, 0, 0, 0, 0, {}};
    auto character = std::make_unique<quorlen_character>();
    // fmemopen only reads the buffer, its mode being "r".
    FILE *file = fmemopen(const_cast<char *>(text->data()), text->size(), "r");
    const bool read = file != nullptr && quorlen_readcharacter(&game, character.get(), file, &sink) == 0;
    const int why = errno;
    if (file != nullptr) std::fclose(file);
    if (!read) {
        unreadable(name, makeerror(errorcode::cannotread, "", validutf8(name), {std::strerror(why)}), &checked, counts);
        return checked;
    }
    completecharacter(game, character.get(), &sink);
    std::stable_sort(entries.begin(), entries.begin() + sink.nfindings,
                     [](const quorlen_finding &a, const quorlen_finding &b) {
                         return a.line != b.line ? a.line < b.line : a.column < b.column;
                     });
    for (uint32_t f = 0; f < sink.nfindings; f++)
        checked.findings.push_back({entries[f].severity == QUORLENERROR ? checkseverity::error : checkseverity::warning,
                                    checked.path, entries[f].line, entries[f].column, validutf8(entries[f].message)});
    const uint64_t all = uint64_t{sink.nerrors} + sink.nwarnings;
    checked.unshown = all > sink.nfindings ? all - sink.nfindings : 0;
    counts->problems += sink.nerrors;
    counts->warnings += sink.nwarnings;
    auto sheet = std::make_unique<charactersheet>();
    loadsheet(game, *text, name, sheet.get());
    checknames(list, *sheet, &checked, counts);
    std::stable_sort(checked.findings.begin(), checked.findings.end(),
                     [](const checkfinding &a, const checkfinding &b) {
                         return a.line != b.line ? a.line < b.line : a.column < b.column;
                     });
    checkledger(source, name, *sheet, *text, &checked, counts);
    return checked;
}

std::string counted(uint64_t count, const char *what) {
    return plural(static_cast<int64_t>(count), what, std::string(what) + "s");
}

// Why path cannot be read.
coreerror cannotread(const std::string &path, const std::error_code &failed) {
    return makeerror(errorcode::namedfolder, "", path, {failed.message()});
}

}  // namespace

result<std::vector<std::string>> findcharacterfiles(const std::vector<std::string> &paths) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const std::string &path : paths) {
        std::error_code failed;
        const fs::file_status status = fs::status(path, failed);
        if (failed) return cannotread(path, failed);
        if (!fs::is_directory(status)) {
            files.push_back(path);
            continue;
        }
        std::vector<std::string> found;
        for (fs::recursive_directory_iterator entry(path, fs::directory_options::skip_permission_denied, failed), end;
             !failed && entry != end; entry.increment(failed))
            if (entry->path().extension() == ".char" && entry->is_regular_file(failed)) found.push_back(entry->path());
        if (failed) return cannotread(path, failed);
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

checkreport checkgame(gamesource &source, const std::vector<std::string> &characters) {
    const quorlen_game &game = source.game();
    const checkedgame checked{&game, &source.gamereport()};
    findings found{{}, {0, 0}};
    for (const tablecheck check : TABLECHECKS) check(checked, &found);
    const ruletables &rules = source.rules();
    checkruletables(rules, &game, &found);
    checkcombatplay(rules, &game, &found);
    const creationrules list = creationrulesof(rules, soundstats(&game, found));
    checkreport report{
        source.datafolder(), std::move(found.list), poolofgame(&game.texts), true, {}, found.counts, {0, 0}};
    if (report.pool.nearlyfull) report.tablecounts.warnings++;
    report.characterschecked = game.stats != nullptr && game.statbonus != nullptr;
    for (const std::string &name : characters)
        report.characters.push_back(report.characterschecked
                                        ? checkcharacter(source, list, name, &report.charactercounts)
                                        : checkedcharacter{validutf8(name), {}, 0});
    return report;
}

int checkstatus(const checkreport &report) {
    return report.tablecounts.problems + report.charactercounts.problems == 0 ? CHECKOK : CHECKPROBLEMS;
}

std::string findingmessage(const checkfinding &finding, fieldspeller spell) {
    return finding.error ? validutf8(errortext(*finding.error, spell)) : finding.message;
}

std::string findingtext(const checkfinding &finding, fieldspeller spell) {
    const char *severity = finding.severity == checkseverity::error ? "error" : "warning";
    const std::string message = findingmessage(finding, spell);
    if (finding.line > 0)
        return finding.file + ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": " +
               severity + ": " + message;
    if (finding.severity == checkseverity::warning) return finding.file + ": warning: " + message;
    return finding.file + ": " + message;
}

std::string pooltext(const checkpool &pool) {
    char text[160];
    std::snprintf(text, sizeof text, "pool: %u/%u bytes (%llu%%), %u/%u slots (%llu%%)", pool.bytesused, pool.bytes,
                  static_cast<unsigned long long>(pool.bytespercent), pool.slotsused, pool.slots,
                  static_cast<unsigned long long>(pool.slotspercent));
    std::string line = text;
    if (pool.nearlyfull)
        line += "; warning: above " + std::to_string(WARNPERCENT) + "%, little room is left for new texts";
    return line;
}

std::string unshowntext(const checkedcharacter &character) {
    if (character.unshown == 0) return "";
    return character.path + ": " + std::to_string(character.unshown) + " more findings not shown";
}

std::string uncheckedtext(const checkreport &report) {
    if (report.characterschecked || report.characters.empty()) return "";
    return "characters: not checked, the character sheet's tables of " + report.dir + " did not load";
}

std::string summarytext(const checkreport &report) {
    const uint64_t tables = report.tablecounts.problems, characters = report.charactercounts.problems;
    const uint64_t warnings = report.tablecounts.warnings + report.charactercounts.warnings;
    const std::string files =
        report.characters.empty() ? "no character files" : counted(report.characters.size(), "character file");
    std::string line = "quorlen check: ";
    if (tables + characters == 0)
        line += "no problems in " + report.dir + " and " + files;
    else if (report.characters.empty())
        line += counted(tables, "problem") + " in the tables of " + report.dir + ", " + files;
    else if (!report.characterschecked)
        line += counted(tables, "problem") + " in the tables of " + report.dir + ", " + files + " not checked";
    else
        line += (tables == 0 ? std::string("no problems") : counted(tables, "problem")) + " in the tables of " +
                report.dir + ", " + (characters == 0 ? std::string("none") : std::to_string(characters)) + " in " +
                files;
    if (warnings > 0) line += ", " + counted(warnings, "warning");
    return line;
}
