// The balance of the bundled tables in figures (docs/balance.md): how much
// each armor column of each attack table lets through, what the criticals
// of each kind and severity do on average, and fights played by the
// tracker's own rules (core/encounter/simulate.h): each example character
// against each creature one on one, and the three together against a
// group matched to them. `fights [--fights N] [--seed N]`.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/fightfolder.h"
#include "core/base/numbers.h"
#include "core/combat/combatcells.h"
#include "core/encounter/simulate.h"
#include "core/sheet/sheet.h"

namespace {

// The level each creature of the bundled table is matched at: the level of
// the character it is an even fight for.
const std::map<std::string, int32_t> CREATURELEVELS = {
    {"Rata de alcantarilla", 1},  {"Serpiente de los bajios", 2}, {"Lobo de la estepa", 3},
    {"Arquero del pantano", 3},   {"Lince de las nieves", 3},     {"Salteador", 4},
    {"Jabali de los espinos", 4}, {"Cangrejo de roca", 5},        {"Esqueleto con cota", 5},
    {"Guardia de la torre", 6},   {"Capitan salteador", 6},       {"Oso de las cumbres", 7},
    {"Ogro de los pasos", 8},     {"Grifo de los riscos", 8},     {"Troll de las cuevas", 9},
};
const std::vector<std::string> PARTY = {"brenna.char", "idris.char", "ysolde.char"};
// An even fight is balanced when the character wins more than half of it
// and dies in less than this share.
constexpr double FEWDEATHS = 0.1;
// The totals the attack tables are read over: a level-20 character's
// offensive bonus and a high roll against a modest defence, and beyond.
constexpr int32_t LOWESTTOTAL = 1, HIGHESTTOTAL = 300;

double percent(double share) {
    return 100.0 * share;
}

// Each armor column of each attack table: the hits it lets through summed
// over every total, and the least totals that give a critical and an E.
void attacktables(const fightfolder &folder) {
    std::printf(
        "Attack tables: hits let through over the totals %d to %d, the first total of a critical and of "
        "an E\n",
        LOWESTTOTAL, HIGHESTTOTAL);
    const std::vector<armorentry> armors = armorsof(folder.tables);
    for (const ruletablefile &file : RULETABLES) {
        if (file.form != ruleform::attack) continue;
        const openruletable &open = folder.tables[file.which];
        std::printf("  %s\n", file.path);
        int64_t before = -1;
        bool less = true;
        for (const armorentry &armor : armors) {
            const int32_t column = quorlen_searchcol(open.table, armor.title.c_str());
            int64_t hits = 0;
            int32_t firstcritical = 0, firste = 0;
            for (int32_t total = LOWESTTOTAL; column >= 0 && total <= HIGHESTTOTAL; total++) {
                const int32_t row = quorlen_searchsignedindex(open.index, total);
                attackcell cell{};
                if (row < 0 || !parseattackcell(quorlen_cell(open.table, column, row), &cell).empty()) continue;
                hits += cell.hits;
                if (cell.severity != 0 && firstcritical == 0) firstcritical = total;
                if (cell.severity == 'E' && firste == 0) firste = total;
            }
            std::printf("    %-18s hits %5lld  critical from %3d  E from %3d\n", armor.name.c_str(),
                        static_cast<long long>(hits), firstcritical, firste);
            if (before >= 0 && hits >= before) less = false;
            before = hits;
        }
        std::printf("    each armor lets through less than the one before it: %s\n", less ? "yes" : "NO");
    }
}

// Each severity of each critical table, over the 100 rolls of its d100.
void criticaltables(const fightfolder &folder) {
    std::printf(
        "\nCriticals: on average over the d100, hits more, rounds stunned, rounds of parry only, bleeding a "
        "round, penalty; chance out (dead included) and dead\n");
    for (const ruletablefile &file : RULETABLES) {
        if (file.form != ruleform::critical) continue;
        const openruletable &open = folder.tables[file.which];
        std::printf("  %s\n", file.path);
        for (const char *severity : SEVERITIES) {
            const int32_t column = quorlen_searchcol(open.table, severity);
            double hits = 0, stun = 0, parry = 0, bleed = 0, penalty = 0, out = 0, dead = 0;
            for (int32_t roll = 1; column >= 0 && roll <= 100; roll++) {
                const int32_t row = quorlen_searchsignedindex(open.index, roll);
                criticalcell cell;
                if (row < 0 || !parsecriticalcell(quorlen_cell(open.table, column, row), &cell).empty()) continue;
                hits += cell.effects.hits;
                stun += cell.effects.stun;
                parry += cell.effects.parryonly;
                bleed += cell.effects.bleed;
                penalty += cell.effects.penalty;
                out += cell.effects.out || cell.effects.dead;
                dead += cell.effects.dead;
            }
            std::printf(
                "    %s  hits %5.2f  stun %4.2f  parry %4.2f  bleed %4.2f  penalty %6.2f  out %4.1f%%  dead "
                "%4.1f%%\n",
                severity, hits / 100, stun / 100, parry / 100, bleed / 100, penalty / 100, out, dead);
        }
    }
}

// A creature's level, 0 for one CREATURELEVELS does not hold.
int32_t creaturelevel(const std::string &name) {
    const auto known = CREATURELEVELS.find(name);
    return known == CREATURELEVELS.end() ? 0 : known->second;
}

// What a simulation played when the work bound stopped it short of the
// fights asked, else nothing.
std::string playednote(const simulation &odds) {
    return odds.fights < odds.asked ? "  (" + std::to_string(odds.fights) + " played)" : "";
}

int32_t levelof(const fightfolder &folder, const std::string &file) {
    charactersheet sheet;
    std::string error;
    if (!loadsheetfile(folder.game, std::string(QUORLEN_DATA_DIR) + "/characters/" + file, &sheet, &error))
        std::abort();
    return sheet.character.nivel;
}

simulation played(fightfolder *folder, const encounterstate &start, uint32_t fights, uint32_t seed) {
    const result<simulation> odds = simulatefights(folder->tables, start, {fights, seed});
    if (!odds) std::abort();
    return *odds;
}

// Each character against each creature alone; the even fights (a creature
// of the character's level) marked, summed up after and judged.
void duels(fightfolder *folder, uint32_t fights, uint32_t seed) {
    std::printf(
        "\nOne on one, %u fights each (seed %u): the character's wins and deaths, the rounds (median, "
        "90th percentile); = an even fight\n",
        fights, seed);
    std::string even;
    bool balanced = true;
    uint32_t number = 0;
    for (const std::string &file : PARTY) {
        const int32_t level = levelof(*folder, file);
        for (const creatureentry &creature : creaturesof(folder->tables)) {
            const int32_t against = creaturelevel(creature.name);
            const encounterstate start =
                folder->encounter("duel" + std::to_string(number++) + ".enc", {file}, {creature.name});
            const simulation odds = played(folder, start, fights, seed);
            const combatantfate &character = odds.combatants.front();
            char line[256];
            std::snprintf(line, sizeof line,
                          "  %s %-12s (%d) against %-24s (%d): wins %5.1f%%  dies %5.1f%%  rounds %d, %d%s\n",
                          against == level ? "=" : " ", file.c_str(), level, creature.name.c_str(), against,
                          percent(odds.sides.front().wins), percent(character.dead), odds.medianrounds, odds.p90rounds,
                          playednote(odds).c_str());
            std::fputs(line, stdout);
            if (against != level) continue;
            even += line;
            balanced = balanced && odds.sides.front().wins > 0.5 && character.dead < FEWDEATHS;
        }
    }
    std::printf("\nEven fights\n%s", even.c_str());
    std::printf("  each character wins most of its even fights and dies in under %.0f%% of them: %s\n",
                percent(FEWDEATHS), balanced ? "yes" : "NO");
}

// The three characters against one creature of each one's level: the
// first of that level in the creature table.
void partyfight(fightfolder *folder, uint32_t fights, uint32_t seed) {
    std::vector<std::string> group;
    for (const std::string &file : PARTY) {
        const int32_t level = levelof(*folder, file);
        for (const creatureentry &creature : creaturesof(folder->tables))
            if (creaturelevel(creature.name) == level) {
                group.push_back(creature.name);
                break;
            }
    }
    const encounterstate start = folder->encounter("party.enc", PARTY, group);
    const simulation odds = played(folder, start, fights, seed);
    std::printf("\nThe party against");
    for (size_t i = 0; i < group.size(); i++) std::printf("%s %s", i == 0 ? "" : ",", group[i].c_str());
    std::printf(", %u fights (seed %u): wins %.1f%%, rounds %d (median), %d (90th percentile)%s\n", fights, seed,
                percent(odds.sides.front().wins), odds.medianrounds, odds.p90rounds, playednote(odds).c_str());
    for (const combatantfate &each : odds.combatants)
        std::printf("  %-32s out %5.1f%%  dead %5.1f%%\n", each.name.c_str(), percent(each.out), percent(each.dead));
}

}  // namespace

int main(int argc, char **argv) {
    uint32_t fights = 1000, seed = 1;
    for (int i = 1; i < argc; i++) {
        const bool last = i + 1 >= argc;
        if (std::strcmp(argv[i], "--fights") == 0 && !last && readnumber(argv[i + 1], 1, MAXFIGHTS, &fights)) {
            i++;
        } else if (std::strcmp(argv[i], "--seed") == 0 && !last && readnumber(argv[i + 1], 0, UINT32_MAX, &seed)) {
            i++;
        } else {
            std::fprintf(stderr, "usage: fights [--fights 1-%u] [--seed N]\n", MAXFIGHTS);
            return 2;
        }
    }
    fightfolder folder;
    attacktables(folder);
    criticaltables(folder);
    duels(&folder, fights, seed);
    partyfight(&folder, fights, seed);
    return 0;
}
