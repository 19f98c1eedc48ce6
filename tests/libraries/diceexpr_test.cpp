// Dice expressions: the parser over a table of forms, limits and overflow
// attempts; the words of table texts; the generator against the published
// PCG32; open-ended rolls from scripted dice; exact odds known by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <pcg_random.hpp>
#include <string>
#include <vector>

#include "quorlen/quorlen.h"

namespace {

// Zeroes the expression first and passes the length explicitly. The status comes back through the
// pointer, so a refused text can be examined as well.
quorlen_diceexpr parsed(const std::string &text, int32_t *status) {
    quorlen_diceexpr expr{};
    *status = quorlen_parsedice(text.data(), text.size(), &expr);
    return expr;
}

TEST(DiceExpression, ParsesTheFormsAndRefusesTheRest) {
    // The defaults let a refused row give just its text and status. The factor applies before the
    // modifier: "2d10x5-1" is the sum times 5, minus 1. The wrapping numbers are picked to look
    // valid once truncated: 4294967298 becomes 2 dice and 4294967302 becomes 6 sides in 32 bits,
    // while 18446744073709551617 becomes a factor of 1 in 64.
    const struct {
        const char *text;
        int32_t status;
        uint32_t dice = 0, sides = 0;
        bool openended = false;
        uint32_t factor = 1;
        int64_t modifier = 0;
    } cases[] = {
        {"2d6", QUORLENDICE_OK, 2, 6, false, 1, 0},
        {"d6", QUORLENDICE_OK, 1, 6, false, 1, 0},
        {"d%", QUORLENDICE_OK, 1, 100, false, 1, 0},
        {"d100", QUORLENDICE_OK, 1, 100, false, 1, 0},
        {"1d10x100", QUORLENDICE_OK, 1, 10, false, 100, 0},
        {"3d6*2", QUORLENDICE_OK, 3, 6, false, 2, 0},
        {"2d6+3", QUORLENDICE_OK, 2, 6, false, 1, 3},
        {"2d6-3", QUORLENDICE_OK, 2, 6, false, 1, -3},
        {"2d10x5-1", QUORLENDICE_OK, 2, 10, false, 5, -1},
        {"d100!", QUORLENDICE_OK, 1, 100, true, 1, 0},
        {"1d100!", QUORLENDICE_OK, 1, 100, true, 1, 0},
        {"d%!", QUORLENDICE_OK, 1, 100, true, 1, 0},
        {"d100!+25", QUORLENDICE_OK, 1, 100, true, 1, 25},
        {"02d06", QUORLENDICE_OK, 2, 6, false, 1, 0},
        {"d1", QUORLENDICE_OK, 1, 1, false, 1, 0},
        {"1d6+0", QUORLENDICE_OK, 1, 6, false, 1, 0},
        // The limits themselves.
        {"1000d1000000", QUORLENDICE_OK, 1000, 1000000, false, 1, 0},
        {"1d6x1000000+1000000000", QUORLENDICE_OK, 1, 6, false, 1000000, 1000000000},
        {"1d6-1000000000", QUORLENDICE_OK, 1, 6, false, 1, -1000000000},
        // One past them.
        {"0d6", QUORLENDICE_BADDICE},
        {"1001d6", QUORLENDICE_BADDICE},
        {"d0", QUORLENDICE_BADSIDES},
        {"1d1000001", QUORLENDICE_BADSIDES},
        {"1d6x0", QUORLENDICE_BADFACTOR},
        {"1d6x1000001", QUORLENDICE_BADFACTOR},
        {"1d6+1000000001", QUORLENDICE_BADMODIFIER},
        {"1d6-1000000001", QUORLENDICE_BADMODIFIER},
        // Numbers that wrap 32 or 64 bits onto a small one.
        {"4294967298d6", QUORLENDICE_BADDICE},
        {"99999999999999999999999999d6", QUORLENDICE_BADDICE},
        {"1d4294967302", QUORLENDICE_BADSIDES},
        {"1d6x18446744073709551617", QUORLENDICE_BADFACTOR},
        {"1d6+18446744073709551616", QUORLENDICE_BADMODIFIER},
        {"1d6-9223372036854775808", QUORLENDICE_BADMODIFIER},
        // Malformed: left as text, never guessed.
        {"", QUORLENDICE_MALFORMED},
        {"d", QUORLENDICE_MALFORMED},
        {"2d", QUORLENDICE_MALFORMED},
        {"2d6x", QUORLENDICE_MALFORMED},
        {"2d6+", QUORLENDICE_MALFORMED},
        {"2d6x-3", QUORLENDICE_MALFORMED},
        {"2d6+3x2", QUORLENDICE_MALFORMED},
        {"2d6x2x2", QUORLENDICE_MALFORMED},
        {"2d6++1", QUORLENDICE_MALFORMED},
        {"2d6!", QUORLENDICE_MALFORMED},
        {"2d100!", QUORLENDICE_MALFORMED},
        {"d100!!", QUORLENDICE_MALFORMED},
        {"2D6", QUORLENDICE_MALFORMED},
        {"2d6 ", QUORLENDICE_MALFORMED},
        {" 2d6", QUORLENDICE_MALFORMED},
        {"+2d6", QUORLENDICE_MALFORMED},
        {"2dd6", QUORLENDICE_MALFORMED},
        {"d%6", QUORLENDICE_MALFORMED},
        {"2d6_oro", QUORLENDICE_MALFORMED},
        {"oro", QUORLENDICE_MALFORMED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int32_t status;
        const quorlen_diceexpr expr = parsed(c.text, &status);
        EXPECT_EQ(status, c.status) << quorlen_dicestatustext(status);
        // After a refusal the fields carry no promise, so they are not compared.
        if (c.status != QUORLENDICE_OK) continue;
        EXPECT_EQ(expr.dice, c.dice);
        EXPECT_EQ(expr.sides, c.sides);
        EXPECT_EQ(expr.openended, c.openended);
        EXPECT_EQ(expr.factor, c.factor);
        EXPECT_EQ(expr.modifier, c.modifier);
    }
}

TEST(DiceExpression, ParsesNoByteBeyondItsLength) {
    const char text[] = "2d6x100";
    quorlen_diceexpr expr{};
    // The buffer goes on with "x100" after these 3 bytes; reading on would give a factor of 100.
    ASSERT_EQ(quorlen_parsedice(text, 3, &expr), QUORLENDICE_OK);
    EXPECT_EQ(expr.factor, 1u);
    EXPECT_EQ(quorlen_parsedice(text, 5, &expr), QUORLENDICE_OK);
    EXPECT_EQ(expr.factor, 1u);  // "2d6x1"
    // Four bytes end at the "x", so the digits behind it must not rescue the expression.
    EXPECT_EQ(quorlen_parsedice(text, 4, &expr), QUORLENDICE_MALFORMED);
}

// Keeps the status beside the text, because a word that looks like dice but does not parse is
// still reported.
struct foundword {
    std::string word;
    int32_t status;
    // Lets EXPECT_EQ compare whole vectors of words, so a missing, extra or reordered word fails
    // too.
    bool operator==(const foundword &) const = default;
};

// The cursor starts at 0 and carries the position from call to call. A return of 1 means word was
// filled in; anything else ends the scan. Start and length index into text, so the word has to be
// copied out by length.
std::vector<foundword> wordsof(const char *text) {
    std::vector<foundword> words;
    size_t cursor = 0;
    quorlen_diceword word;
    while (quorlen_nextdiceword(text, &cursor, &word) == 1)
        words.push_back({std::string(text + word.start, word.length), word.status});
    return words;
}

TEST(DiceExpression, FindsTheExpressionsAmongTheWordsOfATableText) {
    // Underscores separate words, also when doubled or at the ends. "2d" and "d6junk" count as
    // failed attempts and come back as malformed, whereas ordinary words such as "2do", "de" or a
    // lone "d" are passed over. A word over a limit keeps its specific status, as "1001d6" does.
    const struct {
        const char *text;
        std::vector<foundword> words;
    } cases[] = {
        {"2d6_oro", {{"2d6", QUORLENDICE_OK}}},
        {"Cofre_de_1d10x100_oro", {{"1d10x100", QUORLENDICE_OK}}},
        {"d%", {{"d%", QUORLENDICE_OK}}},
        {"_2d6__d4_", {{"2d6", QUORLENDICE_OK}, {"d4", QUORLENDICE_OK}}},
        {"2d_oro", {{"2d", QUORLENDICE_MALFORMED}}},
        {"oro_2d6x", {{"2d6x", QUORLENDICE_MALFORMED}}},
        {"d6junk", {{"d6junk", QUORLENDICE_MALFORMED}}},
        {"1001d6_oro", {{"1001d6", QUORLENDICE_BADDICE}}},
        {"Joya_de_250_oro", {}},
        {"2do_piso_de_dados", {}},
        {"-10%_peso", {}},
        {"x2_PP", {}},
        {"+5_magico", {}},
        {"Daga", {}},
        {"d", {}},
        {"de", {}},
        {"", {}},
        {"_", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(wordsof(c.text), c.words) << c.text;
}

TEST(DiceGenerator, IsThePublishedPcg32WithItsBoundedDraws) {
    // The seeds include 0, the largest 32-bit value and the largest 64-bit value, so a seed cut to
    // 32 bits would show.
    for (const uint64_t seed : {uint64_t{0}, uint64_t{1}, uint64_t{42}, uint64_t{4294967295u}, ~uint64_t{0}}) {
        SCOPED_TRACE(seed);
        pcg32 reference(seed);
        quorlen_dicegenerator ours;
        quorlen_seeddice(&ours, seed);
        // Both generators advance in step and are not reseeded before the bounded draws, so any
        // difference in the number of raw values consumed shows up in a later comparison.
        for (int i = 0; i < 1000; i++) ASSERT_EQ(quorlen_nextdicevalue(&ours), reference());
        // The reference draws from 0 to sides - 1 and a die shows 1 to sides, hence the + 1. With
        // 4294967295 sides the top result still fits in 32 bits.
        for (const uint32_t sides : {1u, 2u, 6u, 7u, 100u, 1000000u, 4294967295u})
            for (int i = 0; i < 200; i++) ASSERT_EQ(quorlen_rolldie(&ours, sides), reference(sides) + 1);
    }
}

// An open-ended roll from scripted d100s: the total, and that the roll asks
// for exactly the scripted dice.
TEST(OpenEndedRoll, AddsOnHighRollsAndSubtractsAfterALowOne) {
    // A roll of 96 or more asks for another die; 95 does not. A first roll of 5 or less turns the
    // following dice into subtractions: 2, 97, 20 gives 2 - 97 - 20 = -115. Low rolls later in the
    // chain have no such effect, so 96, 5 is 101 and 100, 100, 1 is 201.
    const struct {
        std::vector<uint32_t> d100s;
        int64_t total;
    } cases[] = {
        {{96, 97, 12}, 205},
        {{3, 45}, -42},
        {{2, 97, 20}, -115},
        {{50}, 50},
        {{6}, 6},
        {{95}, 95},
        {{100, 100, 1}, 201},
        {{96, 5}, 101},
        {{5, 96, 96, 4}, -191},
        {{1, 100, 96, 99, 3}, -297},
    };
    for (const auto &c : cases) {
        // An all-zero roll is the starting state; more is false in it although the first die is
        // still to come.
        quorlen_openroll roll{};
        for (size_t i = 0; i < c.d100s.size(); i++) {
            // The first die is added unasked. Each later one must have been requested by the die
            // before it, which catches a chain that ends too early.
            ASSERT_TRUE(i == 0 || roll.more) << "asked for no die " << i + 1;
            quorlen_addopenroll(&roll, c.d100s[i]);
        }
        // Catches the opposite case, a chain that wants more dice than the script holds.
        EXPECT_FALSE(roll.more);
        EXPECT_EQ(roll.total, c.total);
        EXPECT_EQ(roll.rolls, c.d100s.size());
    }
}

TEST(OpenEndedRoll, StopsAtItsLimit) {
    quorlen_openroll roll{};
    // The body must run once before the test, since more starts out false. A 100 always continues
    // the chain, so nothing but the limit can end this loop.
    do quorlen_addopenroll(&roll, 100);
    while (roll.more);
    EXPECT_EQ(roll.rolls, QUORLENDICEMAXOPENROLLS);
    EXPECT_EQ(roll.total, 100 * int64_t{QUORLENDICEMAXOPENROLLS});
}

// For texts that must parse. It uses EXPECT because googletest's fatal assertions need a function
// returning void; after a failure the caller still receives the expression.
quorlen_diceexpr expression(const char *text) {
    quorlen_diceexpr expr{};
    EXPECT_EQ(quorlen_parsedice(text, std::strlen(text), &expr), QUORLENDICE_OK) << text;
    return expr;
}

TEST(DiceRoll, RollsEachDieAndAppliesFactorAndModifier) {
    const struct {
        const char *text;
        uint32_t sides;
    } cases[] = {{"3d6+2", 6}, {"1d10x100", 10}, {"2d10*5-1", 10}, {"1000d1000000", 1000000}, {"d1-7", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const quorlen_diceexpr expr = expression(c.text);
        // Two generators with one seed must yield the same dice, which shows that a roll depends
        // on nothing but the expression and the generator.
        quorlen_dicegenerator generator, again;
        quorlen_seeddice(&generator, 7);
        quorlen_seeddice(&again, 7);
        quorlen_diceroll roll, repeated;
        quorlen_rolldice(&expr, &generator, &roll);
        quorlen_rolldice(&expr, &again, &repeated);
        // Fatal, because the loop below reads that many entries of roll.dice.
        ASSERT_EQ(roll.ndice, expr.dice);
        int64_t sum = 0;
        for (uint32_t i = 0; i < roll.ndice; i++) {
            EXPECT_GE(roll.dice[i], 1u);
            EXPECT_LE(roll.dice[i], c.sides);
            EXPECT_EQ(roll.dice[i], repeated.dice[i]);
            sum += roll.dice[i];
        }
        EXPECT_EQ(roll.sum, sum);
        // The factor multiplies the sum, not the modifier: dice 4 and 9 in "2d10*5-1" give 13 * 5
        // - 1 = 64. The total can be negative, as "d1-7" always gives -6.
        EXPECT_EQ(roll.total, sum * expr.factor + expr.modifier);
    }
}

TEST(DiceRoll, OpenEndedRollsKeepTheirChain) {
    const quorlen_diceexpr expr = expression("d100!+10");
    quorlen_dicegenerator generator;
    quorlen_seeddice(&generator, 1);
    bool chained = false;
    for (int n = 0; n < 2000; n++) {
        quorlen_diceroll roll;
        quorlen_rolldice(&expr, &generator, &roll);
        // Feeds the recorded dice, in order, through the step function again. The replay must end
        // exactly where the record ends, and its signed total must equal roll.sum; the modifier of
        // 10 appears in roll.total alone.
        quorlen_openroll replay{};
        for (uint32_t i = 0; i < roll.ndice; i++) quorlen_addopenroll(&replay, roll.dice[i]);
        ASSERT_FALSE(replay.more);
        ASSERT_EQ(roll.sum, replay.total);
        ASSERT_EQ(roll.total, replay.total + 10);
        // Ten of the hundred first faces, 1 to 5 and 96 to 100, lead to a second die, so about 200
        // of the 2000 rolls should chain. Without this flag the test could pass on single dice.
        chained = chained || roll.ndice > 1;
    }
    EXPECT_TRUE(chained);
}

// Entry i holds the number of ways to reach the lowest sum plus i, the lowest sum being the number
// of dice. The buffer starts at the largest size and is cut to the count returned.
std::vector<double> oddsof(const char *text) {
    const quorlen_diceexpr expr = expression(text);
    std::vector<double> ways(QUORLENDICEMAXODDSVALUES);
    const int64_t values = quorlen_diceodds(&expr, ways.data(), ways.size());
    EXPECT_EQ(values, static_cast<int64_t>(quorlen_countdicevalues(&expr))) << text;
    // A refusal returns -1, which as a size_t would be enormous, so it becomes an empty vector
    // instead.
    ways.resize(values > 0 ? static_cast<size_t>(values) : 0);
    return ways;
}

TEST(DiceOdds, CountsTheOutcomesOfEachSumExactly) {
    EXPECT_EQ(oddsof("2d6"), (std::vector<double>{1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1}));
    const std::vector<double> threed6 = oddsof("3d6");
    // Fatal, since the entries are indexed next. The sums 3 to 18 make 16 entries, and sum 10 sits
    // at 10 - 3.
    ASSERT_EQ(threed6.size(), 16u);
    EXPECT_EQ(threed6[10 - 3], 27);
    EXPECT_EQ(threed6[11 - 3], 27);
    EXPECT_EQ(threed6[0], 1);
    double all = 0;
    for (const double ways : threed6) all += ways;
    EXPECT_EQ(all, 216);
    EXPECT_EQ(oddsof("d4"), (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(oddsof("5d1"), (std::vector<double>{1}));
    // 100d100: exact in the tails, 100^100 outcomes in all.
    const std::vector<double> hundred = oddsof("100d100");
    // Sums run from 100 to 10000, which makes 9901 entries.
    ASSERT_EQ(hundred.size(), 9901u);
    EXPECT_EQ(hundred[0], 1);
    EXPECT_EQ(hundred[1], 100);
    // Sum 102 needs either two dice showing 2, in 4950 ways, or one die showing 3, in 100 ways.
    EXPECT_EQ(hundred[2], 5050);
    EXPECT_EQ(hundred.back(), 1);
    double total = 0;
    for (const double ways : hundred) total += ways;
    // 100^100 is 1e200, within the range of a double but beyond its exact integers, so the whole
    // is compared by ratio.
    EXPECT_NEAR(total / 1e200, 1, 1e-12);
}

TEST(DiceOdds, RefusesWhatItCannotTabulate) {
    std::vector<double> ways(QUORLENDICEMAXODDSVALUES);
    // "1d10001" and "2d5001" would each need 10001 entries. "101d2" would need just 102, so it is
    // refused for its number of dice and not for its size.
    for (const char *text : {"d100!", "101d2", "1d10001", "2d5001"}) {
        const quorlen_diceexpr expr = expression(text);
        EXPECT_EQ(quorlen_diceodds(&expr, ways.data(), ways.size()), -1) << text;
    }
    const quorlen_diceexpr expr = expression("2d6");
    // The capacity argument decides, not the real size of the vector: 2d6 has 11 sums, so 10 is
    // one too few.
    EXPECT_EQ(quorlen_diceodds(&expr, ways.data(), 10), -1);
    EXPECT_EQ(quorlen_diceodds(&expr, ways.data(), 11), 11);
}

TEST(DiceOdds, GivesTheMeanAndDeviation) {
    // One die of s sides has variance (s * s - 1) / 12, and variances add up over the dice: 3d6
    // gives 3 * 35 / 12 = 35 / 4. The factor scales mean and deviation, while the modifier moves
    // the mean alone.
    const struct {
        const char *text;
        double mean, deviation;
    } cases[] = {
        {"3d6", 10.5, std::sqrt(35.0 / 4)},
        {"2d6+3", 10, std::sqrt(35.0 / 6)},
        {"1d10x100", 550, 100 * std::sqrt(99.0 / 12)},
        {"d1-7", -6, 0},
    };
    for (const auto &c : cases) {
        const quorlen_diceexpr expr = expression(c.text);
        EXPECT_DOUBLE_EQ(quorlen_dicemean(&expr), c.mean) << c.text;
        EXPECT_NEAR(quorlen_dicedeviation(&expr), c.deviation, 1e-12) << c.text;
    }
}

// The moments of every chain of up to depth d100s, each weighted by its
// chance, from the scripted step itself.
void addchains(const quorlen_openroll &roll, double chance, int depth, double *mean, double *square) {
    for (uint32_t d100 = 1; d100 <= 100; d100++) {
        // Each face works on its own copy, so all hundred continue from the same state.
        quorlen_openroll next = roll;
        quorlen_addopenroll(&next, d100);
        // A chain that still wants dice at the last level is counted with the total it has so far,
        // so the chances always add up to 1.
        if (next.more && depth > 1) {
            addchains(next, chance / 100, depth - 1, mean, square);
        } else {
            *mean += chance / 100 * static_cast<double>(next.total);
            *square += chance / 100 * static_cast<double>(next.total * next.total);
        }
    }
}

TEST(DiceOdds, GivesTheMomentsOfAnOpenEndedRoll) {
    double mean = 0, square = 0;
    // Ten faces continue after the first die and five after each later one, so a chain asks for a
    // ninth die with a chance of 0.1 * 0.05^7, about 8e-11. Cutting at 8 therefore stays within
    // the tolerance.
    addchains({}, 1, 8, &mean, &square);
    const quorlen_diceexpr expr = expression("d100!");
    EXPECT_NEAR(quorlen_dicemean(&expr), mean, 1e-6);
    // The variance is the mean of the squares minus the square of the mean.
    EXPECT_NEAR(quorlen_dicedeviation(&expr), std::sqrt(square - mean * mean), 1e-6);
}

}  // namespace
