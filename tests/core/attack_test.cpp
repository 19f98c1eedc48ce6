// Attacks: the cell notations of the combat tables, their check, the
// attack resolved from dice rolled at the table through every outcome, the
// exact odds of a small table worked out by hand, and the attack command.
#include "core/combat/attack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/combat/combatcells.h"
#include "core/game/ruletables.h"
#include "givencheck.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

// Checks combat rules at three levels: the cell parsers directly, the data folder's check on
// faulty tables, and the quorlen program by its output and exit status. Table tests write into a
// datacopy, so their edits stay apart from the game's own tables. Command tests read the data
// folder itself, so changing a combat table or a sample character can change the values expected
// here. The odds are computed on tables small enough to work out by hand. Findings and error
// messages are compared as whole texts, in order.
TEST(CombatCells, AttackCellsReadAsMissHitsOrHitsAndASeverity) {
    // severity is 0 where the cell causes no critical; a miss is valid and has 0 hits.
    struct cellcase {
        const char *text;
        bool valid;
        int32_t hits;
        char severity;
    };
    // The edges are 1 and 999 hits and the capitals A to E. A hit count of 0 is no way to write a
    // miss, and signs, blanks and a second letter are refused.
    const cellcase cases[] = {
        {"-", true, 0, 0},    {"7", true, 7, 0},    {"12C", true, 12, 'C'}, {"999E", true, 999, 'E'},
        {"1A", true, 1, 'A'}, {"0", false, 0, 0},   {"0A", false, 0, 0},    {"1000", false, 0, 0},
        {"12F", false, 0, 0}, {"12c", false, 0, 0}, {"C", false, 0, 0},     {"+5", false, 0, 0},
        {"5 C", false, 0, 0}, {"", false, 0, 0},    {"--", false, 0, 0},    {"12CC", false, 0, 0},
    };
    for (const cellcase &c : cases) {
        SCOPED_TRACE(c.text);
        // No valid cell gives -1 or 'x', so a field the parser forgets to set fails the
        // comparison, even for a miss.
        attackcell cell{-1, 'x'};
        // An empty answer means success; the cell's fields are compared only then.
        const std::string why = parseattackcell(c.text, &cell);
        EXPECT_EQ(why.empty(), c.valid) << why;
        if (!c.valid) continue;
        EXPECT_EQ(cell.hits, c.hits);
        EXPECT_EQ(cell.severity, c.severity);
    }
}

