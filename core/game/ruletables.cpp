// The rules tables: loading them from a data folder, judging them, and
// reading the rules they hold.
#include "core/game/ruletables.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/base/numbers.h"
#include "core/base/text.h"
#include "core/combat/combatcells.h"
#include "core/game/creationtables.h"
#include "core/game/gamedata.h"
#include "core/rolls/dicetext.h"

namespace {

// The upper end for percentof and for the message of checkpercents, so that what is read and what
// is reported keep one range.
constexpr int32_t MAXPERCENT = 100;
// percentof gives -1 for this text as it does for text that does not read, so checkpercents
// compares the cell with it to tell a chosen "-" from a mistake.
const char NOPERCENT[] = "-";
// Taken for a weapon that has no fumble range. fumblerangeof reads the maneuver tables' ranges
// without allowing it.
const char NOFUMBLE[] = "-";
// A skill's name as a character sheet holds it, its NUL aside.
constexpr size_t MAXSKILLNAME = sizeof quorlen_skill::name - 1;

// The enum value is the index, so RULETABLES must list the tables in the order of ruletable; an
// entry out of place would give another table's path and name.
const ruletablefile &fileof(ruletable which) {
    return RULETABLES[static_cast<size_t>(which)];
}

// Stands in for a null cell or title, so that %s, strlen and strcmp get a string. The result is
// good for messages and for comparisons that are meant to fail, not as a test of whether the cell
// has text.
const char *shown(const char *text) {
    return text != nullptr ? text : "(no text)";
}

// Rows are counted unsigned here while quorlen_cell takes a signed one. A row above INT32_MAX
// would turn negative in the cast, so it gives null, which callers must expect.
const char *cellof(const quorlen_table *table, uint32_t column, uint32_t row) {
    return row <= INT32_MAX ? quorlen_cell(table, column, static_cast<int32_t>(row)) : nullptr;
}

// Negative when no column has the title. Test the result before casting it to an unsigned column:
// -1 would become 4294967295.
int32_t columnof(const quorlen_table *table, const char *title) {
    return quorlen_searchcol(table, title);
}

// Collects the problems of one table.
struct problems {
    // Not a copy: it points at the path in RULETABLES, and groupproblem later matches problems to
    // their table by the text of this path.
    const char *path;
    // The caller's list, shared by the checks of all the tables and appended to, so problems come
    // out in the order they are found.
    std::vector<ruleproblem> *list;

