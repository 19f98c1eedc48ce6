// The bonus calculation: rank bonuses through each progression, the pair a
// category's kind selects, stat and category totals, the skill cursor, and
// stat bonuses from a stat-bonus table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "testutil.h"

namespace {

// Adds a category of the given kind and name with ranks x multiplier.
quorlen_category &addcategory(quorlen_character &sheet, char kind, int32_t ranks, int32_t multiplier = 1,
                              const char *name = "Armas") {
    // Takes the next free slot and raises the count, so the sheet has to start out zeroed. The
    // reference points into the sheet's own array and stays good while more categories are added.
    quorlen_category &category = sheet.categories[sheet.ncategories++];
    category.kind = kind;
    category.ranks = ranks;
    category.multiplier = multiplier;
    std::strcpy(category.name, name);
    // 255 in a row means that no stat counts there. Left at zero, all three rows would name stat 0
    // and add its bonus three times.
    std::memset(category.statrows, 255, sizeof category.statrows);
    return category;
}

// Adds a skill under the latest category.
quorlen_skill &addskill(quorlen_character &sheet, int32_t ranks, int32_t multiplier = 1) {
    quorlen_skill &skill = sheet.skills[sheet.nskills++];
    // Needs at least one category to have been added. Tests add a category and then its skills,
    // which also keeps the skills in the category order that the calculation expects.
    skill.category = static_cast<int32_t>(sheet.ncategories - 1);
    skill.ranks = ranks;
    skill.multiplier = multiplier;
    return skill;
}

// One count of ranks and the four bonuses it gives: a category and a skill of kind 0, then a skill
// of a limited ('l') and of a combined ('c') category.
struct rankcase {
    int32_t ranks, multiplier;
    int32_t catnormal, skillnormal, skilllimited, skillcombined;
};

TEST(RankBonus, FollowsEachProgressionBlockByBlock) {
    // Ranks are paid in blocks of ten. A normal skill gets 3, 2, 1 and then 0.5 a rank, so 25
    // ranks give 30 + 20 + 5 = 55, and 35 give 62.5, cut to 62. The combined rates are 5, 3, 1.5
    // and 0.5, so 25 ranks give 87.5, cut to 87. At no ranks the fixed starting value applies
    // instead. In the last rows, 65536 x 65536 wraps to 0 and 0x40000000 x 2 to a negative number.
    const rankcase cases[] = {
        // Multiplier 1: the worked values.
        {0, 1, -15, -15, 0, -30},
        {1, 1, 2, 3, 1, 5},
        {9, 1, 18, 27, 9, 45},
        {10, 1, 20, 30, 10, 50},
        {11, 1, 22, 32, 11, 53},
        {20, 1, 40, 50, 20, 80},
        {21, 1, 41, 51, 20, 81},
        {25, 1, 45, 55, 22, 87},
        {30, 1, 50, 60, 25, 95},
        {35, 1, 55, 62, 25, 97},
        {40, 1, 60, 65, 25, 100},
        // Past the fortieth rank every rank goes on at the fourth block's rate.
        {41, 1, 61, 65, 25, 100},
        {45, 1, 65, 67, 25, 102},
        {1000, 1, 1020, 545, 25, 580},
        // The multiplier scales the count before the blocks are taken.
        {3, 2, 12, 18, 6, 30},
        {6, 2, 24, 34, 12, 56},
        {9, 5, 65, 67, 25, 102},
        // na, and every other negative or wrapped-to-zero product, is no ranks.
        {-1, 1, -15, -15, 0, -30},
        {-1, 2, -15, -15, 0, -30},
        {-5, 1, -15, -15, 0, -30},
        {3, -1, -15, -15, 0, -30},
        {5, 0, -15, -15, 0, -30},
        {65536, 65536, -15, -15, 0, -30},
        {0x40000000, 2, -15, -15, 0, -30},
    };
    for (const rankcase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ranks << " x " << c.multiplier);
        quorlen_character sheet{};
        // The order fixes the indexes read below: skills 0, 1 and 2 are normal, limited and
        // combined.
        for (const char kind : {'\0', 'l', 'c'}) {
            addcategory(sheet, kind, c.ranks, c.multiplier);
            addskill(sheet, c.ranks, c.multiplier);
        }
        addcategory(sheet, 'e', c.ranks, c.multiplier);
        quorlen_calculateskillbonuses(&sheet);
        EXPECT_EQ(sheet.categories[0].rankbonus, c.catnormal);
        EXPECT_EQ(sheet.skills[0].rankbonus, c.skillnormal);
        EXPECT_EQ(sheet.skills[1].rankbonus, c.skilllimited);
        EXPECT_EQ(sheet.skills[2].rankbonus, c.skillcombined);
        // Categories of the kinds 'l', 'c' and 'e' have no rank bonus at all, not even the -15
        // that a normal category has at no ranks.
        for (uint32_t limited = 1; limited < 4; limited++) EXPECT_EQ(sheet.categories[limited].rankbonus, 0);
    }
}

