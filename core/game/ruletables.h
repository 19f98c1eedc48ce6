// The rules tables of a data folder, beside the ten tables of the game
// record: the maneuver rules that skill rolls read (docs/maneuvers.md) and
// the combat rules that attacks read (docs/combat.md), the development
// rules that levels and ranks follow (docs/development.md), and the
// creatures and the initiative rule that encounters read
// (docs/encounters.md). RULETABLES is their one list; the check, the skill
// roll, the attack, development and the encounter all read it, and all
// judge the tables by ruletableproblems.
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
    armors,
    weapons,
    edgedattacks,
    bluntattacks,
    missileattacks,
    naturalattacks,
    cuttingcriticals,
    crushingcriticals,
    piercingcriticals,
    combatfumbles,
    levels,
    devpoints,
    devsources,
    statgains,
    creatures,
    initiative,
    categories,
    skills,
    peoples,
    professions,
    costs,
    startranks,
    statrolls,
};

// The rules a table belongs to: a folder holds each group whole or not at all.
enum class rulegroup : uint8_t { maneuvers, combat, development, encounters, creation };
constexpr size_t NRULEGROUPS = 5;

// How a table's rows are keyed and what its cells hold.
enum class ruleform : uint8_t {
    list,      // rows of names, no keys
    maneuver,  // signed keys over the total, both ends open; a result per row
    attack,    // signed keys over the total, both ends open; an attack cell per armor column
    critical,  // signed keys over a d100, 1 to 100; a critical cell per severity column
    rolled,    // signed keys over a d100, 1 to 100; a text per row
    scored,    // signed keys over a score, both ends open; numbers per row
};

inline constexpr const char RULECOL_DIFICULTAD[] = "Dificultad";    // dificultades: the difficulty's name
inline constexpr const char RULECOL_MODIFICADOR[] = "Modificador";  // dificultades: the modifier it adds
inline constexpr const char RULECOL_RESULTADO[] = "Resultado";      // maneuvers: what the result means
inline constexpr const char RULECOL_PORCENTAJE[] = "Porcentaje";    // movimiento: the action's share done, or -
inline constexpr const char RULECOL_MANIOBRA[] = "Maniobra";        // pifias: a maneuver table's name
inline constexpr const char RULECOL_PIFIA[] = "Pifia";              // pifias: its fumble range of the d100 as rolled

inline constexpr const char RULECOL_ARMADURA[] = "Armadura";  // armaduras: an armor's name, an attack column's title
inline constexpr const char RULECOL_DESCRIPCION[] = "Descripcion";  // armaduras: what the armor is, its piece first
inline constexpr const char RULECOL_ARMA[] = "Arma";                // armas: the weapon's name
inline constexpr const char RULECOL_ATAQUE[] = "Ataque";            // armas: its attack table's name
inline constexpr const char RULECOL_CRITICO[] = "Critico";          // armas: its critical table's name
inline constexpr const char RULECOL_HABILIDAD[] = "Habilidad";      // armas: the skill giving its offensive bonus
inline constexpr const char RULECOL_CRIATURA[] = "Criatura";        // criaturas: the creature's name
inline constexpr const char RULECOL_VIDA[] = "Vida";                // criaturas: its hits
inline constexpr const char RULECOL_BO[] = "BO";                    // criaturas: its offensive bonus
inline constexpr const char RULECOL_BD[] = "BD";                    // criaturas: its defensive bonus
inline constexpr const char RULECOL_INICIATIVA[] = "Iniciativa";    // criaturas: its initiative bonus
inline constexpr const char RULECOL_DADOS[] = "Dados";              // iniciativa: the dice of the roll
// criaturas' RULECOL_ARMADURA and RULECOL_ARMA: its armor and its weapon or natural attack.
// armas' RULECOL_PIFIA: its fumble range of the d100 as rolled, or - for none.
inline constexpr const char RULECOL_NIVEL[] = "Nivel";              // niveles: a level, from 1 upwards
inline constexpr const char RULECOL_EXPERIENCIA[] = "Experiencia";  // niveles: the experience it needs
inline constexpr const char RULECOL_PUNTOS[] = "Puntos";            // puntos: development points for a stat's score
inline constexpr const char RULECOL_CARACTERISTICA[] = "Caracteristica";    // fuentes: a stat (its EnglishName)
inline constexpr const char RULECOL_PESO[] = "Peso";                        // fuentes: what its points count
inline constexpr const char RULECOL_GANANCIA[] = "Ganancia";                // ganancias: a stat's gain for the d100
inline constexpr const char RULECOL_CATEGORIA[] = "Categoria";              // categorias, habilidades, costes, rangos
inline constexpr const char RULECOL_TIPO[] = "Tipo";                        // categorias: its kind letter, - for none
inline constexpr const char RULECOL_CARACTERISTICAS[] = "Caracteristicas";  // categorias: its three stats, Fu/Ag/--
inline constexpr const char RULECOL_ABIERTA[] = "Abierta";      // categorias: si when any skill name may stand in it
inline constexpr const char RULECOL_PUEBLO[] = "Pueblo";        // pueblos: the people's name
inline constexpr const char RULECOL_CUERPO[] = "Cuerpo";        // pueblos: its BodyProgression, 0/6/4/2/1
inline constexpr const char RULECOL_PODER[] = "Poder";          // pueblos: its PPProgression
inline constexpr const char RULECOL_PROFESION[] = "Profesion";  // profesiones: the profession's name
inline constexpr const char RULECOL_PRIMARIAS[] = "Primarias";  // profesiones: its prime stats, Fu/Re
inline constexpr const char RULECOL_DE[] = "De";                // rangos: the people or profession giving them
inline constexpr const char RULECOL_RANGOS[] = "Rangos";        // rangos: the ranks it starts with
inline constexpr const char RULECOL_TIRADA[] = "Tirada";        // tirada: Primaria or Otra
inline constexpr const char RULECOL_MINIMO[] = "Minimo";        // tirada: the least a die counts
// pueblos has a column per stat abbreviation of stats.table (its bonus);
// costes a column per profession (the costs of the category's line);
// habilidades RULECOL_HABILIDAD and RULECOL_CATEGORIA; rangos a skill of - for
// the category's own ranks; tirada RULECOL_DADOS, the d100s rolled per stat.
// The critical tables' columns, one per severity.
inline constexpr const char *const SEVERITIES[] = {"A", "B", "C", "D", "E"};
inline constexpr size_t NSEVERITIES = 5;