    // The format is argument 2 and its values start at 3 because the hidden this counts as
    // argument 1; with that the compiler checks the values against the format. The method can be
    // const since it changes the list pointed to and not the struct.
    __attribute__((format(printf, 2, 3))) void add(const char *format, ...) const {
        std::va_list args;
        va_start(args, format);
        list->push_back({path, vformatted(format, args)});
        va_end(args);
    }
};

// High lies below low, so no roll can fall within it. checkfumbles relies on that to recognize a
// range that could not be read.
constexpr quorlen_signedkey NOFUMBLES{0, -1};

// A fumble range: a closed signed key within the d100 as rolled, or with
// none allowed "-" for none ({0, -1}). Returns false for any other text.
bool readfumbles(const char *text, bool noneallowed, quorlen_signedkey *range) {
    // The null test comes first because strcmp may not be given null.
    if (noneallowed && text != nullptr && std::strcmp(text, NOFUMBLE) == 0) {
        *range = NOFUMBLES;
        return true;
    }
    // The ends are compared only after the text has parsed, as range is not known to be filled
    // before. An open end lies outside the d100 and is refused here. After a false return the
    // contents of range are not to be used.
    return quorlen_parsesignedkey(text, range) == QUORLENSIGNEDKEY_OK && range->low >= FUMBLELOWEST &&
           range->high <= FUMBLEHIGHEST;
}

// Any form but list has keys in its first column: loadruletables builds an index for it and
// ruletableproblems runs checkkeys on it. A form added to the enum counts as keyed unless it is
// excluded here.
bool keyed(ruleform form) {
    return form != ruleform::list;
}

// Decides how checkkeys judges the two ends: for these forms the keys must stop at the d100's own
// bounds, for the other keyed forms the first and last key must be open.
bool overd100(ruleform form) {
    return form == ruleform::critical || form == ruleform::rolled;
}

// What the rolls of a group are, for a table missing.
const char *rollsof(rulegroup group) {
    // There is no default, so a compiler can warn of a group added to the enum and left out here.
    // Development breaks out to the shared return, which also gives any other value a text.
    switch (group) {
        case rulegroup::maneuvers:
            return "skill rolls";
        case rulegroup::combat:
            return "attacks";
        case rulegroup::encounters:
            return "encounters";
        case rulegroup::creation:
            return "new characters and the skill list";
        case rulegroup::development:
            break;
    }
    return "levels and ranks";
}

// Every key of a table in order: over a total, each end open; over a d100,
// from 1 to 100 exactly.
void checkkeys(const quorlen_table *table, bool d100, const problems &found) {
    // Both ends are tested inside the loop, so without this a table with no rows would pass in
    // silence.
    if (table->nrows == 0) {
        found.add("holds no data rows (table)");
        return;
    }
    quorlen_signedkey previous{}, key{};
    // False at the first row and after a key that did not parse, so that the next key is compared
    // with nothing rather than with an older key or half-read numbers.
    bool haveprevious = false;
    for (uint32_t r = 0; r < table->nrows; r++) {
        const char *text = cellof(table, 0, r);
        const int32_t parsed = quorlen_parsesignedkey(text, &key);
        // A key out of place is still the one the next key follows.
        const int32_t status = parsed == QUORLENSIGNEDKEY_OK
                                   ? quorlen_signedkeyorder(haveprevious ? &previous : nullptr, &key, r, table->nrows)
                                   : parsed;
        // Set from parsed and not from status, so a key that reads but stands out of order still
        // becomes the previous one. After 1..10 and 5..20, the key 21..30 is compared with 5..20.
        haveprevious = parsed == QUORLENSIGNEDKEY_OK;
        if (haveprevious) previous = key;
        // The tests of the ends need a key that read and stands in order, so a key reported here
        // skips them and gets one message. Rows are counted from 1 in messages, hence r + 1.
        if (status != QUORLENSIGNEDKEY_OK) {
            found.add("key \"%s\" %s (row %u, column \"%s\")", shown(text), quorlen_signedkeystatustext(status), r + 1,
                      shown(quorlen_title(table, 0)));
            continue;
        }
        // One chain of else, so a key gets at most one message here, the range first: a first key
        // 0..5 is reported as outside the d100 and not also as a wrong start.
        if (d100) {
            const char *title = shown(quorlen_title(table, 0));
            if (key.low < FUMBLELOWEST || key.high > FUMBLEHIGHEST)
                found.add("key \"%s\" is not within %d..%d, the d100 as rolled (row %u, column \"%s\")", text,
                          FUMBLELOWEST, FUMBLEHIGHEST, r + 1, title);
            else if (r == 0 && key.low != FUMBLELOWEST)
                found.add("key \"%s\" does not start at %d, so a lower d100 finds no row (row 1, column \"%s\")", text,
                          FUMBLELOWEST, title);
            else if (r + 1 == table->nrows && key.high != FUMBLEHIGHEST)
                found.add("key \"%s\" does not end at %d, so a higher d100 finds no row (row %u, column \"%s\")", text,
                          FUMBLEHIGHEST, r + 1, title);
            // The tests below ask for open ends, which the closed ends of a d100 table would fail.
            continue;
        }
        // Two separate tests and no else: in a table of one row that key is both first and last
        // and must be open on both sides.
        if (r == 0 && key.low != QUORLENSIGNEDKEYLOWEST)
            found.add("key \"%s\" is not open below (..HIGH), so a total below %d finds no row (row 1)", text, key.low);
        if (r + 1 == table->nrows && key.high != QUORLENSIGNEDKEYHIGHEST)
            found.add("key \"%s\" is not open above (LOW..), so a total above %d finds no row (row %u)", text, key.high,
                      r + 1);
    }
}

// The names in column of a list table, folded, each one once.
void checkunique(const quorlen_table *table, int32_t column, const char *what, const problems &found) {
    std::vector<std::string> seen;
    for (uint32_t r = 0; r < table->nrows; r++) {
        const char *name = cellof(table, static_cast<uint32_t>(column), r);
        // Names are compared folded, so two spellings that fold alike count as one name. Cells
        // with no text share the text of shown, so a second such row is reported too.
        seen.push_back(foldedname(shown(name)));
        // Looks back from the top and stops at the first match, giving one message per repeated
        // row. A name in rows 1, 3 and 5 is reported at rows 3 and 5, both times as a repeat of
        // row 1.
        for (uint32_t before = 0; before < r; before++)
            if (seen[before] == seen[r]) {
                found.add("%s \"%s\" is named as row %u is, the first wins (row %u)", what, shown(name), before + 1,
                          r + 1);
                break;
            }
    }
}

// A column of whole numbers from min to max; false where one is not.
bool wholecell(const quorlen_table *table, int32_t column, uint32_t row, uint32_t max, uint32_t *value) {
    // A column not found and a cell without text both end as null and give false, so callers need
    // no tests of their own. Use value only after true.
    const char *text = column >= 0 ? cellof(table, static_cast<uint32_t>(column), row) : nullptr;
    return text != nullptr && readnumber(text, 0, max, value);
}

void checknumbers(const quorlen_table *table, const char *title, uint32_t max, const problems &found) {
    // With no such column the loop does not run and nothing is said; ruletableproblems has by then
    // reported the missing title.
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
    const int32_t levels = columnof(table, RULECOL_NIVEL), experience = columnof(table, RULECOL_EXPERIENCIA);
    if (table->nrows == 0) found.add("holds no data rows (table)");
    // The last experience that was accepted, not that of the row just above. With 0, 500, 400, 600
    // the 400 is reported and 600 is then compared with 500, so one wrong row does not put the
    // blame on the next.
    uint32_t before = 0;
    for (uint32_t r = 0; r < table->nrows; r++) {
        uint32_t level, needed;
        // The || stops at a cell that does not read, so level is compared only when it was filled.
        // The third row, r = 2, must hold 3.
        if (!wholecell(table, levels, r, UINT32_MAX, &level) || level != r + 1)
            found.add("level \"%s\" is not %u, the levels run from 1 one by one (row %u)",
                      shown(cellof(table, static_cast<uint32_t>(levels), r)), r + 1, r + 1);
        // Judged apart from the level, so a row can get a message for each. The first row may
        // start at any experience within the range, as there is nothing before it to exceed.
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
    // Stays -1 when the game's stats are not at hand or lack that column. The names are then
    // tested only for being unique, instead of each being reported as unknown.
    const int32_t statnames = stats != nullptr ? quorlen_searchcol(stats, QUORLENCOL_ENGLISHNAME) : -1;
    for (uint32_t r = 0; r < table->nrows; r++) {
        const char *name = cellof(table, static_cast<uint32_t>(names), r);
        if (statnames >= 0 && quorlen_searchrow(stats, static_cast<uint32_t>(statnames), shown(name)) < 0)
            found.add("stat \"%s\" is none of the stats of stats.table (row %u)", shown(name), r + 1);
    }
    checkunique(table, names, "stat", found);
}

// Every cell of the columns after the key, read by parse.
template <typename cell>
void checkcells(const quorlen_table *table, std::string (*parse)(std::string_view, cell *), const problems &found) {
    // Columns start at 1 because column 0 holds the keys, which checkkeys judges by other rules.
    for (uint32_t r = 0; r < table->nrows; r++)
        for (uint32_t c = 1; c < table->ncols; c++) {
            const char *text = cellof(table, c, r);
            cell read;
            // parse returns "" when the cell reads, else the reason, worded to follow the quoted
            // cell in the message. What it puts in read is dropped, as this check wants the reason
            // alone.
            const std::string why = text != nullptr ? parse(text, &read) : "has no text";
            if (!why.empty())
                found.add("cell \"%s\" %s (row %u, column \"%s\")", shown(text), why.c_str(), r + 1,
                          shown(quorlen_title(table, c)));
        }
}

// An attack table: one column per armor, and no other, each cell an attack cell.
void checkattack(const ruletables &tables, const quorlen_table *table, const problems &found) {
    const quorlen_table *armors = tables[ruletable::armors].table;
    const int32_t names = columnof(armors, RULECOL_ARMADURA);
    // First direction: an armor without a column would leave its attacks no cell to read. Rows of
    // the armor table with no text are passed over.
    if (names >= 0)
        for (uint32_t r = 0; r < armors->nrows; r++) {
            const char *armor = cellof(armors, static_cast<uint32_t>(names), r);
            if (armor != nullptr && columnof(table, armor) < 0)
                found.add("no column \"%s\" for the armor of row %u of %s (header)", armor, r + 1,
                          RULETABLES[static_cast<size_t>(ruletable::armors)].path);
        }
    // Second direction: a column that names no armor is mostly a misspelled title, and would
    // otherwise go unread. Without the armor names to compare with (names < 0), each title after
    // the key is reported.
    for (uint32_t c = 1; c < table->ncols; c++) {
        const char *title = quorlen_title(table, c);
        if (names < 0 || quorlen_searchrow(armors, static_cast<uint32_t>(names), shown(title)) < 0)
            found.add("column \"%s\" names no armor of %s (header)", shown(title),
                      RULETABLES[static_cast<size_t>(ruletable::armors)].path);
    }
    checkcells(table, parseattackcell, found);
}

// Each weapon: its attack and critical tables among RULETABLES, its fumble
// range, a skill name a sheet can hold.
void checkweapons(const quorlen_table *table, const problems &found) {
    const int32_t names = columnof(table, RULECOL_ARMA);
    checkunique(table, names, "weapon", found);
    for (uint32_t r = 0; r < table->nrows; r++) {
        // Finds the column by its title, so the order of columns in the file does not matter. The
        // cast needs the column to exist, which ruletableproblems makes sure of before calling.
        const auto cell = [&](const char *title) {
            return shown(cellof(table, static_cast<uint32_t>(columnof(table, title)), r));
        };
        // The form is part of the search, so the name of a critical table written in the attack
        // column is reported even though such a table exists.
        if (ruletablenamed(cell(RULECOL_ATAQUE), ruleform::attack) == nullptr)
            found.add("attack table \"%s\" is none of the attack tables (row %u, column \"%s\")", cell(RULECOL_ATAQUE),
                      r + 1, RULECOL_ATAQUE);
        if (ruletablenamed(cell(RULECOL_CRITICO), ruleform::critical) == nullptr)
            found.add("critical kind \"%s\" is none of the critical tables (row %u, column \"%s\")",
                      cell(RULECOL_CRITICO), r + 1, RULECOL_CRITICO);
        quorlen_signedkey range;
        // "-" is allowed here, as a weapon may have no fumbles. The range itself is dropped;
        // weaponsof reads it again for play.
        if (!readfumbles(cell(RULECOL_PIFIA), true, &range))
            found.add(
                "fumble range \"%s\" is not - or LOW..HIGH within %d..%d, the d100 as rolled (row %u, column "
                "\"%s\")",
                cell(RULECOL_PIFIA), FUMBLELOWEST, FUMBLEHIGHEST, r + 1, RULECOL_PIFIA);
        // strlen counts bytes, the same unit as the sheet's field, so a letter stored in several
        // bytes uses up that many.
        if (std::strlen(cell(RULECOL_HABILIDAD)) > MAXSKILLNAME)
            found.add("skill \"%s\" is longer than the %zu bytes of a sheet's skill name (row %u, column \"%s\")",
                      cell(RULECOL_HABILIDAD), MAXSKILLNAME, r + 1, RULECOL_HABILIDAD);
    }
}

void checkpercents(const quorlen_table *table, const problems &found) {
    const int32_t column = columnof(table, RULECOL_PORCENTAJE);
    if (column < 0) return;
    // -1 from percentof means "-" or a cell that does not read, and the comparison separates them:
    // "-" and "100" pass, "101" is reported.
    for (uint32_t r = 0; r < table->nrows; r++)
        if (percentof(table, r) == -1 && std::strcmp(shown(cellof(table, static_cast<uint32_t>(column), r)), NOPERCENT))
            found.add("percent \"%s\" is not - or a whole number from 0 to %d (row %u)",
                      shown(cellof(table, static_cast<uint32_t>(column), r)), MAXPERCENT, r + 1);
}

void checkdifficulties(const quorlen_table *table, const problems &found) {
    const int32_t names = columnof(table, RULECOL_DIFICULTAD), modifiers = columnof(table, RULECOL_MODIFICADOR);
    if (names < 0 || modifiers < 0) return;
    checkunique(table, names, "difficulty", found);
    for (uint32_t r = 0; r < table->nrows; r++) {
        const char *modifier = cellof(table, static_cast<uint32_t>(modifiers), r);
        int32_t value;
        // The same reader and limits as difficultiesof, so a row reported here is one that the
        // list of difficulties leaves out. The null test must come first.
        if (modifier == nullptr || !readsignednumber(modifier, -MAXDIFFICULTYMODIFIER, MAXDIFFICULTYMODIFIER, &value))
            found.add("modifier \"%s\" is not a signed whole number from -%d to %d (row %u)", shown(modifier),
                      MAXDIFFICULTYMODIFIER, MAXDIFFICULTYMODIFIER, r + 1);
    }
}

void checkfumbles(const ruletables &tables, const quorlen_table *table, const problems &found) {
    const int32_t names = columnof(table, RULECOL_MANIOBRA), ranges = columnof(table, RULECOL_PIFIA);
    if (names < 0 || ranges < 0) return;
    // Goes by the maneuver tables and not by the rows, so it finds the tables that have no row; a
    // row naming something else is not looked at.
    for (const ruletablefile &file : RULETABLES) {
        if (file.form != ruleform::maneuver) continue;
        const int32_t row = quorlen_searchrow(table, static_cast<uint32_t>(names), file.name);
        if (row < 0) {
            found.add("no row for the maneuver table \"%s\" (column \"%s\")", file.name, RULECOL_MANIOBRA);
            continue;
        }
        // Reads through the function that gives rolls their range, so the check and the use agree
        // on what is readable. Failure arrives as NOFUMBLES, whose high lies below its low.
        const quorlen_signedkey range = fumblerangeof(tables, file.which);
        if (range.high < range.low)
            found.add("fumble range \"%s\" is not LOW..HIGH within %d..%d, the d100 as rolled (row %d)",
                      shown(cellof(table, static_cast<uint32_t>(ranges), static_cast<uint32_t>(row))), FUMBLELOWEST,
                      FUMBLEHIGHEST, row + 1);
    }
}

// The attacks of a creature's row: the weapons of its Arma cell apart by
// '/', each with its bonus of the BO cell (one for them all, or one each in
// the same order); false when they do not read.
bool creatureattacks(const quorlen_table *table, uint32_t row, creatureentry *creature, const problems *found) {
    // Serves both the check and the reading of creatures: with found it says why a row fails, with
    // null it fails in silence. After false, creature may hold part of the attacks and must not be
    // used.
    const char *weapons = cellof(table, static_cast<uint32_t>(columnof(table, RULECOL_ARMA)), row);
    const char *bonuses = cellof(table, static_cast<uint32_t>(columnof(table, RULECOL_BO)), row);
    if (weapons == nullptr || bonuses == nullptr) return false;
    const std::vector<std::string> names = splittext(weapons, CREATUREATTACKSEPARATOR);
    const std::vector<std::string> obs = splittext(bonuses, CREATUREATTACKSEPARATOR);
    // Returns false so that a caller can report and leave in one statement. It quotes both cells
    // because a pairing can be wrong through either.
    const auto refuse = [&](const char *why) {
        if (found != nullptr)
            found->add("\"%s\" and \"%s\" %s (row %u, columns \"%s\" and \"%s\")", weapons, bonuses, why, row + 1,
                       RULECOL_ARMA, RULECOL_BO);
        return false;
    };
    if (names.size() > MAXCREATUREATTACKS) {
        if (found != nullptr)
            found->add("\"%s\" names more than %zu attacks (row %u, column \"%s\")", weapons, MAXCREATUREATTACKS,
                       row + 1, RULECOL_ARMA);
        return false;
    }
    // Two weapons take either one bonus or two; three bonuses for two weapons leave no way to tell
    // which belongs to which.
    if (obs.size() != 1 && obs.size() != names.size())
        return refuse("do not pair: give one BO for every attack, or one per attack");
    // Emptied before filling, since the search for repeated names below runs over what has been
    // added so far.
    creature->attacks.clear();
    for (size_t i = 0; i < names.size(); i++) {
        // The name is brought to its written form before the comparison, because the attacks
        // already stored hold that form.
        const std::string name = writtenwords(names[i].c_str());
        if (names[i].empty()) return refuse("leave an attack's name empty");
        for (const creatureattack &before : creature->attacks)
            if (before.weapon == name) return refuse("name an attack twice");
        int32_t ob;
        // A lone bonus serves every attack. With '/' apart, weapons "A/B" and bonus "60" give 60
        // to both, while "60/40" gives 60 to A and 40 to B.
        const std::string &text = obs[obs.size() == 1 ? 0 : i];
        if (!readsignednumber(text, -MAXCREATUREBONUS, MAXCREATUREBONUS, &ob)) {
            if (found != nullptr)
                found->add("\"%s\" is not a whole number from %d to %d (row %u, column \"%s\")", text.c_str(),
                           -MAXCREATUREBONUS, MAXCREATUREBONUS, row + 1, RULECOL_BO);
            return false;
        }
        creature->attacks.push_back({name, ob});
    }
    // The first attack written is also the creature's plain weapon and ob, so the order within the
    // cell matters.
    creature->weapon = creature->attacks[0].weapon;
    creature->ob = creature->attacks[0].ob;
    return true;
}

// The numbers of a creature's row, each read within its range, and its
// attacks; false when one does not read.
bool creaturenumbers(const quorlen_table *table, uint32_t row, creatureentry *creature, const problems *found) {
    struct column {
        const char *title;
        int32_t low, high;
        int32_t *value;
    };
    // Each entry pairs a title and its limits with the field to fill, so another number needs one
    // more entry here. Hits start at 1, so a creature cannot be read with none; the other two may
    // be negative.
    const column columns[] = {{RULECOL_VIDA, 1, MAXCREATUREHITS, &creature->hits},
                              {RULECOL_BD, -MAXCREATUREBONUS, MAXCREATUREBONUS, &creature->db},
                              {RULECOL_INICIATIVA, -MAXCREATUREBONUS, MAXCREATUREBONUS, &creature->initiative}};
    bool read = true;
    // Goes on after a number that does not read, so that one run of the check reports all the
    // wrong numbers of the row.
    for (const column &each : columns) {
        const char *text = cellof(table, static_cast<uint32_t>(columnof(table, each.title)), row);
        if (text != nullptr && readsignednumber(text, each.low, each.high, each.value)) continue;
        read = false;
        if (found != nullptr)
            found->add("\"%s\" is not a whole number from %d to %d (row %u, column \"%s\")", shown(text), each.low,
                       each.high, row + 1, each.title);
    }
    // Called before the && on purpose: read && creatureattacks(...) would skip the attacks, and
    // their messages, once a number had failed.
    const bool attacks = creatureattacks(table, row, creature, found);
    return read && attacks;
}

// Each creature: its name once, its numbers, an armor of armaduras and
// each weapon a row of armas.
void checkcreatures(const ruletables &tables, const quorlen_table *table, const problems &found) {
    checkunique(table, columnof(table, RULECOL_CRIATURA), "creature", found);
    const quorlen_table *armors = tables[ruletable::armors].table, *weapons = tables[ruletable::weapons].table;
    // Says for each column which table its names must come from. A table that did not load makes
    // its column -1 below, and the names are then reported as found nowhere.
    const struct {
        const char *title;
        const quorlen_table *names;
        const char *namecolumn;
        ruletable of;
    } refs[] = {{RULECOL_ARMADURA, armors, RULECOL_ARMADURA, ruletable::armors},
                {RULECOL_ARMA, weapons, RULECOL_ARMA, ruletable::weapons}};
    for (uint32_t r = 0; r < table->nrows; r++) {
        creatureentry creature;
        // The result is ignored: the call is made for its messages, and the names below are
        // checked even when a number is wrong.
        creaturenumbers(table, r, &creature, &found);
        for (const auto &ref : refs) {
            const char *cell = shown(cellof(table, static_cast<uint32_t>(columnof(table, ref.title)), r));
            const int32_t column = ref.names != nullptr ? columnof(ref.names, ref.namecolumn) : -1;
            // A creature's weapons are apart by '/'; its armor is one.
            const std::vector<std::string> names = ref.of == ruletable::weapons
                                                       ? splittext(cell, CREATUREATTACKSEPARATOR)
                                                       : std::vector<std::string>{cell};
            for (const std::string &name : names)
                if (column < 0 || quorlen_searchrow(ref.names, static_cast<uint32_t>(column), name.c_str()) < 0)
                    found.add("\"%s\" names no row of %s (row %u, column \"%s\")", name.c_str(), fileof(ref.of).path,
                              r + 1, ref.title);
        }
    }
}

}  // namespace

// Frees what loadruletables got for each table. free accepts null, so tables that were absent or
// have no index need no test, while the pool is tested before it is destroyed. The tables' cells
// must not be used after this.
ruletables::~ruletables() {
    for (openruletable &opened : tables) {
        std::free(opened.index);
        std::free(opened.table);
        if (opened.pool.pool != nullptr) destroylexpool(&opened.pool);
    }
}

// Fill a fresh object once: the table and index pointers are overwritten, not freed. Nothing is
// judged here; whether a table is absent, failed or loaded stays in its entry for
// ruletableproblems to report.
void loadruletables(const std::string &dir, ruletables *tables) {
    tables->dir = dir;
    for (const ruletablefile &file : RULETABLES) {
        openruletable &opened = tables->tables[static_cast<size_t>(file.which)];
        std::error_code failed;
        // The error_code form does not throw, and gives false on an error, so a path that cannot
        // be examined counts as absent.
        opened.present = std::filesystem::exists(std::filesystem::path(dir) / file.path, failed);
        if (!opened.present) continue;
        // A failed load leaves present true and the reason in the report, which keeps "does not
        // load" apart from "is missing".
        opened.table = quorlen_loadtablesized(&opened.pool, dir.c_str(), file.path, &opened.report);
        // An index is built from the keys of column 0, so it needs a table that loaded and a form
        // that has keys. List tables are searched by name instead.
        if (keyed(file.form) && !quorlen_loadfailed(opened.report.status))
            opened.index = quorlen_createsignedindex(opened.table, 0, nullptr, nullptr);
    }
}

std::vector<ruleproblem> ruletableproblems(const ruletables &tables, const quorlen_table *stats) {
    std::vector<ruleproblem> list;
    // A first pass over all the tables, needed because a table is missed only when another of its
    // group is present. A data folder with no combat table gets no combat problems; with one of
    // them, each absent one is reported.
    bool anypresent[NRULEGROUPS] = {};
    for (const ruletablefile &file : RULETABLES)
        anypresent[static_cast<size_t>(file.group)] |= tables[file.which].present;
    for (const ruletablefile &file : RULETABLES) {
        if (!anypresent[static_cast<size_t>(file.group)]) continue;
        const openruletable &opened = tables[file.which];
        const problems found{file.path, &list};
        if (!opened.present) {
            found.add("is missing, and %s need it (file)", rollsof(file.group));
            continue;
        }
        // Nothing more can be said of a table that did not load, so its other checks are skipped.
        if (quorlen_loadfailed(opened.report.status)) {
            found.add("%s", loadfailure(opened.report).c_str());
            continue;
        }
        // Cleared by any missing title, but the loop goes on so that all the missing titles are
        // reported together.
        bool columns = true;
        for (const char *title : file.columns)
            if (columnof(opened.table, title) < 0) {
                found.add("no column \"%s\", which %s need (header)", title, rollsof(file.group));
                columns = false;
            }
        // Runs even when titles are missing, as it needs nothing but the first column.
        if (keyed(file.form)) checkkeys(opened.table, overd100(file.form), found);
        // The checks below cast column numbers to unsigned, several without a test of their own,
        // so they must not run with a needed column missing.
        if (!columns) continue;
        if (file.form == ruleform::attack) checkattack(tables, opened.table, found);
        if (file.form == ruleform::critical) checkcells(opened.table, parsecriticalcell, found);
        if (file.which == ruletable::armors)
            checkunique(opened.table, columnof(opened.table, RULECOL_ARMADURA), "armor", found);
        if (file.which == ruletable::weapons) checkweapons(opened.table, found);
        if (file.which == ruletable::movingmaneuvers) checkpercents(opened.table, found);
        if (file.which == ruletable::difficulties) checkdifficulties(opened.table, found);
        if (file.which == ruletable::fumbles) checkfumbles(tables, opened.table, found);
        if (file.which == ruletable::levels) checklevels(opened.table, found);
        if (file.which == ruletable::devpoints) checknumbers(opened.table, RULECOL_PUNTOS, MAXSTATPOINTS, found);
        if (file.which == ruletable::devsources) {
            checksources(opened.table, stats, found);
            checknumbers(opened.table, RULECOL_PESO, MAXSTATWEIGHT, found);
        }
        if (file.which == ruletable::statgains) checknumbers(opened.table, RULECOL_GANANCIA, MAXSTATGAIN, found);
        if (file.which == ruletable::creatures) checkcreatures(tables, opened.table, found);
        // Asks the same function that play asks, where "" stands for every way the dice can fail
        // to read.
        if (file.which == ruletable::initiative && initiativedice(tables).empty())
            found.add("holds no dice of a plain roll (NdM, not open-ended) in its first row (column \"%s\")",
                      RULECOL_DADOS);
    }
    // These rules span several tables, so they are judged once after the loop. The call is for the
    // problems it appends to list; what it returns is not used.
    if (anypresent[static_cast<size_t>(rulegroup::creation)]) creationrulesof(tables, stats, &list);
    return list;
}

// Lists files by their being there, in the order of RULETABLES, without opening them; a file that
// would fail to load is listed too.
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
        // A row whose modifier does not read is left out rather than given a 0, which would pass
        // for a real modifier.
        if (modifier == nullptr || !readsignednumber(modifier, -MAXDIFFICULTYMODIFIER, MAXDIFFICULTYMODIFIER, &value))
            continue;
        list.push_back({writtenwords(cellof(table, static_cast<uint32_t>(names), r)), value});
    }
    return list;
}