TEST(RankBonus, IsSinglePrecisionTruncatedAndSaturated) {
    // The first number is the bonus at zero ranks; the other four are the rates per rank of the
    // blocks, the last one going on without end. Fractions are cut towards zero, so -2.5 gives -2.
    // At 2000000000 ranks a rate of 2 comes to about 4e9, beyond 32 bits, and is held at the
    // maximum. Not-a-number gives 0.
    struct {
        float progression[5];
        int32_t ranks;
        int32_t expected;
    } const cases[] = {
        {{-2.5f, 0, 0, 0, 0}, 0, -2},
        // 0.7f * 10 is 7 in single precision, 6.99999988 in double.
        {{0, 0.7f, 0, 0, 0}, 10, 7},
        {{1e30f, 0, 0, 0, 0}, 0, std::numeric_limits<int32_t>::max()},
        {{-1e30f, 0, 0, 0, 0}, 0, std::numeric_limits<int32_t>::min()},
        {{0, 0, 0, 0, 1e30f}, 50, std::numeric_limits<int32_t>::max()},
        {{0, 0, 0, 0, 2.0f}, 2000000000, std::numeric_limits<int32_t>::max()},
        {{std::nanf(""), 0, 0, 0, 0}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ranks);
        quorlen_character sheet{};
        std::memcpy(sheet.bodyprogression, c.progression, sizeof c.progression);
        // Kind 'e' with this very name makes the skill use the progression stored in the sheet,
        // which lets the test feed in its own numbers.
        addcategory(sheet, 'e', 0, 1, "BodyDevelopment");
        addskill(sheet, c.ranks);
        quorlen_calculateskillbonuses(&sheet);
        EXPECT_EQ(sheet.skills[0].rankbonus, c.expected);
    }
}

TEST(ProgressionPair, ChosenByKindAndCarriedOver) {
    // The rows are categories of one sheet and their order matters: a kind that selects no pair,
    // such as 'z' or ' ', goes on with the pair of the category before it.
    struct {
        char kind;
        const char *name;
        int32_t categorybonus, skillbonus;  // at ten ranks each
    } const cases[] = {
        {'z', "Armas", 20, 30},  // no pair in force yet: the kind-0 pair
        {'l', "Armas", 0, 10},
        {'z', "Armas", 0, 10},  // carries the limited pair
        {' ', "Armas", 0, 10},
        {'c', "Armas", 0, 50},
        {'e', "BodyDevelopment", 0, 7},
        {'z', "Armas", 0, 7},  // carries the personal progression too
        {'e', "PowerPointDevelopment", 0, 20},
        {'e', "Magia", 0, 0},
        {'e', "bodydevelopment", 0, 0},
        {'\0', "BodyDevelopment", 20, 30},
        {'l', "PowerPointDevelopment", 0, 10},
    };
    quorlen_character sheet{};
    // At ten ranks the first gives 0.7 x 10 = 7 and the second 2 x 10 = 20; its -2.5 would count
    // only at no ranks. The names that select them are matched by case and only under kind 'e', so
    // "bodydevelopment" gets 0 and kind 0 ignores the name.
    const float body[5] = {0, 0.7f, 0, 0, 0}, pp[5] = {-2.5f, 2, 0, 0, 0};
    std::memcpy(sheet.bodyprogression, body, sizeof body);
    std::memcpy(sheet.ppprogression, pp, sizeof pp);
    for (const auto &c : cases) {
        addcategory(sheet, c.kind, 10, 1, c.name);
        addskill(sheet, 10);
    }
    quorlen_calculateskillbonuses(&sheet);
    // Each category was given one skill, so the same index serves for the row, the category and
    // the skill.
    for (uint32_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sheet.categories[i].rankbonus, cases[i].categorybonus);
        EXPECT_EQ(sheet.skills[i].rankbonus, cases[i].skillbonus);
    }
}