inline constexpr const char *RULECOLUMNS_DIFICULTADES[] = {RULECOL_DIFICULTAD, RULECOL_MODIFICADOR};
inline constexpr const char *RULECOLUMNS_ESTATICA[] = {RULECOL_RESULTADO};
inline constexpr const char *RULECOLUMNS_MOVIMIENTO[] = {RULECOL_PORCENTAJE, RULECOL_RESULTADO};
inline constexpr const char *RULECOLUMNS_PIFIAS[] = {RULECOL_MANIOBRA, RULECOL_PIFIA};
inline constexpr const char *RULECOLUMNS_ARMADURAS[] = {RULECOL_ARMADURA};
inline constexpr const char *RULECOLUMNS_ARMAS[] = {RULECOL_ARMA, RULECOL_ATAQUE, RULECOL_CRITICO, RULECOL_PIFIA,
                                                    RULECOL_HABILIDAD};
inline constexpr const char *RULECOLUMNS_NIVELES[] = {RULECOL_NIVEL, RULECOL_EXPERIENCIA};
inline constexpr const char *RULECOLUMNS_PUNTOS[] = {RULECOL_PUNTOS};
inline constexpr const char *RULECOLUMNS_FUENTES[] = {RULECOL_CARACTERISTICA, RULECOL_PESO};
inline constexpr const char *RULECOLUMNS_GANANCIAS[] = {RULECOL_GANANCIA};
inline constexpr const char *RULECOLUMNS_CRIATURAS[] = {RULECOL_CRIATURA, RULECOL_VIDA, RULECOL_BO,        RULECOL_BD,
                                                        RULECOL_ARMADURA, RULECOL_ARMA, RULECOL_INICIATIVA};
inline constexpr const char *RULECOLUMNS_INICIATIVA[] = {RULECOL_DADOS};
inline constexpr const char *RULECOLUMNS_CATEGORIAS[] = {RULECOL_CATEGORIA, RULECOL_TIPO, RULECOL_CARACTERISTICAS,
                                                         RULECOL_ABIERTA};
