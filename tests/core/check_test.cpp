// quorlen check and quorlen odds end to end: the game's data folder is
// clean, each broken copy of it shows its one problem, dice left as text are
// warned about, the odds of a column (with the mean of its dice),
// and usage errors; and the check's records for a few broken folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "givencheck.h"
#include "testutil.h"

namespace {

// A copy of the game's tables, without its characters, in a fresh scratch
// folder.
struct tablescopy : scratchfolder {
    // The base class is built first, so path already exists when the copy fills it. The characters
    // folder goes so that a check of the copy finds no character files, which the summaries
    // expected below count on.
    tablescopy() {
        std::filesystem::copy(datadir(), path, std::filesystem::copy_options::recursive);
        std::filesystem::remove_all(path + "/characters");
    }
};

// One change to a copy of the data folder: the first `from` in file becomes
// `to`; an empty `from` removes the file.
struct breakage {
    // The path below the folder given to breakcopy, such as tesoros/tipo.table.
    const char *file;
    std::string from;
    std::string to;
};

// Failing to find the text ends only this function, with the file as it was: ASSERT_NE returns
// from the function it stands in, and needs that function to return void. The test that called it
// is marked failed but runs on.
void breakcopy(const std::string &dir, const breakage &change) {
    const std::string path = dir + "/" + change.file;
    if (change.from.empty()) {
        std::filesystem::remove(path);
        return;
    }
    std::string text = readfile(path);
    // The search takes the first match in the whole file, so a short text must carry enough around
    // it to hit the right row. "\n99 " with its line break, for one, matches only at the start of
    // a line, not a 99 inside some other cell.
    const size_t at = text.find(change.from);
    ASSERT_NE(at, std::string::npos) << change.from;
    writefile(path, text.replace(at, change.from.size(), change.to));
}

// Matched with regex_match, this must fit the whole line, so a pool line that goes on with a
// warning fails the test as surely as a malformed one. The counts are left open because they
// change with the tables; the capacities 32768 and 1024 are fixed here.
const std::regex POOLLINE("pool: [0-9]+/32768 bytes \\([0-9]+%\\), [0-9]+/1024 slots \\([0-9]+%\\)");

// The same clean tables are checked from inside their folder and from the one above it. The folder
// is to be shown as it was reached, "." or "data", and one character file named on the command
// line takes the place of the three found in the folder.
TEST(Check, TheGamesDataFolderIsClean) {
    // parent_path drops the last part of the path, so datadir() must end in the folder's name
    // without a slash, and that name must be data for the arguments below to find it.
    const std::string root = std::filesystem::path(datadir()).parent_path().string();
    const struct {
        std::string dir, arguments, summary;
    } cases[] = {
        {datadir(), "check", "quorlen check: no problems in . and 3 character files"},
        {root, "check data", "quorlen check: no problems in data and 3 character files"},
        {root, "check --data=data", "quorlen check: no problems in data and 3 character files"},
        {root, "check --data data data/characters/brenna.char",
         "quorlen check: no problems in data and 1 character file"},
    };
    for (const auto &c : cases) {
        const programrun run = runprogram(c.dir, "quorlen", c.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> lines = linesof(run.out);
        // An ASSERT, since the lines are indexed next. A clean check prints exactly the pool line
        // and the summary.
        ASSERT_EQ(lines.size(), 2u) << run.out;
        EXPECT_TRUE(std::regex_match(lines[0], POOLLINE)) << lines[0];
        EXPECT_EQ(lines[1], c.summary);
    }
}

// The data folder by the one rule, the check taking a folder named that
// holds any table (a broken copy) before the game folder of a file named.
TEST(Check, TakesItsDataFolderByTheRuleAFolderNamedFirst) {
    // Two copies stand side by side: g is whole, and b lacks one table and has no characters.
    // Since the summary names the folder and its problems, it tells which of the two was taken.
    const scratchfolder root;
    std::filesystem::copy(datadir(), root.path + "/g", std::filesystem::copy_options::recursive);
    std::filesystem::copy(datadir(), root.path + "/b", std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(root.path + "/b/characters");
    // The other tables stay in b, so it still counts as a data folder, and the missing one gives
    // it exactly one problem to be recognised by.
    std::filesystem::remove(root.path + "/b/tesoros/tipo.table");
    const struct {
        const char *arguments, *summary;
    } cases[] = {
        {"check g/characters/brenna.char", "quorlen check: no problems in g and 1 character file"},
        {"check g/characters", "quorlen check: no problems in g and 3 character files"},
        {"check g/characters/brenna.char b", "quorlen check: 1 problem in the tables of b, none in 1 character file"},
        {"check --data g b", "quorlen check: no problems in g and no character files"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const programrun run = runprogram(root.path, "quorlen", c.arguments);
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> lines = linesof(run.out);
        ASSERT_FALSE(lines.empty());
        // Only the summary is compared, because the number of lines before it differs: the case
        // that checks b prints its problem as well.
        EXPECT_EQ(lines.back(), c.summary);
    }
}

// Statbonus rows for the scores first to last, each key a new text.
std::string statbonusrows(int first, int last) {
    // Both ends are included, so 103 to 600 gives 498 rows; a last below first gives no text. The
    // bonus and title repeat those of LEGENDARIO, so the keys are what fills the pool's slots.
    std::string rows;
    for (int score = first; score <= last; score++) rows += std::to_string(score) + " +35 Legendario\n";
    return rows;
}

// A row of statbonus.table byte for byte, spaces and line break included, because breakcopy
// searches for it literally. One case swaps it for a row with a very long title, another puts more
// rows after it.
const char LEGENDARIO[] = "102    +35    Legendario\n";

struct brokencase {
    const char *name;
    // Applied in order, each to the result of the one before. The case of score 6 needs two: 3-4
    // becomes 3-5 and 5-9 becomes 7-9, which leaves 6 between them.
    std::vector<breakage> changes;
    std::vector<std::string> problems;  // the lines before the pool line
    // Defaults to false so that a case can leave it out; it stands for the warning on the pool
    // line, which is no problem and does not change the exit status.
    bool poolwarning = false;
};

// Each case runs the program on its own broken copy and compares all the output before the pool
// line, so a change that brings a second, unexpected problem fails as well.
TEST(Check, EachBrokenCopyShowsItsProblem) {
    // Some expected texts come from counting. With 15-29 turned into 16-31, roll 15 loses its row,
    // and 30 and 31 are also claimed by 30-44. The loader's pair (73,6) is the number of data
    // cells and of columns: 12 rows of 6 make 72, and the added 7 makes 73, which 6 does not
    // divide. An unreadable key gives two lines, one for the key and one for the rolls it no
    // longer covers.
    const brokencase cases[] = {
        {"a table file is missing",
         {{"tesoros/tipo.table", "", ""}},
         {"tesoros/tipo.table: does not load, the loader says \"no se pudo abrir tesoros/tipo.table\""}},
        {"a token too many",
         {{"tesoros/tamanno.table", "12\n", "12 7\n"}},
         {"tesoros/tamanno.table: does not load, the loader says "
          "\"No concuerda el número de elementos en tesoros/tamanno.table (73,6)\""}},
        {"a gap and an overlap",
         {{"tesoros/dintamanno.table", "15-29", "16-31"}},
         {"tesoros/dintamanno.table: no row covers roll 15 (key column \"Tirada\")",
          "tesoros/dintamanno.table: rolls 30-31 claimed by 2 rows, the last wins (row 3, key \"30-44\")"}},
        {"a key error",
         {{"tesoros/composicion.table", "45-56", "45a56"}},
         {"tesoros/composicion.table: key \"45a56\" is not a number or a range a-b (row 4)",
          "tesoros/composicion.table: no row covers rolls 45-56 (key column \"Tirada\")"}},
        {"a key beyond 32 bits, which would wrap onto roll 0",
         {{"tesoros/tamanno.table", "00-14", "4294967296-14"}},
         {"tesoros/tamanno.table: key \"4294967296-14\" holds a number above 4294967295 (row 1)",
          "tesoros/tamanno.table: no row covers rolls 00-14 (key column \"Tirada\")"}},
        {"a key above 99",
         {{"tesoros/adicionales.table", "\n99 ", "\n99-105 "}},
         {"tesoros/adicionales.table: key \"99-105\" reaches above 99 (row 8)",
          "tesoros/adicionales.table: no row covers roll 99 (key column \"Tirada\")"}},
        {"a reversed range",
         {{"tesoros/dincomposicion.table", "00-14", "14-00"}},
         {"tesoros/dincomposicion.table: key \"14-00\" covers nothing, its end is below its start (row 1)",
          "tesoros/dincomposicion.table: no row covers rolls 00-14 (key column \"Tirada\")"}},
        {"a column the generator reads",
         {{"tesoros/propiedades.table", QUORLENCOL_BONIFICADOR, "Bonus"}},
         {"tesoros/propiedades.table: no column \"Bonificador\", which the treasure generator needs (header)"}},
        {"a column the sheet reads",
         {{"statbonus.table", QUORLENCOL_BONUS, "bono"}},
         {"statbonus.table: no column \"bonus\", which the character sheet needs (header)"}},
        {"an object kind without its columns",
         {{"tesoros/tesoro.table", "p       Regio", "p       Mitico"}},
         {"tesoros/tamanno.table: no column for the object kind \"Mitico\" (code \"p\" in tesoros/tesoro.table)",
          "tesoros/composicion.table: no column for the object kind \"Mitico\" (code \"p\" in "
          "tesoros/tesoro.table)"}},
        {"a money kind without its column",
         {{"tesoros/tesoro.table", "Regio    Regio", "Regio    Imperial"}},
         {"tesoros/dincomposicion.table: no column for the money kind \"Imperial\" (code \"w\" in "
          "tesoros/tesoro.table)"}},
        {"a composition found nowhere",
         {{"tesoros/composicion.table", "Cuero    Hierro", "Cuero    Mithril"}},
         {"tesoros/tipo.table: no row for the composition \"Mithril\" (row 1, column \"Normal\" of "
          "tesoros/composicion.table)",
          "tesoros/propiedades.table: no column for the composition \"Mithril\" (row 1, column \"Normal\" of "
          "tesoros/composicion.table)",
          "tesoros/adicionales.table: no column for the composition \"Mithril\" (row 1, column \"Normal\" of "
          "tesoros/composicion.table)"}},
        {"a type without its column",
         {{"tesoros/tipo.table", "Oro               Joya", "Oro               Gema"}},
         {"tesoros/propiedades.table: no column for the type \"Gema\" (composition \"Oro\" in tesoros/tipo.table)"}},
        {"a property letter",
         {{"tesoros/adicionales.table", "98      BL ", "98      BX "}},
         {"tesoros/adicionales.table: property letter 'X' in \"BX\" is none of - H E L B (row 7, column "
          "\"Hierro\")"}},
        {"count cells",
         {{"tesoros/tamanno.table", "45-56   1 ", "45-56   uno "}, {"tesoros/dintamanno.table", "99      6", "99 -6"}},
         {"tesoros/tamanno.table: count \"uno\" is not a whole number from 0 to 2147483647 (row 4, column "
          "\"Pobre\")",
          "tesoros/dintamanno.table: count \"-6\" is not a whole number from 0 to 2147483647 (row 12, column "
          "\"tamanno\")"}},
        {"nine stats",
         {{"stats.table", "Fe           Faith        Fe\n", ""}},
         {"stats.table: 9 data rows, the character sheet needs exactly 10 (table)"}},
        {"a long abbreviation",
         {{"stats.table", "Fu           Strength", "Fue          Strength"}},
         {"stats.table: abbreviation \"Fue\" is not two bytes long (row 1)"}},
        {"stat bonus scores out of order",
         {{"statbonus.table", "5-9 ", "5-10 "}},
         {"statbonus.table: key \"10-24\" does not follow the key before it in ascending order (row 5)"}},
        {"stat bonus keys inside an earlier range",
         {{"statbonus.table", "\n2      -20", "\n2-9    -20"}},
         {"statbonus.table: key \"3-4\" does not follow the key before it in ascending order (row 3)",
          "statbonus.table: key \"5-9\" does not follow the key before it in ascending order (row 4)"}},
        {"a stat bonus score without a row",
         {{"statbonus.table", "3-4 ", "3-5 "}, {"statbonus.table", "5-9 ", "7-9 "}},
         {"statbonus.table: no row covers score 6 (between rows 3 and 4)"}},
        {"a text with no room in the default pool loads into a larger one",
         {{"statbonus.table", LEGENDARIO, "102    +35    " + std::string(30000, 'x') + "\n"}},
         {}},
        {"a code given twice",
         {{"tesoros/tesoro.table", "\ny       Armeria", "\na       Armeria"}},
         {"tesoros/tesoro.table: code \"a\" given twice, the first wins (rows 1 and 20)"}},
        {"a code of two bytes",
         {{"tesoros/tesoro.table", "\nm       Arcano", "\nmm      Arcano"}},
         {"tesoros/tesoro.table: code \"mm\" is not one byte long, the generator reads one byte per code (row 12)"}},
        {"a stat named like a key of the character file",
         {{"stats.table", "Presence", "Name"}},
         {"stats.table: stat name \"Name\" is a key of the character file, whose Name line would read as a stat "
          "(row 9)"}},
        {"a pool near its capacity", {{"statbonus.table", LEGENDARIO, LEGENDARIO + statbonusrows(103, 600)}}, {}, true},
    };
    for (const brokencase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, so that no breakage is carried over into the next.
        const tablescopy copy;
        for (const breakage &change : c.changes) breakcopy(copy.path, change);
        const programrun run = runprogram(copy.path, "quorlen", "check .");
        // Problems alone decide the status: the cases with a long text and with a nearly full pool
        // list none and must end with 0.
        EXPECT_EQ(run.status, c.problems.empty() ? 0 : 1);
        std::vector<std::string> lines = linesof(run.out);
        // Without two lines, back() and size() - 2 below would reach outside the vector, the
        // latter by wrapping round to a huge index.
        ASSERT_GE(lines.size(), 2u) << run.out;
        // The last two lines are copied out before the vector is shortened, since references to
        // them would not outlive the resize.
        const std::string summary = lines.back(), pool = lines[lines.size() - 2];
        lines.resize(lines.size() - 2);
        // Whole vectors are compared, so the order of the problems counts as well as their text.
        EXPECT_EQ(lines, c.problems);
        // Two truth values are compared, so the warning must be there when expected and absent in
        // every other case.
        EXPECT_EQ(pool.find("; warning: above 75%, little room is left for new texts") != std::string::npos,
                  c.poolwarning)
            << pool;
        // The count is spelled three ways: "no problems", "1 problem" and, from two on, the number
        // with the plural.
        const std::string count = c.problems.empty()       ? "no problems"
                                  : c.problems.size() == 1 ? "1 problem"
                                                           : std::to_string(c.problems.size()) + " problems";
        // The wording changes with the result: a clean check says "in . and no character files",
        // one with problems says "in the tables of ., no character files".
        const std::string where =
            c.problems.empty() ? " in . and no character files" : " in the tables of ., no character files";
        // The pool's warning is the only one a case here can expect, so the count of warnings is
        // either left out or 1.
        EXPECT_EQ(summary, "quorlen check: " + count + where + (c.poolwarning ? ", 1 warning" : ""));
    }
}

// Both changes make a word that starts like dice but cannot be rolled. The program must keep it as
// text, warn, and still end with status 0.
TEST(Check, WarnsAboutWordsThatLookLikeDiceButStayText) {
    const tablescopy copy;
    // The x stays but its factor is gone, so "1d10x" no longer follows the dice form.
    breakcopy(copy.path, {"tesoros/dincomposicion.table", "Cofre_de_1d10x100_oro", "Cofre_de_1d10x_oro"});
    // 1001 dice is one above the limit of 1000, in an otherwise well-formed expression.
    breakcopy(copy.path, {"tesoros/propiedades.table", "+1_PP", "+1_PP_por_1001d6"});
    const programrun run = runprogram(copy.path, "quorlen", "check .");
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> lines = linesof(run.out);
    // Two warnings, the pool line and the summary; the pool line, lines[2], is not compared here.
    ASSERT_EQ(lines.size(), 4u) << run.out;
    // The warnings do not come in the order of the changes above: propiedades was broken second
    // but is reported first.
    EXPECT_EQ(lines[0],
              "tesoros/propiedades.table: warning: dice expression \"1001d6\" in \"+1_PP_por_1001d6\" is left as "
              "text, the number of dice is not 1 to 1000 (row 1, column \"Bonif.Hechizos\")");
    EXPECT_EQ(lines[1],
              "tesoros/dincomposicion.table: warning: dice expression \"1d10x\" in \"Cofre_de_1d10x_oro\" is left "
              "as text, not a dice expression (NdM, dM, d%, d100!, then xK or *K, then +K or -K) (row 8, column "
              "\"Regio\")");
    EXPECT_EQ(lines[3], "quorlen check: no problems in . and no character files, 2 warnings");
}

// A finding as a row of the expected records.
std::string recordof(const checkfinding &finding) {
    // The form is "severity file:line:column message". Findings about tables show 0:0, as their
    // message names the row and column instead; findings inside a character file show the real
    // line and column. A severity other than error is written as warning.
    return std::string(finding.severity == checkseverity::error ? "error " : "warning ") + finding.file + ":" +
           std::to_string(finding.line) + ":" + std::to_string(finding.column) + " " + findingmessage(finding);
}

// Keeps the order of the findings, so comparing the records also checks the order in which they
// were reported.
std::vector<std::string> recordsof(const std::vector<checkfinding> &findings) {
    std::vector<std::string> records;
    for (const checkfinding &finding : findings) records.push_back(recordof(finding));
    return records;
}

// One character file of a records case: its name in the copy and its text,
// or, with readerror set, a file that could not be read.
struct characterfile {
    std::string name;
    std::string text;
    // Empty means the file was read, even if its text is empty; when it is set, the text is not
    // used.
    std::string readerror;
};

// Here checkdata is called directly, not through the program, so severities, places and counts can
// be checked one by one, along with the status and summary made from the report.
TEST(CheckRecords, GiveEachFindingItsSeverityPlaceAndCount) {
    const std::string brenna = readfile(datadir() + "/characters/brenna.char");
    const std::string misspelt = std::string(brenna).insert(brenna.find("Nivel="), "Strenght=50\n");
    const std::string nivelagain = std::string(brenna).insert(brenna.find("Nivel="), "Nivel=7\n");
    const struct {
        const char *name;
        std::vector<breakage> changes;
        std::vector<characterfile> characters;
        std::vector<std::string> tables, characterfindings;
        // Problems first, then warnings: {2, 1} is an unknown key and an unreadable file as
        // problems, and a repeated Nivel as a warning. The counts include findings the list of
        // records leaves out. In the last case 11 is the one misspelt key listed plus 10 " is
        // never given" problems of the empty file.
        checkcounts tablecounts, charactercounts;
        // False only in the case where statbonus.table is missing: its character file holds a
        // misspelt key, yet no finding is expected for it.
        bool characterschecked;
        std::string summary;  // with DIR for the folder
    } cases[] = {
        {"a word like dice is a warning, and no character file is said",
         {{"tesoros/dincomposicion.table", "2d10_cobre", "2d10x_cobre"}},
         {},
         {"warning tesoros/dincomposicion.table:0:0 dice expression \"2d10x\" in \"2d10x_cobre\" is left as text, not "
          "a dice expression (NdM, dM, d%, d100!, then xK or *K, then +K or -K) (row 1, column \"Escaso\")"},
         {},
         {0, 1},
         {0, 0},
         true,
         "quorlen check: no problems in DIR and no character files, 1 warning"},
        {"a table that does not load, no character file",
         {{"tesoros/tipo.table", "", ""}},
         {},
         {"error tesoros/tipo.table:0:0 does not load, the loader says \"no se pudo abrir tesoros/tipo.table\""},
         {},
         {1, 0},
         {0, 0},
         true,
         "quorlen check: 1 problem in the tables of DIR, no character files"},
        {"without the sheet's tables no character is read",
         {{"statbonus.table", "", ""}},
         {{"brenna.char", misspelt, ""}},
         {"error statbonus.table:0:0 does not load, the loader says \"no se pudo abrir statbonus.table\""},
         {},
         {1, 0},
         {0, 0},
         false,
         "quorlen check: 1 problem in the tables of DIR, 1 character file not checked"},
        {"problems of the tables and of the characters apart, a warning a warning",
         {{"tesoros/tesoro.table", "\ny       Armeria", "\na       Armeria"}},
         {{"misspelt.char", misspelt, ""}, {"again.char", nivelagain, ""}, {"gone.char", "", "vanished"}},
         {"error tesoros/tesoro.table:0:0 code \"a\" given twice, the first wins (rows 1 and 20)"},
         {"error misspelt.char:9:1 unknown key \"Strenght\": did you mean Strength? The line is ignored",
          "warning again.char:10:1 Nivel given again: this line replaces line 9",
          "error gone.char:0:0 cannot read gone.char: vanished"},
         {1, 0},
         {2, 1},
         true,
         "quorlen check: 1 problem in the tables of DIR, 2 in 3 character files, 1 warning"},
        {"clean tables, a problem in a character file read from its bytes",
         {},
         {{"misspelt.char", misspelt, ""}, {"empty.char", "", ""}},
         {},
         {"error misspelt.char:9:1 unknown key \"Strenght\": did you mean Strength? The line is ignored"},
         {0, 0},
         {11, 0},
         true,
         "quorlen check: no problems in the tables of DIR, 11 in 2 character files"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const tablescopy copy;
        for (const breakage &change : c.changes) breakcopy(copy.path, change);
        std::vector<charactertocheck> characters;
        // A file with a read error is passed without text but with its reason, and any other with
        // its text. An empty text is still a value, so empty.char is checked as an empty file and
        // not reported as unreadable.
        for (const characterfile &file : c.characters)
            characters.push_back(
                {file.name, file.readerror.empty() ? std::optional(file.text) : std::nullopt, file.readerror});
        // The capture holds just the one call, ending before the next expectation that could print
        // a failure.
        stdoutcapture capture = startcapture();
        const checkreport report = checkdata(copy.path, characters);
        EXPECT_EQ(endcapture(capture), "");  // the engine never prints
        EXPECT_EQ(recordsof(report.tables), c.tables);
        // The " is never given" findings are left out of the list, to spare the cases a long row
        // of like records; the problem counts below still include them.
        std::vector<std::string> characterfindings;
        for (const checkedcharacter &character : report.characters)
            for (const checkfinding &finding : character.findings)
                if (finding.message.find(" is never given") == std::string::npos)
                    characterfindings.push_back(recordof(finding));
        EXPECT_EQ(characterfindings, c.characterfindings);
        // Each file handed in must have its entry in the report, even when the characters were not
        // checked.
        ASSERT_EQ(report.characters.size(), c.characters.size());
        EXPECT_EQ(report.characterschecked, c.characterschecked);
        EXPECT_EQ(report.tablecounts.problems, c.tablecounts.problems);
        EXPECT_EQ(report.tablecounts.warnings, c.tablecounts.warnings);
        EXPECT_EQ(report.charactercounts.problems, c.charactercounts.problems);
        EXPECT_EQ(report.charactercounts.warnings, c.charactercounts.warnings);
        // Warnings alone leave the status at CHECKOK; a problem in either the tables or the
        // characters turns it into CHECKPROBLEMS.
        EXPECT_EQ(checkstatus(report),
                  c.tablecounts.problems + c.charactercounts.problems > 0 ? CHECKPROBLEMS : CHECKOK);
        std::string summary = c.summary;
        // The scratch folder's path is known only at run time, so it takes the place of the three
        // letters DIR in the expected text.
        summary.replace(summary.find("DIR"), 3, copy.path);
        EXPECT_EQ(summarytext(report), summary);
    }
}

// The output is compared byte for byte, padding included. A bar has one # for every 2 percent,
// rounded up: 45% gives 23 and 1% gives 1. The mean is that of the dice, so 3d10 gives 3 x 5.5 =
// 16.5, and a result without dice, such as Gema_de_50_oro, has none.
TEST(Odds, ShowEachResultsChanceLargestFirst) {
    const scratchfolder scratch;
    const std::string &small = scratch.path;
    // Rolls 50 to 59 are left without a row on purpose: they must show as "(no row)  10%", sorted
    // by chance among the others. The rows cover 50, 35 and 5 rolls. It is the only table in this
    // folder, which the last part of the test relies on.
    writefile(small + "/tesoros/dintamanno.table", "Tirada tamanno\n00-49 1\n60-94 2\n95-99 12\n");
    const struct {
        std::string dir, arguments, out;
    } cases[] = {
        {datadir(), "odds tamanno Pobre",
         "tesoros/tamanno.table, column \"Pobre\", chance of each result on d100:\n"
         "0  45% #######################\n"
         "1  41% #####################\n"
         "2  12% ######\n"
         "3   1% #\n"
         "4   1% #\n"},
        // Names typed fold their letter case, as every name typed; the
        // column shows as its table writes it.
        {datadir(), "odds TAMANNO pobre",
         "tesoros/tamanno.table, column \"Pobre\", chance of each result on d100:\n"
         "0  45% #######################\n"
         "1  41% #####################\n"
         "2  12% ######\n"
         "3   1% #\n"
         "4   1% #\n"},
        {datadir(), "odds dincomposicion Rico",
         "tesoros/dincomposicion.table, column \"Rico\", chance of each result on d100:\n"
         "3d10_plata       15% ########  mean 16.5 plata\n"
         "1d10_oro         15% ########  mean 5.5 oro\n"
         "2d10_oro         15% ########  mean 11 oro\n"
         "3d10_oro         12% ######    mean 16.5 oro\n"
         "4d10_oro         11% ######    mean 22 oro\n"
         "Gema_de_50_oro   10% #####\n"
         "5d10_oro          8% ####      mean 27.5 oro\n"
         "Gema_de_100_oro   6% ###\n"
         "1d100_oro         4% ##        mean 50.5 oro\n"
         "Joya_de_250_oro   2% #\n"
         "2d100_oro         1% #         mean 101 oro\n"
         "Gema_de_500_oro   1% #\n"},
        {small, "odds --data . tesoros/dintamanno.table tamanno",
         "tesoros/dintamanno.table, column \"tamanno\", chance of each result on d100:\n"
         "1         50% #########################\n"
         "2         35% ##################\n"
         "(no row)  10% #####\n"
         "12         5% ###\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const programrun run = runprogram(c.dir, "quorlen", c.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
    // The folder holds only dintamanno, so tamanno cannot be opened. That is a problem of the data
    // and not bad use: status 1, with the message on standard output.
    const programrun unloaded = runprogram(small, "quorlen", "odds --data=. tamanno Pobre");
    EXPECT_EQ(unloaded.status, 1);
    EXPECT_EQ(unloaded.out,
              "tesoros/tamanno.table: does not load, the loader says \"no se pudo abrir tesoros/tamanno.table\"\n");
}

TEST(CheckAndOdds, BadUseNamesTheProblem) {
    // The cases cover unknown options, missing or surplus arguments, paths that cannot be read,
    // and names that match nothing. The table tesoro exists but is not rolled on a d100, so odds
    // refuses it like an unknown name. For a near miss such as tamano, the closest name must come
    // first in the suggestions.
    const struct {
        const char *arguments;
        const char *message;  // a part of the one line on standard error
    } cases[] = {
        {"check --frobnicate", "--frobnicate"},
        {"check --data", "--data"},
        {"check /nonexistent/quorlen", "cannot read /nonexistent/quorlen: No such file or directory"},
        {"check characters/none.char", "cannot read characters/none.char"},
        {"check --data /nonexistent/quorlen", "cannot read data folder /nonexistent/quorlen"},
        {"odds", "TABLE is required"},
        {"odds tamanno", "COLUMN is required"},
        {"odds tamanno Pobre Rico", "Rico"},
        {"odds --frobnicate tamanno Pobre", "--frobnicate"},
        {"odds tesoro Codigo", "no d100 table \"tesoro\"; the nearest: "},
        {"odds tamanno Nada", "no column \"Nada\" in tesoros/tamanno.table; the nearest: "},
        {"odds tamano pobre", "no d100 table \"tamano\"; the nearest: tamanno, "},
        {"odds tamanno pobr", "no column \"pobr\" in tesoros/tamanno.table; the nearest: Pobre, "},
        {"odds --data /nonexistent/quorlen tamanno Pobre", "cannot read data folder /nonexistent/quorlen"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const programrun run = runprogram(datadir(), "quorlen", c.arguments);
        // Status 2 sets bad use apart from status 1, problems found in the data.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Nothing may reach standard output, so a script that reads it never takes an error for a
        // result.
        EXPECT_EQ(run.out, "");
    }
    // Asking for help is no error: it ends with 0 and prints to standard output, and both commands
    // must state the same exit statuses.
    for (const char *command : {"check", "odds"}) {
        const programrun help = runprogram(datadir(), "quorlen", std::string(command) + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("Exit status: 0 success, 1 problems found, 2 bad use."), std::string::npos);
    }
}

}  // namespace

namespace {

// tipo.table with 1200 more rows of distinct texts: more than the default
// pool's 1024 slots hold.
void overfilltipo(const std::string &dir) {
    // Starting from 10000 keeps the numbers at five digits, Comp10001 to Comp11200, each a
    // different text. The type is the existing Joya, since a type without its column in
    // propiedades.table would be a problem of its own. The rows are simply put after the file's
    // text, which must therefore end with a line break.
    std::string rows;
    for (int i = 1; i <= 1200; i++) rows += "Comp" + std::to_string(10000 + i) + "  Joya\n";
    writefile(dir + "/tesoros/tipo.table", readfile(dir + "/tesoros/tipo.table") + rows);
}

TEST(SizedPool, TablesLargerThanTheDefaultPoolLoadAndWork) {
    const tablescopy copy;
    overfilltipo(copy.path);
    // The path is quoted so that spaces in it do not split the argument. It points into the game's
    // own folder because the copy has no characters, and it must hold from another working folder,
    // as the commands run in the copy.
    const std::string brenna = "'" + datadir() + "/characters/brenna.char'";
    // The sheet made in the unchanged folder is the expected output: the added rows must not alter
    // a byte of it.
    const programrun fresh = runprogram(datadir(), "quorlen", "sheet " + brenna);
    const struct {
        std::string arguments;
        std::string out;  // empty: only "Overflow!" is looked for
    } cases[] = {
        {"check .", ""},
        {"treasure --seed 1 a w", ""},
        {"sheet " + brenna, fresh.out},
        {"roll --seed 2 --table composicion", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const programrun run = runprogram(copy.path, "quorlen", c.arguments);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        // The text is looked for in the output because the status alone would not show that a
        // command ran on with a pool too small for its texts.
        EXPECT_EQ(run.out.find("Overflow!"), std::string::npos);
        if (!c.out.empty()) {
            EXPECT_EQ(run.out, c.out);
        }
    }
    const programrun check = runprogram(copy.path, "quorlen", "check .");
    // The check must report the pool it really used: 4096 slots, four times the default, as the
    // 1200 added texts alone exceed 1024.
    EXPECT_NE(check.out.find("/4096 slots"), std::string::npos) << check.out;
}

// One copy holds two broken tables, and each command must name only the one it needs: treasure and
// roll stop at tamanno, sheet at stats.table.
TEST(SizedPool, ATableThatDoesNotLoadEndsEachCommandWithStatusOne) {
    const tablescopy copy;
    std::filesystem::remove(copy.path + "/stats.table");
    // The row has one cell under two columns, which the loader reports as (1,2), cells and then
    // columns; the header is not counted.
    writefile(copy.path + "/tesoros/tamanno.table", "Tirada Pobre\n00-99\n");
    const std::string brenna = "'" + datadir() + "/characters/brenna.char'";
    const std::string tamanno = "tesoros/tamanno.table does not load";
    const struct {
        std::string arguments, err;
    } cases[] = {
        {"treasure --data . --seed 1 a",
         "quorlen treasure: the treasure tables of . cannot be read: " + tamanno +
             ", the loader says \"No concuerda el número de elementos en tesoros/tamanno.table "
             "(1,2)\"\n"},
        {"sheet --data . " + brenna,
         "quorlen sheet: the tables of . cannot complete a sheet: stats.table does not load, the "
         "loader says \"no se pudo abrir stats.table\"\n"},
        {"roll --data . --seed 1 --table tamanno", "quorlen roll: " + tamanno +
                                                       " (the loader says \"No concuerda el número de elementos en "
                                                       "tesoros/tamanno.table (1,2)\")\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const programrun run = runprogram(copy.path, "quorlen", c.arguments);
        EXPECT_EQ(run.status, 1);
        // A command that cannot load its tables must print no partial result.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

// A key error leaves its table loaded with rolls that find no row: the
// commands go on, and say so on standard error.
TEST(SizedPool, AKeyErrorIsAWarningOfEachCommandThatReadsTheTable) {
    const tablescopy copy;
    // The key xx cannot be read, so row 2 covers nothing and rolls 50 to 99 find no row, while the
    // table itself still loads.
    writefile(copy.path + "/tesoros/tamanno.table", "Tirada Pobre\n00-49 1\nxx 2\n");
    // The same for the sheet: only scores 1 to 50 have a row, and the error is again in row 2.
    writefile(copy.path + "/statbonus.table", "Valor bonus\n1-50 0\nzz 5\n");
    const std::string brenna = "'" + datadir() + "/characters/brenna.char'";
    const struct {
        std::string arguments, err;
    } cases[] = {
        {"treasure --data . --seed 1 a",
         "quorlen treasure: warning: tesoros/tamanno.table: Error indexando (row 2)\nseed: 1\n"},
        {"sheet --data . " + brenna, "quorlen sheet: warning: statbonus.table: Error indexando (row 2)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const programrun run = runprogram(copy.path, "quorlen", c.arguments);
        // Some output is enough here; what it says with rows missing is left open.
        EXPECT_NE(run.out, "");
        // Compared whole, so each command warns once and only about the table it reads, though
        // both are broken. The treasure's seed line also belongs to standard error, after the
        // warning.
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace
