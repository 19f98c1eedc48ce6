// The roll command end to end: each die shown, seeds that repeat, the exact
// odds of 3d6, d100 rolls on tables of the data folder and of one's own,
// the log, and bad use that rolls nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "core/rolls/rollact.h"
#include "testutil.h"

namespace {

// Each test starts quorlen as a separate process and checks its exit status, standard output and
// standard error, through this helper when the shipped data folder will do and through runprogram
// directly when the test needs a folder of its own. Runs are tied together by their seed: a run is
// compared with another run of the same seed, with the JSON that actjson builds inside the test
// process by calling rollact and drawrolls, or with the lines of a log. Text is spelled out in
// full mainly for odds and errors, which do not depend on the dice drawn.
programrun roll(const std::string &arguments) {
    return runprogram(datadir(), "quorlen", "roll " + arguments);
}

TEST(RollProgram, PrintsTheExactOddsOf3d6) {
    const programrun run = roll("--odds 3d6");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The bars are scaled to the likeliest value, which gets 40 marks, and rounded to the nearest
    // mark: 27/216 gives 40, 25/216 gives 25 x 40 / 27 = 37.04, so 37, and 1/216 gives 1.48, so 1.
    EXPECT_EQ(run.out,
              "3d6: min 3, max 18, mean 10.5, standard deviation 2.96, 216 equally likely outcomes\n"
              " 3   1/216    0.46% #\n"
              " 4   3/216    1.39% ####\n"
              " 5   6/216    2.78% #########\n"
              " 6  10/216    4.63% ###############\n"
              " 7  15/216    6.94% ######################\n"
              " 8  21/216    9.72% ###############################\n"
              " 9  25/216   11.57% #####################################\n"
              "10  27/216   12.50% ########################################\n"
              "11  27/216   12.50% ########################################\n"
              "12  25/216   11.57% #####################################\n"
              "13  21/216    9.72% ###############################\n"
              "14  15/216    6.94% ######################\n"
              "15  10/216    4.63% ###############\n"
              "16   6/216    2.78% #########\n"
              "17   3/216    1.39% ####\n"
              "18   1/216    0.46% #\n");
}

TEST(RollProgram, PrintsOddsOfSeveralExpressionsAndOfLargeOnes) {
    const programrun run = roll("--odds 2d6 1d10x100+5 100d100");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(" 7  6/36   16.67% ########################################\n"), std::string::npos);
    // The multiplier scales the spread while the number added only shifts it: a d10 has deviation
    // 2.8723, so x100 gives 287.23 and +5 changes only min, max and mean. The newline at the start
    // of the searched text pins it to the start of a line.
    EXPECT_NE(run.out.find("\n1d10x100+5: min 105, max 1005, mean 555, standard deviation 287.23, 10 equally"),
              std::string::npos);
    // Only values that can come up get a line, and with ten equal chances each is the likeliest,
    // so each bar has the full 40 marks. Values are padded to the width of the largest, here the
    // four digits of 1005.
    EXPECT_NE(run.out.find("\n 105  1/10   10.00% ########################################\n"), std::string::npos);
    // 100^100 outcomes are beyond exact counts: percents only.
    EXPECT_NE(run.out.find("\n100d100: min 100, max 10000, mean 5050, standard deviation 288.66\n  100    0.00%\n"),
              std::string::npos);
}

TEST(RollProgram, ShowsEachDieAndRepeatsWithItsSeed) {
    // The seed is reported on standard error, so standard output holds nothing but rolls. With
    // --count 2 the whole list of expressions is gone through twice, not each expression twice in
    // a row, which is why the {2} in the pattern is around all four lines.
    const programrun run = roll("--seed 7 --count 2 3d6 d100! 1d10x100 2d6+3");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "seed: 7\n");
    const std::regex lines(
        "(3d6: [1-6] \\+ [1-6] \\+ [1-6] = [0-9]+\nd100!: [0-9 +-=]+\n1d10x100: ([1-9]|10) × 100 = [0-9]+\n"
        "2d6\\+3: [1-6] \\+ [1-6] \\+ 3 = [0-9]+\n){2}");
    EXPECT_TRUE(std::regex_match(run.out, lines)) << run.out;
    EXPECT_EQ(roll("--seed 7 --count 2 3d6 d100! 1d10x100 2d6+3").out, run.out);
    EXPECT_NE(roll("--seed 8 --count 2 3d6 d100! 1d10x100 2d6+3").out, run.out);
    // Without --seed the program picks a seed and reports it the same way, so the run can be had
    // again by passing that number back.
    const programrun unseeded = roll("d20");
    // The match keeps iterators into unseeded.err rather than a copy, so that string must stay
    // alive and unchanged until seed[1] is read.
    std::smatch seed;
    ASSERT_TRUE(std::regex_match(unseeded.err, seed, std::regex("seed: ([0-9]+)\n")));
    EXPECT_EQ(roll("--seed " + seed[1].str() + " d20").out, unseeded.out);
}

