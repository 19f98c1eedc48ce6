// quorlen: the rules library of a percentile-dice fantasy role-playing game.
//
// Tables: plain-text reference tables whose cells are lexpool offsets, loaded
// into one pool so that every lookup compares 32-bit numbers, never texts.
// Dice: a d100 roll (0 to 99) and indexes that map a roll, or any integer in
// a span, to the table row whose key covers it in one array read.
// Game: the context that owns the pool, the ten tables and their indexes.
// Character: the sheet record, its file reader and writer, and the bonuses.
// Treasure: rolled objects and money for a text of treasure codes.
//
// Rows and columns count from 0, the header row not being a data row; a
// lookup returns -1 for a row, column or offset that is not there, and a
// text lookup returns null. Tables and open indexes are single heap blocks
// that their holder releases with free.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "lexpool/lexpool.h"

struct quorlen_table {
    lexpool *lex;      // the pool that holds the cell texts; outlives the table
    uint32_t ncols;    // number of titles in the header line
    uint32_t nrows;    // number of data rows, the header not counted
    uint32_t cells[];  // (nrows + 1) * ncols offsets, inline; header row first
};

struct quorlen_d100index {
    quorlen_table *table;  // the indexed table, set by a successful build
    int32_t slots[100];    // slot k: the data row covering roll k, or -1
};

struct quorlen_openindex {
    quorlen_table *table;  // the indexed table, not owned
    int32_t low;           // smallest value covered
    int32_t high;          // largest value covered
    int32_t slots[];       // high - low + 1 rows, inline; -1 where no key covers
};

struct quorlen_game {
    lexpool texts;  // first member: &game == &game.texts
    quorlen_table *tesoro, *composicion, *tamanno, *tipo, *propiedades, *dintamanno, *dincomposicion, *adicionales,
        *stats, *statbonus;
    quorlen_d100index tamannoindex, composicionindex, propiedadesindex, dintamannoindex, dincomposicionindex,
        adicionalesindex;
    quorlen_openindex *statbonusindex;
};

struct quorlen_stat {
    int32_t value, secondvalue, tablebonus, addbonus1, addbonus2, totalbonus;
};

struct quorlen_category {
    int32_t ranks, multiplier, rankbonus, statsbonus, addbonus1, addbonus2, totalbonus;
    char name[32];
    uint8_t statrows[3];  // data rows of the stats table; 255 means no stat
    uint8_t series[3];    // one to three numbers; a 0 ends a shorter series
    char kind;            // progression kind: 0, 'l', 'c', 'e' or anything else
};

struct quorlen_skill {
    int32_t category, ranks, multiplier, rankbonus, categorybonus, addbonus1, addbonus2, totalbonus;
    char name[32];
};

struct quorlen_character {
    char name[256];
    int32_t nivel;
    quorlen_stat stats[10];  // entry i: data row i of the stats table
    uint32_t ncategories;    // categories in use, 0 to 64
    uint32_t nskills;        // skills in use, 0 to 256, grouped by category
    float bodyprogression[5];
    float ppprogression[5];
    quorlen_category categories[64];
    quorlen_skill skills[256];
};

// Rank progressions: element 0 is the bonus for no ranks, elements 1 to 4 the
// bonus per rank within each block of ten ranks.
extern const float QUORLENPROGCAT_NORMAL[5], QUORLENPROGCAT_LIMITED[5], QUORLENPROGCAT_COMBINED[5],
    QUORLENPROGSKILL_NORMAL[5], QUORLENPROGSKILL_LIMITED[5], QUORLENPROGSKILL_COMBINED[5];

// ---- Numbers ----------------------------------------------------------------
// The one decimal scanner behind every number read from a table or character
// file. A number is a run of ASCII digits, read modulo 2^32 with overflow
// reported; quorlen_scannumber first skips tabs and spaces, then a run of
// '+' and '-' signs, each '-' flipping the sign.

struct quorlen_number {
    uint32_t magnitude;  // the digits' value modulo 2^32 (0 for no digit)
    bool negative;       // an odd number of '-' signs
    bool overflow;       // the digits' value is 2^32 or more
    uint32_t digits;     // digits read, 0 when none
};

// Scans the digits at *cursor and leaves the cursor on the first byte after
// them (where it was, when there is none).
quorlen_number quorlen_scandigits(const char **cursor);
// Scans blanks, signs and digits at *cursor and leaves the cursor on the
// first byte after the digits (after the blanks and signs, when there is none).
quorlen_number quorlen_scannumber(const char **cursor);

// ---- Tables -----------------------------------------------------------------
// A table loaded into a game's pool is loaded with &game->texts. The lookups
// and printing take a null table (one that failed to load) as an empty one.

