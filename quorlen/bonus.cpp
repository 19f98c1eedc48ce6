// The bonus calculation: stat bonuses from the stat-bonus table, rank bonuses
// through the fixed progressions (or the character's own), and the category
// and skill totals. Every sum is formed in unsigned 32-bit arithmetic and
// wraps, so no number a character file holds can cause a signed overflow.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>

#include "quorlen/internal.h"
#include "quorlen/quorlen.h"

const float QUORLENPROGCAT_NORMAL[5] = {-15, 2, 2, 1, 1};
const float QUORLENPROGCAT_LIMITED[5] = {0, 0, 0, 0, 0};
const float QUORLENPROGCAT_COMBINED[5] = {0, 0, 0, 0, 0};
const float QUORLENPROGSKILL_NORMAL[5] = {-15, 3, 2, 1, 0.5f};
const float QUORLENPROGSKILL_LIMITED[5] = {0, 1, 1, 0.5f, 0};
const float QUORLENPROGSKILL_COMBINED[5] = {-30, 5, 3, 1.5f, 0.5f};

namespace {

// The progressions for a category's own ranks and for its skills' ranks.
struct progressionpair {
    const float *category;
    const float *skill;
};

template <typename... Terms>
int32_t wrappedsum(Terms... terms) {
    return static_cast<int32_t>((0u + ... + static_cast<uint32_t>(terms)));
}

// Truncates toward zero, saturating outside the int32 range; NaN gives 0.
int32_t truncatesaturated(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The rank count: ranks times multiplier, wrapped in 32 bits. Any negative
// product (na is stored as -1 ranks) counts as no ranks.
uint32_t rankcount(int32_t ranks, int32_t multiplier) {
    const auto product = static_cast<int32_t>(static_cast<uint32_t>(ranks) * static_cast<uint32_t>(multiplier));
    return product < 0 ? 0 : static_cast<uint32_t>(product);
}

// Takes up to four blocks of ten ranks at elements 1 to 4, then the ranks
// left over at the element after the last block; past the fortieth rank
// that stays element 4. Each product and each partial sum is a float.
int32_t rankbonus(const float *progression, int32_t ranks, int32_t multiplier) {
    uint32_t count = rankcount(ranks, multiplier);
    if (count == 0) return truncatesaturated(progression[0]);
    float bonus = 0;
    int element = 1;
    for (; element <= 4 && count >= 10; element++) {
        const float block = progression[element] * 10.0f;
        bonus = bonus + block;
        count -= 10;
    }
    if (count > 0) {
        const float leftover = static_cast<float>(count) * progression[std::min(element, 4)];
        bonus = bonus + leftover;
    }
    return truncatesaturated(bonus);
}

const float *personalprogression(const quorlen_character *character, const quorlen_category &category) {
    const std::size_t length = strnlen(category.name, sizeof category.name);
    const std::string_view name(category.name, length);
    if (name == "BodyDevelopment") return character->bodyprogression;
    if (name == "PowerPointDevelopment") return character->ppprogression;
    return QUORLENPROGCAT_LIMITED;
}

// The pair a category's kind selects; an unknown kind keeps the pair in force.
progressionpair choosepair(const quorlen_character *character, const quorlen_category &category,
                           progressionpair inforce) {
    switch (category.kind) {
        case 0:
            return {QUORLENPROGCAT_NORMAL, QUORLENPROGSKILL_NORMAL};
        case 'l':
            return {QUORLENPROGCAT_LIMITED, QUORLENPROGSKILL_LIMITED};
        case 'c':
            return {QUORLENPROGCAT_COMBINED, QUORLENPROGSKILL_COMBINED};
        case 'e':
            return {QUORLENPROGCAT_LIMITED, personalprogression(character, category)};
        default:
            return inforce;
    }
}

// The sum of the totals of the category's stats; a slot naming no stat of
// the record (255, or any row from 10 up) adds nothing.
int32_t statsbonus(const quorlen_character *character, const quorlen_category &category) {
    int32_t sum = 0;
    for (const uint8_t row : category.statrows)
        if (row < std::size(character->stats)) sum = wrappedsum(sum, character->stats[row].totalbonus);
    return sum;
}

// The bonus cell for a stat score, scanned as an integer; no cell gives 0.
int32_t tablebonus(const quorlen_game *game, int32_t bonuscolumn, int32_t value) {
    if (game->statbonus == nullptr || game->statbonusindex == nullptr) return 0;
    const int32_t row = quorlen_searchdopenindex(game->statbonusindex, value);
    const char *cell =
        quorlen_getelement(game->statbonus, static_cast<uint32_t>(bonuscolumn), static_cast<uint32_t>(row));
    return cell == nullptr ? 0 : getinteger(&cell);
}

}  // namespace

int32_t quorlen_calculatestatbonuses(const quorlen_game *game, quorlen_character *character) {
    const int32_t bonuscolumn = game->statbonus == nullptr ? -1 : quorlen_searchcol(game->statbonus, QUORLENCOL_BONUS);
    for (quorlen_stat &stat : character->stats) {
        stat.tablebonus = tablebonus(game, bonuscolumn, stat.value);
        stat.totalbonus = wrappedsum(stat.tablebonus, stat.addbonus1, stat.addbonus2);
    }
    return 0;
}

int32_t quorlen_calculateskillbonuses(quorlen_character *character) {
    const uint32_t ncategories = std::min<uint32_t>(character->ncategories, std::size(character->categories));
    const uint32_t nskills = std::min<uint32_t>(character->nskills, std::size(character->skills));
    progressionpair pair = {QUORLENPROGCAT_NORMAL, QUORLENPROGSKILL_NORMAL};
    uint32_t next = 0;  // the one skill cursor, moving forward only
    for (uint32_t index = 0; index < ncategories; index++) {
        quorlen_category &category = character->categories[index];
        pair = choosepair(character, category, pair);
        category.rankbonus = rankbonus(pair.category, category.ranks, category.multiplier);
        category.statsbonus = statsbonus(character, category);
        category.totalbonus =
            wrappedsum(category.rankbonus, category.statsbonus, category.addbonus1, category.addbonus2);
        for (; next < nskills && character->skills[next].category == static_cast<int32_t>(index); next++) {
            quorlen_skill &skill = character->skills[next];
            skill.rankbonus = rankbonus(pair.skill, skill.ranks, skill.multiplier);
            skill.categorybonus = category.totalbonus;
            skill.totalbonus = wrappedsum(skill.rankbonus, skill.categorybonus, skill.addbonus1, skill.addbonus2);
        }
    }
    return 0;
}