// The roll act's JSON document for one roll of expr, drawn with seed.
std::string actjson(const std::string &expr, uint32_t seed) {
    foldersource source("");
    rollask ask;
    ask.exprs = {expr};
    ask.seed = seed;
    const result<rollready> ready = rollact(source, ask);
    // A refused expression comes back as its error text in place of a document, which lets a test
    // compare the message with the same call. The function given to errortext returns field names
    // as they are.
    if (!ready) return errortext(ready.error(), [](std::string_view field) { return std::string(field); });
    nlohmann::ordered_json rolls = nlohmann::ordered_json::array();
    // drawrolls hands over the rolls one by one, and they are gathered here into one array.
    // ordered_json keeps keys in the order they were added, which matters because the result is
    // compared with the program's output as text.
    drawrolls(*ready, [&](const rolldrawn &drawn) {
        rolls.push_back(drawn.document);
        return true;
    });
    return jsontext(nlohmann::ordered_json{{"seed", seed}, {"rolls", rolls}});
}

TEST(RollProgram, JsonIsWhatTheActGives) {
    // The last expression sits at both limits of the grammar, 1000 dice and 1000000 sides.
    for (const char *expr : {"3d6", "d100!", "1000d1000000"})
        EXPECT_EQ(roll(std::string("--format json --seed 7 ") + expr).out, actjson(expr, 7));
    EXPECT_EQ(actjson("2d", 7), "\"2d\": not a dice expression (NdM, dM, d%, d100!, then xK or *K, then +K or -K)");
    const nlohmann::json two = nlohmann::json::parse(roll("--format json --seed 1 --count 2 2d6 d4").out);
    // Two expressions times --count 2 make four rolls in the order 2d6, d4, 2d6, d4, so index 3 is
    // a d4. The size is asserted first since the next line indexes the array.
    ASSERT_EQ(two["rolls"].size(), 4u);
    EXPECT_EQ(two["rolls"][3]["expr"], "d4");
    // A streamed run is byte for byte jsontext of its whole document.
    for (const char *run : {"--count 3 2d6 d4", "--count 1000 d100!+25", "--count 2 --table tamanno"}) {
        // 4294967295 is the largest seed the option takes, so this also shows that it comes
        // through the JSON unharmed.
        const std::string out = roll(std::string("--format json --seed 4294967295 ") + run).out;
        // The parse has to be into ordered_json: plain json sorts its keys, and the text written
        // again would then differ from the output even when the content is the same.
        EXPECT_EQ(jsontext(nlohmann::ordered_json::parse(out)), out) << run;
    }
}

TEST(RollProgram, RollsD100OnATableAndShowsTheRowWithItsDice) {
    // A bare name is enough to find a table in a subfolder, and the output names the path it was
    // found under. Without --column, every column of the row is listed on its own line.
    const programrun row = roll("--seed 7 --table tamanno");
    EXPECT_EQ(row.status, 0);
    EXPECT_TRUE(
        std::regex_match(row.out, std::regex("tesoros/tamanno.table: d100 [0-9]{2}, row [0-9]+ \\(key [0-9-]+\\)\n"
                                             "  Pobre: [0-9]+\n  Normal: [0-9]+\n  Armeria: [0-9]+\n"
                                             "  Arcano: [0-9]+\n  Regio: [0-9]+\n")))
        << row.out;
    // Two hundred rolls with a fixed seed are enough to reach both kinds of cell looked for below:
    // one that starts with its dice and one with dice inside other words, where the text around
    // them is kept.
    const programrun cells = roll("--seed 7 --count 200 --table tesoros/dincomposicion.table --column Regio");
    EXPECT_EQ(cells.status, 0);
    EXPECT_NE(cells.out.find(", Regio: 3d100 oro → "), std::string::npos) << cells.out;
    EXPECT_NE(cells.out.find(", Regio: Cofre de 1d10x1000 oro → Cofre de "), std::string::npos);
    // With --column each roll takes exactly one line, so the newlines count the rolls.
    EXPECT_EQ(std::count(cells.out.begin(), cells.out.end(), '\n'), 200);
    EXPECT_EQ(roll("--seed 7 --count 200 --table dincomposicion --column Regio").out, cells.out);
    // Names of tables and columns match whatever their case, and an accented letter matches its
    // plain one. Since the output is compared whole, the spelling asked for must not show up in
    // it.
    EXPECT_EQ(roll("--seed 7 --count 200 --table DINCOMPOSICIÓN --column regio").out, cells.out);
}