// Any failure, be it a missing column, no row for the table or a range that does not read, gives
// NOFUMBLES, so a caller needs no error path: such a maneuver has no roll that fumbles.
quorlen_signedkey fumblerangeof(const ruletables &tables, ruletable maneuver) {
    const quorlen_table *table = tables[ruletable::fumbles].table;
    const int32_t names = columnof(table, RULECOL_MANIOBRA), ranges = columnof(table, RULECOL_PIFIA);
    if (names < 0 || ranges < 0) return NOFUMBLES;
    const int32_t row = quorlen_searchrow(table, static_cast<uint32_t>(names), fileof(maneuver).name);
    quorlen_signedkey range;
    if (row < 0 ||
        !readfumbles(cellof(table, static_cast<uint32_t>(ranges), static_cast<uint32_t>(row)), false, &range))
        return NOFUMBLES;
    return range;
}

// -1 for "-", for text that is not a number from 0 to 100 and for a missing column alike. A
// percent of 0 is a real value, so test for -1 and not for zero.
int32_t percentof(const quorlen_table *moving, uint32_t row) {
    const int32_t column = columnof(moving, RULECOL_PORCENTAJE);
    const char *text = column >= 0 ? cellof(moving, static_cast<uint32_t>(column), row) : nullptr;
    uint32_t value;
    if (text == nullptr || !readnumber(text, 0, MAXPERCENT, &value)) return -1;
    return static_cast<int32_t>(value);
}

