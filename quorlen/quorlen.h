// quorlen: the rules library of a percentile-dice fantasy role-playing game.
//
// Tables: plain-text reference tables whose cells are lexpool offsets, loaded
// into one pool so that every lookup compares 32-bit numbers, never texts.
// Dice: a d100 roll (0 to 99) and indexes that map a roll, or any integer in
// a span, to the table row whose key covers it in one array read.
// Dice expressions: NdM and its kin, parsed, rolled and tabulated.
// Game: the context that owns the pool, the ten tables and their indexes.
// Character: the sheet record, its file reader and writer, and the bonuses.
// Treasure: rolled objects and money for a text of treasure codes.
//
// Rows and columns count from 0, the header row not being a data row; a
// lookup returns -1 for a row, column or offset that is not there, and a
// text lookup returns null. Tables and open indexes are single heap blocks
// that their holder releases with free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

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
    uint64_t wide;       // the digits' value, UINT64_MAX for that or more
};

// Scans the digits at *cursor and leaves the cursor on the first byte after
// them (where it was, when there is none).
quorlen_number quorlen_scandigits(const char **cursor);
// As quorlen_scandigits within the bytes before end, for a text that need
// not end in a NUL.
quorlen_number quorlen_scandigitsto(const char **cursor, const char *end);
// Scans blanks, signs and digits at *cursor and leaves the cursor on the
// first byte after the digits (after the blanks and signs, when there is none).
quorlen_number quorlen_scannumber(const char **cursor);

// ---- Texts ------------------------------------------------------------------
// The one UTF-8 decoder: the library cuts texts at a whole character with
// it, and the core repairs and measures texts with it.

// Returns the length (1 to 4) of the valid UTF-8 character that starts the
// length bytes at text, or 0 when they start with none (an overlong form, a
// surrogate, a code point above U+10FFFF, a sequence cut short, no byte).
size_t quorlen_utf8length(const char *text, size_t length);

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
// Returns the text of any cell, the header included (row -1 is the header,
// 0 to nrows - 1 the data rows), or null outside the table, for a null table
// and for a cell whose text found no room in the pool. The one way to read a
// cell outside the library.
const char *quorlen_cell(const quorlen_table *table, uint32_t column, int32_t row);
// Returns the title of a column: quorlen_cell of the header row.
const char *quorlen_title(const quorlen_table *table, uint32_t column);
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

// ---- Signed keys ------------------------------------------------------------
// Tables keyed by signed totals (maneuvers, attacks): each key is LOW..HIGH
// ("-25..4", "5..75"), or ..HIGH (this and below, first row only), or LOW..
// (this and above, last row only); a number is an optional sign and digits,
// from -QUORLENSIGNEDKEYMAX to QUORLENSIGNEDKEYMAX. The rows run upwards,
// each key starting right after the one before: no gap, no overlap.

constexpr int32_t QUORLENSIGNEDKEYMAX = 999999999;
// The bounds an open end stands for.
constexpr int32_t QUORLENSIGNEDKEYLOWEST = INT32_MIN;
constexpr int32_t QUORLENSIGNEDKEYHIGHEST = INT32_MAX;

// What is wrong with a signed key, or with its place among the keys.
constexpr int32_t QUORLENSIGNEDKEY_OK = 0;
constexpr int32_t QUORLENSIGNEDKEY_MALFORMED = 1;  // not LOW..HIGH, ..HIGH or LOW.. (or no text)
constexpr int32_t QUORLENSIGNEDKEY_TOOLARGE = 2;   // a number beyond QUORLENSIGNEDKEYMAX
constexpr int32_t QUORLENSIGNEDKEY_EMPTY = 3;      // HIGH below LOW
constexpr int32_t QUORLENSIGNEDKEY_OPENLOW = 4;    // ..HIGH on a row other than the first
constexpr int32_t QUORLENSIGNEDKEY_OPENHIGH = 5;   // LOW.. on a row other than the last
constexpr int32_t QUORLENSIGNEDKEY_GAP = 6;        // starts above the value after the key before
constexpr int32_t QUORLENSIGNEDKEY_OVERLAP = 7;    // starts at or below the end of the key before
constexpr int32_t QUORLENSIGNEDKEY_NOROWS = 8;     // the table has no data rows (or no such column)

