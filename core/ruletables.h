// The rules tables of a data folder, beside the ten tables of the game
// record: the maneuver rules that skill rolls read (docs/maneuvers.md) and
// the development rules that levels and ranks follow (docs/development.md).
// RULETABLES is their one list; the check, the skill roll and development
// all read it, and all judge the tables by ruletableproblems.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quorlen/quorlen.h"

enum class ruletable : uint8_t {
    difficulties,
    staticmaneuvers,
    movingmaneuvers,
    fumbles,
    levels,
    devpoints,
    devsources,
    statgains
};

// The sets of rules tables: each is there whole, or not at all.
enum class ruleset : uint8_t { maneuvers, development };
// What column 0 of a table holds: plain cells, signed keys over any total
// (both ends open), or signed keys over the d100 as rolled (1 to 100, each
// once).
enum class rulekeys : uint8_t { none, open, d100 };

inline constexpr const char RULECOL_DIFICULTAD[] = "Dificultad";    // dificultades: the difficulty's name
inline constexpr const char RULECOL_MODIFICADOR[] = "Modificador";  // dificultades: the modifier it adds
inline constexpr const char RULECOL_RESULTADO[] = "Resultado";      // maneuvers: what the result means
inline constexpr const char RULECOL_PORCENTAJE[] = "Porcentaje";    // movimiento: the action's share done, or -
inline constexpr const char RULECOL_MANIOBRA[] = "Maniobra";        // pifias: a maneuver table's name
inline constexpr const char RULECOL_PIFIA[] = "Pifia";              // pifias: its fumble range of the d100 as rolled
inline constexpr const char RULECOL_NIVEL[] = "Nivel";              // niveles: a level, from 1 upwards
inline constexpr const char RULECOL_EXPERIENCIA[] = "Experiencia";  // niveles: the experience it needs
inline constexpr const char RULECOL_PUNTOS[] = "Puntos";            // puntos: development points for a stat's score
inline constexpr const char RULECOL_CARACTERISTICA[] = "Caracteristica";  // fuentes: a stat (its EnglishName)
inline constexpr const char RULECOL_PESO[] = "Peso";                      // fuentes: what its points count
inline constexpr const char RULECOL_GANANCIA[] = "Ganancia";              // ganancias: a stat's gain for the d100

inline constexpr const char *RULECOLUMNS_DIFICULTADES[] = {RULECOL_DIFICULTAD, RULECOL_MODIFICADOR};
inline constexpr const char *RULECOLUMNS_ESTATICA[] = {RULECOL_RESULTADO};
inline constexpr const char *RULECOLUMNS_MOVIMIENTO[] = {RULECOL_PORCENTAJE, RULECOL_RESULTADO};
inline constexpr const char *RULECOLUMNS_PIFIAS[] = {RULECOL_MANIOBRA, RULECOL_PIFIA};
inline constexpr const char *RULECOLUMNS_NIVELES[] = {RULECOL_NIVEL, RULECOL_EXPERIENCIA};
inline constexpr const char *RULECOLUMNS_PUNTOS[] = {RULECOL_PUNTOS};
inline constexpr const char *RULECOLUMNS_FUENTES[] = {RULECOL_CARACTERISTICA, RULECOL_PESO};
inline constexpr const char *RULECOLUMNS_GANANCIAS[] = {RULECOL_GANANCIA};

struct ruletablefile {
    ruletable which;                       // its place in RULETABLES
    const char *name;                      // a maneuver table's name is its row in pifias.table
    const char *path;                      // inside a data folder
    std::span<const char *const> columns;  // titles read by name
    ruleset set;
    rulekeys keys;  // what column 0 holds
    bool maneuver;  // a maneuver table: keys over the total, a row in pifias.table
};