// Loads a table file, interning every title and cell in pool. Returns null
// (after printing why) when the file cannot be opened, holds no token, or its
// data token count is not a multiple of the header's.
quorlen_table *quorlen_loadtable(lexpool *pool, const char *path);
// As quorlen_loadtable on the file path inside the folder dir ("." being the
// working directory), its messages naming path as given.
quorlen_table *quorlen_loadtablein(lexpool *pool, const char *dir, const char *path);
// Returns the first column titled title, or -1.
int32_t quorlen_searchcol(const quorlen_table *table, const char *title);
// Returns the first data row whose cell in column equals text, or -1 (also
// for a column outside the table).
int32_t quorlen_searchrow(const quorlen_table *table, uint32_t column, const char *text);
// Returns the text of a data cell (column first), or null outside the table
// or for a cell whose text found no room in the pool.
const char *quorlen_getelement(const quorlen_table *table, uint32_t column, uint32_t row);
// Prints every row, header first, each cell followed by a tab.
void quorlen_printtable(const quorlen_table *table);
// Prints one data row, each cell followed by a space; row -1 prints the
// header, any other row outside the table prints nothing.
void quorlen_printrow(const quorlen_table *table, uint32_t row);

// ---- Dice and indexes -------------------------------------------------------

// Returns a percentile roll, 0 to 99, from the standard generator.
int32_t quorlen_d100();
// Seeds the standard generator, and with it every later quorlen_d100.
void quorlen_seedd100(uint32_t seed);
// Fills index with the row covering each roll, from the keys in column.
// Returns 0, or -1 after a key error ("Error indexando"); a null table gives
// -1 with every slot -1 and no message.
int32_t quorlen_created100index(quorlen_table *table, uint32_t column, quorlen_d100index *index);
// Returns the data row for a roll, or -1 (also for a roll above 99).
int32_t quorlen_searchd100index(const quorlen_d100index *index, uint32_t roll);
// Parses a key cell as both indexes do: digits, or digits, '-' and digits,
// whatever follows being ignored. Returns 0 with the range in start and end
// (end below start covers nothing), or -1 for a key error: a null text, any
// other byte after the first digits, or a number of 2^32 or more.
int32_t quorlen_parsekey(const char *text, uint32_t *start, uint32_t *end);
// Builds an index over the keys in column, covering the smallest key start
// to the largest key end. Returns null after a key error, for a table with
// no rows, no such column, no covering key, a span too large to hold, or
// keys whose overlaps make them cover more than 16 such spans in all.
quorlen_openindex *quorlen_createopenindex(quorlen_table *table, uint32_t column);
// Returns the data row for a value, or -1 (also outside low..high, or for a
// null index).
int32_t quorlen_searchdopenindex(const quorlen_openindex *index, int32_t value);

// ---- Game context -----------------------------------------------------------

// The ten tables of a game, in the order they are loaded (which decides the
// offsets the pool hands out): the file inside a data folder, the game's
// member, its d100 index over column 0 (if any), and the column titles that
// the treasure generator or the character sheet read from it.
struct quorlen_tablefile {
    const char *name;  // the file's name without folder and ".table"
    const char *path;  // inside a data folder
    quorlen_table *quorlen_game::*table;
    quorlen_d100index quorlen_game::*index;  // null: not d100-indexed
    std::span<const char *const> columns;    // titles the game reads by name
    const char *reader;                      // who reads them
};

inline constexpr const char *QUORLENCOLUMNS_TESORO[] = {"Codigo", "Objetos", "Dinero"};
inline constexpr const char *QUORLENCOLUMNS_TIPO[] = {"Composicion", "Tipo"};
inline constexpr const char *QUORLENCOLUMNS_PROPIEDADES[] = {"Ligero", "Bonificador", "Bonif.Hechizos"};
inline constexpr const char *QUORLENCOLUMNS_DINTAMANNO[] = {"tamanno"};
inline constexpr const char *QUORLENCOLUMNS_STATS[] = {"Abreviatura", "EnglishName"};
inline constexpr const char *QUORLENCOLUMNS_STATBONUS[] = {"bonus"};

inline constexpr quorlen_tablefile QUORLENTABLES[] = {
    {"tesoro", "tesoros/tesoro.table", &quorlen_game::tesoro, nullptr, QUORLENCOLUMNS_TESORO, "treasure generator"},
    {"composicion",
     "tesoros/composicion.table",
     &quorlen_game::composicion,
     &quorlen_game::composicionindex,
     {},
     "treasure generator"},
    {"tamanno", "tesoros/tamanno.table", &quorlen_game::tamanno, &quorlen_game::tamannoindex, {}, "treasure generator"},
    {"propiedades", "tesoros/propiedades.table", &quorlen_game::propiedades, &quorlen_game::propiedadesindex,
     QUORLENCOLUMNS_PROPIEDADES, "treasure generator"},
    {"tipo", "tesoros/tipo.table", &quorlen_game::tipo, nullptr, QUORLENCOLUMNS_TIPO, "treasure generator"},
    {"dintamanno", "tesoros/dintamanno.table", &quorlen_game::dintamanno, &quorlen_game::dintamannoindex,
     QUORLENCOLUMNS_DINTAMANNO, "treasure generator"},
    {"dincomposicion",
     "tesoros/dincomposicion.table",
     &quorlen_game::dincomposicion,
     &quorlen_game::dincomposicionindex,
     {},
     "treasure generator"},
    {"adicionales",
     "tesoros/adicionales.table",
     &quorlen_game::adicionales,
     &quorlen_game::adicionalesindex,
     {},
     "treasure generator"},
    {"stats", "stats.table", &quorlen_game::stats, nullptr, QUORLENCOLUMNS_STATS, "character sheet"},
    {"statbonus", "statbonus.table", &quorlen_game::statbonus, nullptr, QUORLENCOLUMNS_STATBONUS, "character sheet"},
};
// The same tables in the order of the game record's members.
inline constexpr quorlen_table *quorlen_game::*QUORLENRECORDTABLES[] = {
    &quorlen_game::tesoro,      &quorlen_game::composicion, &quorlen_game::tamanno,        &quorlen_game::tipo,
    &quorlen_game::propiedades, &quorlen_game::dintamanno,  &quorlen_game::dincomposicion, &quorlen_game::adicionales,
    &quorlen_game::stats,       &quorlen_game::statbonus,
};
inline constexpr size_t QUORLENNTABLES = sizeof QUORLENTABLES / sizeof QUORLENTABLES[0];
static_assert(QUORLENNTABLES == 10, "a game holds ten tables");