// One key: the values it covers, an open end being QUORLENSIGNEDKEYLOWEST
// or QUORLENSIGNEDKEYHIGHEST.
struct quorlen_signedkey {
    int32_t low, high;
};

struct quorlen_signedindex {
    quorlen_table *table;      // the indexed table, not owned
    uint32_t nkeys;            // one per data row, in row order
    quorlen_signedkey keys[];  // inline, ascending
};

// Parses a signed key cell, its numbers read by quorlen_scannumber. Returns
// QUORLENSIGNEDKEY_OK with *key filled, or MALFORMED, TOOLARGE or EMPTY.
int32_t quorlen_parsesignedkey(const char *text, quorlen_signedkey *key);
// Whether key may stand on data row row of nrows after previous (null for
// the first row): OK, OPENLOW, OPENHIGH, GAP or OVERLAP.
int32_t quorlen_signedkeyorder(const quorlen_signedkey *previous, const quorlen_signedkey *key, uint32_t row,
                               uint32_t nrows);
// A one-line English reason for a QUORLENSIGNEDKEY_ status.
const char *quorlen_signedkeystatustext(int32_t status);
// Builds an index over the signed keys in column. Returns it, or null with
// *status (when not null) the first problem and *row its data row (-1 for
// the whole table); memory failing gives null with status OK.
quorlen_signedindex *quorlen_createsignedindex(quorlen_table *table, uint32_t column, int32_t *status, int32_t *row);
// Returns the data row whose key covers value, or -1 (also for a null index),
// by binary search over the keys.
int32_t quorlen_searchsignedindex(const quorlen_signedindex *index, int64_t value);

// ---- Dice expressions ---------------------------------------------------------
// Dice written in table texts and on command lines:
//   NdM    N dice of M sides, summed (N omitted: one die); d% is d100
//   d100!  one open-ended percentile roll (also 1d100!, d%!): a roll of 96-00
//          rolls again and adds, one of 01-05 rolls again and subtracts, and
//          each further 96-00 rolls again in the same direction
//   d100!h open-ended high only (for attacks): 96-00 rolls again and adds,
//          01-05 is a plain low roll; d100!l open-ended low only: 01-05 rolls
//          again and subtracts, 96-00 is a plain high roll
//   then   xK or *K, the sum multiplied by K; then +K or -K, K added
// "2d6", "d%", "1d10x100", "3d6+2", "2d10*5-1", "d100!+25". In a table text,
// words are separated by '_' and an expression is one whole word:
// "Cofre_de_1d10x100_oro". A d is lower case. Numbers are decimal digits.
//
// Expressions draw from a dice generator of their own, a PCG32 stream (the
// published XSH-RR generator: 64-bit state, 32-bit output), so a seed gives
// the same dice on every platform and the d100 rolls of the tables, which
// come from the C library's generator, keep their sequence.

// The limits, enforced by the parser: every value an expression can take
// then fits 64 bits many times over (1000 * 1000000 * 1000000 + 10^9).
constexpr uint32_t QUORLENDICEMAXDICE = 1000;
constexpr uint32_t QUORLENDICEMAXSIDES = 1000000;
constexpr uint32_t QUORLENDICEMAXFACTOR = 1000000;
constexpr uint32_t QUORLENDICEMAXMODIFIER = 1000000000;
// An open-ended roll stops after this many d100s (a chance of 1 in 20^63).
constexpr uint32_t QUORLENDICEMAXOPENROLLS = 64;
// The odds are tabulated for at most this many dice and values.
constexpr uint32_t QUORLENDICEMAXODDSDICE = 100;
constexpr uint32_t QUORLENDICEMAXODDSVALUES = 10000;

// The ways an open-ended roll goes on: up on 96-00 and down on 01-05
// (d100!), up only (d100!h), down only (d100!l).
constexpr uint8_t QUORLENOPEN_BOTH = 0;
constexpr uint8_t QUORLENOPEN_HIGH = 1;
constexpr uint8_t QUORLENOPEN_LOW = 2;

