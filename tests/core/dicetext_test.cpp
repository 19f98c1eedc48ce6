// Table texts with their dice rolled: how a roll is shown, what a money text
// is worth, the mean of a text's dice, and the malformed expressions of a
// data folder.
#include "core/rolls/dicetext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// A roll with scripted dice.
rolledexpr scripted(const char *source, std::vector<uint32_t> dice, size_t start = 0) {
    // The braces zero the whole struct first, so a sum that starts at 0 can be built up die by die
    // below.
    rolledexpr roll{};
    roll.source = source;
    roll.start = start;
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
    // form: a source that does not parse fails the test but still yields a roll.
    EXPECT_EQ(quorlen_parsedice(source, std::strlen(source), &roll.expr), QUORLENDICE_OK) << source;
    roll.dice = dice;
    // The chain is fed whatever the expression is, but its total replaces the plain sum only for
    // an open-ended one. With 96, 97, 12 both ways give 205; with 3, 45 the plain sum is 48 while
    // the chain gives -42, as a low first die has the later dice taken off.
    quorlen_openroll chain{};
    for (const uint32_t die : dice) {
        quorlen_addopenroll(&chain, die);
        roll.sum += die;
    }
    if (roll.expr.openended) roll.sum = chain.total;
    // The factor comes before the modifier: 2d6x10-2 with 5 and 3 is 8 × 10 - 2 = 78, not 8 × 8.
    roll.total = roll.sum * roll.expr.factor + roll.expr.modifier;
    return roll;
}

// The dice are scripted, so the expected texts are fixed. A lone die with neither factor nor
// modifier is shown bare, with no equals sign, and brackets appear where several dice are
// multiplied. In an open-ended roll that began low, the later dice are shown with minus signs.
TEST(DiceText, ShowsEachRollDieByDie) {
    const struct {
        rolledexpr roll;
        const char *shown;
    } cases[] = {
        {scripted("d100", {57}), "57"},
        {scripted("2d6", {5, 3}), "5 + 3 = 8"},
        {scripted("1d10x100", {7}), "7 × 100 = 700"},
        {scripted("2d6x10-2", {5, 3}), "(5 + 3) × 10 - 2 = 78"},
        {scripted("d6+2", {4}), "4 + 2 = 6"},
        {scripted("d100!", {96, 97, 12}), "96 + 97 + 12 = 205"},
        {scripted("d100!", {3, 45}), "3 - 45 = -42"},
        {scripted("d100!", {2, 97, 20}), "2 - 97 - 20 = -115"},
        {scripted("d100!+25", {50}), "50 + 25 = 75"},
    };
    for (const auto &c : cases) EXPECT_EQ(showroll(c.roll), c.shown) << c.roll.source;
}

// Underscores stand for spaces in table texts. The roll in the chest text starts at 9, the length
// of "Cofre_de_", and that offset tells the writer where to put the rolled dice. A text with no
// rolls gets no arrow, even when it holds something close to an expression, as "2d6x" does, and a
// null text is shown as "--".
TEST(DiceText, ShowsATextWithItsDiceInPlace) {
    const rolledtext coins{"2d6_oro", {scripted("2d6", {5, 3})}};
    EXPECT_EQ(writtenwords(coins), "2d6 oro");
    EXPECT_EQ(rolledwords(coins), "8 oro");
    EXPECT_EQ(rolledline(coins), "2d6 oro → 5 + 3 = 8 oro");
    const rolledtext chest{"Cofre_de_1d10x100_oro", {scripted("1d10x100", {7}, 9)}};
    EXPECT_EQ(rolledline(chest), "Cofre de 1d10x100 oro → Cofre de 7 × 100 = 700 oro");
    EXPECT_EQ(rolledline({"Joya_de_250_oro", {}}), "Joya de 250 oro");
    EXPECT_EQ(rolledline({"2d6x_oro", {}}), "2d6x oro");
    EXPECT_EQ(rolledline({nullptr, {}}), "--");
}

// "2d6x" is passed over, so three rolls come from four candidates. The second one's start of 13
// counts the skipped text too: "1d4_y_" is 6 characters, "2d6x_" 5 and "y_" 2.
TEST(DiceText, RollsTheWellFormedExpressionsOfAText) {
    quorlen_dicegenerator dice;
    // The checks look at sources, offsets and how many dice were thrown, not at their values, so
    // they hold for other seeds as well.
    quorlen_seeddice(&dice, 3);
    const rolledtext rolled = rolltext("1d4_y_2d6x_y_d%_de_3d6+1", &dice);
    ASSERT_EQ(rolled.rolls.size(), 3u);
    EXPECT_EQ(rolled.rolls[0].source, "1d4");
    EXPECT_EQ(rolled.rolls[1].source, "d%");
    EXPECT_EQ(rolled.rolls[1].start, 13u);
    EXPECT_EQ(rolled.rolls[2].source, "3d6+1");
    EXPECT_EQ(rolled.rolls[2].dice.size(), 3u);
    EXPECT_TRUE(rolltext(nullptr, &dice).rolls.empty());
}