TEST(CombatCells, CriticalCellsReadTheirTextAndEachEffect) {
    struct effectcase {
        const char *text;
        std::string why;  // "" for a valid cell
        // Filled by position: hits, stun, bleed, penalty, parryonly, out, dead. In the notation a
        // is stun, s bleed and p parryonly, so "2p,3a,+1,fuera" becomes {1, 3, 0, 0, 2, true,
        // false}.
        criticaleffects effects;
        // The words come in a fixed order, not that of the cell: "2p,3a,+1,fuera" starts with its
        // hit and then the stun.
        const char *words;
    };
    // "-" alone stands for no effect; leaving the part after the bar empty is an error, as is a
    // comma with nothing after it. Effects may come in any order, but only one of each kind, even
    // when the numbers differ.
    const effectcase cases[] = {
        {"Roce|-", "", {}, "no effect"},
        {"Tajo_en_el_muslo|+6,1s,-10",
         "",
         {6, 0, 1, -10, 0, false, false},
         "6 hits more, bleeds 1 a round, -10 to every roll"},
        {"Golpe|2p,3a,+1,fuera",
         "",
         {1, 3, 0, 0, 2, true, false},
         "1 hit more, stunned for 3 rounds, parry only for 2 rounds, out of the fight"},
        {"Fin|+999,99a,99s,-100,99p,fuera,muerto",
         "",
         {999, 99, 99, -100, 99, true, true},
         "999 hits more, stunned for 99 rounds, parry only for 99 rounds, bleeds 99 a round, -100 to every roll, out "
         "of the "
         "fight, dead"},
        {"Sin_marca", "has no '|' between its text and its effects (\"TEXT|+5,1a\")", {}, ""},
        {"|+5", "has no text before its '|'", {}, ""},
        {"a|+5|1a", "has more than one '|'", {}, ""},
        {"a|",
         "holds the effect \"\", not +HITS (1 to 999), Na, Ns, Np (N 1 to 99), -N (1 to 100), fuera or muerto",
         {},
         ""},
        {"a|+5,",
         "holds the effect \"\", not +HITS (1 to 999), Na, Ns, Np (N 1 to 99), -N (1 to 100), fuera or muerto",
         {},
         ""},
        {"a|+5,+2", "holds the effect \"+2\" of a kind given before", {}, ""},
        {"a|1a,2a", "holds the effect \"2a\" of a kind given before", {}, ""},
        {"a|3q",
         "holds the effect \"3q\", not +HITS (1 to 999), Na, Ns, Np (N 1 to 99), -N (1 to 100), fuera or muerto",
         {},
         ""},
        {"a|100a",
         "holds the effect \"100a\", not +HITS (1 to 999), Na, Ns, Np (N 1 to 99), -N (1 to 100), fuera or "
         "muerto",
         {},
         ""},
        {"a|0s",
         "holds the effect \"0s\", not +HITS (1 to 999), Na, Ns, Np (N 1 to 99), -N (1 to 100), fuera or muerto",
         {},
         ""},
        {"a|-101",
         "holds the effect \"-101\", not +HITS (1 to 999), Na, Ns, Np (N 1 to 99), -N (1 to 100), fuera or "
         "muerto",
         {},
         ""},
        {"a|a",
         "holds the effect \"a\", not +HITS (1 to 999), Na, Ns, Np (N 1 to 99), -N (1 to 100), fuera or muerto",
         {},
         ""},
    };
    for (const effectcase &c : cases) {
        SCOPED_TRACE(c.text);
        criticalcell cell;
        EXPECT_EQ(parsecriticalcell(c.text, &cell), c.why);
        // A refused cell is judged by its message alone.
        if (!c.why.empty()) continue;
        const criticaleffects &e = cell.effects;
        // The parser keeps the text as written, underscores included; turning them into blanks for
        // display happens elsewhere.
        EXPECT_EQ(cell.text, std::string(c.text).substr(0, std::string(c.text).find('|')));
        EXPECT_EQ(e.hits, c.effects.hits);
        EXPECT_EQ(e.stun, c.effects.stun);
        EXPECT_EQ(e.bleed, c.effects.bleed);
        EXPECT_EQ(e.penalty, c.effects.penalty);
        EXPECT_EQ(e.parryonly, c.effects.parryonly);
        EXPECT_EQ(e.out, c.effects.out);
        EXPECT_EQ(e.dead, c.effects.dead);
        EXPECT_EQ(effectswords(e), c.words);
    }
    // A wound as applied in a fight is put in the same words: its hits are
    // the whole wound's, hits and bleeding taken back, a penalty that ends.
    EXPECT_EQ(effectswords({-3, 0, -2, -10, 0, false, false}, false, 2),
              "healed 3 hits, bleeds 2 a round less, -10 to every roll for 2 rounds");
    // A default set of effects reads the same with false as the second argument as a cell of "-"
    // does without it.
    EXPECT_EQ(effectswords({}, false), "no effect");
    // The words handed over in the last argument come before those made from the effects, here
    // "out of the fight".
    EXPECT_EQ(effectswords({0, 0, 0, 0, 0, true, false}, false, std::nullopt, {"stun lifted", "back in the fight"}),
              "stun lifted, back in the fight, out of the fight");
}

// Returns the findings as text in the order the check reports them, warnings as well as problems,
// so an empty list means that the combat tables draw neither.
std::vector<std::string> combatfindings(const std::string &dir) {
    std::vector<std::string> found;
    // The loop runs over a member of a temporary report; binding that member keeps the whole
    // report alive until the loop ends.
    for (const checkfinding &finding : checkdata(dir, {}).tables)
        if (finding.file.rfind("combate/", 0) == 0) found.push_back(findingtext(finding));
    return found;
}

TEST(CombatTables, TheGamesTablesHaveNoProblemsAndAreAskedForWhole) {
    // The game's own tables must not even draw a warning.
    EXPECT_EQ(combatfindings(datadir()), std::vector<std::string>{});
    const datacopy data;
    // Combat is optional as a whole: without the folder nothing is missing. Adding a single table
    // below turns the others into requirements.
    fs::remove_all(data.path + "/combate");
    EXPECT_EQ(combatfindings(data.path), std::vector<std::string>{}) << "a folder without combat rules";
    fs::create_directories(data.path + "/combate");
    fs::copy(datadir() + "/combate/armas.table", data.path + "/combate/armas.table");
    const std::vector<std::string> found = combatfindings(data.path);
    // Counted from RULETABLES, so a new combat table needs no change here; the one table copied is
    // taken off.
    const auto combat = std::count_if(std::begin(RULETABLES), std::end(RULETABLES),
                                      [](const ruletablefile &file) { return file.group == rulegroup::combat; });
    EXPECT_EQ(found.size(), static_cast<size_t>(combat - 1)) << "each missing table of a partial set is a problem";
    EXPECT_EQ(found.front(), "combate/armaduras.table: is missing, and attacks need it (file)");
}

