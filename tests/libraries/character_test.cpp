// The character file reader: line classes, header keys, category and skill
// fields, number scanning, and the record's limits.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "testutil.h"

namespace {

// Each test gets a new fixture object, and so a folder and a game of its own. Tests pass text
// through read() and look at the record that comes back.
class Reader : public StatsGameFixture {
  protected:
    // The base SetUp runs first, since game.stats is checked right after it. A fatal failure here
    // keeps the test body from running, so no test mistakes a missing stats table for a reader
    // that matched no stat.
    void SetUp() override {
        StatsGameFixture::SetUp();
        ASSERT_NE(game.stats, nullptr);
    }
    // Reads text as a character file into start and returns the record.
    quorlen_character read(const std::string &text, quorlen_character start = {},
                           const quorlen_game *context = nullptr) {
        // The same path is written anew on each call, so a test may call read() many times. EXPECT
        // is used below because ASSERT cannot stand in a function that returns a value.
        writefile(dir.path + "/sheet.char", text);
        EXPECT_EQ(quorlen_loadcharacter(context ? context : &game, &start, (dir.path + "/sheet.char").c_str()), 0);
        return start;
    }
    scratchfolder dir;
};

// A record whose every byte is 0x5a, to show what the reader leaves alone.
quorlen_character filled() {
    quorlen_character sheet;
    // Filling the object as raw bytes also sets any padding, so whole records can later be
    // compared with memcmp over sizeof.
    std::memset(&sheet, 0x5a, sizeof sheet);
    return sheet;
}

// Compares every field of two categories, not the padding behind them.
bool samecategory(const quorlen_category &read, const quorlen_category &expected) {
    // The length runs up to and including kind, which is one byte wide. kind has to stay the last
    // field: one added behind it would go uncompared.
    return std::memcmp(&read, &expected, offsetof(quorlen_category, kind) + 1) == 0;
}

// Walks from first through neighbouring int32_t fields, so the five bonuses must stay side by side
// in the struct, in the order the caller lists them.
void expectbonuses(const int32_t *first, std::initializer_list<int32_t> expected) {
    for (const int32_t value : expected) EXPECT_EQ(*first++, value);
}

TEST_F(Reader, ReadsEveryLineClass) {
    quorlen_character start{};
    // The 9s show that a short line clears what it does not fill: "PPProgression=1 2" must give 1
    // 2 0 0 0, not 1 2 9 9 9.
    std::fill(std::begin(start.ppprogression), std::end(start.ppprogression), 9.0f);
    const quorlen_character sheet = read(
        "% a comment\n"
        "Name=Ilse of the Marsh\r\n"
        "Nivel=4\n"
        "Nivel=7\r\n"
        "Might=55 60 5 1 2 8\r\n"
        "\r\n"
        "\n"
        "BodyProgression=-15 2.5 .5 1 -0.5\n"
        "PPProgression=1 2\n"
        "Unknown=5\n"
        " Nivel=99\n"
        "Nivel 12\n"
        "[Armas]c=Mi/Gr/Vi 3/5 na 1 2 3 4 5\r\n"
        "% between a category and its skills\n"
        "\n"
        "Espada=5x2 1 2 3 4 5\r\n"
        "Nivel=3\n"
        "[Magia]=Lo/--/Zz 2 4 0 0 0 0 0\n"
        "Runas=1 0 0 0 0 0",
        start);
    EXPECT_STREQ(sheet.name, "Ilse of the Marsh");
    // The second header line wins over the first, 7 over 4. The line with a leading blank, the one
    // without '=' and the one after the first category must not change the level.
    EXPECT_EQ(sheet.nivel, 7);
    const quorlen_stat might = {55, 60, 5, 1, 2, 8};
    EXPECT_EQ(std::memcmp(&sheet.stats[0], &might, sizeof might), 0);
    const float body[5] = {-15, 2.5f, 0.5f, 1, -0.5f}, pp[5] = {1, 2, 0, 0, 0};
    EXPECT_EQ(std::memcmp(sheet.bodyprogression, body, sizeof body), 0);
    EXPECT_EQ(std::memcmp(sheet.ppprogression, pp, sizeof pp), 0);
    ASSERT_EQ(sheet.ncategories, 2u);
    ASSERT_EQ(sheet.nskills, 3u);

    // ranks, multiplier, the five bonuses, name, stat rows, series, kind
    const quorlen_category armas = {-1, 1, 1, 2, 3, 4, 5, "Armas", {0, 1, 2}, {3, 5, 0}, 'c'};
    // "Lo" is stats row 4, while "--" and the unknown "Zz" both become 255. Nothing stands between
    // ']' and '=', so kind is 0.
    const quorlen_category magia = {4, 1, 0, 0, 0, 0, 0, "Magia", {4, 255, 255}, {2, 0, 0}, '\0'};
    EXPECT_TRUE(samecategory(sheet.categories[0], armas));
    EXPECT_TRUE(samecategory(sheet.categories[1], magia));
    // category, ranks, multiplier, the five bonuses, name
    const quorlen_skill skills[] = {
        {0, 5, 2, 1, 2, 3, 4, 5, "Espada"},
        {0, 3, 1, 0, 0, 0, 0, 0, "Nivel"},  // a header line in the body is a skill
        {1, 1, 1, 0, 0, 0, 0, 0, "Runas"},
    };
    // Whole skills are compared, so the name bytes behind the terminator must be zero too. They
    // are, because start was zeroed and the reader puts nothing else there.
    EXPECT_EQ(std::memcmp(sheet.skills, skills, sizeof skills), 0);
}

TEST_F(Reader, LastLineIsReadOnceWithOrWithoutNewline) {
    // The two texts differ only in the final newline. Handling the last line twice would give two
    // skills, and losing it would give none.
    for (const char *text :
         {"[A]=Mi/Mi/Mi 1 0 0 0 0 0 0\nS=1 0 0 0 0 0\n", "[A]=Mi/Mi/Mi 1 0 0 0 0 0 0\nS=1 0 0 0 0 0"}) {
        const quorlen_character sheet = read(text);
        EXPECT_EQ(sheet.ncategories, 1u);
        EXPECT_EQ(sheet.nskills, 1u);
    }
}

TEST_F(Reader, CategoryLineFieldByField) {
    // In the expected values 255 is a stat that was not found and -1 ranks stands for "na". Series
    // numbers and ranks differ in width: 300 is kept in one byte as 300 - 256 = 44, and -1 as 255.
    const struct {
        const char *line;
        char kind;
        uint8_t statrows[3], series[3];
        int32_t ranks, multiplier;
        int32_t bonuses[5];
    } cases[] = {
        {"[A]c=Mi/Gr/Vi 3 na 1 2 3 4 5", 'c', {0, 1, 2}, {3, 0, 77}, -1, 1, {1, 2, 3, 4, 5}},
        {"[A] =Mi/Gr/Vi 3/5 nax2 1 2 3 4 5", ' ', {0, 1, 2}, {3, 5, 0}, -1, 2, {1, 2, 3, 4, 5}},
        // A blank before 'x' stops the scan: no multiplier, no bonuses.
        {"[A]e=Mi/Gr/Vi 3/0/2 5 x2 1 2 3 4 5", 'e', {0, 1, 2}, {3, 0, 2}, 5, 1, {0, 0, 0, 0, 0}},
        {"[A]=Mi/Gr/Vi 300 5x2 -1 +2 --3 4 5", '\0', {0, 1, 2}, {44, 0, 77}, 5, 2, {-1, 2, 3, 4, 5}},
        {"[A]=Mi/Gr/Vi -1 5x-3 1 2 3 4 5", '\0', {0, 1, 2}, {255, 0, 77}, 5, -3, {1, 2, 3, 4, 5}},
        // Series numbers past the third are read and dropped.
        {"[A]=Mi/Gr/Vi 1/2/3/4/5 6 1 2 3 4 5", '\0', {0, 1, 2}, {1, 2, 3}, 6, 1, {1, 2, 3, 4, 5}},
        // Unknown and "--" abbreviations; separators are not examined.
        {"[A]=\t --,Zz;Sp 1 0 0 0 0 0 0", '\0', {255, 255, 9}, {1, 0, 77}, 0, 1, {0, 0, 0, 0, 0}},
        // A comma ends a number and every number after it reads 0.
        {"[A]=Mi/Gr/Vi 1 2,5 1 2 3 4 5", '\0', {0, 1, 2}, {1, 0, 77}, 2, 1, {0, 0, 0, 0, 0}},
        // The line ends where fields are due: they read as absent.
        {"[A]", '\0', {255, 255, 255}, {0, 0, 77}, 0, 1, {0, 0, 0, 0, 0}},
        {"[A]\r", '\0', {255, 255, 255}, {0, 0, 77}, 0, 1, {0, 0, 0, 0, 0}},
        {"[Long name of forty bytes and some more]=Sp/Sp/Sp 1 0 0 0 0 0 0",
         '\0',
         {9, 9, 9},
         {1, 0, 77},
         0,
         1,
         {0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        quorlen_character start{};
        // The 77 shows how far the series is written. One number is followed by a 0 and leaves the
        // third place alone, so "3" gives 3 0 77. Two numbers put the 0 in the third place, so
        // "3/5" gives 3 5 0. Three numbers fill all places.
        start.categories[0].series[2] = 77;
        const quorlen_character sheet = read(std::string(c.line) + "\n", start);
        ASSERT_EQ(sheet.ncategories, 1u);
        const quorlen_category &category = sheet.categories[0];
        EXPECT_EQ(category.kind, c.kind);
        EXPECT_EQ(std::memcmp(category.statrows, c.statrows, 3), 0);
        EXPECT_EQ(std::memcmp(category.series, c.series, 3), 0);
        EXPECT_EQ(category.ranks, c.ranks);
        EXPECT_EQ(category.multiplier, c.multiplier);
        expectbonuses(&category.rankbonus, {c.bonuses[0], c.bonuses[1], c.bonuses[2], c.bonuses[3], c.bonuses[4]});
    }
    // The name field holds 31 bytes and a terminator, so a longer name is cut there and the rest
    // dropped.
    EXPECT_STREQ(read("[Long name of forty bytes and some more]=\n").categories[0].name,
                 "Long name of forty bytes and so");
}

TEST_F(Reader, StatLineTakesSixNumbers) {
    // Grace is row 1, Speed row 9 and Vigour row 2. Missing numbers read as 0, the seventh and
    // eighth are dropped, and the 'x' ends the scan, so the 6 behind it is never reached.
    const quorlen_character sheet = read("Grace=1 2 3\nSpeed=1 2 3 4 5 6 7 8\nVigour=\t-4 +5 x 6\n");
    const quorlen_stat expected[] = {{1, 2, 3, 0, 0, 0}, {1, 2, 3, 4, 5, 6}, {-4, 5, 0, 0, 0, 0}};
    EXPECT_EQ(std::memcmp(&sheet.stats[1], &expected[0], sizeof expected[0]), 0);
    EXPECT_EQ(std::memcmp(&sheet.stats[9], &expected[1], sizeof expected[1]), 0);
    EXPECT_EQ(std::memcmp(&sheet.stats[2], &expected[2], sizeof expected[2]), 0);
}

TEST_F(Reader, DecimalNumbersInSinglePrecisionSteps) {
    // Each minus turns the sign round, so "+-1" is -1 and "--2" is 2. A lone "-" reads as 0 and
    // does not reach across the blank to the 5. In "1e5" the scan stops at the 'e', leaving 1 and
    // then zeros. 16777217 is 2^24 + 1, which a float cannot hold, so it becomes 16777216.
    const struct {
        const char *values;
        float expected[5];
    } cases[] = {
        {"-15 2.5 .5 1 -0.5", {-15, 2.5f, 0.5f, 1, -0.5f}},
        // Each fraction digit is weighted by the previous weight times 0.1,
        // formed in double and rounded to single precision: these differ
        // from the nearest float to the decimal text.
        {"0.05 0.001 3.14159 1. +-1", {0x1.999998p-5f, 0x1.0624dcp-10f, 0x1.921f9cp+1f, 1, -1}},
        {"16777217 1e5", {16777216, 1, 0, 0, 0}},
        {"2,5 7", {2, 0, 0, 0, 0}},
        {"- 5 --2\t3", {0, 5, 2, 3, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.values);
        const quorlen_character sheet = read(std::string("BodyProgression=") + c.values + "\n");
        // The comparison is exact on purpose: a tolerance would hide a change in how the fraction
        // digits are weighted and rounded.
        for (int i = 0; i < 5; i++) EXPECT_EQ(sheet.bodyprogression[i], c.expected[i]) << i;
    }
}

TEST_F(Reader, EmptyFileSetsOnlyNameAndCounts) {
    quorlen_character start = filled();
    const quorlen_character sheet = read("", start);
    EXPECT_STREQ(sheet.name, "");
    EXPECT_EQ(sheet.ncategories, 0u);
    EXPECT_EQ(sheet.nskills, 0u);
    // Only the first name byte is expected to change. A reader that cleared the whole name field
    // would fail the comparison below, because the other bytes must still be 0x5a.
    start.name[0] = '\0';
    start.ncategories = start.nskills = 0;
    EXPECT_EQ(std::memcmp(&sheet, &start, sizeof sheet), 0);
}

TEST_F(Reader, UnreadablePathFailsAndLeavesTheRecord) {
    // The second path is the folder itself. On Linux a folder can be opened for reading and fails
    // only at the first read, so a successful open is not yet a reason to touch the record.
    for (const std::string &path : {dir.path + "/missing.char", dir.path}) {
        SCOPED_TRACE(path);
        const quorlen_character before = filled();
        quorlen_character sheet = before;
        EXPECT_EQ(quorlen_loadcharacter(&game, &sheet, path.c_str()), -1);
        EXPECT_EQ(std::memcmp(&sheet, &before, sizeof sheet), 0);
    }
}

TEST_F(Reader, KeepsWithinTheRecordsLimits) {
    std::string text = "Name=" + std::string(300, 'n') + "\n";
    for (int i = 0; i < 65; i++) {
        text += "[C" + std::to_string(i) + "]=Mi/Mi/Mi 1 0 0 0 0 0 0\n";
        // The long skill name follows C63, the last category that fits, and must be cut to 31
        // bytes. The line without '=' must not count as a skill.
        if (i == 63) text += std::string(40, 's') + "=2\nno equals sign\n";
        // C64 is the 65th category and finds no room. Its skill has to go with it: if it were
        // filed under C63, nskills would be 2.
        if (i == 64) text += "Dropped=1\n";
    }
    quorlen_character sheet = read(text);
    EXPECT_EQ(std::string(sheet.name), std::string(255, 'n'));
    ASSERT_EQ(sheet.ncategories, 64u);
    EXPECT_STREQ(sheet.categories[63].name, "C63");
    ASSERT_EQ(sheet.nskills, 1u);
    EXPECT_EQ(std::string(sheet.skills[0].name), std::string(31, 's'));
    EXPECT_EQ(sheet.skills[0].category, 63);
    EXPECT_EQ(sheet.skills[0].ranks, 2);

    text = "[A]=Mi/Mi/Mi 1 0 0 0 0 0 0\n";
    // Each skill's ranks equal its number, and 257 lines are one more than the record holds. S256
    // lands at index 255 and S257 is dropped.
    for (int i = 1; i <= 257; i++) text += "S" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    sheet = read(text);
    ASSERT_EQ(sheet.nskills, 256u);
    EXPECT_STREQ(sheet.skills[255].name, "S256");
}

TEST_F(Reader, ANameIsCutAtAWholeCharacter) {
    // The name field takes 255 bytes before its terminator, so 253 leave exactly two for the tail.
    // One two-byte character fits. After an 'a' only one byte is left, too few for a three-byte
    // character but enough for a stray byte.
    const std::string kept(253, 'n');
    const struct {
        std::string tail, name;
    } cases[] = {
        {"\xc3\xb1\xc3\xb1", kept + "\xc3\xb1"},  // the second character would cross the cut
        {"a\xe2\x82\xac", kept + "a"},            // a three-byte one too
        {"ab\xc3", kept + "ab"},                  // a byte past the cut is dropped whole
        {"a\xe0\x80\x80", kept + "a\xe0"},        // an overlong form is bytes, one by one
        {"a\xed\xa0\x80", kept + "a\xed"},        // so is a surrogate
    };
    for (const auto &c : cases) {
        const quorlen_character sheet = read("Name=" + kept + c.tail + "\n");
        EXPECT_EQ(std::string(sheet.name), c.name) << c.tail;
    }
}

TEST_F(Reader, CategoryWithoutClosingBracketStillOpensOne) {
    quorlen_character start = filled();
    const quorlen_character sheet =
        read("[Armas]=Mi/Mi/Mi 1 0 0 0 0 0 0\nEspada=1\n[Abierta=Mi/Gr/Vi 2 3 4 5 6 7 8\r\nRunas=2\n", start);
    ASSERT_EQ(sheet.ncategories, 2u);
    quorlen_category expected{};
    // Without ']' the name runs to the end of the line, '=' and numbers included, and stops before
    // the "\r\n". These 30 bytes just fit, and no field is read from them.
    std::strcpy(expected.name, "Abierta=Mi/Gr/Vi 2 3 4 5 6 7 8");
    std::memset(expected.statrows, 255, 3);
    // Apart from name, stat rows and multiplier, the expected category is zero. As start was full
    // of 0x5a, this proves that all three series places are cleared here, unlike on a line that
    // has its bracket.
    expected.multiplier = 1;
    EXPECT_TRUE(samecategory(sheet.categories[1], expected));
    ASSERT_EQ(sheet.nskills, 2u);
    EXPECT_EQ(sheet.skills[1].category, 1);
}

TEST_F(Reader, LongLineGoesOnAsALineOfItsOwn) {
    // The first read takes 1023 bytes; the rest is the line "Nivel=5".
    const quorlen_character sheet = read("Xkey=" + std::string(1018, 'a') + "Nivel=5\n");
    EXPECT_EQ(sheet.nivel, 5);
}

TEST_F(Reader, StatNamesComeFirstAndOnlyRowsBelowTen) {
    // Rows 0 and 1 have names of 127 and 128 bytes, either side of the longest key that can match.
    // Row 2 is called "Name", to clash with the header key.
    std::string table =
        "Abreviatura EnglishName\nA0 " + std::string(127, 'k') + "\nA1 " + std::string(128, 'k') + "\nA2 Name\n";
    for (int row = 3; row < 10; row++) table += "A" + std::to_string(row) + " Stat" + std::to_string(row) + "\n";
    // This is row 10, one past the ten stats of a record, and it bears the name of another header
    // key.
    table += "AX Nivel\n";
    quorlen_game oddgame{};
    loadstatsgame(&oddgame, table.c_str());

    quorlen_character start{};
    start.nivel = 9;
    const quorlen_character sheet = read(
        std::string(127, 'k') + "=1\n" + std::string(128, 'k') + "=2\nName=3 4\nNivel=5\n[A]=A2/AX/A0 1 0 0 0 0 0 0\n",
        start, &oddgame);
    EXPECT_EQ(sheet.stats[0].value, 1);
    EXPECT_EQ(sheet.stats[1].value, 0);  // a 128-byte key matches nothing
    // "Name" is looked up among the stats first, so its numbers go to row 2 and the character's
    // name stays empty.
    EXPECT_EQ(sheet.stats[2].value, 3);
    EXPECT_EQ(sheet.stats[2].secondvalue, 4);
    EXPECT_STREQ(sheet.name, "");
    EXPECT_EQ(sheet.nivel, 9);  // the stat at row 10 is ignored whole
    EXPECT_EQ(sheet.categories[0].statrows[0], 2);
    // The limit of ten holds for stat lines only: a category keeps row 10 as it was found.
    EXPECT_EQ(sheet.categories[0].statrows[1], 10);
    EXPECT_EQ(sheet.categories[0].statrows[2], 0);
    quorlen_destroygame(&oddgame);
}

TEST_F(Reader, StatsTableWithoutItsColumnsMatchesNoStat) {
    quorlen_game nocolumns{};
    loadstatsgame(&nocolumns, "Nombre Sigla\nMight Mi\n");
    // This game's stats pointer stays null, while the other has a table whose titles are not those
    // looked for. Both must act alike: no stat matches, and header keys still work.
    quorlen_game nostats{};

    for (const quorlen_game *context : {&nocolumns, &nostats}) {
        const quorlen_character sheet =
            read("Might=1 2 3\nName=Ann\n[A]=Mi/Mi/-- 1 0 0 0 0 0 0\n", quorlen_character{}, context);
        EXPECT_EQ(sheet.stats[0].value, 0);
        EXPECT_STREQ(sheet.name, "Ann");
        for (const uint8_t row : sheet.categories[0].statrows) EXPECT_EQ(row, 255);
    }
    quorlen_destroygame(&nocolumns);
}

}  // namespace