// Parser results: 0, or why the text is no expression.
constexpr int32_t QUORLENDICE_OK = 0;
constexpr int32_t QUORLENDICE_MALFORMED = -1;
constexpr int32_t QUORLENDICE_BADDICE = -2;      // N is 0 or above QUORLENDICEMAXDICE
constexpr int32_t QUORLENDICE_BADSIDES = -3;     // M is 0 or above QUORLENDICEMAXSIDES
constexpr int32_t QUORLENDICE_BADFACTOR = -4;    // K of xK is 0 or above QUORLENDICEMAXFACTOR
constexpr int32_t QUORLENDICE_BADMODIFIER = -5;  // K of +K or -K is above QUORLENDICEMAXMODIFIER

struct quorlen_diceexpr {
    uint32_t dice;     // N, 1 to QUORLENDICEMAXDICE
    uint32_t sides;    // M, 1 to QUORLENDICEMAXSIDES
    bool openended;    // d100!, d100!h or d100!l: then dice is 1 and sides 100
    uint32_t factor;   // K of xK or *K, 1 to QUORLENDICEMAXFACTOR; 1 when none
    int64_t modifier;  // K of +K, or minus K of -K; 0 when none
    uint8_t openway;   // an open-ended roll's ways: QUORLENOPEN_BOTH, _HIGH or _LOW
};

// A word of a text that is, or looks like, a dice expression: optional
// digits, 'd', then a digit or '%' (or the word's end after digits). "2do"
// and "de" are words, "2d", "2d6x" and "d6junk" malformed expressions.
struct quorlen_diceword {
    size_t start;           // the word's first byte in the text
    size_t length;          // its bytes, up to the next '_' or the end
    int32_t status;         // QUORLENDICE_OK, or why it is no expression
    quorlen_diceexpr expr;  // the expression, when status is QUORLENDICE_OK
};

// The dice generator: a PCG32 state and its stream.
struct quorlen_dicegenerator {
    uint64_t state;
    uint64_t increment;  // odd
};

// One rolled expression.
struct quorlen_diceroll {
    int64_t sum;                        // the dice added up (an open-ended roll: with its signs)
    int64_t total;                      // sum * factor + modifier
    uint32_t ndice;                     // the dice rolled
    uint32_t dice[QUORLENDICEMAXDICE];  // each as rolled, 1 to sides (a d100's 00 is 100)
};
static_assert(QUORLENDICEMAXOPENROLLS <= QUORLENDICEMAXDICE, "an open-ended roll keeps each of its dice");

// An open-ended percentile roll in progress; start from {} (both ways; set
// way before the first d100 for one way only) and add d100s while more is set.
struct quorlen_openroll {
    int64_t total;
    uint32_t rolls;  // d100s added
    int32_t sign;    // +1 while adding, -1 after a first roll of 01-05 that goes down
    bool more;       // another d100 is due
    uint8_t way;     // QUORLENOPEN_BOTH, _HIGH or _LOW
};

// Parses the length bytes at text as one whole expression. Returns
// QUORLENDICE_OK with expr filled, or another QUORLENDICE_ status.
int32_t quorlen_parsedice(const char *text, size_t length, quorlen_diceexpr *expr);
// A one-line English reason for a status ("more than 1000 dice").
const char *quorlen_dicestatustext(int32_t status);
// Finds the next word of the NUL-terminated text, from byte *cursor on,
// that is or looks like an expression, and moves *cursor past it. Returns 1
// with word filled, or 0 when the text holds no more.
int32_t quorlen_nextdiceword(const char *text, size_t *cursor, quorlen_diceword *word);

// Seeds a generator as PCG32 seeds its default stream.
void quorlen_seeddice(quorlen_dicegenerator *generator, uint64_t seed);
// Returns the generator's next 32 bits.
uint32_t quorlen_nextdicevalue(quorlen_dicegenerator *generator);
// Returns a die from 1 to sides (at least 1), each side equally likely.
uint32_t quorlen_rolldie(quorlen_dicegenerator *generator, uint32_t sides);
// Adds the next d100 (1 to 100) to an open-ended roll.
void quorlen_addopenroll(quorlen_openroll *roll, uint32_t d100);
// Rolls a parsed expression. Returns 0.
int32_t quorlen_rolldice(const quorlen_diceexpr *expr, quorlen_dicegenerator *generator, quorlen_diceroll *roll);