// Each case replaces one table in a fresh copy and lists every finding it must cause. The check
// does not stop at its first fault: a single row of armas.table yields four.
TEST(CombatTables, TheCheckNamesFileRowColumnAndCellOfEachFault) {
    struct brokencase {
        const char *file;  // inside combate/
        const char *text;
        // Complete and in order, since the whole list is compared.
        std::vector<std::string> findings;
    };
    // Rows are counted without the header, so "31..40" after "..30" is row 2. A key "32.." after
    // "..30" leaves a total of 31 without a row. Dice tables have to cover 1 to 100 exactly, which
    // is why 0..50, 51..99 and 2..100 are each reported. "daga" repeats "Daga" because weapon
    // names are compared without case, and the long skill name has 33 bytes where 31 fit.
    const brokencase cases[] = {
        {"ataque_filo.table",
         "Total Ninguna Cuero Cuero_endurecido Malla Placas\n..30 - - - - -\n31..40 3 2 X - -\n41.. 6 5 2 0A 3F\n",
         {"combate/ataque_filo.table: cell \"X\" is not - (a miss), HITS (1 to 999) or HITS and a severity A to E "
          "(\"12C\") (row 2, column \"Cuero_endurecido\")",
          "combate/ataque_filo.table: cell \"0A\" is not - (a miss), HITS (1 to 999) or HITS and a severity A to E "
          "(\"12C\") (row 3, column \"Malla\")",
          "combate/ataque_filo.table: cell \"3F\" is not - (a miss), HITS (1 to 999) or HITS and a severity A to E "
          "(\"12C\") (row 3, column \"Placas\")"}},
        {"ataque_natural.table",
         "Total Ninguna Cuero Malla Placas Seda\n..30 - - - - -\n32.. 1 1 1 1 1\n",
         {"combate/ataque_natural.table: key \"32..\" leaves a gap after the key before it (row 2, column \"Total\")",
          "combate/ataque_natural.table: no column \"Cuero_endurecido\" for the armor of row 3 of "
          "combate/armaduras.table (header)",
          "combate/ataque_natural.table: column \"Seda\" names no armor of combate/armaduras.table (header)"}},
        {"critico_corte.table",
         "Tirada A B C D E\n0..50 a|- a|- a|- a|- a|-\n51..99 a|- a|+1,+1 a|- a|- b|3x\n",
         {"combate/critico_corte.table: key \"0..50\" is not within 1..100, the d100 as rolled (row 1, column "
          "\"Tirada\")",
          "combate/critico_corte.table: key \"51..99\" does not end at 100, so a higher d100 finds no row (row 2, "
          "column \"Tirada\")",
          "combate/critico_corte.table: cell \"a|+1,+1\" holds the effect \"+1\" of a kind given before (row 2, "
          "column \"B\")",
          "combate/critico_corte.table: cell \"b|3x\" holds the effect \"3x\", not +HITS (1 to 999), Na, Ns, Np (N 1 "
          "to 99), -N (1 to 100), fuera or muerto (row 2, column \"E\")"}},
        {"critico_perforacion.table",
         "Tirada A B C D\n1..100 a|- a|- a|- a|-\n",
         {"combate/critico_perforacion.table: no column \"E\", which attacks need (header)"}},
        {"armas.table",
         "Arma Ataque Critico Pifia Habilidad\nDaga filo corte 1..2 Daga\ndaga filos punta 0..2 Daga\n"
         "Garra natural corte - Una_habilidad_de_nombre_muy_largo\n",
         {"combate/armas.table: weapon \"daga\" is named as row 1 is, the first wins (row 2)",
          "combate/armas.table: attack table \"filos\" is none of the attack tables (row 2, column \"Ataque\")",
          "combate/armas.table: critical kind \"punta\" is none of the critical tables (row 2, column \"Critico\")",
          "combate/armas.table: fumble range \"0..2\" is not - or LOW..HIGH within 1..100, the d100 as rolled (row 2, "
          "column \"Pifia\")",
          "combate/armas.table: skill \"Una_habilidad_de_nombre_muy_largo\" is longer than the 31 bytes of a sheet's "
          "skill name (row 3, column \"Habilidad\")"}},
        {"pifias.table",
         "Tirada Resultado\n2..100 a\n",
         {"combate/pifias.table: key \"2..100\" does not start at 1, so a lower d100 finds no row (row 1, column "
          "\"Tirada\")"}},
    };
    for (const brokencase &c : cases) {
        SCOPED_TRACE(c.text);
        const datacopy data;
        fs::remove_all(data.path + "/encuentros");  // whose creatures name the weapons and armors
        writefile(data.path + "/combate/" + c.file, c.text);
        EXPECT_EQ(combatfindings(data.path), c.findings);
        // Counted over all tables, not just combat ones: the replacement must cause no problem
        // elsewhere, and each finding listed has to be a problem rather than a warning.
        EXPECT_EQ(checkdata(data.path, {}).tablecounts.problems, c.findings.size());
    }
}

