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
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(datadir());
    quorlen_game game;
    stdoutcapture capture = startcapture();
    quorlen_newgame(&game);
    std::srand(seed);
    quorlen_calculatetreasure(&game, codes.c_str());
    std::string out = endcapture(capture);
    quorlen_destroygame(&game);
    std::filesystem::current_path(home);
    return out;
}

TEST(TreasureProgram, SeededRollsAreTheLibrarysAndRepeat) {
    const struct {
        const char *arguments;
        unsigned seed;
        const char *codes;  // as the library is given them
    } cases[] = {
        {"--seed 7 a w", 7, "aw"},
        {"--seed 7 aw", 7, "aw"},
        {"w --seed 4294967295", 4294967295u, "w"},
        {"--count 3 --seed 12345 ab", 12345, "aaabbb"},
        {"--seed 0 -- k", 0, "k"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const programrun first = runprogram(datadir(), "treasure", c.arguments);
        const programrun second = runprogram(datadir(), "treasure", c.arguments);
        EXPECT_EQ(first.status, 0);
        EXPECT_EQ(first.err, "seed: " + std::to_string(c.seed) + "\n");
        EXPECT_EQ(first.out, libraryrolls(c.seed, c.codes));
        EXPECT_EQ(second.out, first.out);
    }
}

TEST(TreasureProgram, ReportsTheTimeSeedSoTheRollRepeats) {
    const programrun run = runprogram(datadir(), "treasure", "r");
    EXPECT_EQ(run.status, 0);
    std::smatch seed;
    ASSERT_TRUE(std::regex_match(run.err, seed, std::regex("seed: ([0-9]+)\n")));
    EXPECT_EQ(runprogram(datadir(), "treasure", "--seed " + seed[1].str() + " r").out, run.out);
}

TEST(TreasureProgram, ReadsTheDataFolderItIsGiven) {
    const scratchfolder elsewhere;
    const programrun run = runprogram(elsewhere.path, "treasure", "--data '" + datadir() + "' --seed 5 p");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, libraryrolls(5, "p"));
}

TEST(TreasureProgram, TablesThatDoNotLoadEndWithStatusOne) {
    const scratchfolder empty;
    const programrun run = runprogram(empty.path, "treasure", "--seed 1 a");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.rfind("no se pudo abrir tesoros/tesoro.table\n", 0), 0u);
    EXPECT_EQ(run.err, "treasure: the treasure tables did not load (the loader says why on standard output)\n");
}

TEST(TreasureProgram, BadUseNamesTheProblemAndRollsNothing) {
    const struct {
        const char *arguments;
        const char *message;
    } cases[] = {
        {"", "no treasure code given (see treasure --help)"},
        {"--seed 3 ''", "no treasure code given (see treasure --help)"},
        {"--frobnicate a", "unknown option --frobnicate"},
        {"a --seed", "--seed needs a value"},
        {"a --count", "--count needs a value"},
        {"a --data", "--data needs a value"},
        {"--seed x1 a", "seed \"x1\" is not a number from 0 to 4294967295"},
        {"--seed -1 a", "seed \"-1\" is not a number from 0 to 4294967295"},
        {"--seed 4294967296 a", "seed \"4294967296\" is not a number from 0 to 4294967295"},
        {"--seed '' a", "seed \"\" is not a number from 0 to 4294967295"},
        {"--count 0 a", "count \"0\" is not a number from 1 to 1000000"},
        {"--count 1000001 a", "count \"1000001\" is not a number from 1 to 1000000"},
        {"--count ten a", "count \"ten\" is not a number from 1 to 1000000"},
        {"z", "unknown treasure code \"z\" (not in tesoros/tesoro.table)"},
        {"ab A", "unknown treasure code \"A\" (not in tesoros/tesoro.table)"},
        {"--data /nonexistent/quorlen a", "cannot enter data folder /nonexistent/quorlen: No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const programrun run = runprogram(datadir(), "treasure", c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("treasure: ") + c.message + "\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST(TreasureProgram, HelpPrintsUsage) {
    const programrun run = runprogram(datadir(), "treasure", "a --help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: treasure [--seed N] [--count N] [--data DIR] CODES...\n", 0), 0u);
    EXPECT_EQ(run.err, "");
}

}  // namespace