// The mean and the standard deviation of an expression's value, exact up to
// double rounding (an open-ended roll's as if its chain had no end).
double quorlen_dicemean(const quorlen_diceexpr *expr);
double quorlen_dicedeviation(const quorlen_diceexpr *expr);
// The number of values the dice's sum can take: dice * (sides - 1) + 1.
uint64_t quorlen_countdicevalues(const quorlen_diceexpr *expr);
// Fills ways[i] with the number of the sides^dice equally likely outcomes
// whose sum is dice + i (value (dice + i) * factor + modifier), by
// convolution. Returns the number of values, or -1 for an open-ended
// expression, more than QUORLENDICEMAXODDSDICE dice, or more values than
// capacity or QUORLENDICEMAXODDSVALUES. Counts are exact below 2^53.
int64_t quorlen_diceodds(const quorlen_diceexpr *expr, double *ways, size_t capacity);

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

// The column titles the game reads by name, one constant each: the rules
// library, the core and the check name a column only through these.
inline constexpr const char QUORLENCOL_CODIGO[] = "Codigo";                 // tesoro: the treasure code
inline constexpr const char QUORLENCOL_OBJETOS[] = "Objetos";               // tesoro: the object kind
inline constexpr const char QUORLENCOL_DINERO[] = "Dinero";                 // tesoro: the money kind
inline constexpr const char QUORLENCOL_PORTADOR[] = "Portador";             // tesoro: the carrier (optional)
inline constexpr const char QUORLENCOL_COMPOSICION[] = "Composicion";       // tipo: a composition
inline constexpr const char QUORLENCOL_TIPO[] = "Tipo";                     // tipo: its type
inline constexpr const char QUORLENCOL_LIGERO[] = "Ligero";                 // propiedades: property L
inline constexpr const char QUORLENCOL_BONIFICADOR[] = "Bonificador";       // propiedades: property B
inline constexpr const char QUORLENCOL_BONIFHECHIZOS[] = "Bonif.Hechizos";  // propiedades: property E
inline constexpr const char QUORLENCOL_TAMANNO[] = "tamanno";               // dintamanno: the money rolls
inline constexpr const char QUORLENCOL_ABREVIATURA[] = "Abreviatura";       // stats: the abbreviation
inline constexpr const char QUORLENCOL_ENGLISHNAME[] = "EnglishName";       // stats: the name
inline constexpr const char QUORLENCOL_BONUS[] = "bonus";                   // statbonus: the bonus

inline constexpr const char *QUORLENCOLUMNS_TESORO[] = {QUORLENCOL_CODIGO, QUORLENCOL_OBJETOS, QUORLENCOL_DINERO};
inline constexpr const char *QUORLENCOLUMNS_TIPO[] = {QUORLENCOL_COMPOSICION, QUORLENCOL_TIPO};
inline constexpr const char *QUORLENCOLUMNS_PROPIEDADES[] = {QUORLENCOL_LIGERO, QUORLENCOL_BONIFICADOR,
                                                             QUORLENCOL_BONIFHECHIZOS};
inline constexpr const char *QUORLENCOLUMNS_DINTAMANNO[] = {QUORLENCOL_TAMANNO};
inline constexpr const char *QUORLENCOLUMNS_STATS[] = {QUORLENCOL_ABREVIATURA, QUORLENCOL_ENGLISHNAME};
inline constexpr const char *QUORLENCOLUMNS_STATBONUS[] = {QUORLENCOL_BONUS};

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
inline constexpr size_t QUORLENNTABLES = sizeof QUORLENTABLES / sizeof QUORLENTABLES[0];

// The tables of QUORLENTABLES in the order of the game record's members
// (members declared later have higher addresses).
constexpr std::array<quorlen_table * quorlen_game::*, QUORLENNTABLES> quorlen_recordorder() {
    std::array<quorlen_table * quorlen_game::*, QUORLENNTABLES> order{};
    const quorlen_game record{};
    for (size_t i = 0; i < QUORLENNTABLES; i++) {
        size_t place = 0;
        for (const quorlen_tablefile &other : QUORLENTABLES)
            if (&(record.*other.table) < &(record.*QUORLENTABLES[i].table)) place++;
        order[place] = QUORLENTABLES[i].table;
    }
    return order;
}
inline constexpr std::array<quorlen_table * quorlen_game::*, QUORLENNTABLES> QUORLENRECORDTABLES =
    quorlen_recordorder();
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