std::string groupproblem(const ruletables &tables, rulegroup group, const quorlen_table *stats) {
    // Judges all the tables and keeps the first problem of this group, matched by path since a
    // problem does not carry its group.
    for (const ruleproblem &problem : ruletableproblems(tables, stats))
        for (const ruletablefile &file : RULETABLES)
            if (file.group == group && std::strcmp(problem.path, file.path) == 0)
                return std::string(file.path) + ": " + problem.message;
    // Reached when the group has no problem listed, which is also so when none of its tables is
    // present, as ruletableproblems is silent then. The first absent table of the group is named,
    // so that a wholly absent group does not pass as usable.
    for (const ruletablefile &file : RULETABLES)
        if (file.group == group && !tables[file.which].present)
            return std::string(file.path) + ": is missing, and " + rollsof(group) + " need it";
    return "";
}

// Matched exactly as written, letter case included, and within one form. The result points into
// RULETABLES, so there is nothing to free; null when no table fits.
const ruletablefile *ruletablenamed(const std::string &name, ruleform form) {
    for (const ruletablefile &file : RULETABLES)
        if (file.form == form && name == file.name) return &file;
    return nullptr;
}

std::vector<armorentry> armorsof(const ruletables &tables) {
    std::vector<armorentry> list;
    const quorlen_table *table = tables[ruletable::armors].table;
    const int32_t names = columnof(table, RULECOL_ARMADURA);
    for (uint32_t r = 0; names >= 0 && r < table->nrows; r++) {
        const char *title = cellof(table, static_cast<uint32_t>(names), r);
        // Keeps the written form beside the title as it stands in the table, because the attack
        // tables title their columns with the latter.
        if (title != nullptr) list.push_back({writtenwords(title), title});
    }
    return list;
}

