// The rules tables of a data folder, beside the ten tables of the game
// record: the maneuver rules that skill rolls read (docs/maneuvers.md).
// RULETABLES is their one list; the check and the skill roll both read it,
// and both judge the tables by ruletableproblems.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quorlen/quorlen.h"

enum class ruletable : uint8_t { difficulties, staticmaneuvers, movingmaneuvers, fumbles };

inline constexpr const char RULECOL_DIFICULTAD[] = "Dificultad";    // dificultades: the difficulty's name
inline constexpr const char RULECOL_MODIFICADOR[] = "Modificador";  // dificultades: the modifier it adds
inline constexpr const char RULECOL_RESULTADO[] = "Resultado";      // maneuvers: what the result means
inline constexpr const char RULECOL_PORCENTAJE[] = "Porcentaje";    // movimiento: the action's share done, or -
inline constexpr const char RULECOL_MANIOBRA[] = "Maniobra";        // pifias: a maneuver table's name
inline constexpr const char RULECOL_PIFIA[] = "Pifia";              // pifias: its fumble range of the d100 as rolled

inline constexpr const char *RULECOLUMNS_DIFICULTADES[] = {RULECOL_DIFICULTAD, RULECOL_MODIFICADOR};
inline constexpr const char *RULECOLUMNS_ESTATICA[] = {RULECOL_RESULTADO};
inline constexpr const char *RULECOLUMNS_MOVIMIENTO[] = {RULECOL_PORCENTAJE, RULECOL_RESULTADO};
inline constexpr const char *RULECOLUMNS_PIFIAS[] = {RULECOL_MANIOBRA, RULECOL_PIFIA};

struct ruletablefile {
    ruletable which;                       // its place in RULETABLES
    const char *name;                      // a maneuver table's name is its row in pifias.table
    const char *path;                      // inside a data folder
    std::span<const char *const> columns;  // titles read by name
    bool maneuver;                         // column 0 holds signed keys over the total, both ends open
};

inline constexpr ruletablefile RULETABLES[] = {
    {ruletable::difficulties, "dificultades", "maniobras/dificultades.table", RULECOLUMNS_DIFICULTADES, false},
    {ruletable::staticmaneuvers, "estatica", "maniobras/estatica.table", RULECOLUMNS_ESTATICA, true},
    {ruletable::movingmaneuvers, "movimiento", "maniobras/movimiento.table", RULECOLUMNS_MOVIMIENTO, true},
    {ruletable::fumbles, "pifias", "maniobras/pifias.table", RULECOLUMNS_PIFIAS, false},
};
inline constexpr size_t NRULETABLES = sizeof RULETABLES / sizeof RULETABLES[0];

// A difficulty's modifier lies within this, and a maneuver's fumble range
// within the d100 as rolled, 1 to 100.
constexpr int32_t MAXDIFFICULTYMODIFIER = 1000;
constexpr int32_t FUMBLELOWEST = 1, FUMBLEHIGHEST = 100;

// One rules table opened: in a pool of its own sized to it, with what
// loading gave and, for a maneuver table, its signed index (null when its
// keys do not index).
struct openruletable {
    lexpool pool{};
    quorlen_table *table = nullptr;
    quorlen_tablereport report{};
    quorlen_signedindex *index = nullptr;
    bool present = false;  // the file is there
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
// RULETABLES. A folder without any of them holds the ten tables alone and
// has none; with some, each one missing is a problem.
std::vector<ruleproblem> ruletableproblems(const ruletables &tables);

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