// The text of a data folder's table with each from replaced by to.
void edittable(const std::string &path, const std::vector<std::pair<std::string, std::string>> &edits) {
    std::string text = readfile(path);
    // Edits run in order, each on the text the one before left. The search resumes after the
    // replacement, so a to that contains its from is not replaced again. from must not be empty,
    // as an empty text is found without end. One that does not occur changes nothing and shows
    // only as a missing warning.
    for (const auto &[from, to] : edits)
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
    writefile(path, text);
}

// The warnings of the check where the combat tables play badly or a
// treasure's arms are no combat rows, on edited copies of the game's tables.
TEST(CombatTables, TheCheckWarnsWhereTheTablesPlayBadly) {
    // A case gives either a whole new table in text or a list of edits to the game's table, with
    // text null.
    struct warningcase {
        const char *file;                                        // inside the data folder
        std::vector<std::pair<std::string, std::string>> edits;  // or, with none, the table is text
        const char *text;
        std::vector<std::string> warnings;
    };
    const std::string samecells = "hold the same cells in every row: the one armor protects no more than the other";
    const std::string nobodyout =
        "never knocks out or kills (no fuera or muerto in its rows): its worst rows cannot "
        "put anyone out";
    const std::string unusable =
        "reads as a weapon or an armor but is no row of combate/armas.table or combate/armaduras.table, so it cannot "
        "be used in a fight";
    // Two armors count as alike only if all their rows match: in the first case Ninguna and Cuero
    // share "-", 5 and 11A. The natural table shares only its row of misses and draws nothing. In
    // critico_corte the edits leave severities D and E without a warning. The treasure case makes
    // four replacements but expects three warnings, as "Casco" is not taken for a weapon or an
    // armor; the padded names keep the columns aligned.
    const warningcase cases[] = {
        {"combate/ataque_contundente.table",
         {},
         "Total Ninguna Cuero Cuero_endurecido Malla Placas\n..40 - - - - -\n41..60 5 5 2 2 -\n61.. 11A 11A 6 6 4\n",
         {"combate/ataque_contundente.table: warning: columns \"Ninguna\" and \"Cuero\" " + samecells + " (header)",
          "combate/ataque_contundente.table: warning: columns \"Cuero_endurecido\" and \"Malla\" " + samecells +
              " (header)"}},
        {"combate/ataque_natural.table",
         {},
         "Total Ninguna Cuero Cuero_endurecido Malla Placas\n..40 - - - - -\n41.. 5 4 3 2 1\n",
         {}},  // alike where all miss, apart where any hits
        {"combate/critico_corte.table",
         {{":_cae_sin_sentido", ""}, {",fuera", ""}},
         nullptr,
         {"combate/critico_corte.table: warning: severity A " + nobodyout + " (column A)",
          "combate/critico_corte.table: warning: severity B " + nobodyout + " (column B)",
          "combate/critico_corte.table: warning: severity C " + nobodyout + " (column C)"}},
        {"combate/critico_perforacion.table",
         {{",fuera", ""}, {",muerto", ""}},
         nullptr,
         {"combate/critico_perforacion.table: warning: severity A " + nobodyout + " (column A)",
          "combate/critico_perforacion.table: warning: severity B " + nobodyout + " (column B)",
          "combate/critico_perforacion.table: warning: severity C " + nobodyout + " (column C)",
          "combate/critico_perforacion.table: warning: severity D " + nobodyout + " (column D)",
          "combate/critico_perforacion.table: warning: severity E " + nobodyout + " (column E)"}},
        {"tesoros/propiedades.table",
         {{"Malla        ", "Cota_de_malla"},
          {"Placas         ", "Coraza_completa"},
          {"Garrote", "Hacha_de_silex"},
          {"Yelmo ", "Casco "}},
         nullptr,
         {"tesoros/propiedades.table: warning: item \"Cota_de_malla\" " + unusable + " (row 7, column Metal)",
          "tesoros/propiedades.table: warning: item \"Coraza_completa\" " + unusable + " (row 12, column Metal)",
          "tesoros/propiedades.table: warning: item \"Hacha_de_silex\" " + unusable + " (row 2, column Madera)"}},
    };
    for (const warningcase &c : cases) {
        SCOPED_TRACE(c.file);
        const datacopy data;
        // A null text selects the edits; an empty list of edits would leave the table unchanged.
        if (c.text != nullptr)
            writefile(data.path + "/" + c.file, c.text);
        else
            edittable(data.path + "/" + c.file, c.edits);
        const checkreport report = checkdata(data.path, {});
        std::vector<std::string> warnings;
        // Takes warnings from every table, since the treasure table lies outside combate/; the
        // tables left alone must therefore draw none.
        for (const checkfinding &finding : report.tables)
            if (finding.severity == checkseverity::warning) warnings.push_back(findingtext(finding));
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(report.tablecounts.problems, 0u) << "a table that plays badly still plays";
    }
}

