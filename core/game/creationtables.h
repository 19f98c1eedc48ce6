// The creation tables of a data folder (creacion/, docs/characters.md): the
// game's skill list (every category with its kind, its stats and the skills
// it holds), the peoples and the professions a character is made of, the
// ranks each starts a character with, and the rule for rolling stats. They
// are read here into records, every cell judged, for the check, the making
// of a character and buying a skill not on a sheet yet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/game/ruletables.h"
#include "quorlen/quorlen.h"

// The stats a character holds: the first rows of stats.table.
constexpr size_t NCHARACTERSTATS = sizeof quorlen_character::stats / sizeof quorlen_character::stats[0];
// Limits of the creation tables' numbers: a people's bonus to a stat, a
// progression's value, the ranks a people or profession gives, the d100s
// rolled per stat.
constexpr int32_t MAXPEOPLEBONUS = 100;
constexpr double MAXPROGRESSIONVALUE = 100;
constexpr uint32_t MAXSTARTRANKS = 20, MAXSTATDICE = 5;

// A category of the skill list.
struct listedcategory {
    std::string name;                 // words apart, as a sheet names it
    char kind;                        // 0, 'l', 'c' or 'e'
    std::string stats;                // Fu/Ag/--
    bool open;                        // any skill name may stand in it (languages, spell lists)
    std::vector<std::string> skills;  // words apart, in the order of habilidades.table
};

// A people: its bonus to each stat (the race bonus, added bonus 1), in the
// order of stats.table, and its progressions written as a sheet writes them.
struct peopleentry {
    std::string name;
    int32_t bonuses[NCHARACTERSTATS];
    std::string body, power;  // "0 6 4 2 1"
};

// A profession: its prime stats (abbreviations) and the costs of each
// category's line, in the order of the skill list's categories.
struct professionentry {
    std::string name;
    std::vector<std::string> primes;
    std::vector<std::string> costs;  // "2/5"
};

// Ranks a people or a profession starts a character with: of a skill, or
// with skill empty of the category itself.
struct startranks {
    std::string from;  // a people's or a profession's name
    std::string category, skill;
    uint32_t ranks;
};

// How one stat is rolled: dice d100s, the highest the potential and the
// next the score, each die below floor counting as floor.
struct statrollrule {
    uint32_t dice = 2;
    uint32_t floor = 1;
};

struct creationrules {
    std::vector<listedcategory> categories;  // in the order of categorias.table
    std::vector<peopleentry> peoples;
    std::vector<professionentry> professions;
    std::vector<startranks> ranks;
    statrollrule prime, other;  // for the profession's prime stats, and for the rest
};

// Whether dir's tables hold the creation group at all.
bool holdscreation(const ruletables &tables);
// The creation rules of tables, with stats the game's stats table. Every
// cell that does not read, or names what the other tables lack, is a
// problem added to *problems (when given) and left out of the rules.
creationrules creationrulesof(const ruletables &tables, const quorlen_table *stats,
                              std::vector<ruleproblem> *problems = nullptr);

// The category of the list named name as written, or null.
const listedcategory *listedcategorynamed(const creationrules &rules, const std::string &name);
// Whether the list lets a skill named name stand in category.
bool listedskill(const listedcategory &category, const std::string &name);