// Returns the entry of a table by its name ("tamanno") or its path
// ("tesoros/tamanno.table"), or null.
const quorlen_tablefile *quorlen_findtablefile(const char *name);

// Creates the pool, loads the ten tables from the folder dir ("." being the
// working directory) without changing the working directory, builds the six
// d100 indexes and the stat-bonus index, and seeds the dice with seed. A
// table that fails to load stays null and its index empty. Returns 0, or -1
// when a table failed to load or an index failed to build.
int32_t quorlen_newgamein(quorlen_game *game, const char *dir, uint32_t seed);
// Creates the pool, loads the ten tables from the working directory, builds
// the six d100 indexes and the stat-bonus index, and seeds the dice with the
// time. A table that fails to load stays null and its index empty.
void quorlen_newgame(quorlen_game *game);
// Releases the pool, the ten tables and the open index.
void quorlen_destroygame(quorlen_game *game);

// ---- Character sheet --------------------------------------------------------

// Reads a character file into character. Returns 0, or -1 when the file
// cannot be opened or read (the record is then untouched).
int32_t quorlen_loadcharacter(const quorlen_game *game, quorlen_character *character, const char *path);
// Prints character in character-file form to out. Returns 0.
int32_t quorlen_writecharacter(const quorlen_game *game, const quorlen_character *character, FILE *out);
// Sets each stat's table bonus from statbonus.table and its total. Returns 0.
int32_t quorlen_calculatestatbonuses(const quorlen_game *game, quorlen_character *character);
// Sets the rank, stat and total bonuses of every category and skill.
// Returns 0.
int32_t quorlen_calculateskillbonuses(quorlen_character *character);

// ---- Treasure ---------------------------------------------------------------
// A treasure is rolled into a record, then printed: the record holds every
// text the rolls selected, as pool texts of the game (null where the tables
// lack one), so a caller can show a treasure its own way.

// Rolls and prints a treasure for each character of codes.
void quorlen_calculatetreasure(const quorlen_game *game, const char *codes);

// The most objects, and the most money rolls, of one treasure: a count cell
// above it reads as this, one below 0 as none.
constexpr uint32_t QUORLENTREASUREMAXCOUNT = 1000;

// An additional property: one roll in propiedades for a letter E, L or B.
struct quorlen_treasureproperty {
    char letter;       // 'E' (Bonif.Hechizos), 'L' (Ligero) or 'B' (Bonificador)
    const char *text;  // the rolled text
};

struct quorlen_treasureobject {
    const char *composition;  // rolled in composicion ("Comp:")
    const char *type;         // tipo's "Tipo" of the composition: the propiedades column of item
    const char *item;         // rolled in propiedades under type ("Tipo ")
    const char *bonus;        // rolled in propiedades under composition ("Bonus ")
    const char *letters;      // rolled in adicionales under composition
    uint32_t firstproperty;   // its properties are properties[firstproperty] onwards
    uint32_t nproperties;     // one per E, L or B of letters, in order
};

// One code's treasure, one heap block that its holder releases with free.
struct quorlen_treasure {
    char code;
    const char *objectkind;  // tesoro's "Objetos" for the code
    const char *moneykind;   // tesoro's "Dinero"
    const char *carrier;     // tesoro's "Portador" (null without that column)
    uint32_t nobjects;
    uint32_t nmoney;
    uint32_t nproperties;
    quorlen_treasureobject objects[QUORLENTREASUREMAXCOUNT];
    const char *money[QUORLENTREASUREMAXCOUNT];  // rolled in dincomposicion ("Dinero:")
    quorlen_treasureproperty properties[];       // nproperties, inline
};

// Rolls the treasure of one code, drawing exactly the rolls that
// quorlen_calculatetreasure draws for it, in the same order. Returns the
// record, or null when memory ran out (after some of the rolls).
quorlen_treasure *quorlen_rolltreasure(const quorlen_game *game, char code);
// Prints a treasure to out in the lines of quorlen_calculatetreasure.
void quorlen_printtreasure(const quorlen_treasure *treasure, FILE *out);
