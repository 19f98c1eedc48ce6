// Skill rolls: the rules tables and their check, open-ended rolls from dice
// rolled at the table, the exact odds of a maneuver table, and the skill
// command end to end against the sheets of the example characters.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/game/ruletables.h"
#include "core/rolls/dicetext.h"
#include "core/rolls/skillact.h"
#include "core/rolls/skillroll.h"
#include "core/sheet/sheet.h"
#include "givencheck.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

// Keeps the table findings whose file lies under maniobras/, in the order checkdata reports them,
// and renders them with findingtext. Callers compare the whole vector, so wording, number and
// order of the findings all count, while a finding about a table elsewhere in the folder is
// dropped.
std::vector<std::string> rulefindings(const std::string &dir) {
    std::vector<std::string> found;
    // The loop binds a data member of the returned report, which keeps that temporary alive until
    // the loop ends. Going through an accessor that returns a reference would not do so.
    for (const checkfinding &finding : checkdata(dir, {}).tables)
        if (finding.file.rfind("maniobras/", 0) == 0) found.push_back(findingtext(finding));
    return found;
}

TEST(RuleTables, TheGamesTablesHaveNoProblems) {
    // Comparing with an empty vector, not just asking whether it is empty, makes a failure print
    // the findings themselves.
    EXPECT_EQ(rulefindings(datadir()), std::vector<std::string>{});
    // A folder of the ten tables alone is not asked for rules tables.
    const datacopy data;
    // The changes are made under data.path, a scratch copy, so the folder datadir() names stays as
    // it is for the other tests.
    fs::remove_all(data.path + "/maniobras");
    EXPECT_EQ(rulefindings(data.path), std::vector<std::string>{});
    // remove_all took the folder itself away, and fs::copy does not create the parent of its
    // target, so the folder has to be made again first.
    fs::create_directories(data.path + "/maniobras");
    fs::copy(datadir() + "/maniobras/pifias.table", data.path + "/maniobras/pifias.table");
    // One table present is enough to make the check want the whole set. With pifias there, the
    // other three (estatica, movimiento, dificultades) give one finding apiece.
    EXPECT_EQ(rulefindings(data.path).size(), 3u) << "each missing table of a partial set is a problem";
}

// Each case overwrites one rules table in a fresh copy and leaves the others good, so the findings
// expected are those of the one bad file. Row numbers in the texts count data rows from 1, leaving
// out the header.
TEST(RuleTables, TheCheckNamesFileRowAndKeyOfEachFault) {
    struct brokencase {
        const char *file;  // inside maniobras/
        const char *text;
        // In the order the check reports them, since the vectors are compared element by element.
        std::vector<std::string> findings;
    };
    // In the first case "..-1" is followed by "1..9", so 0 is uncovered; "9..20" takes 9 a second
    // time; "30.." leaves out 21 to 29. The first movimiento case also holds a percent of 101, yet
    // the missing column is the one finding: the percent is reported once the column is there.
    // Difficulty names are compared without regard to case, which is why "facil" clashes with
    // "Facil".
    const brokencase cases[] = {
        {"estatica.table",
         "Total Resultado\n..-1 a\n1..9 b\n9..20 c\n30.. d\n",
         {"maniobras/estatica.table: key \"1..9\" leaves a gap after the key before it (row 2, column \"Total\")",
          "maniobras/estatica.table: key \"9..20\" overlaps the key before it, or is not above it (row 3, column "
          "\"Total\")",
          "maniobras/estatica.table: key \"30..\" leaves a gap after the key before it (row 4, column \"Total\")"}},
        {"estatica.table",
         "Total Resultado\n0..9 a\n10..19 b\n",
         {"maniobras/estatica.table: key \"0..9\" is not open below (..HIGH), so a total below 0 finds no row (row 1)",
          "maniobras/estatica.table: key \"10..19\" is not open above (LOW..), so a total above 19 finds no row (row "
          "2)"}},
        {"estatica.table",
         "Total Resultado\n..0 a\n1.. b\n..x c\n",
         {"maniobras/estatica.table: key \"1..\" is open above (LOW..), which only the last row may be (row 2, column "
          "\"Total\")",
          "maniobras/estatica.table: key \"..x\" is not LOW..HIGH, ..HIGH or LOW.. (signed whole numbers, "
          "\"-25..4\") (row 3, column \"Total\")"}},
        {"movimiento.table",
         "Total Porcentaje\n..0 -\n1.. 101\n",
         {"maniobras/movimiento.table: no column \"Resultado\", which skill rolls need (header)"}},
        {"movimiento.table",
         "Total Porcentaje Resultado\n..0 - a\n1.. 101 b\n",
         {"maniobras/movimiento.table: percent \"101\" is not - or a whole number from 0 to 100 (row 2)"}},
        {"dificultades.table",
         "Dificultad Modificador\nFacil +10\nfacil 5\nDura --5\n",
         {"maniobras/dificultades.table: difficulty \"facil\" is named as row 1 is, the first wins (row 2)",
          "maniobras/dificultades.table: modifier \"--5\" is not a signed whole number from -1000 to 1000 (row 3)"}},
        {"pifias.table",
         "Maniobra Pifia\nestatica 0..3\n",
         {"maniobras/pifias.table: fumble range \"0..3\" is not LOW..HIGH within 1..100, the d100 as rolled (row 1)",
          "maniobras/pifias.table: no row for the maneuver table \"movimiento\" (column \"Maniobra\")"}},
    };
    // The copy is made inside the loop so that one case's broken table cannot add findings to the
    // next.
    for (const brokencase &c : cases) {
        SCOPED_TRACE(c.text);
        const datacopy data;
        writefile(data.path + "/maniobras/" + c.file, c.text);
        EXPECT_EQ(rulefindings(data.path), c.findings);
        const checkreport report = checkdata(data.path, {});
        // Ties the report's own problem count to the list of findings: one that is listed but not
        // counted, or counted twice, fails here.
        EXPECT_EQ(report.tablecounts.problems, c.findings.size());
    }
}