TEST(CategoryTotals, SumStatsRanksAndAddedBonuses) {
    // Rows 0, 3 and 9 give 5 + 7 - 2 = 10. A stat named three times counts three times, 7 x 3 =
    // 21, and rows from 10 up add nothing.
    struct {
        uint8_t statrows[3];
        int32_t statsbonus;
    } const cases[] = {
        {{0, 255, 255}, 5}, {{255, 255, 255}, 0}, {{0, 3, 9}, 10}, {{3, 3, 3}, 21}, {{10, 200, 254}, 0},
    };
    quorlen_character sheet{};
    sheet.stats[0].totalbonus = 5;
    sheet.stats[3].totalbonus = 7;
    sheet.stats[9].totalbonus = -2;
    for (const auto &c : cases) {
        quorlen_category &category = addcategory(sheet, '\0', 3);  // rank bonus 6
        std::memcpy(category.statrows, c.statrows, sizeof c.statrows);
        category.addbonus1 = 100;
        category.addbonus2 = -1000;
        quorlen_skill &skill = addskill(sheet, 1);  // rank bonus 3
        skill.addbonus1 = 20;
        skill.addbonus2 = 1;
    }
    quorlen_calculateskillbonuses(&sheet);
    for (uint32_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        const quorlen_category &category = sheet.categories[i];
        EXPECT_EQ(category.statsbonus, cases[i].statsbonus);
        // For the first case this is 6 + 5 + 100 - 1000 = -889, which passes whole into the skill:
        // 3 - 889 + 20 + 1 = -865.
        EXPECT_EQ(category.totalbonus, 6 + cases[i].statsbonus + 100 - 1000);
        EXPECT_EQ(sheet.skills[i].categorybonus, category.totalbonus);
        EXPECT_EQ(sheet.skills[i].totalbonus, 3 + category.totalbonus + 20 + 1);
    }
}

// Sums wrap around here, unlike rank bonuses, which are held at the limits.
TEST(CategoryTotals, WrapInThirtyTwoBits) {
    constexpr int32_t max = std::numeric_limits<int32_t>::max(), min = std::numeric_limits<int32_t>::min();
    quorlen_character sheet{};
    sheet.stats[0].totalbonus = max;
    sheet.stats[1].totalbonus = 1;
    // Under kind 'l' with no ranks both rank bonuses are 0, so only the extreme values take part
    // in the sums.
    quorlen_category &category = addcategory(sheet, 'l', 0);
    category.statrows[0] = 0;
    category.statrows[1] = 1;
    category.addbonus1 = min;
    category.addbonus2 = min;
    quorlen_skill &skill = addskill(sheet, 0);  // rank bonus 0 under the limited skill progression
    skill.addbonus1 = max;
    skill.addbonus2 = max;
    quorlen_calculateskillbonuses(&sheet);
    EXPECT_EQ(category.statsbonus, min);
    // Three times the minimum, from the stats and the two added bonuses, wraps back to the
    // minimum.
    EXPECT_EQ(category.totalbonus, min);
    // Added from left to right this stays in range: min + max is -1, and another max gives
    // 2147483646.
    EXPECT_EQ(skill.totalbonus, min + max + max);
}