// Arguments are written as on a command line: names with a blank stand in single quotes, and paths
// such as data/characters/brenna.char are relative.
programrun quorlen(const std::string &arguments) {
    return runprogram(QUORLEN_SOURCE_DIR, "quorlen", arguments);
}

// Suited to runs with given dice: error output must be empty, and a run with --seed prints its
// seed there.
nlohmann::json attackrun(const std::string &arguments) {
    const programrun run = quorlen("attack --data data --format json " + arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Only a successful run is parsed, because parsing anything but JSON would throw and hide the
    // error text reported above.
    return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json();
}

// Through the edged attack table's column Ninguna with a dagger (fumbles
// 01-02, piercing criticals): a row of each outcome, and totals far beyond
// both ends of the table.
TEST(AttackCommand, ScriptedDiceReachEveryOutcome) {
    struct outcomecase {
        const char *arguments;
        // All the d100s of the attack in the order used: the roll with those that follow a high
        // result, then the critical's.
        std::vector<int> dice;
        int64_t total;
        int row;
        const char *cell;
        int hits;
        const char *severity;  // null: no critical
        // 0 where there is no critical; it is not compared then.
        int criticalrow;
        const char *outcome;
    };
    // The total is the roll plus ob and modifiers, less db and parry. "97,3,51" shows the chain:
    // 97 goes on, 3 ends it, and 100 + 80 - 10 = 170 reads 28D, for which 51 is the critical roll.
    // A 95 does not go on. The critical's own die never does: 100 reads row 10 at once. Totals
    // beyond the table, -1905 and 1305, read its first and last row.
    const outcomecase cases[] = {
        {"--ob 0 --dice 20", {20}, 20, 1, "-", 0, nullptr, 0, "failure"},
        {"--ob 10 --dice 25", {25}, 35, 2, "2", 2, nullptr, 0, "partial"},
        {"--ob 0 --dice 55", {55}, 55, 4, "6", 6, nullptr, 0, "partial"},
        {"--ob 20 --dice 55,3", {55, 3}, 75, 6, "10A", 10, "A", 1, "success"},
        {"--ob 80 --db 20 --dice 45,6", {45, 6}, 105, 9, "16B", 16, "B", 2, "success"},
        {"--ob 80 --modifier 5 --modifier=-10 --dice 60,21", {60, 21}, 135, 12, "22C", 22, "C", 3, "notable"},
        {"--ob 80 --parry 10 --dice 97,3,51", {97, 3, 51}, 170, 15, "28D", 28, "D", 5, "notable"},
        {"--ob 160 --dice 35,100", {35, 100}, 195, 18, "34E", 34, "E", 10, "absolute"},
        {"--ob=-1000 --db 1000 --dice 95", {95}, -1905, 1, "-", 0, nullptr, 0, "failure"},
        {"--ob 1000 --dice 100,100,100,5,96", {100, 100, 100, 5, 96}, 1305, 24, "46E", 46, "E", 9, "absolute"},
    };
    for (const outcomecase &c : cases) {
        SCOPED_TRACE(c.arguments);
        const nlohmann::json attack = attackrun(std::string("--weapon Daga --armor Ninguna ") + c.arguments);
        // The full list includes the critical's die, which appears once more under the critical
        // itself.
        EXPECT_EQ(attack["dice"], nlohmann::json(c.dice));
        EXPECT_EQ(attack["total"], c.total);
        EXPECT_EQ(attack["row"], c.row);
        EXPECT_EQ(attack["cell"], c.cell);
        EXPECT_EQ(attack["hits"], c.hits);
        EXPECT_EQ(attack["fumble"], nullptr);
        EXPECT_EQ(attack["outcome"], c.outcome);
        if (c.severity == nullptr) {
            EXPECT_EQ(attack["critical"], nullptr);
            // With no critical in the answer there are no fields to look up in it.
            continue;
        }
        EXPECT_EQ(attack["critical"]["severity"], c.severity);
        EXPECT_EQ(attack["critical"]["row"], c.criticalrow);
        // Only the last die belongs to the critical.
        EXPECT_EQ(attack["critical"]["dice"], nlohmann::json({c.dice.back()}));
        EXPECT_EQ(attack["critical"]["kind"], "perforacion");
        EXPECT_EQ(attack["critical"]["table"], "combate/critico_perforacion.table");
    }
}

// The roll as thrown decides a fumble, not the total: a 2 with ob 500 comes to 502, yet no row of
// the attack table is read. The next die, 60, picks the row of the fumble table.
TEST(AttackCommand, AFumbleReadsTheFumbleTableInsteadWhateverTheTotal) {
    const nlohmann::json attack = attackrun("--weapon Daga --armor Ninguna --ob 500 --dice 2,60");
    EXPECT_EQ(attack["total"], 502);
    EXPECT_EQ(attack["row"], nullptr);
    EXPECT_EQ(attack["cell"], nullptr);
    EXPECT_EQ(attack["hits"], 0);
    EXPECT_EQ(attack["critical"], nullptr);
    EXPECT_EQ(attack["outcome"], "fumble");
    // A list of name and value pairs becomes a JSON object, and {60} an array of one die.
    EXPECT_EQ(attack["fumble"], nlohmann::json({{"table", "combate/pifias.table"},
                                                {"dice", {60}},
                                                {"row", 4},
                                                {"text", "Se descubre: el rival ataca primero el asalto que viene"}}));
    // Claws fumble never; a 3 is past a dagger's range.
    EXPECT_EQ(attackrun("--weapon Garras --armor Ninguna --ob 0 --dice 1")["fumble"], nullptr);
    // Just beyond the range 1..2, so the smallest roll of a dagger that is no fumble.
    EXPECT_EQ(attackrun("--weapon Daga --armor Ninguna --ob 0 --dice 3")["fumble"], nullptr);
}

TEST(AttackCommand, WritesTheJsonFieldsAsPinned) {
    // --dice has to stay the last option: the seeded runs below cut the text off there, because
    // dice and a seed are refused together. The odd capitals in the weapon's name show that it is
    // found without case and reported as the table writes it.
    const std::string arguments =
        "--attacker data/characters/brenna.char --weapon 'espada LARGA' --armor 'Cuero endurecido' --db 20 "
        "--parry 5 --modifier 10 --odds --dice 81,100 ";
    const programrun run = quorlen("attack --data data --format json " + arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // The ordered kind of JSON keeps the fields as printed; the plain kind sorts them by name, and
    // the comparison of keys would then say nothing about the output.
    const nlohmann::ordered_json attack = nlohmann::ordered_json::parse(run.out);
    std::vector<std::string> keys;
    for (const auto &item : attack.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"weapon", "table", "armor", "ob", "db", "parry", "modifiers", "dice",
                                              "roll", "total", "row", "cell", "hits", "fumble", "critical", "outcome",
                                              "seed", "odds"}));
    EXPECT_EQ(attack["weapon"], "Espada larga");
    EXPECT_EQ(attack["table"], "combate/ataque_filo.table");
    EXPECT_EQ(attack["armor"], "Cuero endurecido");
    EXPECT_EQ(attack["ob"], 71) << "Brenna's Espada larga on her sheet";
    // Comes to 137: Brenna's 71 is read from her sheet, db and parry are taken off and the
    // modifier is added.
    EXPECT_EQ(attack["total"], 81 + 71 - 20 - 5 + 10);
    // Dice given by hand leave no seed to report.
    EXPECT_EQ(attack["seed"], nullptr);
    // Each effect of the cell reappears as a field: +12 hits, 1a stun, 3s bleed, -15 penalty and
    // fuera as out. The cell keeps its underscores, while text has blanks instead.
    EXPECT_EQ(attack["critical"],
              nlohmann::ordered_json::parse(
                  R"({"kind":"corte","table":"combate/critico_corte.table","severity":"B","dice":[100],"row":10,)"
                  R"("cell":"Corte_en_la_cabeza:_cae_sin_sentido|+12,1a,3s,-15,fuera",)"
                  R"("text":"Corte en la cabeza: cae sin sentido","effects":{"hits":12,"stun":1,"bleed":3,)"
                  R"("penalty":-15,"parryonly":0,"out":true,"dead":false}})"));
    const nlohmann::ordered_json &odds = attack["odds"];
    // Miss, plain hits, fumble and the five severities exclude each other and leave nothing over,
    // so their chances add up to 1.
    double sum = odds["miss"].get<double>() + odds["hits"].get<double>() + odds["fumble"].get<double>();
    for (const char *severity : SEVERITIES) sum += odds["critical"][severity].get<double>();
    EXPECT_NEAR(sum, 1.0, 1e-9);
    // Three first rolls in a hundred fumble with this weapon.
    EXPECT_NEAR(odds["fumble"].get<double>(), 0.03, 1e-12);
    // The same attack drawn with a seed: the seed, and the dice it drew.
    const programrun seeded =
        quorlen("attack --data data --format json --seed 11 " + arguments.substr(0, arguments.find("--dice")));
    ASSERT_EQ(seeded.status, 0) << seeded.err;
    // The seed goes to the error output, which leaves the standard output as pure JSON for the
    // parser below.
    EXPECT_EQ(seeded.err, "seed: 11\n");
    EXPECT_EQ(nlohmann::json::parse(seeded.out)["seed"], 11);
    // Running the same seed again must print exactly the same text, odds included.
    EXPECT_EQ(
        quorlen("attack --data data --format json --seed 11 " + arguments.substr(0, arguments.find("--dice"))).out,
        seeded.out);
}