// ---- Load reports -----------------------------------------------------------
// What loading gave, as data: one record per table, filled by the loader and
// the index builders instead of printing. A reason holds the words the
// library would print (without the line end), or English words where it
// prints none. The first problem of a table is the one recorded.

constexpr int32_t QUORLENLOAD_OK = 0;
constexpr int32_t QUORLENLOAD_CANNOTOPEN = 1;    // the file cannot be opened
constexpr int32_t QUORLENLOAD_MISMATCH = 2;      // no token, or data tokens not a multiple of the titles
constexpr int32_t QUORLENLOAD_NOMEMORY = 3;      // the heap failed (the table's cells or the pool)
constexpr int32_t QUORLENLOAD_TOOMANYCELLS = 4;  // more than QUORLENMAXCELLS cells, header included
constexpr int32_t QUORLENLOAD_POOLFULL = 5;      // loaded, but texts found no room in the pool
constexpr int32_t QUORLENLOAD_BADKEY = 6;        // loaded, but its index met a key error
constexpr int32_t QUORLENLOAD_NOINDEX = 7;       // loaded, but its keys give no stat-bonus index

// The limits of a table and of a pool. Offsets are 32-bit and -1 means no
// text, so a pool holds at most 2^31 bytes of texts (their NULs included)
// in at most 2^31 slots; a table holds at most INT32_MAX cells.
constexpr uint32_t QUORLENMAXCELLS = INT32_MAX;
constexpr uint32_t QUORLENMAXPOOLBYTES = 0x80000000u;
constexpr uint32_t QUORLENMAXPOOLSLOTS = 0x80000000u;

// Which part of a pool ran out.
constexpr uint8_t QUORLENPOOL_BYTES = 1;
constexpr uint8_t QUORLENPOOL_SLOTS = 2;

struct quorlen_tablereport {
    const char *path;  // the file as the loader was given it (the caller's text)
    int32_t status;    // QUORLENLOAD_OK or the first problem
    int32_t row;       // the data row it concerns, 0-based (a key error, a short last row); -1: the whole file
    uint32_t missing;  // cells whose text found no room in the pool (QUORLENLOAD_POOLFULL)
    uint8_t poolfull;  // QUORLENPOOL_BYTES and QUORLENPOOL_SLOTS: what ran out
    char reason[256];  // one line, NUL-terminated, "" when loaded; a long path is cut short
};

struct quorlen_gamereport {
    uint32_t nproblems;                          // tables whose status is not QUORLENLOAD_OK
    uint32_t poolbytes, poolslots;               // the sizes of the pool the tables were loaded into
    quorlen_tablereport tables[QUORLENNTABLES];  // in the order of QUORLENTABLES
};

// Whether a status leaves its table unusable: it did not load, or some of
// its texts are missing.
bool quorlen_loadfailed(int32_t status);

// The edit distance of two texts in bytes, ASCII letter case aside, a swap
// of two neighbours counting one edit ("Strenght" is one edit from
// "Strength"): the one measure of how near a name typed is to a name known.
std::size_t quorlen_editdistance(std::string_view a, std::string_view b);
// As quorlen_loadtablein, printing nothing: fills *report and returns the
// table, or null when it did not load. A text with no room in the pool is a
// cell of -1 counted in report->missing (status QUORLENLOAD_POOLFULL).
quorlen_table *quorlen_loadtablereport(lexpool *pool, const char *dir, const char *path, quorlen_tablereport *report);
// Creates pool and loads the table into it as quorlen_loadtablereport: in
// the default pool when the table fits it, else grown as
// quorlen_newgamesized grows. The caller destroys the pool.
quorlen_table *quorlen_loadtablesized(lexpool *pool, const char *dir, const char *path, quorlen_tablereport *report);
// As quorlen_created100index, printing nothing: a key error sets report's
// status to QUORLENLOAD_BADKEY and its row, unless an earlier problem is set.
int32_t quorlen_created100indexreport(quorlen_table *table, uint32_t column, quorlen_d100index *index,
                                      quorlen_tablereport *report);