// Hands rollfromdice more dice than some rolls need and checks how many it takes, so a chain that
// stops too late fails even if its total happens to fit.
TEST(PhysicalDice, OpenEndedRollsTakeTheirDiceAsTheRuleAsks) {
    struct dicecase {
        const char *expr;
        std::vector<uint32_t> dice;
        // Dice past this number must be left alone: the command uses the count to give the next
        // roll its dice and to tell when too many were typed.
        size_t used;  // of the dice given
        int64_t total;
    };
    // A first die of 96 to 100 goes up and one of 1 to 5 goes down, and a chain goes on while the
    // die just added is above 95. So 97, 98, 12 make 97 + 98 + 12 = 207, and 3, 99, 4 make 3 - 99
    // - 4 = -100. In 100, 100, 5 the 5 is a later die, so it is simply added and opens nothing
    // downward. With !h a 3 is a plain 3, with !l a 97 is a plain 97, and 1, 20 with +10 gives 1 -
    // 20 + 10 = -9.
    const dicecase cases[] = {
        {"d100!", {50, 99}, 1, 50},       {"d100!", {97, 98, 12}, 3, 207}, {"d100!", {3, 99, 4}, 3, -100},
        {"d100!", {100, 100, 5}, 3, 205}, {"d100!h", {97, 5}, 2, 102},     {"d100!h", {3, 50}, 1, 3},
        {"d100!l", {3, 99, 4}, 3, -100},  {"d100!l", {97, 50}, 1, 97},     {"d100!l+10", {1, 20}, 2, -9},
        {"d100", {100, 100}, 1, 100},
    };
    for (const dicecase &c : cases) {
        SCOPED_TRACE(c.expr);
        quorlen_diceexpr expr;
        // The parser takes the length apart from the text. The assertion stops the case here,
        // since an expression that failed to parse would make the checks after it meaningless.
        ASSERT_EQ(quorlen_parsedice(c.expr, std::strlen(c.expr), &expr), QUORLENDICE_OK);
        size_t used = 0;
        rolledexpr roll;
        ASSERT_TRUE(rollfromdice(c.expr, expr, c.dice, &used, &roll));
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(roll.total, c.total);
        // The roll keeps the dice as they were read: a die that a downward chain subtracts, such
        // as the 99 after a 3, is still stored as 99.
        EXPECT_EQ(roll.dice, std::vector<uint32_t>(c.dice.begin(), c.dice.begin() + c.used));
    }
    // A chain cut short asks for one die more.
    quorlen_diceexpr expr;
    // 5 is the length of "d100!".
    quorlen_parsedice("d100!", 5, &expr);
    size_t used = 0;
    rolledexpr roll;
    // The 96 is above 95 and keeps the chain open with no die left. The call returns false, and
    // used then holds the number needed so far, 3, which is more than the 2 given.
    EXPECT_FALSE(rollfromdice("d100!", expr, {97, 96}, &used, &roll));
    EXPECT_EQ(used, 3u);
}

