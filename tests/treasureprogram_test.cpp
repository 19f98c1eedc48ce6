// The treasure program end to end: its rolls against the library's own for
// the same seed, the seed it reports, its data folder option and its usage
// errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "quorlen/quorlen.h"
#include "testutil.h"

namespace {

// What the library itself prints for codes after seeding with seed, in a
// game built from the data folder.
std::string libraryrolls(unsigned seed, const std::string &codes) {
    quorlen_game game{};
    // The capture starts before the game is built, so messages from loading the tables count as
    // part of the expected output, as they would in the program's. It ends before the game is
    // destroyed.
    stdoutcapture capture = startcapture();
    quorlen_newgamein(&game, datadir().c_str(), seed);
    quorlen_calculatetreasure(&game, codes.c_str());
    std::string out = endcapture(capture);
    quorlen_destroygame(&game);
    return out;
}

TEST(TreasureProgram, SeededRollsAreTheLibrarysAndRepeat) {
    // The cases place options before and after the codes, join separate codes ("a w" is "aw"), end
    // the options with -- and use both ends of the seed range, 0 and 4294967295. A count repeats
    // each code in turn, so 3 with "ab" means "aaabbb", not "ababab".
    const struct {
        const char *arguments;
        unsigned seed;
        const char *codes;  // as the library is given them
    } cases[] = {
        {"--seed=7 a w", 7, "aw"},
        {"--seed 7 aw", 7, "aw"},
        {"w --seed 4294967295", 4294967295u, "w"},
        {"--count 3 --seed 12345 ab", 12345, "aaabbb"},
        {"--seed 0 -- k", 0, "k"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const programrun first = runprogram(datadir(), "quorlen", std::string("treasure ") + c.arguments);
        const programrun second = runprogram(datadir(), "quorlen", std::string("treasure ") + c.arguments);
        EXPECT_EQ(first.status, 0);
        // The seed goes to standard error, which leaves standard output directly comparable with
        // the library's.
        EXPECT_EQ(first.err, "seed: " + std::to_string(c.seed) + "\n");
        EXPECT_EQ(first.out, libraryrolls(c.seed, c.codes));
        EXPECT_EQ(second.out, first.out);
    }
}

TEST(TreasureProgram, ReportsTheTimeSeedSoTheRollRepeats) {
    const programrun run = runprogram(datadir(), "quorlen", "treasure r");
    EXPECT_EQ(run.status, 0);
    std::smatch seed;
    // regex_match has to cover the whole text, so any further line on standard error fails the
    // test. The assertion stops it there because the seed is needed for the second run; the match
    // points into run.err, which must stay alive until then.
    ASSERT_TRUE(std::regex_match(run.err, seed, std::regex("seed: ([0-9]+)\n")));
    EXPECT_EQ(runprogram(datadir(), "quorlen", "treasure --seed " + seed[1].str() + " r").out, run.out);
}

TEST(TreasureProgram, ReadsTheDataFolderItIsGiven) {
    // The run starts in an empty folder, so the tables can only come from the --data option. That
    // needs datadir() to be an absolute path.
    const scratchfolder elsewhere;
    const programrun run = runprogram(elsewhere.path, "quorlen", "treasure --data '" + datadir() + "' --seed 5 p");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, libraryrolls(5, "p"));
}

// The folder exists but holds no tables, which gives status 1; a data folder that cannot be read
// counts as bad use and gives 2, as the next test shows.
TEST(TreasureProgram, TablesThatDoNotLoadEndWithStatusOne) {
    const scratchfolder empty;
    const programrun run = runprogram(empty.path, "quorlen", "treasure --data . --seed 1 a");
    EXPECT_EQ(run.status, 1);
    // rfind from position 0 can match only at the start, so this checks how the output begins and
    // leaves the rest open.
    EXPECT_EQ(run.out.rfind("no se pudo abrir tesoros/tesoro.table\n", 0), 0u);
    EXPECT_EQ(run.err,
              "quorlen treasure: the treasure tables of . did not load (the loader says why on standard output)\n");
}

TEST(TreasureProgram, BadUseNamesTheProblemAndRollsNothing) {
    // The numbers sit just outside the limits: 4294967296 for the seed, 0 and 1000001 for the
    // count. The quotes in '' reach the shell, which passes an empty argument. In "ab A" the known
    // codes come first, yet nothing may be rolled.
    const struct {
        const char *arguments;
        const char *message;  // a part of the one line on standard error
    } cases[] = {
        {"", "CODES is required"},
        {"--seed 3 ''", "no treasure code given"},
        {"--frobnicate a", "--frobnicate"},
        {"a --seed", "--seed"},
        {"a --count", "--count"},
        {"a --data", "--data"},
        {"--seed x1 a", "\"x1\" is not a number from 0 to 4294967295"},
        {"--seed -1 a", "\"-1\" is not a number from 0 to 4294967295"},
        {"--seed 0x10 a", "\"0x10\" is not a number"},
        {"--seed 4294967296 a", "\"4294967296\" is not a number from 0 to 4294967295"},
        {"--seed '' a", "\"\" is not a number from 0 to 4294967295"},
        {"--count 0 a", "\"0\" is not a number from 1 to 1000000"},
        {"--count=1000001 a", "\"1000001\" is not a number from 1 to 1000000"},
        {"--count ten a", "\"ten\" is not a number from 1 to 1000000"},
        {"z", "unknown treasure code \"z\" (not in tesoros/tesoro.table)"},
        {"ab A", "unknown treasure code \"A\" (not in tesoros/tesoro.table)"},
        {"--data /nonexistent/quorlen a", "cannot read data folder /nonexistent/quorlen: No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const programrun run = runprogram(datadir(), "quorlen", std::string("treasure ") + c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Empty output shows that the arguments were checked before the first roll.
        EXPECT_EQ(run.out, "");
    }
}

TEST(TreasureProgram, HelpPrintsUsage) {
    // A valid code stands before --help, yet the usage is printed and no seed line appears on
    // standard error.
    const programrun run = runprogram(datadir(), "quorlen", "treasure a --help");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Rolls and prints a treasure for each code."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("--seed"), std::string::npos);
    EXPECT_NE(run.out.find("Exit status: 0 success, 1 problems found, 2 bad use."), std::string::npos);
    EXPECT_EQ(run.err, "");
}

}  // namespace