// As quorlen_newgamein, printing nothing, with a pool of poolbytes and
// poolslots (raised as createlexpoolcustom does): fills *report. Returns 0,
// or -1 when a table failed to load or an index failed to build.
int32_t quorlen_newgamereport(quorlen_game *game, const char *dir, uint32_t seed, uint32_t poolbytes,
                              uint32_t poolslots, quorlen_gamereport *report);
// As quorlen_newgamereport with the default pool when the tables fit it,
// else loaded again into pools grown by quorlen_growpool until they fit or
// the limits are reached (then a table keeps QUORLENLOAD_POOLFULL).
int32_t quorlen_newgamesized(quorlen_game *game, const char *dir, uint32_t seed, quorlen_gamereport *report);
// The pool to try after one of *bytes and *slots whose poolfull parts ran
// out: each such part four times larger, up to its limit. Returns 0 with
// the new sizes, or -1 (sizes unchanged) when a part that ran out is at
// its limit already, or none ran out.
int32_t quorlen_growpool(uint32_t *bytes, uint32_t *slots, uint8_t poolfull);

// ---- Character sheet --------------------------------------------------------

// Reads a character file into character. Returns 0, or -1 when the file
// cannot be opened or read (the record is then untouched).
int32_t quorlen_loadcharacter(const quorlen_game *game, quorlen_character *character, const char *path);

// The reader's diagnostics. A caller that wants to know what the reader
// ignored, repaired or guessed hands it a sink: a plain record with an array
// of the caller's own that the reader fills, and the line each part of the
// record was read from. The sink changes nothing the reader stores: the
// record read with a sink is the record read without one, byte for byte.
//
// An error is a line, or a part of one, that the sheet does not hold as
// written (ignored, dropped, read as 0 or wrapped); a warning is one that is
// read, but perhaps not as meant (cut at a limit, given twice, text the
// reader passes over). Comments and empty lines are never findings.

constexpr uint8_t QUORLENWARNING = 1;
constexpr uint8_t QUORLENERROR = 2;

struct quorlen_finding {
    uint32_t line;      // 1-based line of the file
    uint32_t column;    // 1-based byte within the line
    uint8_t severity;   // QUORLENWARNING or QUORLENERROR
    char message[160];  // one line, NUL-terminated; texts quoted from the file are cut short
    uint8_t kind;       // QUORLENFINDING_LINE, or what a finding of no line of its own is about
    uint8_t stat;       // QUORLENFINDING_NOSTAT: the row of the stat never given
};
// What a finding is about: its line, or a stat never given, told where the
// header ends but belonging to its stat's row.
constexpr uint8_t QUORLENFINDING_LINE = 0, QUORLENFINDING_NOSTAT = 1;

// The line each part of the record was last read from, 1-based; 0 where no
// line of the file set it.
struct quorlen_sourcelines {
    uint32_t name, nivel, bodyprogression, ppprogression;
    uint32_t stats[10];
    uint32_t categories[64];
    uint32_t skills[256];
};

struct quorlen_charactersink {
    quorlen_finding *findings;  // the caller's array of capacity entries (null when capacity is 0)
    uint32_t capacity;
    uint32_t nfindings;  // findings stored, in the order found (by line, except those of the
                         // file's end: a stat never given, a progression a category needs)
    uint32_t nwarnings;  // warnings found, stored or not
    uint32_t nerrors;    // errors found, stored or not
    uint32_t nlines;     // lines in the file
    quorlen_sourcelines lines;
};

// Reads a character file from file, opened by the caller and left open, as
// quorlen_loadcharacter reads one; with a sink, also fills it (its counts
// and lines are reset first, its findings array and capacity kept). Returns
// 0, or -1 when nothing can be read from file (the record and sink are then
// untouched).
int32_t quorlen_readcharacter(const quorlen_game *game, quorlen_character *character, FILE *file,
                              quorlen_charactersink *sink);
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