TEST(AttackCommand, RefusesBadUseNamingTheNearestNames) {
    struct badcase {
        const char *arguments;
        // Null where the wording is left open; exit status and empty output are checked all the
        // same.
        const char *err;
    };
    // The dice cases depend on what a roll needs. 97 goes on, so a second d100 is required. 50
    // with ob 50 makes 100, which lands on a critical and needs its die. 10 with ob 0 is a miss
    // and takes one die only, so a second is too many. Names not found are answered with the three
    // nearest.
    const badcase cases[] = {
        {"--weapon Dga --armor Placas --ob 5",
         "quorlen attack: no weapon \"Dga\" in combate/armas.table; the nearest: Daga, Maza, Lanza\n"},
        {"--weapon Daga --armor Placs --ob 5",
         "quorlen attack: no armor \"Placs\" in combate/armaduras.table; the nearest: Placas, Malla, Cuero\n"},
        {"--weapon 'Espada larga' --armor Malla --attacker data/characters/idris.char",
         "quorlen attack: no skill or category \"Espada larga\" in data/characters/idris.char; the nearest: Daga, "
         "Armadura, Vigilar\n"},
        {"--weapon Daga --armor Malla --attacker data/characters/none.char",
         "quorlen attack: cannot read data/characters/none.char: no such file\n"},
        {"--weapon Daga --armor Malla", "quorlen attack: give --attacker or --ob\n"},
        {"--weapon Daga --armor Malla --ob 5 --attacker data/characters/brenna.char",
         "quorlen attack: give --attacker or --ob, not both\n"},
        {"--weapon Daga --armor Malla --ob 5 --skill Daga", "quorlen attack: --skill needs --attacker\n"},
        {"--weapon Daga --armor Malla --ob 5x",
         "quorlen attack: --ob takes a whole number from -1000 to 1000, not \"5x\"\n"},
        {"--weapon Daga --armor Malla --ob 5 --parry=-1",
         "quorlen attack: --parry takes a whole number from 0 to 1000, not \"-1\"\n"},
        {"--weapon Daga --armor Ninguna --ob 50 --dice 97",
         "quorlen attack: --dice gives 1 d100 result, too few: the rolls need at least 2 d100 results\n"},
        {"--weapon Daga --armor Ninguna --ob 50 --dice 50",
         "quorlen attack: --dice gives 1 d100 result, too few: the rolls need at least 2 d100 results\n"},
        {"--weapon Daga --armor Ninguna --ob 0 --dice 10,10",
         "quorlen attack: --dice gives 2 d100 results, too many: the rolls take 1 d100 result\n"},
        {"--weapon Daga --armor Ninguna --ob 0 --dice 10 --seed 4",
         "quorlen attack: give --dice or --seed, not both\n"},
        {"--weapon Daga --armor Ninguna --ob 0 --seed 4 --log data/combate/armas.table", nullptr},
    };
    for (const badcase &c : cases) {
        SCOPED_TRACE(c.arguments);
        const programrun run = quorlen(std::string("attack --data data ") + c.arguments);
        // Bad use ends with status 2 and prints nothing on the standard output, so a caller never
        // takes half a result for an attack.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        if (c.err != nullptr) {
            EXPECT_EQ(run.err, c.err);
        }
    }
}