inline constexpr const char *RULECOLUMNS_HABILIDADES[] = {RULECOL_HABILIDAD, RULECOL_CATEGORIA};
inline constexpr const char *RULECOLUMNS_PUEBLOS[] = {RULECOL_PUEBLO, RULECOL_CUERPO, RULECOL_PODER};
inline constexpr const char *RULECOLUMNS_PROFESIONES[] = {RULECOL_PROFESION, RULECOL_PRIMARIAS};
inline constexpr const char *RULECOLUMNS_COSTES[] = {RULECOL_CATEGORIA};
inline constexpr const char *RULECOLUMNS_RANGOS[] = {RULECOL_DE, RULECOL_CATEGORIA, RULECOL_HABILIDAD, RULECOL_RANGOS};
inline constexpr const char *RULECOLUMNS_TIRADA[] = {RULECOL_TIRADA, RULECOL_DADOS, RULECOL_MINIMO};
inline constexpr const char *RULECOLUMNS_CRITICO[] = {SEVERITIES[0], SEVERITIES[1], SEVERITIES[2], SEVERITIES[3],
                                                      SEVERITIES[4]};

struct ruletablefile {
    ruletable which;  // its place in RULETABLES
    rulegroup group;
    ruleform form;
    const char *name;                      // a maneuver table's row in pifias.table; the weapons name attack and
                                           // critical tables by it
    const char *path;                      // inside a data folder
    std::span<const char *const> columns;  // titles read by name
};

