// The treasure command end to end: its raw lines against the library's own
// for the same seed, its text and JSON against the functions a server calls,
// the seed it reports, its codes list, its log, its data folder option and
// its usage errors; and the text of every code of the data, dice rolled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/treasure/treasureact.h"
#include "quorlen/quorlen.h"
#include "testutil.h"

namespace {

// What the library itself prints for codes after seeding with seed, in a
// game built from the data folder.
std::string libraryrolls(unsigned seed, const std::string &codes) {
    // The capture opens before the game is built and closes before it is destroyed, so the
    // returned text holds whatever loading and rolling print, and nothing printed during teardown.
    quorlen_game game{};
    stdoutcapture capture = startcapture();
    quorlen_newgamein(&game, datadir().c_str(), seed);
    quorlen_calculatetreasure(&game, codes.c_str());
    std::string out = endcapture(capture);
    quorlen_destroygame(&game);
    return out;
}

// Each case runs the program twice and compares both runs with the library called in this process.
// The codes column shows how arguments reach the library: separate words are joined, so "a w"
// becomes "aw", and --count 3 repeats each code in place, so "ab" becomes "aaabbb" and not
// "ababab".
TEST(TreasureProgram, SeededRollsAreTheLibrarysAndRepeat) {
    // The cases vary the spelling as well as the seed: "--seed=7" and "--seed 7", options before
    // and after the codes, and "--" ahead of the codes. Both ends of the unsigned 32-bit range, 0
    // and 4294967295, are accepted seeds.
    const struct {
        const char *arguments;
        unsigned seed;
        const char *codes;  // as the library is given them
    } cases[] = {
        {"--raw --seed=7 a w", 7, "aw"},
        {"--seed 7 --raw aw", 7, "aw"},
        {"w --raw --seed 4294967295", 4294967295u, "w"},
        {"--count 3 --raw --seed 12345 ab", 12345, "aaabbb"},
        {"--raw --seed 0 -- k", 0, "k"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const programrun first = runprogram(datadir(), "quorlen", std::string("treasure ") + c.arguments);
        const programrun second = runprogram(datadir(), "quorlen", std::string("treasure ") + c.arguments);
        EXPECT_EQ(first.status, 0);
        // Comparing all of standard error shows that the seed line goes there and nothing else
        // does, which leaves standard output free to match the library's lines byte for byte.
        EXPECT_EQ(first.err, "seed: " + std::to_string(c.seed) + "\n");
        EXPECT_EQ(first.out, libraryrolls(c.seed, c.codes));
        EXPECT_EQ(second.out, first.out);
    }
}

// With no --seed the program picks one and reports it. The test reads that number back from
// standard error and gives it to a third run, whose output must equal the first.
TEST(TreasureProgram, ReportsTheTimeSeedSoTheRollRepeats) {
    const programrun run = runprogram(datadir(), "quorlen", "treasure r");
    const programrun other = runprogram(datadir(), "quorlen", "treasure r");
    EXPECT_EQ(run.status, 0);
    std::smatch seed;
    // This has to be an ASSERT, since seed[1] is read next and holds text only after a match. The
    // match refers into run.err, which outlives its use here.
    ASSERT_TRUE(std::regex_match(run.err, seed, std::regex("seed: ([0-9]+)\n")));
    EXPECT_EQ(runprogram(datadir(), "quorlen", "treasure --seed " + seed[1].str() + " r").out, run.out);
    // Two runs in the same second draw different seeds.
    EXPECT_NE(other.err, run.err);
}

// The program runs in an empty scratch folder, so a roll equal to the library's can only come from
// tables found through --data. The single quotes keep a path with spaces in one argument.
TEST(TreasureProgram, ReadsTheDataFolderItIsGiven) {
    const scratchfolder elsewhere;
    const programrun run =
        runprogram(elsewhere.path, "quorlen", "treasure --raw --data '" + datadir() + "' --seed 5 p");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, libraryrolls(5, "p"));
}

// A folder that exists but has no tables ends with status 1, unlike the bad use tested next, which
// ends with 2.
TEST(TreasureProgram, TablesThatDoNotLoadEndWithStatusOne) {
    const scratchfolder empty;
    const programrun run = runprogram(empty.path, "quorlen", "treasure --data . --seed 1 a");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // All the tables are absent, yet the message names just tesoro.table. The loader's own words
    // are quoted inside this line instead of reaching standard output, which must stay empty.
    EXPECT_EQ(run.err,
              "quorlen treasure: the treasure tables of . cannot be read: tesoros/tesoro.table does not load, the "
              "loader says \"no se pudo abrir tesoros/tesoro.table\"\n");
}

// Each case must end with status 2, explain itself on standard error and leave standard output
// empty, so a caller reading the output never takes part of a roll for a result.
TEST(TreasureProgram, BadUseNamesTheProblemAndRollsNothing) {
    // Number cases sit just outside the limits: 4294967296 is one more than the largest seed, and
    // 0 and 1000001 lie on either side of the count's range 1 to 1000000. The last two share a log
    // path that cannot be opened; with z as the code, the unknown code must still be reported.
    const struct {
        const char *arguments;
        const char *message;  // a part of the one line on standard error
    } cases[] = {
        {"", "CODES is missing"},
        {"--seed 3 ''", "CODES is missing"},
        {"--frobnicate a", "--frobnicate"},
        {"a --seed", "--seed"},
        {"a --count", "--count"},
        {"a --data", "--data"},
        {"--seed x1 a", "--seed takes a whole number from 0 to 4294967295, not \"x1\""},
        {"--seed -1 a", "--seed takes a whole number from 0 to 4294967295, not \"-1\""},
        {"--seed 0x10 a", "not \"0x10\""},
        {"--seed 4294967296 a", "--seed takes a whole number from 0 to 4294967295, not \"4294967296\""},
        {"--seed '' a", "--seed takes a whole number from 0 to 4294967295, not \"\""},
        {"--count 0 a", "--count takes a whole number from 1 to 1000000, not \"0\""},
        {"--count=1000001 a", "--count takes a whole number from 1 to 1000000, not \"1000001\""},
        {"--count ten a", "--count takes a whole number from 1 to 1000000, not \"ten\""},
        {"z", "no treasure code \"z\" in tesoros/tesoro.table; the codes: a, b, c,"},
        {"ab Z", "no treasure code \"Z\" in tesoros/tesoro.table; the codes: a, b, c,"},
        {"--data /nonexistent/quorlen a", "cannot read data folder /nonexistent/quorlen: No such file or directory"},
        {"--format xml a", "--format"},
        {"--raw --format json a", "--raw prints the library's lines, not json"},
        {"--log /nonexistent/quorlen/rolls.log a", "cannot open the log /nonexistent/quorlen/rolls.log"},
        {"--log /nonexistent/quorlen/rolls.log z", "no treasure code \"z\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const programrun run = runprogram(datadir(), "quorlen", std::string("treasure ") + c.arguments);
        EXPECT_EQ(run.status, 2);
        // A search for a part of the message lets a case stop early, as the two that list the
        // codes stop after c, so added codes further on don't break them.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// Help wins even though a valid code stands before it: nothing is rolled, and the empty standard
// error shows that no seed was reported either.
TEST(TreasureProgram, HelpPrintsUsage) {
    const programrun run = runprogram(datadir(), "quorlen", "treasure a --help");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Rolls a treasure for each code and shows it"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("--seed"), std::string::npos);
    EXPECT_NE(run.out.find("Exit status: 0 success, 1 problems found, 2 bad use."), std::string::npos);
    EXPECT_EQ(run.err, "");
}

// A game over the data folder, and its codes.
class DataGame : public testing::Test {
  protected:
    // An ASSERT that fails here keeps the test body from running on a game without tables. The
    // seed 1 has no bearing on the results, because the tests pass their own seed or dice when
    // they draw.
    void SetUp() override {
        ASSERT_EQ(quorlen_newgamein(&game, datadir().c_str(), 1), 0);
        // The column is looked up by its title, so it may stand anywhere in the table. The loop
        // then adds the code of each row in table order: rows a, b and c give "abc".
        const int32_t column = quorlen_searchcol(game.tesoro, QUORLENCOL_CODIGO);
        for (uint32_t r = 0; r < game.tesoro->nrows; r++)
            codes += quorlen_getelement(game.tesoro, static_cast<uint32_t>(column), r);
    }
    // GoogleTest calls this after each test, also when SetUp stopped at its ASSERT.
    void TearDown() override {
        quorlen_destroygame(&game);
    }
    // The braces zero the game before SetUp fills it. GoogleTest builds a new fixture object for
    // each test, so no test sees a game that another has used.
    quorlen_game game{};
    std::string codes;
};

// A word that still reads as dice: digits, 'd', then digits or '%'.
const std::regex UNROLLED("(^|[^A-Za-z0-9])[0-9]*d([0-9]+|%)");

// What `quorlen treasure --seed S CODE` prints for one code is the text of
// drawtreasures for it (checked against the command below); every line shows
// its dice rolled: an expression stands only left of the arrow to its roll.
TEST_F(DataGame, EveryCodeOverSeeds1To1000ShowsNoDiceUnrolled) {
    // Counts the lines that show a roll, so that the test cannot pass merely because no dice were
    // printed at all.
    uint32_t rolledlines = 0;
    for (uint32_t seed = 1; seed <= 1000; seed++) {
        for (const char code : codes) {
            const std::vector<rolledtreasure> treasures = drawtreasures(game, std::string(1, code), seed);
            const std::string text = treasuretext(treasures[0]);
            size_t start = 0;
            // Walks the text line by line, each ending at its newline, and moves start just past
            // it. Text after a last newline would not be looked at.
            for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
                const std::string line = text.substr(start, end - start);
                // The last arrow on the line counts, so everything to its left may hold dice
                // expressions. A line such as "2d10 → 13" is cut to "→ 13" before the search,
                // while a line with no arrow is searched whole.
                const size_t arrow = line.rfind("→");
                rolledlines += arrow != std::string::npos;
                const std::string shown = arrow == std::string::npos ? line : line.substr(arrow);
                // The pattern wants the digits or the d to follow the start or a character that is
                // neither letter nor digit, so "2d10" and "d%" are caught but "and5" is not.
                // ASSERT stops at the first hit, which names the seed and code needed to repeat
                // it.
                ASSERT_FALSE(std::regex_search(shown, UNROLLED))
                    << "seed " << seed << ", code " << code << ": " << line;
            }
        }
    }
    // The data has 20 codes, so 1000 seeds make 20000 treasures; the floor asks for more than one
    // rolled line per two treasures.
    EXPECT_GT(rolledlines, 10000u);
}

// Runs the command and calls the shared functions with the same seed and codes, then compares the
// whole output. A change to the command's layout that bypasses those functions shows up here.
TEST_F(DataGame, TextAndJsonAreWhatTheSharedFunctionsGive) {
    for (const uint32_t seed : {1u, 42u, 4294967295u}) {
        for (const std::string one : {"a", "w", "r"}) {
            SCOPED_TRACE(one + " " + std::to_string(seed));
            const std::string arguments = "--seed " + std::to_string(seed) + " " + one;
            const std::vector<rolledtreasure> treasures = drawtreasures(game, one, seed);
            // The legend follows, after an empty line, only when the treasure has objects; a
            // treasure without them is expected to print its own text and nothing more.
            const std::string text =
                treasuretext(treasures[0]) + (treasures[0].record->nobjects > 0 ? "\n" + legendtext() : "");
            EXPECT_EQ(runprogram(datadir(), "quorlen", "treasure " + arguments).out, text);
        }
        // One document serves three spellings of the same request: "ay" as one word, "a y" as two,
        // and "A Y" in capitals. All must give identical bytes.
        const std::string json = jsontext(treasurejson(drawtreasures(game, "ay", seed), seed));
        EXPECT_EQ(runprogram(datadir(), "quorlen", "treasure --format json ay --seed " + std::to_string(seed)).out,
                  json);
        EXPECT_EQ(runprogram(datadir(), "quorlen", "treasure --format=json a y --seed " + std::to_string(seed)).out,
                  json);
        // Codes fold their letter case when the table has only the other.
        EXPECT_EQ(runprogram(datadir(), "quorlen", "treasure --format=json A Y --seed " + std::to_string(seed)).out,
                  json);
    }
    // A streamed run is byte for byte jsontext of its whole document.
    for (const char *run : {"--count 2 ay", "--count 1000 a"}) {
        // Parsing into ordered_json keeps the keys in the order they were printed, where plain
        // json would sort them. Writing the document again therefore exposes a difference in key
        // order or spacing.
        const std::string out =
            runprogram(datadir(), "quorlen", std::string("treasure --format json --seed 9 ") + run).out;
        EXPECT_EQ(jsontext(nlohmann::ordered_json::parse(out)), out) << run;
    }
    // Here the action is called directly. One unknown code fails the whole request although "a" is
    // known, and the error carries the offending code, in quotes, as its subject.
    foldersource source(datadir());
    const result<treasureready> unknown = treasureact(source, treasureask{{"a", "?"}, 1, false, 1});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code, errorcode::nosuchname);
    EXPECT_EQ(unknown.error().subject, "\"?\"");
}

TEST_F(DataGame, SeveralTreasuresEndWithTheirWholeHoardAndTheLegend) {
    const programrun run = runprogram(datadir(), "quorlen", "treasure --seed 3 r k");
    // Each code goes on from the generators where the one before left them.
    std::string expected;
    // The same dice are handed on from r to k. Seeding again for k would roll it as if it stood
    // alone, which is not what the command prints for two codes.
    treasuredice dice = seedtreasure(3);
    hoard whole;
    for (const char code : std::string("rk")) {
        const rolledtreasure treasure = drawtreasure(game, code, &dice);
        // The separator goes in front of each treasure but the first, giving one empty line
        // between treasures and none at the top.
        expected += (expected.empty() ? "" : "\n") + treasuretext(treasure);
        addtohoard(&whole, treasure, false);
    }
    EXPECT_EQ(run.out, expected + "\n" + wholehoardtext(whole, 2) + "\n" + legendtext());
    // The expected text comes from the same functions the command uses, so this literal pins the
    // heading and its count independently of them.
    EXPECT_NE(run.out.find("All 2 treasures\n  Hoard:\n    coins: "), std::string::npos) << run.out;
}

TEST(TreasureProgram, ListsTheCodesWithTheirKindsAndCarrier) {
    const programrun text = runprogram(datadir(), "quorlen", "treasure --list");
    EXPECT_EQ(text.status, 0);
    // The inner find stops at the first newline and the outer at the second, so the slice is
    // exactly the first two lines with their line ends.
    EXPECT_EQ(text.out.substr(0, text.out.find('\n', text.out.find('\n') + 1) + 1),
              "a  Patrulla de la costa (objects Normal, money Medio)\n"
              "b  Mendigo del muelle (objects Pobre, money Escaso)\n");
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 20);
    const nlohmann::json json =
        nlohmann::json::parse(runprogram(datadir(), "quorlen", "treasure --list --format json").out);
    ASSERT_EQ(json["codes"].size(), 20u);
    // The last of the 20 entries, at index 19. Here the carrier keeps its underscores, whereas the
    // text listing shows spaces.
    EXPECT_EQ(json["codes"][19], nlohmann::json({{"code", "y"},
                                                 {"objectkind", "Armeria"},
                                                 {"moneykind", "Escaso"},
                                                 {"carrier", "Campamento_de_saqueadores"}}));
}

TEST(TreasureProgram, LogsOneWholeJsonLinePerTreasure) {
    const scratchfolder scratch;
    const std::string &dir = scratch.path;
    const std::string log = dir + "/rolls.log";
    // The log starts with a line that is not JSON. Finding it intact after two runs shows that the
    // program appends and does not start the file afresh.
    writefile(log, "an earlier line\n");
    const programrun run = runprogram(datadir(), "quorlen", "treasure --seed 9 --count 2 --log '" + log + "' aw");
    const programrun again = runprogram(datadir(), "quorlen", "treasure --seed 10 --log '" + log + "' b");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(again.status, 0);
    const std::string lines = readfile(log);
    ASSERT_EQ(lines.rfind("an earlier line\n", 0), 0u);
    std::vector<nlohmann::json> entries;
    size_t start = std::string("an earlier line\n").size();
    // Each line must parse as a whole JSON value by itself, or parse throws and the test fails.
    for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
        entries.push_back(nlohmann::json::parse(lines.substr(start, end - start)));
    // start reaches the end of the file only when the last entry has its newline too, so a line
    // cut short is noticed.
    EXPECT_EQ(start, lines.size());
    ASSERT_EQ(entries.size(), 5u);
    const char *inputs[] = {"a", "a", "w", "w", "b"};
    for (size_t i = 0; i < entries.size(); i++) {
        EXPECT_TRUE(std::regex_match(entries[i]["time"].get<std::string>(),
                                     std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")));
        EXPECT_EQ(entries[i]["command"], "treasure");
        EXPECT_EQ(entries[i]["seed"], i < 4 ? 9 : 10);
        // The index starts at 1 in each run and counts on across codes: a, a, w, w get 1 to 4, and
        // b, from the second run, gets 1 again.
        EXPECT_EQ(entries[i]["index"], i < 4 ? i + 1 : 1);
        EXPECT_EQ(entries[i]["input"], inputs[i]);
        EXPECT_EQ(entries[i]["result"]["code"], inputs[i]);
    }
    // The result is the treasure as the JSON output gives it.
    const nlohmann::json document =
        nlohmann::json::parse(runprogram(datadir(), "quorlen", "treasure --format json --seed 10 b").out);
    EXPECT_EQ(entries[4]["result"], document["treasures"][0]);
}

}  // namespace

// An object's bonus in play: its composition's bonus when a plain number,
// plus the magic bonus of each B; the text leads with it only when a B adds.
TEST(TreasureBonus, ReadsAsWhatTheItemGivesInPlay) {
    // A case gives an object's bonus and its properties, each a letter with its text, and what
    // must come out: the JSON number and the wording. A null inplay means that no number can be
    // given.
    struct bonuscase {
        const char *bonus;
        std::vector<std::pair<char, const char *>> properties;
        nlohmann::ordered_json inplay;
        const char *shown;  // the line's bonus part, up to ", letters"
    };
    // For "-5" with two B properties the sum is -5 + 15 + 5 = 15. "+15_contra_espectros" is no
    // plain number and adds nothing, so its B alone makes 10. An E property leaves the bonus as it
    // was. With 60000 twice the sum passes the limit, so the text falls back to the bare bonus and
    // the JSON to null.
    const bonuscase cases[] = {
        {"+5", {}, 5, "bonus +5"},
        {"+5", {{'B', "+5_magico"}}, 10, "bonus +10 in play (+5, B +5 magico)"},
        {"+0", {{'L', "Sin_peso"}, {'B', "+10_magico"}}, 10, "bonus +10 in play (+0, B +10 magico)"},
        {"-5", {{'B', "+15_magico"}, {'B', "+5_magico"}}, 15, "bonus +15 in play (-5, B +15 magico, B +5 magico)"},
        {"+15_contra_espectros", {{'B', "+10_magico"}}, 10, "bonus +10 in play (+15 contra espectros, B +10 magico)"},
        {"+15_contra_espectros", {}, nullptr, "bonus +15 contra espectros"},
        {"+10", {{'E', "+1_PP"}}, 10, "bonus +10"},
        {"+1d10", {{'B', "sin_numero"}}, nullptr, "bonus +1d10"},
        {"+60000", {{'B', "+60000_magico"}}, nullptr, "bonus +60000"},  // beyond MAXINPLAYBONUS
    };
    for (const bonuscase &c : cases) {
        SCOPED_TRACE(c.bonus);
        // The record is built by hand, without dice. calloc zeroes the fields not set below and
        // leaves room for 4 properties, so a case with more needs a larger allocation. The
        // unique_ptr owns the block and releases it through freetreasure.
        rolledtreasure treasure{std::unique_ptr<quorlen_treasure, freetreasure>(static_cast<quorlen_treasure *>(
                                    std::calloc(1, sizeof(quorlen_treasure) + 4 * sizeof(quorlen_treasureproperty)))),
                                {},
                                {}};
        quorlen_treasure &record = *treasure.record;
        record.code = 'x';
        record.nobjects = 1;
        record.nproperties = static_cast<uint32_t>(c.properties.size());
        std::string letters;
        rolledobject rolled{{"Espada_larga", {}}, {c.bonus, {}}, {}};
        // The record and the rolled object describe the same properties side by side, so both are
        // filled in the same order. letters must be complete before its c_str is stored in the
        // record below, as a later append could move the text.
        for (size_t p = 0; p < c.properties.size(); p++) {
            record.properties[p] = {c.properties[p].first, c.properties[p].second};
            letters += c.properties[p].first;
            rolled.properties.push_back({c.properties[p].second, {}});
        }
        record.objects[0] = {"Acero", "Metal", "Espada_larga", c.bonus, letters.c_str(), 0, record.nproperties};
        treasure.objects.push_back(rolled);
        const std::string text = treasuretext(treasure);
        // Including ", letters " fixes where the bonus part ends, so "bonus +10" cannot pass when
        // further text follows the number.
        EXPECT_NE(text.find("Espada larga (Metal, Acero), " + std::string(c.shown) + ", letters "), std::string::npos)
            << text;
        EXPECT_EQ(treasurejson(treasure)["objects"][0]["inplay"], c.inplay);
    }
}
