// The character file writer: the fixed arrangement of the header lines,
// category lines field by field, and the one skill cursor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testutil.h"

namespace {

std::string written(const quorlen_game &game, const quorlen_character &sheet) {
    char *buffer = nullptr;
    std::size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    // The writer must leave out open: it is closed here, and only after the close are buffer and
    // size sure to be final.
    EXPECT_EQ(quorlen_writecharacter(&game, &sheet, out), 0);
    std::fclose(out);
    std::string text(buffer, size);
    // open_memstream allocates the buffer and leaves it to the caller to free, which is done once
    // the text has been copied.
    std::free(buffer);
    return text;
}

// What follows the fourteen header lines.
std::string body(const std::string &text) {
    std::size_t at = 0;
    // Fourteen is Name, Nivel, ten stats and two progressions. A new header line in the writer
    // means a new count here.
    for (int line = 0; line < 14 && at != std::string::npos; line++) at = text.find('\n', at) + 1;
    return text.substr(at);
}

quorlen_category &addcategory(quorlen_character &sheet, const char *name) {
    quorlen_category &category = sheet.categories[sheet.ncategories++];
    std::strcpy(category.name, name);
    // A multiplier of 1 is not printed. Left at 0 it would add "x0" to the ranks.
    category.multiplier = 1;
    return category;
}

using Writer = StatsGameFixture;

TEST_F(Writer, HeaderLinesInTheirFixedOrder) {
    quorlen_character sheet{};
    std::strcpy(sheet.name, "Ann of the  Hills");
    sheet.nivel = -3;
    for (int32_t i = 0; i < 10; i++) sheet.stats[i] = {i, 2 * i, -i, 1, 0, i + 1};
    // One decimal is printed from the exact float value. 2.25, 0.25 and 0.75 are true halves and
    // go to the even digit: 2.2, 0.2 and 0.8. 0.35f lies just under its half and gives 0.3, while
    // 0.05f lies just over and gives 0.1.
    const float body[5] = {-15, 2.25f, 0.05f, 1, -0.5f}, pp[5] = {0.25f, 0.35f, 0.75f, -0.05f, 1e6f};
    std::memcpy(sheet.bodyprogression, body, sizeof body);
    std::memcpy(sheet.ppprogression, pp, sizeof pp);
    sheet.nskills = 3;  // no category, so no skill is printed
    EXPECT_EQ(written(game, sheet),
              "Name=Ann of the  Hills\nNivel=-3\n"
              "Might=0 0 0 1 0 1\nGrace=1 2 -1 1 0 2\nVigour=2 4 -2 1 0 3\nWits=3 6 -3 1 0 4\n"
              "Lore=4 8 -4 1 0 5\nResolve=5 10 -5 1 0 6\nCharm=6 12 -6 1 0 7\nInsight=7 14 -7 1 0 8\n"
              "Nerve=8 16 -8 1 0 9\nSpeed=9 18 -9 1 0 10\n"
              "BodyProgression=-15.0 2.2 0.1 1.0 -0.5\n"
              "PPProgression=0.2 0.3 0.8 -0.1 1000000.0\n");
}

TEST_F(Writer, CategoryLineFieldByField) {
    // The first series number is printed even when 0, and a later 0 ends the list: {5, 0, 9}
    // prints "5" and {0, 4, 0} prints "0/4". Only -1 ranks become "na"; -7 is printed as a number.
    // Row 12 is past the stats table, so it prints "--" just as 255 does.
    const struct {
        char kind;
        uint8_t statrows[3], series[3];
        int32_t ranks, multiplier;
        const char *line;
    } cases[] = {
        {'\0', {0, 1, 2}, {5, 0, 9}, 3, 1, "[A]=Mi/Gr/Vi 5 3 1 -2 3 4 5\n"},
        {'e', {9, 9, 9}, {5, 3, 0}, -1, 1, "[A]e=Sp/Sp/Sp 5/3 na 1 -2 3 4 5\n"},
        {'l', {0, 255, 12}, {5, 3, 2}, -1, 2, "[A]l=Mi/--/-- 5/3/2 nax2 1 -2 3 4 5\n"},
        {' ', {255, 255, 255}, {0, 4, 0}, 0, 0, "[A] =--/--/-- 0/4 0x0 1 -2 3 4 5\n"},
        {'z', {4, 4, 4}, {1, 2, 3}, -7, -2, "[A]z=Lo/Lo/Lo 1/2/3 -7x-2 1 -2 3 4 5\n"},
    };
    for (const auto &c : cases) {
        quorlen_character sheet{};
        quorlen_category &category = addcategory(sheet, "A");
        category.kind = c.kind;
        std::memcpy(category.statrows, c.statrows, 3);
        std::memcpy(category.series, c.series, 3);
        category.ranks = c.ranks;
        category.multiplier = c.multiplier;
        // The five bonuses all differ, so two that changed places would show in the line.
        category.rankbonus = 1;
        category.statsbonus = -2;
        category.addbonus1 = 3;
        category.addbonus2 = 4;
        category.totalbonus = 5;
        EXPECT_EQ(body(written(game, sheet)), c.line);
    }
}

TEST_F(Writer, SkillsFollowTheCursorInCategoryOrder) {
    quorlen_character sheet{};
    for (const char *name : {"Armas de fuego", "Magia", "Saber"}) addcategory(sheet, name).series[0] = 1;
    // Skill 0 goes under category 0. The cursor then waits at skill 1, so category 1 prints none.
    // Category 2 prints skill 1 and stops at skill 2, which keeps skill 3 from being reached.
    const int32_t categories[] = {0, 2, 1, 2};
    for (const int32_t category : categories) {
        quorlen_skill &skill = sheet.skills[sheet.nskills];
        // The number in the name is the skill's index, and the same expression raises the count.
        // The reference above was taken before that, so it still names this entry.
        std::snprintf(skill.name, sizeof skill.name, "Skill %u", sheet.nskills++);
        skill.category = category;
        skill.ranks = 2;
        skill.multiplier = category == 0 ? 3 : 1;
        skill.totalbonus = -1;
    }
    // The skill of category 1 stands after one of category 2: it and all
    // behind it are never reached.
    EXPECT_EQ(body(written(game, sheet)),
              "[Armas de fuego]=Mi/Mi/Mi 1 0 0 0 0 0 0\nSkill 0=2x3 0 0 0 0 -1\n"
              "[Magia]=Mi/Mi/Mi 1 0 0 0 0 0 0\n"
              "[Saber]=Mi/Mi/Mi 1 0 0 0 0 0 0\nSkill 1=2 0 0 0 0 -1\n");
}

TEST_F(Writer, MissingNamesPrintAsDashes) {
    quorlen_game shortstats{};
    loadstatsgame(&shortstats, "Abreviatura EnglishName\nMi Might\nGr Grace\n");
    const quorlen_game nostats{};

    quorlen_character sheet{};
    // Stat 9 has no row in either table, yet its value must be printed behind the dashes: a
    // missing name never drops a line.
    sheet.stats[9].value = 4;
    quorlen_category &category = addcategory(sheet, "A");
    category.statrows[0] = 1;
    category.statrows[1] = 2;
    category.series[0] = 1;
    const std::string lines = "=0 0 0 0 0 0\n";
    std::string rest;
    // Rows 0 and 1 are left out of the shared text because only they differ between the two games.
    for (int row = 2; row < 9; row++) rest += "--" + lines;
    rest += "--=4 0 0 0 0 0\nBodyProgression=0.0 0.0 0.0 0.0 0.0\nPPProgression=0.0 0.0 0.0 0.0 0.0\n";
    EXPECT_EQ(written(shortstats, sheet),
              "Name=\nNivel=0\nMight" + lines + "Grace" + lines + rest + "[A]=Gr/--/Mi 1 0 0 0 0 0 0\n");
    EXPECT_EQ(written(nostats, sheet),
              "Name=\nNivel=0\n--" + lines + "--" + lines + rest + "[A]=--/--/-- 1 0 0 0 0 0 0\n");
    quorlen_destroygame(&shortstats);
}

}  // namespace