// Runs the program from the source directory, so that relative paths such as data and
// data/characters/brenna.char resolve. The arguments are one command line, which is why callers
// put single quotes round expressions with "!" and names that may hold spaces.
programrun quorlen(const std::string &arguments) {
    return runprogram(QUORLEN_SOURCE_DIR, "quorlen", arguments);
}

// Pins exit status and error text for dice typed on the command line. "At least" appears when dice
// run out, because the next die might open the chain further; with too many, the number the rolls
// take is known exactly.
TEST(PhysicalDice, TooFewOrTooManyIsBadUseNamingHowMany) {
    struct countcase {
        const char *arguments;
        int status;
        const char *err;
    };
    // Dice are dealt out from left to right. With 50,3 the 'd100!' takes 50, the d100 takes 3 and
    // 'd100!h' finds none, so at least 3 are needed. With 97,20,4 and two rolls of 'd100!h+5', the
    // first takes 97 and 20 and the second takes 4. The text 00 stands for 100, but 0 and 000 are
    // refused. For Trepar a 3 is a fumble and ends the roll, while a 4 is past the fumble range
    // yet low enough to go down, so it wants a second die.
    const countcase cases[] = {
        {"roll --dice 97 'd100!'", 2,
         "quorlen roll: --dice gives 1 d100 result, too few: the rolls need at least 2 d100 results\n"},
        {"roll --dice 50,3 'd100!' d100 'd100!h'", 2,
         "quorlen roll: --dice gives 2 d100 results, too few: the rolls need at least 3 d100 results\n"},
        {"roll --dice 50,3,7 'd100!'", 2,
         "quorlen roll: --dice gives 3 d100 results, too many: the rolls take 1 d100 result\n"},
        {"roll --dice 0 d100", 2,
         "quorlen roll: --dice takes d100 results from 1 to 100 (00 for 100) apart by commas, not \"0\"\n"},
        {"roll --dice 000 d100", 2,
         "quorlen roll: --dice takes d100 results from 1 to 100 (00 for 100) apart by commas, not \"000\"\n"},
        {"roll --dice 00,3 d100 'd100!h'", 0, ""},
        // A first d100 in the fumble range is the whole roll: no die of
        // its downward chain is asked for, and one given is too many.
        {"skill --data data --dice 3 Trepar data/characters/brenna.char", 0, ""},
        {"skill --data data --dice 3,40 Trepar data/characters/brenna.char", 2,
         "quorlen skill: --dice gives 2 d100 results, too many: the rolls take 1 d100 result\n"},
        {"skill --data data --dice 4 Trepar data/characters/brenna.char", 2,
         "quorlen skill: --dice gives 1 d100 result, too few: the rolls need at least 2 d100 results\n"},
        {"roll --dice 5 3d6", 2,
         "quorlen roll: --dice takes d100 results, for one-d100 expressions (d100, d100!, d100!h, d100!l), not "
         "\"3d6\"\n"},
        {"roll --dice 97,20,4 --count 2 'd100!h+5'", 0, ""},
        {"skill --data data --dice 50 Armadura data/characters/brenna.char data/characters/idris.char", 2,
         "quorlen skill: --dice gives 1 d100 result, too few: the rolls need at least 2 d100 results\n"},
        {"skill --data data --dice 50,60,70 Armadura data/characters/brenna.char data/characters/idris.char", 2,
         "quorlen skill: --dice gives 3 d100 results, too many: the rolls take 2 d100 results\n"},
    };
    for (const countcase &c : cases) {
        SCOPED_TRACE(c.arguments);
        const programrun run = quorlen(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        // A refused command must leave standard output empty, so a program reading it does not
        // mistake part of a result for a whole one.
        if (c.status != 0) {
            EXPECT_EQ(run.out, "");
        }
    }
    // Repeats the two-roll case as JSON to see how the dice were split: 97 + 20 + 5 = 122, then 4
    // + 5 = 9. The seed is null because typed dice leave nothing to draw.
    const programrun run = quorlen("roll --dice 97,20,4 --count 2 'd100!h+5' --format json");
    EXPECT_EQ(run.out,
              "{\"seed\":null,\"rolls\":[{\"expr\":\"d100!h+5\",\"dice\":[97,20],\"sum\":117,\"total\":122,\"line\":"
              "\"d100!h+5: 97 + 20 + 5 = 122\"},{\"expr\":\"d100!h+5\",\"dice\":[4],\"sum\":4,\"total\":9,\"line\":"
              "\"d100!h+5: 4 + 5 = 9\"}]}\n");
    EXPECT_EQ(run.err, "");
}

// A static maneuver table of two rows split at 100, its fumbles 01-02.
struct splitfolder {
    // Holds the folder the tables are loaded from for as long as the struct lives.
    datacopy data;
    ruletables rules;
    // Both files have to be written before loadruletables reads the folder. The outcome of the
    // load is not looked at here, so a test using this struct has to check it, as the odds test
    // does with groupproblem.
    splitfolder() {
        writefile(data.path + "/maniobras/estatica.table", "Total Resultado\n..99 bajo\n100.. alto\n");
        // The movimiento row is needed although the odds test reads the static table: a fumble
        // table without a row for each maneuver table is a problem for the check.
        writefile(data.path + "/maniobras/pifias.table", "Maniobra Pifia\nestatica 1..2\nmovimiento 1..5\n");
        loadruletables(data.path, &rules);
    }
};

TEST(SkillOdds, MatchAChanceWorkedOutByHand) {
    const splitfolder folder;
    // The constructor does not report a failed load, so this stops the test before it asks for
    // odds from tables that did not load.
    ASSERT_EQ(groupproblem(folder.rules, rulegroup::maneuvers), "");
    // Bonus 0, both ways: below 100 are the fumbles (2%), 03-05 going down
    // (3%) and 06-95 (90%); of 96-00, a 96 stays below 100 only when the
    // chain after it adds 1-3 (3 in 100), a 97 with 1-2, a 98 with 1.
    // "alto" is (97 + 98 + 99 + 100 + 100) / 100 in 100: 4.94%.
    struct oddscase {
        // Which ends of the d100 are open, as one of the QUORLENOPEN_ values.
        uint8_t way;
        int64_t bonus;
        // The chance of the row "alto", a total of 100 or more.
        double high;
    };
    // With a bonus of 50, a first roll of 49 gives 99 and one of 50 gives 100. That leaves 46
    // rolls from 50 to 95 and the five from 96 to 00, 51 in 100.
    const oddscase cases[] = {
        {QUORLENOPEN_BOTH, 0, 0.0494},
        {QUORLENOPEN_HIGH, 0, 0.0494},  // 03-05 are plain low rolls, below 100 either way
        {QUORLENOPEN_LOW, 0, 0.01},     // only a 00 reaches 100
        {QUORLENOPEN_BOTH, 50, 0.51},   // 50-95 plain, 96-00 up: 51 first rolls
    };
    for (const oddscase &c : cases) {
        SCOPED_TRACE(c.bonus);
        // The false picks the static table, the one splitfolder replaced; the odds come back one
        // entry per row, in table order.
        const std::vector<resultodds> odds = maneuverodds(folder.rules, false, c.bonus, c.way);
        ASSERT_EQ(odds.size(), 2u);
        // The chances are sums of fractions in floating point, so they are compared within a small
        // tolerance and not for equality.
        EXPECT_NEAR(odds[1].chance, c.high, 1e-12);
        EXPECT_NEAR(odds[0].chance + odds[1].chance, 1.0, 1e-12);
        // The key "..99" has no lower end, which is an empty optional here and not some very low
        // number.
        EXPECT_EQ(odds[0].low, std::nullopt);
        EXPECT_EQ(odds[0].high, 99);
        EXPECT_EQ(odds[1].low, 100);
        EXPECT_EQ(odds[1].text, "alto");
    }
}

// Every skill and category of the example characters, rolled with the
// command, carries the total the sheet computes.
TEST(SkillCommand, RollsWithTheSheetsTotalForEverySkill) {
    // Loads the sheets in this process through the library, so the totals to expect do not come
    // from the command under test.
    quorlen_game game{};
    quorlen_gamereport loaded;
    ASSERT_EQ(quorlen_newgamesized(&game, datadir().c_str(), 1, &loaded), 0);
    // The paths are relative because they are used twice: with the source directory in front for
    // loadsheetfile, and as they stand for the command, which runs in that directory.
    for (const char *file :
         {"data/characters/brenna.char", "data/characters/idris.char", "data/characters/ysolde.char"}) {
        auto sheet = std::make_unique<charactersheet>();
        std::string error;
        ASSERT_TRUE(loadsheetfile(game, std::string(QUORLEN_SOURCE_DIR) + "/" + file, sheet.get(), &error)) << error;
        // Skills go in before categories. The loop below keeps the first entry of a name, so for a
        // name that is both a skill and a category the skill's total is the one expected.
        std::vector<std::pair<std::string, int32_t>> totals;
        for (uint32_t s = 0; s < sheet->character.nskills; s++)
            totals.emplace_back(sheet->character.skills[s].name, sheet->character.skills[s].totalbonus);
        for (uint32_t c = 0; c < sheet->character.ncategories; c++)
            totals.emplace_back(sheet->character.categories[c].name, sheet->character.categories[c].totalbonus);
        std::set<std::string> seen;  // a name given twice rolls its first
        for (const auto &[name, total] : totals) {
            if (!seen.insert(name).second) continue;
            SCOPED_TRACE(std::string(file) + ": " + name);
            // A 50 is neither a fumble nor open-ended, so one die is enough and the total is
            // exactly 50 plus the bonus.
            const programrun run = quorlen("skill --data data --dice 50 --format json '" + name + "' " + file);
            ASSERT_EQ(run.status, 0) << run.err;
            const nlohmann::json rolled = nlohmann::json::parse(run.out);
            EXPECT_EQ(rolled[0]["skill"], name);
            EXPECT_EQ(rolled[0]["bonus"], total);
            EXPECT_EQ(rolled[0]["total"], 50 + total);
        }
    }
    quorlen_destroygame(&game);
}

TEST(SkillCommand, WritesTheJsonFieldsAsPinned) {
    // The difficulty is typed in capitals with an accent and the skill in small letters, to show
    // that both still match. The same character is named twice, so the dice split into 97, 20 for
    // the first roll and 2 for the second. The second modifier is joined with "=" as its value
    // starts with a minus sign.
    const programrun run = quorlen(
        "skill --data data --difficulty 'DIFÍCIL' --modifier 5 --modifier=-3 --moving "
        "--odds --dice 97,20,2 --format json percepcion data/characters/brenna.char data/characters/brenna.char");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no seed is drawn for dice rolled at the table";
    const nlohmann::json rolls = nlohmann::json::parse(run.out);
    ASSERT_EQ(rolls.size(), 2u);
    const std::vector<std::string> keys = {"file", "name",  "skill",  "bonus",  "difficulty", "modifiers", "dice",
                                           "roll", "total", "moving", "fumble", "result",     "seed",      "odds"};
    // nlohmann::json sorts its keys, so the order in which the command writes them can be seen
    // only through ordered_json.
    const nlohmann::ordered_json first = nlohmann::ordered_json::parse(run.out)[0];
    std::vector<std::string> order;
    for (const auto &item : first.items()) order.push_back(item.key());
    EXPECT_EQ(order, keys);
    const nlohmann::json &up = rolls[0], &fumble = rolls[1];
    EXPECT_EQ(up["file"], "data/characters/brenna.char");
    EXPECT_EQ(up["name"], "Brenna Punta-Gris");
    EXPECT_EQ(up["skill"], "Percepcion");
    EXPECT_EQ(up["difficulty"], nlohmann::json({{"name", "Dificil"}, {"modifier", -10}}));
    EXPECT_EQ(up["modifiers"], nlohmann::json({5, -3}));
    EXPECT_EQ(up["dice"], nlohmann::json({97, 20}));
    EXPECT_EQ(up["roll"], 117);
    // The difficulty's -10 and the two modifiers come on top of the roll and the bonus: 117 - 10 +
    // 5 - 3 is 109 plus the bonus.
    EXPECT_EQ(up["total"], 117 + up["bonus"].get<int>() - 10 + 5 - 3);
    EXPECT_EQ(up["moving"], true);
    EXPECT_EQ(up["fumble"], false);
    EXPECT_EQ(up["seed"], nullptr);
    EXPECT_TRUE(up["result"]["percent"].is_number());
    // The 2 falls in the fumble range of moving maneuvers, so it stands alone: a downward chain
    // would have asked for a die that was not given.
    EXPECT_EQ(fumble["dice"], nlohmann::json({2}));
    EXPECT_EQ(fumble["fumble"], true);
    // A fumble reads the first row of the table whatever its total, and that row has no percent,
    // which is written as null.
    EXPECT_EQ(fumble["result"]["row"], 1);
    EXPECT_EQ(fumble["result"]["percent"], nullptr);
    const nlohmann::json &odds = up["odds"];
    // One entry for each row of the movement table in the game's data; adding or joining rows
    // there changes this number.
    ASSERT_EQ(odds.size(), 8u);
    // The first row is open below and the last open above, and an open end is written as null.
    EXPECT_EQ(odds.front()["low"], nullptr);
    EXPECT_EQ(odds.back()["high"], nullptr);
    double sum = 0;
    for (const nlohmann::json &row : odds) {
        EXPECT_EQ(row.size(), 5u);
        sum += row["chance"].get<double>();
    }
    EXPECT_NEAR(sum, 1.0, 1e-9);
}

TEST(SkillCommand, SaysHowEachRollWentByTheRowItReads) {
    // A d100 of 50 (not open-ended), the modifier making up the total wanted.
    const auto outcome = [](const std::string &moving, int total) {
        // The first run is there to learn the character's bonus. The second then sets the modifier
        // to the total wanted less 50 and the bonus: for 150 and a bonus of b it is 100 - b, and
        // 50 + b + 100 - b = 150.
        const programrun base =
            quorlen("skill --data data --format json --dice 50 " + moving + " trepar data/characters/brenna.char");
        const int bonus = nlohmann::json::parse(base.out)[0]["bonus"].get<int>();
        const programrun run = quorlen("skill --data data --format json --dice 50 " + moving + " --modifier=" +
                                       std::to_string(total - 50 - bonus) + " trepar data/characters/brenna.char");
        const nlohmann::json roll = nlohmann::json::parse(run.out)[0];
        // This has to be an EXPECT: the lambda returns a string, and a failing ASSERT would need a
        // function that returns nothing.
        EXPECT_EQ(roll["total"], total);
        return roll["result"]["outcome"].get<std::string>();
    };
    // The same total can end differently in the two tables: -30 is a fumble for a static maneuver
    // but a failure for a moving one. The die is 50 throughout, so the fumbles here come from the
    // row the total reads and not from the die.
    const struct {
        const char *moving;
        int total;
        const char *kind;
    } cases[] = {
        {"", -30, "fumble"},         {"", 0, "failure"},           {"", 60, "partial"},
        {"", 100, "success"},        {"", 150, "notable"},         {"", 200, "absolute"},
        {"--moving", -60, "fumble"}, {"--moving", -30, "failure"}, {"--moving", 10, "failure"},
        {"--moving", 60, "partial"}, {"--moving", 130, "success"},
    };
    for (const auto &each : cases)
        EXPECT_EQ(outcome(each.moving, each.total), each.kind) << each.moving << " " << each.total;
    // A fumble's die is a fumble, whatever the bonus.
    const programrun fumbled =
        quorlen("skill --data data --format json --dice 2 --modifier 500 trepar data/characters/brenna.char");
    // By the total alone, 2 + 500 before the bonus would read a row far up the table.
    EXPECT_EQ(nlohmann::json::parse(fumbled.out)[0]["result"]["outcome"], "fumble");
}

// Each refusal must exit with 2, print no roll and say what was wrong, with the names that would
// have been taken where there are such names.
TEST(SkillCommand, RefusesUnknownNamesAndFilesAndRollsNothing) {
    struct badcase {
        const char *arguments;
        // Null where the wording is not pinned, as for a log that names the very character file
        // being read; the status and the empty output are still checked.
        const char *err;
    };
    const badcase cases[] = {
        {"Vigilr data/characters/brenna.char",
         "quorlen skill: no skill or category \"Vigilr\" in data/characters/brenna.char; the nearest: Vigilar, "
         "Sigilo, Daga\n"},
        {"--difficulty Imposible Vigilar data/characters/brenna.char",
         "quorlen skill: no difficulty \"Imposible\" in maniobras/dificultades.table; the difficulties: Trivial, "
         "Sencilla, Facil, Normal, Dificil, Ardua, Temeraria, Absurda\n"},
        {"Vigilar data/characters/none.char", "quorlen skill: cannot read data/characters/none.char: no such file\n"},
        {"--modifier 5x Vigilar data/characters/brenna.char",
         "quorlen skill: --modifier takes a whole number from -1000 to 1000, not \"5x\"\n"},
        {"--log data/characters/brenna.char Vigilar data/characters/brenna.char", nullptr},
    };
    for (const badcase &c : cases) {
        SCOPED_TRACE(c.arguments);
        // The seed is given in each case, so a refusal cannot depend on a drawn one. As the error
        // text is compared whole, it also shows that no seed line is printed when nothing is
        // rolled.
        const programrun run = quorlen(std::string("skill --data data --seed 1 ") + c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        if (c.err != nullptr) {
            EXPECT_EQ(run.err, c.err);
        }
    }
}

// Two skills alike but for letter case: the check warns, a name typed that
// matches both is refused naming both, one written as the sheet writes it
// is rolled.
TEST(SkillCommand, SkillsAlikeButForCaseAreWarnedOfAndRefused) {
    const scratchfolder scratch;
    const std::string twin = scratch.path + "/twin.char";
    // The extra line is added at the end of the sheet, so it counts as a skill only while the
    // skills are the last section of brenna.char.
    writefile(twin,
              readfile(std::string(QUORLEN_SOURCE_DIR) + "/data/characters/brenna.char") + "trepar=3 0 0 0 0 0\n");
    const programrun check = quorlen("check --data data " + twin);
    EXPECT_NE(check.out.find("warning: skill \"trepar\" differs from \"Trepar\" (line 45) only in letter case"),
              std::string::npos)
        << check.out;
    // TREPAR is spelled like neither skill and matches both when case is ignored, so there is no
    // ground for choosing one.
    const programrun both = quorlen("skill --data data --seed 1 TREPAR " + twin);
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "quorlen skill: \"TREPAR\" names more than one skill of " + twin + ": Trepar, trepar\n");
    // An exact spelling wins over a match that ignores case, so trepar gets the added skill and
    // not the first one in the sheet.
    const programrun one = quorlen("skill --data data --seed 1 --format json trepar " + twin);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(nlohmann::json::parse(one.out)[0]["skill"], "trepar");
    // A serve option other servers take points to the one this one takes.
    EXPECT_EQ(quorlen("serve --port 18311").err,
              "quorlen serve: there is no --port: give --listen ADDR:PORT (--listen 127.0.0.1:18311)\n");
}

// A source of the data folder that counts the character files it reads.
class countingsource : public foldersource {
  public:
    using foldersource::foldersource;
    // Counts the call before passing it on, so a read that fails is counted as well.
    result<std::string> characterfile(const std::string &name) override {
        reads++;
        return foldersource::characterfile(name);
    }
    int reads = 0;
};

// The act itself, under neither face: each character read once however
// often it is named, the names capped, dice or a seed and not both.
TEST(SkillAct, ReadsEachCharacterOnceAndChecksItsRequest) {
    const std::string brenna = datadir() + "/characters/brenna.char", idris = datadir() + "/characters/idris.char";
    countingsource source(datadir());
    skillask ask;
    ask.skill = "Armadura";
    // The first character is named again at the end, with another in between, so remembering just
    // the last file read would not be enough to pass.
    ask.characters = {brenna, idris, brenna};
    ask.seed = 5;
    const result<skilldone> done = skillact(source, ask);
    // errortext wants a function that turns a field into the name the user knows it by; here the
    // field's own name will do.
    ASSERT_TRUE(done.ok()) << errortext(done.error(), [](std::string_view field) { return std::string(field); });
    EXPECT_EQ(source.reads, 2);
    ASSERT_EQ(done->rolls.size(), 3u);
    // Rolls follow the order of the request and keep its repeats: three rolls came from two reads.
    EXPECT_EQ(done->rolls[2].file, brenna);
    EXPECT_EQ(done->seed, 5u);
    const struct {
        const char *what;
        // A lambda without captures converts to a plain function pointer, so each case can carry
        // the one change that spoils a good request.
        void (*change)(skillask *);
        errorcode code;
    } refused[] = {
        {"dice and a seed", [](skillask *a) { a->dice = "50,50,50"; }, errorcode::notboth},
        {"too many names", [](skillask *a) { a->characters.resize(MAXREQUESTCHARACTERS + 1, a->characters[0]); },
         errorcode::toomanynames},
        {"a modifier out of range", [](skillask *a) { a->modifiers = {"1001"}; }, errorcode::badnumber},
        {"too many modifiers", [](skillask *a) { a->modifiers.assign(MAXMODIFIERS + 1, "1"); }, errorcode::toomany},
        {"a long name", [](skillask *a) { a->skill.assign(MAXNAMEBYTES + 1, 'x'); }, errorcode::toolong},
        {"no skill", [](skillask *a) { a->skill.clear(); }, errorcode::missingfield},
        {"an unknown skill", [](skillask *a) { a->skill = "Volar"; }, errorcode::nosuchname},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        // Starts again from the good request, so the error seen belongs to this case's change
        // alone. The seed of 5 is still set in it, which is what makes adding dice a conflict.
        skillask bad = ask;
        c.change(&bad);
        const result<skilldone> no = skillact(source, bad);
        // Has to hold before error() is read on the next line, as a result that is ok carries no
        // error.
        ASSERT_FALSE(no.ok());
        EXPECT_EQ(no.error().code, c.code);
    }
    // No seed and no dice: one is drawn, and named.
    skillask drawn = ask;
    // The request has no dice either, so the act is left to find a seed itself.
    drawn.seed.reset();
    EXPECT_TRUE(skillact(source, drawn)->seed.has_value());
}

TEST(SkillCommand, LogsEachRollAsAJsonLine) {
    const scratchfolder scratch;
    const std::string log = scratch.path + "/rolls.log";
    // Two characters make two rolls in one run, which share the seed and are told apart in the log
    // by an index from 1.
    const programrun run = quorlen("skill --data data --seed 7 --log " + log +
                                   " Armadura data/characters/brenna.char data/characters/idris.char");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "seed: 7\n");
    const std::string text = readfile(log);
    const size_t newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const nlohmann::json first = nlohmann::json::parse(text.substr(0, newline));
    // Everything after the first newline is parsed as one JSON value. The closing newline is only
    // white space to the parser, but a third line would make it throw.
    const nlohmann::json second = nlohmann::json::parse(text.substr(newline + 1));
    EXPECT_EQ(first["command"], "skill");
    EXPECT_EQ(first["seed"], 7);
    EXPECT_EQ(first["index"], 1);
    EXPECT_EQ(second["index"], 2);
    EXPECT_EQ(first["input"], "Armadura");
    EXPECT_EQ(first["result"]["name"], "Brenna Punta-Gris");
    EXPECT_EQ(second["result"]["file"], "data/characters/idris.char");
}

// The worked example of docs/maneuvers.md: its command and the output shown.
TEST(SkillCommand, TheWorkedExampleOfTheRulesRunsAsShown) {
    // The command and its output are read from the document when the test runs, so editing the
    // example there changes what is tested here.
    const docexample example = firstexample(readfile(std::string(QUORLEN_SOURCE_DIR) + "/docs/maneuvers.md"));
    // Stops a document without an example from running the program with no arguments and comparing
    // whatever comes out.
    ASSERT_NE(example.arguments, "");
    const programrun run = quorlen(example.arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, example.shown);
}

}  // namespace