TEST(AttackCommand, LogsTheAttackAsAJsonLine) {
    const scratchfolder scratch;
    const std::string log = scratch.path + "/rolls.log";
    const programrun run = quorlen("attack --data data --weapon Maza --armor Malla --ob 40 --dice 30 --log " + log);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesof(readfile(log));
    // Stops the test here if the log is empty, before the first line is read.
    ASSERT_EQ(lines.size(), 1u);
    const nlohmann::json entry = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(entry["command"], "attack");
    EXPECT_EQ(entry["seed"], nullptr);
    // The input is rebuilt rather than copied: db and parry appear with their default of 0, the
    // order is fixed, and --data and --log are left out.
    EXPECT_EQ(entry["input"], "--weapon Maza --ob 40 --armor Malla --db 0 --parry 0 --dice 30");
    // 30 rolled plus ob 40.
    EXPECT_EQ(entry["result"]["total"], 70);
}

// A folder of the smallest combat tables: one armor, every attack table
// "-" below 100, 5 hits from 100 to 149 and 10A from 150; a dagger
// fumbling on 01-02.
struct smallcombat {
    datacopy data;
    ruletables rules;
    // Builds the whole set by hand after clearing the copied one. All the combat tables have to be
    // there, as a partial set counts as a problem, even though the dagger uses only filo and
    // corte.
    smallcombat() {
        const std::string dir = data.path + "/combate/";
        fs::remove_all(dir);
        fs::create_directories(dir);
        writefile(dir + "armaduras.table", "Armadura\nNinguna\n");
        writefile(dir + "armas.table", "Arma Ataque Critico Pifia Habilidad\nDaga filo corte 1..2 Daga\n");
        // The four tables are alike, so the odds do not depend on which one the weapon names.
        for (const char *kind : {"filo", "contundente", "proyectil", "natural"})
            writefile(dir + "ataque_" + kind + ".table", "Total Ninguna\n..99 -\n100..149 5\n150.. 10A\n");
        for (const char *kind : {"corte", "aplastamiento", "perforacion"})
            writefile(dir + "critico_" + kind + ".table", "Tirada A B C D E\n1..100 a|- b|- c|- d|- e|-\n");
        writefile(dir + "pifias.table", "Tirada Resultado\n1..100 Tropieza\n");
        // Loading comes last, once every file is written. Its outcome is not looked at here; the
        // test asks groupproblem before using the rules.
        loadruletables(data.path, &rules);
    }
};