TEST(RollProgram, RollsOnATableOfOnesOwn) {
    const scratchfolder scratch;
    const std::string &dir = scratch.path;
    writefile(dir + "/encuentros.table", "Tirada Que Cuantos\n00-49 Lobos 2d4\n50-99 Bandidos 1d6+1\n");
    // The rows stop at 49, so any d100 of 50 or more has no row. That is a result to report, not
    // an error: the run still exits with 0.
    writefile(dir + "/sincubrir.table", "Tirada Que\n00-49 Lobos\n");
    writefile(dir + "/nombres.table", "Nombre Sexo\nAna f\n");
    const programrun run = runprogram(dir, "quorlen", "roll --data . --seed 2 --count 20 --table encuentros");
    const programrun gaps = runprogram(dir, "quorlen", "roll --data . --seed 2 --count 20 --table sincubrir");
    const programrun keyless = runprogram(dir, "quorlen", "roll --data . --table nombres");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("  Que: Lobos\n  Cuantos: 2d4 → "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  Que: Bandidos\n  Cuantos: 1d6+1 → "), std::string::npos) << run.out;
    EXPECT_EQ(gaps.status, 0);
    EXPECT_NE(gaps.out.find(", no row covers it\n"), std::string::npos) << gaps.out;
    // The first column of nombres.table holds names, so there is nothing to match a d100 against,
    // and the table is refused with status 2 before any roll.
    EXPECT_EQ(keyless.status, 2);
    EXPECT_EQ(keyless.err,
              "quorlen roll: nombres.table: column 0 does not hold d100 keys (00 to 99, or ranges such as 07-12)\n");
}

TEST(RollProgram, LogsOneLinePerRoll) {
    const scratchfolder scratch;
    const std::string &dir = scratch.path;
    const std::string log = dir + "/rolls.log";
    EXPECT_EQ(roll("--seed 5 --count 3 --log '" + log + "' 2d6").status, 0);
    // This second run uses the same log and must add to it: three lines from the first run and one
    // from this make the four entries asserted below.
    EXPECT_EQ(roll("--seed 6 --log '" + log + "' --table tamanno --column Regio").status, 0);
    const std::string lines = readfile(log);
    std::vector<nlohmann::json> entries;
    size_t start = 0;
    // Only text ended by a newline counts as an entry, so a last line left without one would be
    // missing from entries and fail the size check.
    for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
        entries.push_back(nlohmann::json::parse(lines.substr(start, end - start)));
    ASSERT_EQ(entries.size(), 4u);
    const nlohmann::json rolls = nlohmann::json::parse(roll("--seed 5 --count 3 --format json 2d6").out);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(entries[i]["command"], "roll");
        EXPECT_EQ(entries[i]["seed"], 5);
        // index counts from 1 while the arrays count from 0, hence i + 1. The result is the same
        // document that --format json gives for that roll under the same seed.
        EXPECT_EQ(entries[i]["index"], i + 1);
        EXPECT_EQ(entries[i]["input"], "2d6");
        EXPECT_EQ(entries[i]["result"], rolls["rolls"][i]);
    }
    // For a table roll the input keeps the name as it was asked for, while the result names the
    // path the table was found under.
    EXPECT_EQ(entries[3]["input"], "--table tamanno --column Regio");
    EXPECT_EQ(entries[3]["result"]["table"], "tesoros/tamanno.table");
}