inline constexpr ruletablefile RULETABLES[] = {
    {ruletable::difficulties, rulegroup::maneuvers, ruleform::list, "dificultades", "maniobras/dificultades.table",
     RULECOLUMNS_DIFICULTADES},
    {ruletable::staticmaneuvers, rulegroup::maneuvers, ruleform::maneuver, "estatica", "maniobras/estatica.table",
     RULECOLUMNS_ESTATICA},
    {ruletable::movingmaneuvers, rulegroup::maneuvers, ruleform::maneuver, "movimiento", "maniobras/movimiento.table",
     RULECOLUMNS_MOVIMIENTO},
    {ruletable::fumbles, rulegroup::maneuvers, ruleform::list, "pifias", "maniobras/pifias.table", RULECOLUMNS_PIFIAS},
    {ruletable::armors, rulegroup::combat, ruleform::list, "armaduras", "combate/armaduras.table",
     RULECOLUMNS_ARMADURAS},
    {ruletable::weapons, rulegroup::combat, ruleform::list, "armas", "combate/armas.table", RULECOLUMNS_ARMAS},
    {ruletable::edgedattacks, rulegroup::combat, ruleform::attack, "filo", "combate/ataque_filo.table",
     std::span<const char *const>()},
    {ruletable::bluntattacks, rulegroup::combat, ruleform::attack, "contundente", "combate/ataque_contundente.table",
     std::span<const char *const>()},
    {ruletable::missileattacks, rulegroup::combat, ruleform::attack, "proyectil", "combate/ataque_proyectil.table",
     std::span<const char *const>()},
    {ruletable::naturalattacks, rulegroup::combat, ruleform::attack, "natural", "combate/ataque_natural.table",
     std::span<const char *const>()},
    {ruletable::cuttingcriticals, rulegroup::combat, ruleform::critical, "corte", "combate/critico_corte.table",
     RULECOLUMNS_CRITICO},
    {ruletable::crushingcriticals, rulegroup::combat, ruleform::critical, "aplastamiento",
     "combate/critico_aplastamiento.table", RULECOLUMNS_CRITICO},
    {ruletable::piercingcriticals, rulegroup::combat, ruleform::critical, "perforacion",
     "combate/critico_perforacion.table", RULECOLUMNS_CRITICO},
    {ruletable::combatfumbles, rulegroup::combat, ruleform::rolled, "pifias_combate", "combate/pifias.table",
     RULECOLUMNS_ESTATICA},
    {ruletable::levels, rulegroup::development, ruleform::list, "niveles", "desarrollo/niveles.table",
     RULECOLUMNS_NIVELES},
    {ruletable::devpoints, rulegroup::development, ruleform::scored, "puntos", "desarrollo/puntos.table",
     RULECOLUMNS_PUNTOS},
    {ruletable::devsources, rulegroup::development, ruleform::list, "fuentes", "desarrollo/fuentes.table",
     RULECOLUMNS_FUENTES},
    {ruletable::statgains, rulegroup::development, ruleform::rolled, "ganancias", "desarrollo/ganancias.table",
     RULECOLUMNS_GANANCIAS},
    {ruletable::creatures, rulegroup::encounters, ruleform::list, "criaturas", "encuentros/criaturas.table",
     RULECOLUMNS_CRIATURAS},
    {ruletable::initiative, rulegroup::encounters, ruleform::list, "iniciativa", "encuentros/iniciativa.table",
     RULECOLUMNS_INICIATIVA},
    {ruletable::categories, rulegroup::creation, ruleform::list, "categorias", "creacion/categorias.table",
     RULECOLUMNS_CATEGORIAS},
    {ruletable::skills, rulegroup::creation, ruleform::list, "habilidades", "creacion/habilidades.table",
     RULECOLUMNS_HABILIDADES},
    {ruletable::peoples, rulegroup::creation, ruleform::list, "pueblos", "creacion/pueblos.table", RULECOLUMNS_PUEBLOS},
    {ruletable::professions, rulegroup::creation, ruleform::list, "profesiones", "creacion/profesiones.table",
     RULECOLUMNS_PROFESIONES},
    {ruletable::costs, rulegroup::creation, ruleform::list, "costes", "creacion/costes.table", RULECOLUMNS_COSTES},
    {ruletable::startranks, rulegroup::creation, ruleform::list, "rangos", "creacion/rangos.table", RULECOLUMNS_RANGOS},
    {ruletable::statrolls, rulegroup::creation, ruleform::list, "tirada", "creacion/tirada.table", RULECOLUMNS_TIRADA},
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
// loading gave and, for a keyed table, its signed index (null when its keys
// do not index).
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
// RULETABLES. A folder without any table of a group holds none of its
// rules and has no problem of it; with some, each one missing is a problem.
// stats, the game's stats table when given, is what the stats named in
// fuentes.table must be found in.
std::vector<ruleproblem> ruletableproblems(const ruletables &tables, const quorlen_table *stats = nullptr);

// The files of the rules tables in dir that are there, which a roll log
// must not be.
std::vector<std::string> ruletablepaths(const std::string &dir);

// The first problem of a group's tables that keeps its rolls from being
// read ("maniobras/estatica.table: key ..."), or "" (also when the folder
// holds them all without problems).
std::string groupproblem(const ruletables &tables, rulegroup group, const quorlen_table *stats = nullptr);
// The group as messages name it: "maneuver", "combat", "development",
// "encounter", "creation" (the tables of the group).
const char *rulegroupword(rulegroup group);

// The entry of RULETABLES named name of a form, or null.
const ruletablefile *ruletablenamed(const std::string &name, ruleform form);

// The rules as read from tables without problems.
struct difficultyentry {
    std::string name;  // as the table writes it, words apart
    int32_t modifier;
};
std::vector<difficultyentry> difficultiesof(const ruletables &tables);
// An armor as --armor takes it, and its column's title in the attack tables.
struct armorentry {
    std::string name;   // words apart
    std::string title;  // as the tables write it, '_' for a blank
};
std::vector<armorentry> armorsof(const ruletables &tables);
// A weapon: the tables it reads, its fumble range and its skill.
struct weaponentry {
    std::string name;  // words apart
    ruletable attack;
    ruletable critical;
    quorlen_signedkey fumbles;  // of the d100 as rolled; {0, -1} for none
    std::string skill;          // words apart, as a sheet names it
};
std::vector<weaponentry> weaponsof(const ruletables &tables);
// A creature of criaturas.table; its armor and weapons name rows of
// armaduras and armas. A creature with several attacks (claws and bite)
// names them in one Arma cell apart by '/' ("Garras/Mordisco"), its BO
// cell one bonus for them all or one per attack in the same order
// ("60/45").
constexpr int32_t MAXCREATUREHITS = 10000, MAXCREATUREBONUS = 1000;
constexpr size_t MAXCREATUREATTACKS = 8;
inline constexpr char CREATUREATTACKSEPARATOR = '/';
struct creatureattack {
    std::string weapon;  // words apart
    int32_t ob;
};
struct creatureentry {
    std::string name;                     // words apart
    int32_t hits, ob, db;                 // ob: of its first attack
    std::string armor;                    // words apart
    std::string weapon;                   // its first attack, words apart
    int32_t initiative;                   // added to the initiative roll
    std::vector<creatureattack> attacks;  // every attack in the row's order, the first weapon and ob
};
// The creatures whose every cell reads.
std::vector<creatureentry> creaturesof(const ruletables &tables);
// The initiative roll's dice ("2d10"): the first row of iniciativa.table,
// dice that are not open-ended; "" when it has none.
std::string initiativedice(const ruletables &tables);
// A maneuver table's fumble range of the d100 as rolled; {0, -1} (none)
// when pifias.table gives it none.
quorlen_signedkey fumblerangeof(const ruletables &tables, ruletable maneuver);
// A moving maneuver row's percent of the action completed, or -1 for a fall
// or a fumble ("-").
int32_t percentof(const quorlen_table *moving, uint32_t row);