TEST(SkillCursor, VisitsSkillsOnceInCategoryOrder) {
    // None of the results computed here equals 999, so finding it afterwards shows that the field
    // was not written.
    constexpr int32_t untouched = 999;
    quorlen_character sheet{};
    for (const int32_t added : {100, 200, 300}) addcategory(sheet, '\0', 0).addbonus1 = added;  // totals 85, 185, 285
    // Category 1 has no skills; the cursor waits for category 2. The skill
    // after that breaks the order, so neither it nor any later one is computed.
    for (const int32_t category : {0, 2, 2, 1, 2}) {
        // Filled in by hand because addskill can only attach a skill to the latest category, and
        // this test needs them out of order.
        quorlen_skill &skill = sheet.skills[sheet.nskills++];
        skill.category = category;
        skill.rankbonus = skill.categorybonus = skill.totalbonus = untouched;
    }
    quorlen_calculateskillbonuses(&sheet);
    // The last skill names category 2, which exists, yet it stays untouched: the cursor never gets
    // past the skill before it, which points back to category 1.
    const int32_t expected[] = {85, 285, 285, untouched, untouched};
    for (uint32_t i = 0; i < std::size(expected); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sheet.skills[i].categorybonus, expected[i]);
    }
    EXPECT_EQ(sheet.skills[3].rankbonus, untouched);

    // A skill naming a category beyond the record's count, and every skill
    // of a record without categories, stays as it was.
    sheet.ncategories = 1;
    sheet.skills[1].category = 1;
    // The first calculation wrote this field, so it is marked again; otherwise an old result could
    // not be told from a new one.
    sheet.skills[1].rankbonus = untouched;
    quorlen_calculateskillbonuses(&sheet);
    EXPECT_EQ(sheet.skills[1].rankbonus, untouched);
    sheet.ncategories = 0;
    sheet.skills[0].rankbonus = untouched;
    quorlen_calculateskillbonuses(&sheet);
    EXPECT_EQ(sheet.skills[0].rankbonus, untouched);
}

using StatBonus = StatsGameFixture;

TEST_F(StatBonus, ScansTheBonusCellOfTheScore) {
    // Without the index every lookup would give 0 and the cases below would fail without saying
    // why.
    ASSERT_NE(game.statbonusindex, nullptr);
    // A score that has no row, or a cell without digits at its start, gives 0 instead of an error,
    // whether the score lies in a gap, outside the keys or at the lowest 32-bit value.
    const struct {
        int32_t value, tablebonus;
    } cases[] = {
        {1, -5},
        {2, 3},  // "-5", "+3"
        {3, 7},  // "7x": text after the digits
        {5, 0},  // "ninguno": no digits
        {4, 0},  // a gap between keys
        {0, 0},
        {101, 0},  // outside the keys
        {std::numeric_limits<int32_t>::min(), 0},
        {30, 0},
        {60, 5},
        {100, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        quorlen_character sheet{};
        // Both 99s are stale results that have to be overwritten. The total is the table bonus
        // plus the two values between them, 1 and 2, so a score of 2 gives 3 + 3 = 6.
        sheet.stats[4] = {c.value, 17, 99, 1, 2, 99};
        quorlen_calculatestatbonuses(&game, &sheet);
        const quorlen_stat expected = {c.value, 17, c.tablebonus, 1, 2, c.tablebonus + 3};
        // Compares the whole record, which also shows that the score and the 17 beside it are left
        // as they were.
        EXPECT_EQ(std::memcmp(&sheet.stats[4], &expected, sizeof expected), 0);
    }
}

TEST(StatBonusMissing, NoColumnOrNoTableGivesNothing) {
    quorlen_game nobonus{};
    // This table has a column of points but none of bonuses, while the other game has no table at
    // all. Both have to give the same result.
    loadstatsgame(&nobonus, "Nombre\nPoderio\n", "Valor puntos\n1-100 5\n");
    quorlen_game empty{};

    for (const quorlen_game *context : {&nobonus, &empty}) {
        quorlen_character sheet{};
        // With a table bonus of 0 the total is the maximum plus 1, which wraps to the minimum.
        // This shows that the sum is still made when there is no table, and that it wraps.
        for (quorlen_stat &stat : sheet.stats) stat = {50, 0, 99, std::numeric_limits<int32_t>::max(), 1, 0};
        quorlen_calculatestatbonuses(context, &sheet);
        for (const quorlen_stat &stat : sheet.stats) {
            EXPECT_EQ(stat.tablebonus, 0);
            EXPECT_EQ(stat.totalbonus, std::numeric_limits<int32_t>::min());
        }
    }
    // Only this game was loaded; the other was just zeroed and has nothing to release.
    quorlen_destroygame(&nobonus);
}

}  // namespace