inline constexpr ruletablefile RULETABLES[] = {
    {ruletable::difficulties, "dificultades", "maniobras/dificultades.table", RULECOLUMNS_DIFICULTADES,
     ruleset::maneuvers, rulekeys::none, false},
    {ruletable::staticmaneuvers, "estatica", "maniobras/estatica.table", RULECOLUMNS_ESTATICA, ruleset::maneuvers,
     rulekeys::open, true},
    {ruletable::movingmaneuvers, "movimiento", "maniobras/movimiento.table", RULECOLUMNS_MOVIMIENTO, ruleset::maneuvers,
     rulekeys::open, true},
    {ruletable::fumbles, "pifias", "maniobras/pifias.table", RULECOLUMNS_PIFIAS, ruleset::maneuvers, rulekeys::none,
     false},
    {ruletable::levels, "niveles", "desarrollo/niveles.table", RULECOLUMNS_NIVELES, ruleset::development,
     rulekeys::none, false},
    {ruletable::devpoints, "puntos", "desarrollo/puntos.table", RULECOLUMNS_PUNTOS, ruleset::development,
     rulekeys::open, false},
    {ruletable::devsources, "fuentes", "desarrollo/fuentes.table", RULECOLUMNS_FUENTES, ruleset::development,
     rulekeys::none, false},
    {ruletable::statgains, "ganancias", "desarrollo/ganancias.table", RULECOLUMNS_GANANCIAS, ruleset::development,
     rulekeys::d100, false},
};
inline constexpr size_t NRULETABLES = sizeof RULETABLES / sizeof RULETABLES[0];

// A difficulty's modifier lies within this, and a maneuver's fumble range
// within the d100 as rolled, 1 to 100.
constexpr int32_t MAXDIFFICULTYMODIFIER = 1000;
constexpr int32_t FUMBLELOWEST = 1, FUMBLEHIGHEST = 100;
// The development rules' numbers lie within these: the experience of a
// level, a stat's points, a stat's weight, and a stat's gain in one level.
constexpr uint32_t MAXEXPERIENCE = 1000000000, MAXSTATPOINTS = 100, MAXSTATWEIGHT = 10, MAXSTATGAIN = 100;

// One rules table opened: in a pool of its own sized to it, with what
// loading gave and, for a maneuver table, its signed index (null when its
// keys do not index).
struct openruletable {
    lexpool pool{};
    quorlen_table *table = nullptr;
    quorlen_tablereport report{};
    quorlen_signedindex *index = nullptr;  // over column 0, for a table of signed keys
    bool present = false;                  // the file is there
};

struct ruletables {
    std::string dir;
    openruletable tables[NRULETABLES];  // in the order of RULETABLES
    ruletables() = default;
    ruletables(const ruletables &) = delete;
    ruletables &operator=(const ruletables &) = delete;
    ~ruletables();
    const openruletable &operator[](ruletable which) const {
        return tables[static_cast<size_t>(which)];
    }
};

// Loads each rules table of dir that is there.
void loadruletables(const std::string &dir, ruletables *tables);

// A problem of a rules table: its path inside the data folder and what is
// wrong, naming the row and the cell ("key \"5..9\" overlaps ... (row 3)").
struct ruleproblem {
    const char *path;
    std::string message;
};
// Every problem of the rules tables, table by table in the order of
// RULETABLES. A folder without any table of a set does without that set and
// has no problem with it; with some, each one of the set missing is a
// problem. stats, the game's stats table when given, is what the stats
// named in fuentes.table must be found in.
std::vector<ruleproblem> ruletableproblems(const ruletables &tables, const quorlen_table *stats = nullptr);
// The first problem of a set's tables that keeps its rules from being read
// ("maniobras/estatica.table: key ..."), a table of it missing included, or "".
std::string rulesetproblem(const ruletables &tables, ruleset set, const quorlen_table *stats = nullptr);

// The files of the rules tables in dir that are there, which a roll log
// must not be.
std::vector<std::string> ruletablepaths(const std::string &dir);

// The rules as read from tables without problems.
struct difficultyentry {
    std::string name;  // as the table writes it, words apart
    int32_t modifier;
};
std::vector<difficultyentry> difficultiesof(const ruletables &tables);
// A maneuver table's fumble range of the d100 as rolled; {0, -1} (none)
// when pifias.table gives it none.
quorlen_signedkey fumblerangeof(const ruletables &tables, ruletable maneuver);
// A moving maneuver row's percent of the action completed, or -1 for a fall
// or a fumble ("-").
int32_t percentof(const quorlen_table *moving, uint32_t row);