TEST(RollProgram, TheLogIsNeverAFileTheRunReads) {
    const scratchfolder scratch;
    const std::string game = scratch.path + "/game";
    // The runs work on a copy of the data folder, so a log written into a table by mistake spoils
    // only scratch files.
    std::filesystem::copy(datadir(), game, std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(game + "/tesoros/tamanno.table", scratch.path + "/mine.table");
    // A link's relative target is resolved from the folder holding the link, so game/mine.table
    // leads to mine.table in the scratch folder, and stats.link below leads into game.
    std::filesystem::create_symlink("../mine.table", game + "/mine.table");
    std::filesystem::create_symlink("game/stats.table", scratch.path + "/stats.link");
    // A hard link has a path of its own that resolves to nothing else, so comparing resolved paths
    // cannot catch this case; the files themselves must be compared.
    std::filesystem::create_hard_link(game + "/characters/idris.char", scratch.path + "/idris.char");
    const std::string data = "--data game --seed 1 ";
    const struct {
        std::string arguments;
        std::string file;  // the file refused
    } refused[] = {
        {"treasure " + data + "--log stats.link a", "game/stats.table"},
        {"treasure " + data + "--log game/tesoros/../tesoros/tesoro.table a", "game/tesoros/tesoro.table"},
        {"treasure " + data + "--log idris.char a", "game/characters/idris.char"},
        {"roll " + data + "--table tamanno --log idris.char", "game/characters/idris.char"},
        {"roll " + data + "--table mine --log mine.table", "game/mine.table"},
        {"treasure " + data + "--log game/maniobras/estatica.table a", "game/maniobras/estatica.table"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.arguments);
        const std::string before = readfile(scratch.path + "/" + c.file);
        const programrun run = runprogram(scratch.path, "quorlen", c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // The message names the file as the run reads it, not the path given to --log.
        EXPECT_NE(run.err.find("will not log into " + c.file + ", a file this run reads"), std::string::npos)
            << run.err;
        EXPECT_EQ(readfile(scratch.path + "/" + c.file), before);
    }
    // A log that is not among the files read is accepted, and its relative path is taken from the
    // working folder. Each command makes one entry, hence two lines.
    for (const char *command :
         {"treasure --data game --seed 1 --log rolls.log a", "roll --data game --seed 1 --table mine --log rolls.log"})
        EXPECT_EQ(runprogram(scratch.path, "quorlen", command).status, 0) << command;
    const std::string log = readfile(scratch.path + "/rolls.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST(RollProgram, BadUseNamesTheProblemAndRollsNothing) {
    // Several cases lie one step past a limit, such as 1001d6 against 1000 dice. A multiplier of
    // twenty nines does not fit in 64 bits and must still get the range message. Where a good
    // expression comes before a bad one, as in \"3d6 2D6\", the empty output shows that everything
    // is checked before the first roll is printed.
    const struct {
        const char *arguments;
        const char *message;
    } cases[] = {
        {"", "give EXPR or --table"},
        {"2d", "\"2d\": not a dice expression"},
        {"3d6 2D6", "\"2D6\": not a dice expression"},
        {"1001d6", "\"1001d6\": the number of dice is not 1 to 1000"},
        {"1d1000001", "\"1d1000001\": the number of sides is not 1 to 1000000"},
        {"1d6x99999999999999999999", "the multiplier is not 1 to 1000000"},
        {"1d6+1000000001", "the number added is above 1000000000"},
        {"--odds d100!", "\"d100!\": an open-ended roll has no end to its values"},
        {"--odds 101d2", "at most 100 dice and 10000 values"},
        {"--odds 2d6 1d20000", "at most 100 dice and 10000 values"},
        {"--table nowhere", "no table \"nowhere\" in the data folder"},
        {"--table ../data/tesoros/tamanno.table", "no table \"../data/tesoros/tamanno.table\""},
        {"--table tipo", "tesoros/tipo.table: column 0 does not hold d100 keys"},
        {"--table tamanno --column Nada", "no column \"Nada\" in tesoros/tamanno.table; the nearest: "},
        {"--table tamano", "; the nearest: tamanno, dintamanno"},
        {"--column Regio 2d6", "--column needs --table"},
        {"--table tamanno 2d6", "give EXPR or --table, not both"},
        {"--odds --table tamanno", "--odds takes dice expressions, not --table"},
        {"--odds --format json 3d6", "--odds prints a table of text, not json"},
        {"--count 0 2d6", "--count takes a whole number from 1 to 1000000, not \"0\""},
        {"--seed -1 2d6", "--seed takes a whole number from 0 to 4294967295, not \"-1\""},
        {"--log /nonexistent/quorlen/rolls.log 2d6", "cannot open the log /nonexistent/quorlen/rolls.log"},
        {"--format yaml 2d6", "--format"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const programrun run = roll(c.arguments);
        EXPECT_EQ(run.status, 2);
        // Only a part of each message is looked for, so lists such as the nearest names can change
        // with the data without breaking the test.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
