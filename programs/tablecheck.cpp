// tablecheck: checks a data folder's ten tables against what the treasure
// generator and the character sheet read from them, or shows the odds of one
// column of a d100 table. The tables are read exactly as the game reads
// them: the game context is built by the library (its loader messages
// captured to name the reason a table failed), keys are parsed by the
// library's key parser and the odds come from the game's own d100 indexes.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "programs/gmtool.h"
#include "quorlen/quorlen.h"

namespace {

const char PROGRAM[] = "tablecheck";
// These values leave main as the exit status and must agree with the last line of USAGE.
constexpr int STATUSCLEAN = 0;
constexpr int STATUSPROBLEMS = 1;
constexpr int STATUSUSAGE = GMTOOL_STATUSUSAGE;

// Rolls are counted from 0 to 99, so this is also the first number that is no roll, and the size
// of the arrays in rollclaims.
constexpr uint32_t D100ROLLS = 100;
constexpr uint64_t WARNPERCENT = 75;
constexpr uint32_t STATROWS = 10;

const char USAGE[] =
    "usage: tablecheck [DIR]\n"
    "       tablecheck --odds TABLE COLUMN [DIR]\n"
    "Checks the ten tables of the data folder DIR (default: the current directory)\n"
    "and prints one line per problem, \"file: what is wrong (where)\", then a\n"
    "summary; rows count from 1 below the header. With --odds, prints the chance\n"
    "of each result of COLUMN in the d100 table TABLE (tamanno, composicion,\n"
    "propiedades, dintamanno, dincomposicion or adicionales), largest first.\n"
    "Status: 0 no problem, 1 problems found, 2 bad use.\n";

// ---- The tables ---------------------------------------------------------------

const char *pathof(quorlen_table *quorlen_game::*table) {
    // Tables are told apart by their member pointer, which lets the checks name a table by its
    // field and take the path from the library's list.
    for (const quorlen_tablefile &file : QUORLENTABLES)
        if (file.table == table) return file.path;
    return "?";
}

// A d100 table by its name or its path, or null.
const quorlen_tablefile *d100table(const char *name) {
    // An entry with an index member is what makes a table a d100 table here, so a known table
    // without one gives null as well.
    const quorlen_tablefile *file = quorlen_findtablefile(name);
    return file != nullptr && file->index != nullptr ? file : nullptr;
}

// A cell's text for a message; a cell whose text found no room has none.
const char *shown(const char *text) {
    return text != nullptr ? text : "(no text)";
}

// The titles are the first cells of the table, so the column number alone finds one. A cell holds
// an offset into the pool, not a pointer, and LEXPOOL_EMPTY must be caught before the offset is
// turned into text.
const char *titleof(const quorlen_table *table, uint32_t column) {
    const uint32_t cell = table->cells[column];
    return cell != LEXPOOL_EMPTY ? hssoffsettostring(table->lex, cell) : "(no text)";
}

// Column comes before row, and rows count from 0 below the header. Messages add 1 to the row.
const char *cellof(const quorlen_table *table, uint32_t column, uint32_t row) {
    return quorlen_getelement(table, column, row);
}

const char *plural(uint32_t count) {
    return count == 1 ? "" : "s";
}

// ---- Reporting ------------------------------------------------------------------

// What the checks found: problems fail the folder, warnings do not.
struct findings {
    uint32_t problems;
    uint32_t warnings;
};

// Prints "file: what is wrong (where)" and counts it as a problem.
__attribute__((format(printf, 3, 4))) void report(findings *found, const char *file, const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    std::printf("%s: ", file);
    std::vprintf(format, args);
    std::putchar('\n');
    va_end(args);
    found->problems++;
}

// ---- Building the game ------------------------------------------------------------

// Builds the game from dir with the library's messages sent to a stream in
// memory, and returns them. Without such a stream the messages go to
// standard output as they are, and none is returned.
std::string buildgamequietly(quorlen_game *game, const char *dir) {
    // The order matters. The stream is set before the build so that it catches the loader's
    // messages, and is taken out of the pool before it is closed, so the pool keeps no pointer to
    // a closed stream. Text and length are final only after fclose, and the buffer must then be
    // freed here.
    char *text = nullptr;
    size_t length = 0;
    FILE *capture = open_memstream(&text, &length);
    if (capture != nullptr) sshsetpoolmessagefile(&game->texts, capture);
    quorlen_newgamein(game, dir, static_cast<uint32_t>(std::time(nullptr)));
    sshsetpoolmessagefile(&game->texts, nullptr);
    // Without a stream the caller gets an empty string, and failed tables are later reported
    // without the loader's reason.
    if (capture == nullptr) return {};
    std::fclose(capture);
    std::string messages(text, length);
    std::free(text);
    return messages;
}

// The lines of the library's messages.
std::vector<std::string> linesof(const std::string &messages) {
    // Text after the last newline is dropped: "a\nb\nc" gives "a" and "b".
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = messages.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(messages.substr(start, end - start));
    return lines;
}

// The loader's message about path: the line that ends with it, or names it
// before the token counts.
std::string loadermessage(const std::vector<std::string> &lines, const char *path) {
    // The leading space keeps a path from matching the tail of a longer name that ends in the same
    // letters.
    const std::string named = std::string(" ") + path;
    for (const std::string &line : lines) {
        // The length is compared first because the subtraction is unsigned and would wrap for a
        // line shorter than the path.
        const bool last =
            line.size() >= named.size() && line.compare(line.size() - named.size(), named.size(), named) == 0;
        if (last || line.find(named + " (") != std::string::npos) return line;
    }
    // An empty result tells reportload that no message names the path.
    return "";
}

// Used by the folder check and by showodds alike, so a table that failed to load is described in
// the same words in both modes.
void reportload(const std::vector<std::string> &lines, const quorlen_tablefile &file, findings *found) {
    const std::string message = loadermessage(lines, file.path);
    if (message.empty())
        report(found, file.path, "does not load (the loader gave no reason)");
    else
        report(found, file.path, "does not load, the loader says \"%s\"", message.c_str());
}

void checkloads(const quorlen_game *game, const std::vector<std::string> &lines, findings *found) {
    // The path found for the member is looked up again and the result dereferenced, so each table
    // in QUORLENRECORDTABLES must also stand in QUORLENTABLES.
    for (quorlen_table *quorlen_game::*member : QUORLENRECORDTABLES)
        if (game->*member == nullptr) reportload(lines, *quorlen_findtablefile(pathof(member)), found);
    // A line counts only if it is exactly this word. However many there are, they make one
    // problem, with "pool" in the place of the file name.
    const auto overflows = std::count(lines.begin(), lines.end(), "Overflow!");
    if (overflows > 0)
        report(found, "pool", "no room for %ld text%s, whose cells read as missing (the loader says \"Overflow!\")",
               static_cast<long>(overflows), plural(static_cast<uint32_t>(overflows)));
}

// ---- Key columns ------------------------------------------------------------------

// Whether a key's first or second number does not fit 32 bits.
bool holdshugenumber(const char *text) {
    // Explains a key that quorlen_parsekey has refused. The scan moves text past the digits it
    // reads: for "5-4294967296" the first number fits, text then stands at the dash, and the
    // second number overflows.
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
    // Start and end may be used only when this returns true, and then start is not above end. The
    // text may be null until the key has been parsed, which is why the message for a malformed key
    // goes through shown.
    const char *text = cellof(table, 0, row);
    if (quorlen_parsekey(text, start, end) != 0) {
        if (holdshugenumber(text))
            report(found, path, "key \"%s\" holds a number above 4294967295 (row %u)", text, row + 1);
        else
            report(found, path, "key \"%s\" is not a number or a range a-b (row %u)", shown(text), row + 1);
        return false;
    }
    // A key such as "12-7" parses well but holds no number, so it is a problem of its own.
    if (*end < *start) {
        report(found, path, "key \"%s\" covers nothing, its end is below its start (row %u)", text, row + 1);
        return false;
    }
    return true;
}

// How many rows claim each roll, and the last of them, which the index keeps.
struct rollclaims {
    // Both arrays are indexed by roll. An entry of lastrow means something only where count is not
    // 0.
    uint32_t count[D100ROLLS];
    uint32_t lastrow[D100ROLLS];
};

// Two rolls belong to one run when the message about them would be the same. Rolls claimed by rows
// 1 and 3 and rolls claimed by rows 2 and 3 therefore join: both have two claims and row 3 last.
// Rolls without a claim match whatever lastrow holds.
bool sameclaim(const rollclaims &claims, uint32_t a, uint32_t b) {
    if (claims.count[a] != claims.count[b]) return false;
    return claims.count[a] == 0 || claims.lastrow[a] == claims.lastrow[b];
}

// "roll 07" or "rolls 07-12": one number or a span, zero-padded to digits.
std::string spanof(const char *one, const char *many, uint64_t first, uint64_t last, int digits) {
    // The numbers are 64 bits wide because the score check passes sums that may go beyond 32 bits.
    // Rolls are written with two digits; scores pass 1, which pads nothing.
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
    // Each pass stretches last as far as the claims stay alike, and the next run starts right
    // after it. If no row covers 95 to 99, first is 95, last stops at 99, and one message covers
    // all five rolls.
    for (uint32_t first = 0, last; first < D100ROLLS; first = last + 1) {
        for (last = first; last + 1 < D100ROLLS && sameclaim(claims, first, last + 1);) last++;
        const std::string rolls = spanof("roll", "rolls", first, last, 2);
        const uint32_t count = claims.count[first], row = claims.lastrow[first];
        // A run with exactly one claim is as it should be and prints nothing.
        if (count == 0) report(found, path, "no row covers %s (key column \"%s\")", rolls.c_str(), titleof(table, 0));
        if (count > 1)
            report(found, path, "%s claimed by %u rows, the last wins (row %u, key \"%s\")", rolls.c_str(), count,
                   row + 1, cellof(table, 0, row));
    }
}

// Collects the claims of all readable rows first and reports after that, since a gap or an overlap
// shows only once the last row is counted.
void checkd100keys(const quorlen_table *table, const char *path, findings *found) {
    rollclaims claims{};
    for (uint32_t r = 0; r < table->nrows; r++) {
        uint32_t start, end;
        if (!readkey(table, path, r, &start, &end, found)) continue;
        // The whole key is left out, not just its part above 99, which also keeps the loop below
        // inside the arrays. A key "95-100" claims nothing, so rolls 95 to 99 are reported as
        // uncovered too unless another row has them.
        if (end >= D100ROLLS) {
            report(found, path, "key \"%s\" reaches above 99 (row %u)", cellof(table, 0, r), r + 1);
            continue;
        }
        for (uint32_t k = start; k <= end; k++) {
            claims.count[k]++;
            // Rows are visited in ascending order, so the value that remains is the last row
            // claiming the roll.
            claims.lastrow[k] = r;
        }
    }
    reportclaims(table, path, claims, found);
}

// Scores follow each other from row to row: each key starts right after the
// highest score the keys before it cover.
void checkstatbonuskeys(const quorlen_game *game, findings *found) {
    const quorlen_table *table = game->statbonus;
    const char *path = pathof(&quorlen_game::statbonus);
    // Cleared by a key that could not be read. The size of the span is then not given as the
    // reason for a missing index, since the bad key has been reported already.
    bool keysread = true;
    bool previous = false;
    // Held in 64 bits so that adding 1 to a key ending at 4294967295 does not wrap to 0.
    uint64_t previousend = 0;
    for (uint32_t r = 0; r < table->nrows; r++) {
        uint32_t start, end;
        // An unreadable key is passed over, and the next one is compared with the keys read before
        // it.
        if (!readkey(table, path, r, &start, &end, found)) {
            keysread = false;
            continue;
        }
        // The first key read may start anywhere. After "1-10", a key "10-20" breaks the order,
        // "11-20" follows on, and "12-20" leaves score 11 uncovered.
        if (previous && start <= previousend)
            report(found, path, "key \"%s\" does not follow the key before it in ascending order (row %u)",
                   cellof(table, 0, r), r + 1);
        else if (previous && start > previousend + 1)
            report(found, path, "no row covers %s (between rows %u and %u)",
                   spanof("score", "scores", previousend + 1, start - 1, 1).c_str(), r, r + 1);
        previous = true;
        // The highest end so far is kept, not the end of this row. After "1-20" and "5-8" it is
        // still 20, so "21-30" is accepted and only the second key is reported.
        previousend = std::max<uint64_t>(previousend, end);
    }
    // An empty table gets its own message, tested first so that it is not blamed on the span of
    // its keys.
    if (table->nrows == 0)
        report(found, path, "holds no data rows (table)");
    else if (keysread && game->statbonusindex == nullptr)
        report(found, path, "its keys span too many scores to index (key column \"%s\")", titleof(table, 0));
}

void checkkeys(const quorlen_game *game, findings *found) {
    // Tables with an index member get the d100 check. The keys of statbonus are scores, not rolls,
    // so that table is checked apart.
    for (const quorlen_tablefile &file : QUORLENTABLES)
        if (file.index != nullptr && game->*file.table != nullptr) checkd100keys(game->*file.table, file.path, found);
    if (game->statbonus != nullptr) checkstatbonuskeys(game, found);
}

// ---- Columns and the texts that name them ----------------------------------------------

// The tables whose columns the game reads by name, in the order of the report.
constexpr quorlen_table *quorlen_game::*NAMEDCOLUMNTABLES[] = {
    &quorlen_game::tesoro,      &quorlen_game::tipo,  &quorlen_game::dintamanno,
    &quorlen_game::propiedades, &quorlen_game::stats, &quorlen_game::statbonus,
};

void checkneededcolumns(const quorlen_game *game, findings *found) {
    // The outer loop over the fixed list sets the order of the messages; the inner one finds the
    // table's entry, which holds the titles needed and who reads them. Tables that are not loaded
    // are passed over.
    for (quorlen_table *quorlen_game::*member : NAMEDCOLUMNTABLES) {
        const quorlen_table *table = game->*member;
        for (const quorlen_tablefile &file : QUORLENTABLES) {
            if (file.table != member || table == nullptr) continue;
            for (const char *title : file.columns)
                if (quorlen_searchcol(table, title) < 0)
                    report(found, file.path, "no column \"%s\", which the %s needs (header)", title, file.reader);
        }
    }
}

// A tesoro column whose texts must each title a column of another table.
struct kindcolumn {
    const char *title;
    const char *kind;
    quorlen_table *quorlen_game::*table;
};

// "Objetos" stands here twice because an object kind must title a column both in tamanno and in
// composicion; each lack is a problem of its own.
constexpr kindcolumn KINDCOLUMNS[] = {
    {"Objetos", "object kind", &quorlen_game::tamanno},
    {"Objetos", "object kind", &quorlen_game::composicion},
    {"Dinero", "money kind", &quorlen_game::dincomposicion},
};

void checkkinds(const quorlen_game *game, findings *found) {
    const quorlen_table *tesoro = game->tesoro;
    if (tesoro == nullptr) return;
    const int32_t codecolumn = quorlen_searchcol(tesoro, "Codigo");
    for (const kindcolumn &kinds : KINDCOLUMNS) {
        const int32_t column = quorlen_searchcol(tesoro, kinds.title);
        const quorlen_table *target = game->*kinds.table;
        if (column < 0 || target == nullptr) continue;
        // A new set for each entry, so a kind is reported once per target table, with the code of
        // the first row that uses it, but is still checked against the next table.
        std::set<const char *> seen;  // pool texts: equal texts share one pointer
        for (uint32_t r = 0; r < tesoro->nrows; r++) {
            const char *kind = cellof(tesoro, static_cast<uint32_t>(column), r);
            // The insertion comes before the search, so a repeated kind is looked up no second
            // time, whether it was found or not.
            if (kind == nullptr || !seen.insert(kind).second || quorlen_searchcol(target, kind) >= 0) continue;
            report(found, pathof(kinds.table), "no column for the %s \"%s\" (code \"%s\" in %s)", kinds.kind, kind,
                   shown(cellof(tesoro, static_cast<uint32_t>(codecolumn), r)), pathof(&quorlen_game::tesoro));
        }
    }
}

// Where a composition rolled in composicion must be found again.
void checkcomposition(const quorlen_game *game, const char *composition, const char *where, findings *found) {
    const int32_t tipocolumn = quorlen_searchcol(game->tipo, "Composicion");
    if (game->tipo != nullptr && tipocolumn >= 0 &&
        quorlen_searchrow(game->tipo, static_cast<uint32_t>(tipocolumn), composition) < 0)
        report(found, pathof(&quorlen_game::tipo), "no row for the composition \"%s\" (%s)", composition, where);
    // In both of these tables the composition must be a column title, while in tipo it must be the
    // text of a row.
    for (quorlen_table *quorlen_game::*field : {&quorlen_game::propiedades, &quorlen_game::adicionales})
        if (game->*field != nullptr && quorlen_searchcol(game->*field, composition) < 0)
            report(found, pathof(field), "no column for the composition \"%s\" (%s)", composition, where);
}

void checkcompositions(const quorlen_game *game, findings *found) {
    const quorlen_table *table = game->composicion;
    if (table == nullptr) return;
    // One set for the whole table: a composition is checked where it first appears, going down
    // each column in turn, and the message names that cell even if others repeat it.
    std::set<const char *> seen;
    // Column 0 holds the roll keys, so the results start at column 1.
    for (uint32_t c = 1; c < table->ncols; c++) {
        for (uint32_t r = 0; r < table->nrows; r++) {
            const char *composition = cellof(table, c, r);
            if (composition == nullptr || !seen.insert(composition).second) continue;
            const std::string where = "row " + std::to_string(r + 1) + ", column \"" + titleof(table, c) + "\" of " +
                                      pathof(&quorlen_game::composicion);
            checkcomposition(game, composition, where.c_str(), found);
        }
    }
}

void checktypes(const quorlen_game *game, findings *found) {
    const quorlen_table *tipo = game->tipo;
    if (tipo == nullptr || game->propiedades == nullptr) return;
    const int32_t typecolumn = quorlen_searchcol(tipo, "Tipo");
    const int32_t compositioncolumn = quorlen_searchcol(tipo, "Composicion");
    if (typecolumn < 0) return;
    // A type shared by several rows of tipo is checked once, and the message names the composition
    // of the first of them.
    std::set<const char *> seen;
    for (uint32_t r = 0; r < tipo->nrows; r++) {
        const char *type = cellof(tipo, static_cast<uint32_t>(typecolumn), r);
        if (type == nullptr || !seen.insert(type).second || quorlen_searchcol(game->propiedades, type) >= 0) continue;
        report(found, pathof(&quorlen_game::propiedades), "no column for the type \"%s\" (composition \"%s\" in %s)",
               type, shown(cellof(tipo, static_cast<uint32_t>(compositioncolumn), r)), pathof(&quorlen_game::tipo));
    }
}

// ---- Cells ------------------------------------------------------------------------

bool ispropertyletter(char letter) {
    // This set must agree with the letters listed in the message of checkletters.
    return letter == '-' || letter == 'H' || letter == 'E' || letter == 'L' || letter == 'B';
}

void checkletters(const quorlen_game *game, findings *found) {
    const quorlen_table *table = game->adicionales;
    if (table == nullptr) return;
    for (uint32_t c = 1; c < table->ncols; c++) {
        for (uint32_t r = 0; r < table->nrows; r++) {
            const char *letters = cellof(table, c, r);
            // A missing cell is accepted here, unlike in checkcounts, where it is a problem.
            if (letters == nullptr) continue;
            // The scan stops at the first letter outside the set, so a cell gives at most one
            // message: in "HE*L" it names '*' and leaves the rest unread. A text of accepted
            // letters runs to its end and gives none.
            const char *letter = letters;
            while (*letter != '\0' && ispropertyletter(*letter)) letter++;
            if (*letter != '\0')
                report(found, pathof(&quorlen_game::adicionales),
                       "property letter '%c' in \"%s\" is none of - H E L B (row %u, column \"%s\")", *letter, letters,
                       r + 1, titleof(table, c));
        }
    }
}

void checkcounts(const quorlen_game *game, findings *found) {
    // These two tables hold counts in every column but the key.
    quorlen_table *quorlen_game::*counted[] = {&quorlen_game::tamanno, &quorlen_game::dintamanno};
    for (quorlen_table *quorlen_game::*field : counted) {
        const quorlen_table *table = game->*field;
        if (table == nullptr) continue;
        for (uint32_t c = 1; c < table->ncols; c++) {
            for (uint32_t r = 0; r < table->nrows; r++) {
                const char *count = cellof(table, c, r);
                uint32_t value;
                // The number itself is not used; what matters is whether the text reads as one
                // within the limit. A missing cell fails too and is shown as "(no text)".
                if (count != nullptr && gmtool_readnumber(count, INT32_MAX, &value)) continue;
                report(found, pathof(field),
                       "count \"%s\" is not a whole number from 0 to 2147483647 (row %u, column \"%s\")", shown(count),
                       r + 1, titleof(table, c));
            }
        }
    }
}

void checkstats(const quorlen_game *game, findings *found) {
    const quorlen_table *stats = game->stats;
    if (stats == nullptr) return;
    const char *path = pathof(&quorlen_game::stats);
    // A wrong number of rows does not end the check; the abbreviations of the rows present are
    // still looked at.
    if (stats->nrows != STATROWS)
        report(found, path, "%u data rows, the character sheet needs exactly %u (table)", stats->nrows, STATROWS);
    const int32_t column = quorlen_searchcol(stats, "Abreviatura");
    if (column < 0) return;
    for (uint32_t r = 0; r < stats->nrows; r++) {
        const char *abbreviation = cellof(stats, static_cast<uint32_t>(column), r);
        // The length is in bytes, not letters: "Fu" passes, while two letters of which one is
        // accented take three or more bytes in UTF-8 and are reported.
        if (abbreviation == nullptr || std::strlen(abbreviation) != 2)
            report(found, path, "abbreviation \"%s\" is not two bytes long (row %u)", shown(abbreviation), r + 1);
    }
}

// ---- The pool ---------------------------------------------------------------------

uint64_t percent(uint64_t used, uint64_t capacity) {
    // Rounds down, and counts a part without capacity as full. The 64-bit product leaves room for
    // the multiplication by 100 of any 32-bit count.
    return capacity != 0 ? used * 100 / capacity : 100;
}

// Prints the pool's use; above WARNPERCENT of either part it is a warning.
void checkpool(const lexpool *pool, findings *found) {
    // The slots in use are counted one by one, while the bytes in use are read from the pool
    // directly.
    uint32_t usedslots = 0;
    for (uint32_t s = 0; s < pool->nslots; s++)
        if (pool->slots[s] != LEXPOOL_EMPTY) usedslots++;
    const uint64_t bytes = percent(pool->poolused, pool->poolsize);
    const uint64_t slots = percent(usedslots, pool->nslots);
    std::printf("pool: %u/%u bytes (%llu%%), %u/%u slots (%llu%%)", pool->poolused, pool->poolsize,
                static_cast<unsigned long long>(bytes), usedslots, pool->nslots,
                static_cast<unsigned long long>(slots));
    // The fuller of the two parts decides. The comparison is strict and works on rounded
    // percentages: 759 of 1000 gives 75 and no warning, 760 gives 76 and a warning.
    if (std::max(bytes, slots) > WARNPERCENT) {
        std::printf("; warning: above %llu%%, little room is left for new texts",
                    static_cast<unsigned long long>(WARNPERCENT));
        found->warnings++;
    }
    std::putchar('\n');
}

// ---- The two modes ----------------------------------------------------------------

int checkfolder(const quorlen_game *game, const std::string &messages, const char *dir) {
    findings found{0, 0};
    // The order of the calls is the order of the lines printed. Load failures come first because
    // the later checks pass over tables that are missing.
    checkloads(game, linesof(messages), &found);
    checkkeys(game, &found);
    checkneededcolumns(game, &found);
    checkkinds(game, &found);
    checkcompositions(game, &found);
    checktypes(game, &found);
    checkletters(game, &found);
    checkcounts(game, &found);
    checkstats(game, &found);
    checkpool(&game->texts, &found);
    if (found.problems == 0)
        std::printf("tablecheck: no problems in %s", dir);
    else
        std::printf("tablecheck: %u problem%s in %s", found.problems, plural(found.problems), dir);
    if (found.warnings > 0) std::printf(", %u warning%s", found.warnings, plural(found.warnings));
    std::putchar('\n');
    // Warnings are named in the summary but leave the status at 0.
    return found.problems == 0 ? STATUSCLEAN : STATUSPROBLEMS;
}

// One result of a column and the rolls that give it.
struct result {
    const char *text;  // a pool text, null for the rolls no row covers
    uint32_t rolls;
};

// Counts the rolls that give each result, through the game's own index, and
// orders the results by their rolls, largest first, ties in roll order.
std::vector<result> tallyresults(const quorlen_table *table, const quorlen_d100index *index, uint32_t column) {
    std::vector<result> results;
    for (uint32_t roll = 0; roll < D100ROLLS; roll++) {
        const int32_t row = quorlen_searchd100index(index, roll);
        const char *text = cellof(table, column, static_cast<uint32_t>(row));
        size_t known = 0;
        while (known < results.size() && results[known].text != text) known++;
        // New results are added in roll order, the order that the stable sort below keeps among
        // ties.
        if (known == results.size()) results.push_back({text, 0});
        results[known].rolls++;
    }
    // An insertion sort: stable, and there are at most 100 results.
    for (size_t i = 1; i < results.size(); i++)
        for (size_t j = i; j > 0 && results[j - 1].rolls < results[j].rolls; j--) std::swap(results[j - 1], results[j]);
    return results;
}

int showodds(const quorlen_game *game, const std::string &messages, const quorlen_tablefile &file, const char *title) {
    const quorlen_table *table = game->*file.table;
    if (table == nullptr) {
        // This count is needed by reportload but not printed; the single failure already decides
        // the status.
        findings found{0, 0};
        reportload(linesof(messages), file, &found);
        return STATUSPROBLEMS;
    }
    const int32_t column = quorlen_searchcol(table, title);
    // Titles can be looked up only in a loaded table, so this usage error comes after the build,
    // unlike those of parseoptions.
    if (column < 0) return gmtool_usageerror(PROGRAM, "%s has no column \"%s\"", file.path, title);
    const std::vector<result> results = tallyresults(table, &(game->*file.index), static_cast<uint32_t>(column));
    size_t width = 0;
    // The width must count "(no row)" for a null text, just as the line printed below does.
    for (const result &r : results) width = std::max(width, std::strlen(r.text != nullptr ? r.text : "(no row)"));
    std::printf("%s, column \"%s\", chance of each result on d100:\n", file.path, title);
    for (const result &r : results) {
        // One mark per two percent, rounded up, so the widest bar is 50 wide.
        const std::string bar((r.rolls + 1) / 2, '#');
        // With 100 equally likely rolls, the number of rolls is the chance in percent. A result
        // with 7 rolls prints 7% and (7 + 1) / 2 = 4 marks.
        std::printf("%-*s %3u%% %s\n", static_cast<int>(width), r.text != nullptr ? r.text : "(no row)", r.rolls,
                    bar.c_str());
    }
    return STATUSCLEAN;
}

// ---- The command line -------------------------------------------------------------

struct options {
    // Null until an argument names a folder; main then takes the current directory.
    const char *dir;
    const quorlen_tablefile *oddstable;  // null: check the folder
    const char *oddscolumn;
    bool help;
};

int parseoptions(int argc, char **argv, options *opts) {
    *opts = {nullptr, nullptr, nullptr, false};
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // Ends the parsing at once, so arguments after --help are not checked, while a mistake
        // before it is still an error.
        if (std::strcmp(arg, "--help") == 0) {
            opts->help = true;
            return STATUSCLEAN;
        }
        if (std::strcmp(arg, "--odds") == 0) {
            // The option and its two values make three arguments. For "--odds tamanno" alone, argc
            // is 3 and i is 1, which leaves 2 and is refused.
            if (argc - i < 3) return gmtool_usageerror(PROGRAM, "--odds needs a table and a column");
            opts->oddstable = d100table(argv[i + 1]);
            if (opts->oddstable == nullptr)
                return gmtool_usageerror(
                    PROGRAM,
                    "\"%s\" is no d100 table (tamanno, composicion, propiedades, dintamanno, dincomposicion, "
                    "adicionales)",
                    argv[i + 1]);
            opts->oddscolumn = argv[i + 2];
            // Steps over the table and the column; the loop's own increment then passes the
            // option. The column is thus never tested as an option and may begin with a dash.
            i += 2;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return gmtool_usageerror(PROGRAM, "unknown option %s", arg);
        } else if (opts->dir != nullptr) {
            return gmtool_usageerror(PROGRAM, "one data folder only (%s and %s given)", opts->dir, arg);
        } else {
            // A lone "-" also arrives here and is taken as a folder name, since an option needs
            // something after its dash.
            opts->dir = arg;
        }
    }
    return STATUSCLEAN;
}

}  // namespace

int main(int argc, char **argv) {
    options opts{};
    if (parseoptions(argc, argv, &opts) != STATUSCLEAN) return STATUSUSAGE;
    if (opts.help) {
        std::fputs(USAGE, stdout);
        return STATUSCLEAN;
    }
    const char *dir = opts.dir != nullptr ? opts.dir : ".";
    // The folder is tested before the game is built, so a bad argument ends with the usage status
    // and not with a list of tables that do not load.
    if (!gmtool_checkdatafolder(PROGRAM, dir)) return STATUSUSAGE;
    quorlen_game game{};
    const std::string messages = buildgamequietly(&game, dir);
    const int status = opts.oddstable != nullptr ? showodds(&game, messages, *opts.oddstable, opts.oddscolumn)
                                                 : checkfolder(&game, messages, dir);
    // The results point to texts in the game's pool, so the game is destroyed only after the
    // chosen mode has printed everything.
    quorlen_destroygame(&game);
    return status;
}