std::vector<weaponentry> weaponsof(const ruletables &tables) {
    std::vector<weaponentry> list;
    const quorlen_table *table = tables[ruletable::weapons].table;
    // All the columns are looked for first, so the lookups by title inside the loop cannot miss.
    // With one absent the list is empty, not partly filled.
    for (const char *title : RULECOLUMNS_ARMAS)
        if (columnof(table, title) < 0) return list;
    for (uint32_t r = 0; r < table->nrows; r++) {
        const auto cell = [&](const char *title) {
            return shown(cellof(table, static_cast<uint32_t>(columnof(table, title)), r));
        };
        const ruletablefile *attack = ruletablenamed(cell(RULECOL_ATAQUE), ruleform::attack);
        const ruletablefile *critical = ruletablenamed(cell(RULECOL_CRITICO), ruleform::critical);
        quorlen_signedkey fumbles;
        // A weapon whose attack table, critical table or fumble range does not read is left out,
        // so entries of the list can be used without testing them again. The length of the skill
        // name is left to checkweapons.
        if (attack == nullptr || critical == nullptr || !readfumbles(cell(RULECOL_PIFIA), true, &fumbles)) continue;
        list.push_back({writtenwords(cell(RULECOL_ARMA)), attack->which, critical->which, fumbles,
                        writtenwords(cell(RULECOL_HABILIDAD))});
    }
    return list;
}