TEST(AttackOdds, MatchTheChancesWorkedOutByHand) {
    const smallcombat folder;
    // A mistake in the small tables stops the test here with its reason instead of showing up as
    // wrong odds.
    ASSERT_EQ(groupproblem(folder.rules, rulegroup::combat), "");
    attackrequest request;
    const result<weaponentry> weapon = weaponnamed(folder.rules, "daga", "weapon");
    const result<armorentry> armor = armornamed(folder.rules, "ninguna", "armor");
    // Both results must hold a value before they are dereferenced below.
    ASSERT_TRUE(weapon && armor);
    request.weapon = *weapon;
    request.armor = *armor;
    // OB 0: 01-02 fumble (2%); 03-95 miss (93%). Of 96-00, which go on: a
    // 96 stays below 100 when the chain after it adds 1-3, a 97 1-2, a 98
    // 1 (6 in 100 of 1%: 0.06%); it reaches 150 when the chain adds 54 or
    // more for a 96 (47 of its first d100s, 54-100), 53 for a 97 (48), ...
    // 50 for a 00 (51): 245 in 100 of 1%, 2.45%; the rest hit: 2.49%.
    const attackodds odds = attackchances(folder.rules, request);
    EXPECT_NEAR(odds.fumble, 0.02, 1e-12);
    // The 93 plain misses and the 0.06% of chains that stay below 100; with 0.02, 0.0249 and
    // 0.0245 the four shares add up to 1.
    EXPECT_NEAR(odds.miss, 0.9306, 1e-12);
    EXPECT_NEAR(odds.hits, 0.0249, 1e-12);
    EXPECT_NEAR(odds.critical[0], 0.0245, 1e-12);
    // Compared exactly, because no cell holds B to E and nothing is ever added to those shares.
    for (size_t s = 1; s < NSEVERITIES; s++) EXPECT_EQ(odds.critical[s], 0.0);
    // OB 100 less DB 30 and parry 20, plus 10: a bonus of 60. A first 40-89
    // hits (50%), 90-95 reaches 150 (6%), 96-00 too (5%); 03-39 miss (37%).
    request.ob = 100;
    // 100 - 30 - 20 + 10 = 60, so a 40 reaches 100, an 89 stops at 149 and a 90 makes 150. The
    // rolls that go on are past 150 already and their chains change nothing. Fumbles keep their
    // 2%.
    request.db = 30;
    request.parry = 20;
    request.modifiers = {10};
    const attackodds more = attackchances(folder.rules, request);
    EXPECT_NEAR(more.miss, 0.37, 1e-12);
    EXPECT_NEAR(more.hits, 0.50, 1e-12);
    EXPECT_NEAR(more.critical[0], 0.11, 1e-12);
    // The table browser's chances: the bare roll, and a d100 table's share.
    const std::vector<double> rows = rulerowchances(folder.rules, ruletable::edgedattacks);
    // The rows are indexed next, so their number has to be right first.
    ASSERT_EQ(rows.size(), 3u);
    // The bare roll knows no fumble: the first row takes the 0.9306 of the misses and the 0.02 of
    // 01-02 as well.
    EXPECT_NEAR(rows[0], 0.9506, 1e-12);
    EXPECT_NEAR(rows[2], 0.0245, 1e-12);
    // A single row for 1 to 100 is read by every d100.
    EXPECT_EQ(rulerowchances(folder.rules, ruletable::combatfumbles), std::vector<double>{1.0});
}

// The worked example of docs/combat.md: its command and the output shown.
TEST(AttackCommand, TheWorkedExampleOfTheRulesRunsAsShown) {
    // Command and output both come from the document, so a change to the output or to the tables
    // the example uses has to be made there too.
    const docexample example = firstexample(readfile(std::string(QUORLEN_SOURCE_DIR) + "/docs/combat.md"));
    // Empty arguments would mean that no example was found, and running the program without any
    // would test nothing of use.
    ASSERT_NE(example.arguments, "");
    const programrun run = quorlen(example.arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, example.shown);
}

}  // namespace