// A text counts as coins when it is just an amount and a metal, and as a valuable when an item and
// "de" come before them. Only the last "de" parts the item from its worth, which is why "Cuenta de
// ambar" stays whole. An amount with no metal, a metal with no amount, or a number of 16 digits
// falls to other, with amount 0 and empty names.
TEST(DiceText, ReadsWhatAMoneyTextIsWorth) {
    const struct {
        rolledtext text;
        moneykind kind;
        int64_t amount;
        const char *metal, *item;
    } cases[] = {
        {{"2d6_oro", {scripted("2d6", {5, 3})}}, moneykind::coins, 8, "oro", ""},
        {{"250_plata", {}}, moneykind::coins, 250, "plata", ""},
        {{"Joya_de_250_oro", {}}, moneykind::valuable, 250, "oro", "Joya"},
        {{"Cofre_de_1d10x100_oro", {scripted("1d10x100", {7}, 9)}}, moneykind::valuable, 700, "oro", "Cofre"},
        {{"Perla_negra_de_5000_oro", {}}, moneykind::valuable, 5000, "oro", "Perla negra"},
        {{"Tridente_del_rey_ahogado_de_20000_oro", {}}, moneykind::valuable, 20000, "oro", "Tridente del rey ahogado"},
        {{"Cuenta_de_ambar_de_5_oro", {}}, moneykind::valuable, 5, "oro", "Cuenta de ambar"},
        {{"Mapa_viejo", {}}, moneykind::other, 0, "", ""},
        {{"oro", {}}, moneykind::other, 0, "", ""},
        {{"25_", {}}, moneykind::other, 0, "", ""},
        {{"2d6x_oro", {}}, moneykind::other, 0, "", ""},
        {{"1234567890123456_oro", {}}, moneykind::other, 0, "", ""},
        {{nullptr, {}}, moneykind::other, 0, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.text != nullptr ? c.text.text : "(missing)");
        const moneyvalue value = valueof(c.text);
        EXPECT_EQ(value.kind, c.kind);
        EXPECT_EQ(value.amount, c.amount);
        EXPECT_EQ(value.metal, c.metal);
        EXPECT_EQ(value.item, c.item);
    }
    // Sums stop at the ends of the 64-bit range instead of wrapping: INT64_MAX - 1 plus 5 gives
    // INT64_MAX.
    EXPECT_EQ(addamounts(INT64_MAX - 1, 5), INT64_MAX);
    EXPECT_EQ(addamounts(INT64_MIN + 1, -5), INT64_MIN);
    EXPECT_EQ(addamounts(-3, 5), 2);
}

// Each expression is replaced by its mean, then the words are kept: 1d10x100 is 5.5 × 100 = 550,
// and 1d4-3 is 2.5 - 3 = -0.5. A text without a well-formed expression gives an empty string, not
// its own words, so a caller can tell that there is no mean to show.
TEST(DiceText, GivesTheMeanOfATextsDice) {
    const struct {
        const char *text, *mean;
    } cases[] = {
        {"2d6_oro", "7 oro"},
        {"1d6_plata", "3.5 plata"},
        {"Cofre_de_1d10x100_oro", "Cofre de 550 oro"},
        {"1d4_y_1d4-3", "2.5 y -0.5"},
        {"Joya_de_250_oro", ""},
        {"2d6x_oro", ""},
        {nullptr, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(meanwords(c.text), c.mean) << (c.text ? c.text : "(missing)");
}

TEST(DiceText, FindsTheMalformedExpressionsOfAFolder) {
    quorlen_game clean{};
    quorlen_newgamein(&clean, datadir().c_str(), 1);
    EXPECT_TRUE(findmalformedexprs(clean).empty());
    quorlen_destroygame(&clean);

    // The folder holds this one table and nothing else, so the problems found can come from
    // nowhere else.
    const scratchfolder scratch;
    const std::string &dir = scratch.path;
    writefile(dir + "/tesoros/dincomposicion.table",
              "Tirada Pobre Rico\n00-49 2d6x_cobre 2d6_oro\n50-99 1001d6_plata Cofre_de_2d_y_d0_oro\n");
    quorlen_game game{};
    quorlen_newgamein(&game, dir.c_str(), 1);
    std::vector<std::string> found;
    // The expected list fixes the order too: row by row, column by column, and from left to right
    // within a cell, so "2d" comes before "d0".
    for (const malformedexpr &problem : findmalformedexprs(game)) {
        EXPECT_STREQ(problem.path, "tesoros/dincomposicion.table");
        found.push_back(describe(problem));
    }
    quorlen_destroygame(&game);
    // The wording for a malformed expression is taken from the library, so this test does not
    // break when that sentence is reworded. The two range messages are spelled out in full below.
    const std::string notexpr = quorlen_dicestatustext(QUORLENDICE_MALFORMED);
    EXPECT_EQ(found, (std::vector<std::string>{
                         "dice expression \"2d6x\" in \"2d6x_cobre\" is left as text, " + notexpr +
                             " (row 1, column \"Pobre\")",
                         "dice expression \"1001d6\" in \"1001d6_plata\" is left as "
                         "text, the number of dice is not 1 to 1000 (row 2, column \"Pobre\")",
                         "dice expression \"2d\" in \"Cofre_de_2d_y_d0_oro\" is left as "
                         "text, " +
                             notexpr + " (row 2, column \"Rico\")",
                         "dice expression \"d0\" in \"Cofre_de_2d_y_d0_oro\" is left as "
                         "text, the number of sides is not 1 to 1000000 (row 2, column \"Rico\")",
                     }));
}

}  // namespace