std::vector<creatureentry> creaturesof(const ruletables &tables) {
    std::vector<creatureentry> list;
    const quorlen_table *table = tables[ruletable::creatures].table;
    if (table == nullptr) return list;
    for (const char *title : RULECOLUMNS_CRIATURAS)
        if (columnof(table, title) < 0) return list;
    for (uint32_t r = 0; r < table->nrows; r++) {
        creatureentry creature;
        // The same reader as the check, with null for no messages: a creature with any number or
        // attack that does not read is left out. Whether its armor and weapons exist is not asked
        // here but in checkcreatures.
        if (!creaturenumbers(table, r, &creature, nullptr)) continue;
        const auto cell = [&](const char *title) {
            return writtenwords(cellof(table, static_cast<uint32_t>(columnof(table, title)), r));
        };
        creature.name = cell(RULECOL_CRIATURA);
        creature.armor = cell(RULECOL_ARMADURA);
        list.push_back(std::move(creature));
    }
    return list;
}

std::string initiativedice(const ruletables &tables) {
    const quorlen_table *table = tables[ruletable::initiative].table;
    const int32_t column = table != nullptr ? columnof(table, RULECOL_DADOS) : -1;
    // Only the first data row counts; the rows test keeps an empty table from being read at row 0.
    const char *text = column >= 0 && table->nrows > 0 ? cellof(table, static_cast<uint32_t>(column), 0) : nullptr;
    quorlen_diceexpr expr;
    // expr is looked at only after the parse succeeded. Open-ended dice are refused although they
    // parse, as initiative takes a plain roll. The text is returned as the table writes it, not
    // rebuilt from expr.
    if (text == nullptr || quorlen_parsedice(text, std::strlen(text), &expr) != QUORLENDICE_OK || expr.openended)
        return "";
    return text;
}

const char *rulegroupword(rulegroup group) {
    // No default, so a compiler can warn of a group without a word; the return at the end covers a
    // value outside the enum.
    switch (group) {
        case rulegroup::maneuvers:
            return "maneuver";
        case rulegroup::combat:
            return "combat";
        case rulegroup::development:
            return "development";
        case rulegroup::encounters:
            return "encounter";
        case rulegroup::creation:
            return "creation";
    }
    return "rules";
}
