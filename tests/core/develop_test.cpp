// Development: costs and limits from category lines, stat gains against
// their potentials, undo of each kind of change, the file changed only in
// the numbers that change, the ledger read back and checked against the
// file, the development tables' check, and quorlen develop end to end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/development/development.h"
#include "core/development/ledger.h"
#include "core/game/ruletables.h"
#include "core/sheet/sheet.h"
#include "givencheck.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

// A small character: one stat line per row, a category of each kind of cost.
const char FIXTURE[] =
    "% A fixture for development.\n"
    "Name=Prueba\n"
    "Nivel=3\n"
    "\n"
    "Strength=50 90 0 0 0 0\n"
    "Endurance=60 63 0 0 0 0\n"
    "Agility=70 70 0 0 0 0\n"
    "Speed=40 100 0 0 0 0\n"
    "Willpower=50 55 0 0 0 0\n"
    "Wits=50 58 0 0 0 0\n"
    "Memory=50 50 0 0 0 0\n"
    "Perception=50 51 0 0 0 0\n"
    "Presence=95 99 0 0 0 0\n"
    "Faith=30 30 0 0 0 0\n"
    "BodyProgression=0 6 4 2 1\n"
    "PPProgression=0 3 2 1 1\n"
    "\n"
    "[Armas]=Fu/Ag/Fu 2/5 2 0 0 0 0 0\n"
    "% a comment between lines\n"
    "Espada=9 0 0 10 0 0\n"
    "[Caro]=Ag/Ag/Ag 9 0 0 0 0 0 0\n"
    "Martillo=1 0 0 0 0 0\n"
    "[Barato]=Me/Me/Me 1/1/1 4 0 0 0 0 0\n"
    "Nadar=4x2 0 0 0 0 0\n"
    "[Idiomas]e=Me/Me/-- 1 na 0 0 0 0 0\n"
    "Lengua=3 0 0 0 0 0\n"
    "[Gratis]=Me/Me/-- 0 1 0 0 0 0 0\n"
    "Nada=1 0 0 0 0 0\n";

// The game and the development rules of the data folder.
struct rulesfixture {
    // Member order matters at construction and in use: rules keeps the address of tables beside
    // it, so both must live in the same object for as long as a run can read them.
    quorlen_game game{};
    ruletables tables;
    developrules rules{};
    // The game is loaded before rules is filled, since game.stats is read at that moment; tables
    // could be filled later, being reached through a pointer, but the constructor leaves both
    // ready.
    rulesfixture() {
        quorlen_gamereport loaded;
        quorlen_newgamesized(&game, datadir().c_str(), 1, &loaded);
        loadruletables(datadir(), &tables);
        rules = {&tables, game.stats};
    }
    ~rulesfixture() {
        quorlen_destroygame(&game);
    }
    // A copy would carry a rules.tables that still points into the first object, and both
    // destructors would destroy the same game, so copying and assignment are ruled out.
    rulesfixture(const rulesfixture &) = delete;
    rulesfixture &operator=(const rulesfixture &) = delete;

    // Runs develop on text in memory, with no file touched. The request comes by value so that the
    // time can be set here: a fixed time keeps two runs of the same request comparable. The ledger
    // is taken as it stands and is not extended; a caller who wants the changes counted in the
    // next run passes them through appended.
    result<developresult> run(const std::string &text, const ledger &ledger, developrequest request) const {
        request.time = "2026-01-01T00:00:00Z";
        return develop(game, rules, text, "prueba.char", ledger, request);
    }
};

// The words of a run's error, fields spelled as options; "" for none.
std::string message(const result<developresult> &done) {
    // The callback turns a field name such as dice into --dice, so the tests compare the words a
    // user of the command line reads, not the bare field names.
    return done ? "" : errortext(done.error(), [](std::string_view field) { return "--" + std::string(field); });
}

// The ledger a run's changes make, appended to one before.
ledger appended(const ledger &before, const developresult &result) {
    // Goes through the written form on purpose: old and new entries become JSON lines and are
    // parsed as one text, so numbers and offsets are those of a real ledger. Entries of a run that
    // follows two earlier ones are numbered from 3, which is what an undo refers to.
    std::string text;
    for (const ledgerentry &entry : before.entries) text += jsontext(ledgerjson(entry));
    for (const ledgerentry &entry : result.changes) text += jsontext(ledgerjson(entry));
    return parseledger(text);
}

// The reference points into the budget passed in, so that budget must outlive it. A name that is
// absent throws, which fails the test with the name instead of reading a wrong cost. The
// comparison is exact, unlike the names of a purchase, where case does not matter.
const developcost &costnamed(const developbudget &budget, const std::string &name) {
    for (const developcost &cost : budget.costs)
        if (cost.name == name) return cost;
    throw std::runtime_error("no " + name);
}

// The lines that differ between two texts of as many lines.
std::vector<std::string> changedlines(const std::string &before, const std::string &after) {
    // Lines are compared by position, so an inserted or lost line would shift the rest; the size
    // check reports that case, and the loop stops at the shorter text so that it stays in range.
    // Each difference reads "old -> new".
    const std::vector<std::string> a = linesof(before), b = linesof(after);
    std::vector<std::string> changed;
    EXPECT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i]) changed.push_back(a[i] + " -> " + b[i]);
    return changed;
}

TEST(DevelopmentRules, TheGamesTablesHaveNoProblemsAndGiveTheirNumbers) {
    const rulesfixture fixture;
    EXPECT_EQ(groupproblem(fixture.tables, rulegroup::development, fixture.game.stats), "");
    // The first level needs no experience, and levels outside the table, here 0 and 21, give
    // nullopt and not a number, so a caller can tell "no such level" from "costs nothing".
    EXPECT_EQ(experienceof(fixture.rules, 1), 0u);
    EXPECT_EQ(experienceof(fixture.rules, 7), 33000u);
    EXPECT_EQ(experienceof(fixture.rules, 21), std::nullopt);
    EXPECT_EQ(experienceof(fixture.rules, 0), std::nullopt);
    // The two ends of the d100: the lowest roll gains nothing and the highest gains 8, the figures
    // the stat gain cases further down are built on.
    EXPECT_EQ(statgainof(fixture.rules, 1), 0);
    EXPECT_EQ(statgainof(fixture.rules, 100), 8);
    auto sheet = std::make_unique<charactersheet>();
    loadsheet(fixture.game, FIXTURE, "prueba.char", sheet.get());
    // Agility 70: 4; Endurance 60: 4; Memory 50: 3 x 2; Wits 50: 3 x 2;
    // Willpower 50: 3; Perception 50: 3.
    EXPECT_EQ(developmentpoints(fixture.rules, sheet->character), 4 + 4 + 6 + 6 + 3 + 3);
}

TEST(DevelopmentRules, TheCheckNamesEachFaultOfTheDevelopmentTables) {
    struct brokencase {
        const char *file;  // inside desarrollo/
        const char *text;
        // The complete text of the finding, with file, reason and row, since it is compared whole
        // and not by a part.
        std::string finding;
    };
    const brokencase cases[] = {
        {"niveles.table", "Nivel Experiencia\n1 0\n3 100\n",
         "desarrollo/niveles.table: level \"3\" is not 2, the levels run from 1 one by one (row 2)"},
        {"niveles.table", "Nivel Experiencia\n1 500\n2 500\n",
         "desarrollo/niveles.table: experience 500 is not above the 500 of the level before (row 2)"},
        {"puntos.table", "Puntuacion Puntos\n..49 1\n50.. x\n",
         "desarrollo/puntos.table: Puntos \"x\" is not a whole number from 0 to 100 (row 2)"},
        {"puntos.table", "Puntuacion Puntos\n0..49 1\n50.. 2\n",
         "desarrollo/puntos.table: key \"0..49\" is not open below (..HIGH), so a total below 0 finds no row (row 1)"},
        {"fuentes.table", "Caracteristica Peso\nAgility 1\nAgilidad 1\n",
         "desarrollo/fuentes.table: stat \"Agilidad\" is none of the stats of stats.table (row 2)"},
        {"fuentes.table", "Caracteristica Peso\nAgility 1\nAgility 11\n",
         "desarrollo/fuentes.table: stat \"Agility\" is named as row 1 is, the first wins (row 2)"},
        {"ganancias.table", "Tirada Ganancia\n1..50 0\n51..99 1\n",
         "desarrollo/ganancias.table: key \"51..99\" does not end at 100, so a higher d100 finds no row (row 2, column "
         "\"Tirada\")"},
        {"ganancias.table", "Tirada Ganancia\n1..50 0\n50..100 1\n",
         "desarrollo/ganancias.table: key \"50..100\" overlaps the key before it, or is not above it (row 2, column "
         "\"Tirada\")"},
        {"ganancias.table", "Tirada\n1..100\n",
         "desarrollo/ganancias.table: no column \"Ganancia\", which "
         "levels and ranks need (header)"},
    };
    for (const brokencase &c : cases) {
        SCOPED_TRACE(c.text);
        // Each case breaks one table in a fresh copy of the data folder, so a fault cannot leak
        // into the next case and the shared data stays as it was.
        const scratchfolder scratch;
        const std::string dir = scratch.path + "/data";
        fs::copy(datadir(), dir, fs::copy_options::recursive);
        writefile(dir + "/desarrollo/" + c.file, c.text);
        // Findings of other folders are left out, and the expected one may stand among several:
        // one broken table can give more than one finding. On failure the whole list is printed.
        std::vector<std::string> found;
        for (const checkfinding &finding : checkdata(dir, {}).tables)
            if (finding.file.rfind("desarrollo/", 0) == 0) found.push_back(findingtext(finding));
        EXPECT_NE(std::find(found.begin(), found.end(), c.finding), found.end()) << testing::PrintToString(found);
    }
    // Without the folder the data does without development; with a part of
    // it, each table missing is a problem.
    const scratchfolder scratch;
    const std::string dir = scratch.path + "/data";
    fs::copy(datadir(), dir, fs::copy_options::recursive);
    fs::remove(dir + "/desarrollo/fuentes.table");
    // One missing table out of a folder that is there counts as a problem; once the folder itself
    // is gone, below, the same check passes. The order of the two removals matters, as the second
    // takes away what the first left.
    EXPECT_EQ(checkstatus(checkdata(dir, {})), CHECKPROBLEMS);
    fs::remove_all(dir + "/desarrollo");
    EXPECT_EQ(checkstatus(checkdata(dir, {})), CHECKOK);
}

// Purchases one after another at level 3 of the fixture (26 points): the
// cost each one pays, or why it is refused.
TEST(DevelopmentCosts, FollowTheCategoryLinesAndTheLevelsPoints) {
    const rulesfixture fixture;
    struct purchase {
        const char *name;
        // Points the purchase must cost. Zero marks a refusal, which works because no purchase
        // that succeeds here is free: a line that gives 0 is itself refused, as Nada shows.
        int32_t cost;        // 0: refused
        const char *reason;  // the part of the reason that tells why
    };
    // The rows depend on their order, since each purchase is made on the file and ledger the
    // earlier ones left. Costs run 2+2+5 for Armas and Espada, 1 for Lengua, 3 for three ranks of
    // Nadar and 9 for Caro: 22 of 26 points. The 4 left are why Martillo, at 9, is refused at the
    // end.
    const purchase purchases[] = {
        {"Armas", 2, nullptr},
        {"Espada", 2, nullptr},  // a skill counts its own ranks of the level
        {"espada", 5, nullptr},  // as typed, the second rank costs the second number
        {"Espada", 0, "2 ranks a level at most (2/5), all bought"},
        {"Idiomas", 0, "a category of no ranks (na)"},
        {"Lengua", 1, nullptr},  // its skills cost what the line gives
        {"Lengua", 0, "1 rank a level at most (1), all bought"},
        {"Nada", 0, "its category line gives no cost (0)"},
        {"Nadar", 1, nullptr},  // a multiplier leaves the cost alone
        {"Nadar", 1, nullptr},
        {"Nadar", 1, nullptr},
        {"Caro", 9, nullptr},
        {"Martillo", 0, "it costs 9 points, and 4 of the 26 points of level 3 are left"},
    };
    std::string text = FIXTURE;
    // Starts empty and grows with each purchase made. The ranks bought at this level are known
    // from here, not from the sheet: Espada has 9 ranks to begin with and still pays the price of
    // a first rank.
    ledger book;
    for (const purchase &p : purchases) {
        SCOPED_TRACE(p.name);
        developrequest request;
        request.buys = {p.name};
        const result<developresult> done = fixture.run(text, book, request);
        // A refusal must be of the kind refused, not a usage error, and must name its reason. Text
        // and book stay as they were, so the next row goes on from the last purchase that
        // succeeded.
        if (p.cost == 0) {
            ASSERT_FALSE(done);
            EXPECT_EQ(kindof(done.error().code), errorkind::refused);
            EXPECT_NE(message(done).find(p.reason), std::string::npos) << message(done);
            continue;
        }
        ASSERT_TRUE(done) << message(done);
        const developresult &result = *done;
        ASSERT_EQ(result.changes.size(), 1u);
        EXPECT_EQ(result.changes[0].cost, p.cost);
        // A purchase adds exactly one rank, and the points left noted in the change match the
        // budget of the run, since the run makes a single change.
        EXPECT_EQ(result.changes[0].after, result.changes[0].before + 1);
        EXPECT_EQ(result.changes[0].left, result.budget.left);
        // Both must move on together: a text without its ledger line, or the reverse, would make
        // the next run work from a pair that disagrees.
        book = appended(book, result);
        text = result.text;
    }
    // A request that asks for nothing changes nothing and still reports the budget, which is how
    // the totals are read here.
    developrequest none;
    const developresult after = *fixture.run(text, book, none);
    EXPECT_EQ(after.budget.points, 26);
    EXPECT_EQ(after.budget.spent, 22);
    // Espada began at 9 and gained 2. Both ranks its category allows at this level are bought, so
    // there is no next price and the value is nullopt, not 0.
    EXPECT_EQ(costnamed(after.budget, "Espada").ranks, 11);
    EXPECT_EQ(costnamed(after.budget, "Espada").next, std::nullopt);
    EXPECT_EQ(costnamed(after.budget, "Nadar").ranks, 7);
    // Three ranks of Nadar leave the category itself at its first price, and likewise Armas,
    // bought once, is at its second price of 5 although Espada has used up both: a category and
    // its skills count their ranks apart.
    EXPECT_EQ(costnamed(after.budget, "Barato").next, 1);
    EXPECT_EQ(costnamed(after.budget, "Armas").next, 5);
    // The numbers bought changed, and nothing else of the file.
    EXPECT_EQ(changedlines(FIXTURE, text),
              (std::vector<std::string>{"[Armas]=Fu/Ag/Fu 2/5 2 0 0 0 0 0 -> [Armas]=Fu/Ag/Fu 2/5 3 0 0 0 0 0",
                                        "Espada=9 0 0 10 0 0 -> Espada=11 0 0 10 0 0",
                                        "[Caro]=Ag/Ag/Ag 9 0 0 0 0 0 0 -> [Caro]=Ag/Ag/Ag 9 1 0 0 0 0 0",
                                        "Nadar=4x2 0 0 0 0 0 -> Nadar=7x2 0 0 0 0 0",
                                        "Lengua=3 0 0 0 0 0 -> Lengua=4 0 0 0 0 0"}));
}

TEST(DevelopmentLevels, StatGainsNeverPassThePotential) {
    const rulesfixture fixture;
    struct gaincase {
        uint32_t die;
        // In the order of the stat lines of the fixture. The gain is cut to the room below the
        // potential: with a die of 100, Strength goes from 50 to 58, while Endurance, with a room
        // of 3, stops at 63 and Agility, already at its potential, stays at 70.
        std::vector<int32_t> after;  // the ten scores after the level
    };
    // Rooms: 40, 3, 0, 60, 5, 8, 0, 1, 4, 0. A 100 gains 8, a 60 gains 2, a 1 nothing.
    const gaincase cases[] = {
        {100, {58, 63, 70, 48, 55, 58, 50, 51, 99, 30}},
        {60, {52, 62, 70, 42, 52, 52, 50, 51, 97, 30}},
        {1, {50, 60, 70, 40, 50, 50, 50, 50, 95, 30}},
    };
    for (const gaincase &c : cases) {
        SCOPED_TRACE(c.die);
        developrequest request;
        request.levelup = true;
        // One die for each of the ten stats, the same value in each, so the result of a row
        // depends on its room alone.
        request.dice = std::vector<uint32_t>(10, c.die);
        const result<developresult> done = fixture.run(FIXTURE, {}, request);
        ASSERT_TRUE(done) << message(done);
        const developresult &result = *done;
        ASSERT_EQ(result.changes.size(), 1u);
        const ledgerentry &entry = result.changes[0];
        EXPECT_EQ(entry.level, 4);
        // Dice given by the caller leave the seed unset, as nothing was drawn; the dice themselves
        // are in the entry.
        EXPECT_EQ(entry.seed, std::nullopt);
        ASSERT_EQ(entry.stats.size(), 10u);
        auto sheet = std::make_unique<charactersheet>();
        loadsheet(fixture.game, result.text, "prueba.char", sheet.get());
        for (size_t row = 0; row < 10; row++) {
            EXPECT_EQ(entry.stats[row].die, c.die);
            EXPECT_EQ(entry.stats[row].after, c.after[row]) << entry.stats[row].name;
            // Checked twice, in the entry and in the sheet read back from the new text, so that
            // what is recorded and what is written cannot drift apart.
            EXPECT_EQ(sheet->character.stats[row].value, c.after[row]);
            EXPECT_LE(sheet->character.stats[row].value, sheet->character.stats[row].secondvalue);
        }
        EXPECT_EQ(sheet->character.nivel, 4);
        // The points of the new level come from the stats after their gains, not before. They are
        // also what is left: the 26 points of level 3, unspent here, are not carried over.
        EXPECT_EQ(entry.points, developmentpoints(fixture.rules, sheet->character));
        EXPECT_EQ(result.budget.left, entry.points);
    }
    // Seeded dice: the same seed, the same level.
    developrequest seeded;
    seeded.levelup = true;
    seeded.seed = 99;
    // Both runs start from the untouched fixture and an empty ledger, since the runs do not alter
    // what they are given; the seed is all that ties them together.
    const developresult a = *fixture.run(FIXTURE, {}, seeded), b = *fixture.run(FIXTURE, {}, seeded);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.changes[0].seed, 99u);
    EXPECT_EQ(a.changes[0].dice, b.changes[0].dice);
    // Without dice or a seed, a seed is drawn and recorded.
    developrequest drawn;
    drawn.levelup = true;
    // The seed drawn is part of the change, so a level gained this way can be traced back to its
    // dice like one with a seed given.
    EXPECT_TRUE(fixture.run(FIXTURE, {}, drawn)->changes[0].seed.has_value());
    // Requests that do not fit, refused whole.
    struct badcase {
        developrequest request;
        const char *message;
    };
    // Two of the requests begin as copies of drawn and so already ask for a level; nolevel starts
    // blank and gives dice with a purchase alone, where there is nothing to roll for.
    developrequest few = drawn, both = drawn, nolevel;
    few.dice = std::vector<uint32_t>{50, 50};
    both.dice = std::vector<uint32_t>(10, 50);
    both.seed = 3;
    nolevel.buys = {"Armas"};
    nolevel.dice = std::vector<uint32_t>(10, 50);
    const badcase bad[] = {
        {few, "a level gained rolls 10 d100s, one per stat, and --dice gives 2 d100s"},
        {both, "give --dice or --seed, not both"},
        {nolevel, "--dice gives the d100s of a level gained (--level-up)"},
    };
    for (const badcase &b : bad) {
        const result<developresult> done = fixture.run(FIXTURE, {}, b.request);
        ASSERT_FALSE(done) << b.message;
        // These are usage errors, a different kind from the refusals of a purchase: the request
        // contradicts itself, whatever the character has.
        EXPECT_EQ(kindof(done.error().code), errorkind::usage);
        EXPECT_EQ(message(done), b.message);
    }
}

TEST(DevelopmentUndo, TakesBackEachKindOfChangeToTheByte) {
    const rulesfixture fixture;
    developrequest request;
    request.levelup = true;
    request.dice = std::vector<uint32_t>(10, 100);
    request.buys = {"Armas", "Nadar"};
    const developresult made = *fixture.run(FIXTURE, {}, request);
    // The run leaves three entries: 1 is the level gained, 2 is Armas and 3 is Nadar. The level
    // goes first, so the purchases are paid from the points of level 4.
    ledger book = appended({}, made);
    std::string text = made.text;
    // The buys one by one, then the level, each restoring what it changed.
    const char *undone[] = {"buy", "buy", "level-up"};
    // The level after each undo: the two purchases belong to level 4, and it falls back to 3 when
    // the third undo takes away the level itself.
    const int32_t levels[] = {4, 4, 3};
    for (size_t u = 0; u < 3; u++) {
        SCOPED_TRACE(u);
        developrequest back;
        back.undo = true;
        const result<developresult> done = fixture.run(text, book, back);
        ASSERT_TRUE(done) << message(done);
        const developresult &result = *done;
        EXPECT_STREQ(actionname(result.changes[0].undone), undone[u]);
        // An undo is recorded as a new entry and removes none, so the ledger grows to 4, 5 and 6
        // while the entries taken back are 3, 2 and 1. A second undo must therefore pass over both
        // the first undo and the entry it took back.
        EXPECT_EQ(result.changes[0].undoes, 3 - u);
        EXPECT_EQ(result.budget.level, levels[u]);
        // Without the undo on the record, the next round would find the same purchase standing and
        // try to take it back again.
        book = appended(book, result);
        text = result.text;
    }
    // Compared as a whole text, so comments, blank lines and spacing have to survive a level, two
    // purchases and their undoing.
    EXPECT_EQ(text, FIXTURE);
    developrequest none;
    // The points come back too: six entries stand in the ledger, yet none of them counts, and the
    // budget is again the full 26 of level 3.
    EXPECT_EQ(fixture.run(text, book, none)->budget.left, 26);
    developrequest more;
    more.undo = true;
    EXPECT_EQ(message(fixture.run(text, book, more)), "nothing to undo: the ledger holds no change that stands");
    // A file changed by hand since is not undone over.
    developrequest once;
    once.buys = {"Espada"};
    const developresult bought = *fixture.run(FIXTURE, {}, once);
    std::string edited = bought.text;
    // One rank bought took Espada from 9 to 10, and the edit makes it 12. Undoing by setting the
    // old number would wipe out the edit, so the run compares the number in the file with the one
    // the ledger left and refuses.
    edited.replace(edited.find("Espada=10"), 9, "Espada=12");
    const result<developresult> refused = fixture.run(edited, appended({}, bought), more);
    EXPECT_NE(message(refused).find("Espada has 12 ranks, not 10"), std::string::npos) << message(refused);
}

TEST(DevelopmentLedger, ReadsBackWhatItWritesAndNamesEachBrokenLine) {
    const rulesfixture fixture;
    developrequest request;
    request.levelup = true;
    request.seed = 5;
    request.buys = {"Espada"};
    const developresult made = *fixture.run(FIXTURE, {}, request);
    const ledger book = appended({}, made);
    ASSERT_EQ(book.entries.size(), 2u);
    EXPECT_TRUE(book.problems.empty());
    // Compared through their JSON, so the check covers the fields that are written and leaves
    // aside where an entry stands in the text.
    for (size_t e = 0; e < 2; e++) EXPECT_EQ(ledgerjson(book.entries[e]), ledgerjson(made.changes[e]));
    std::string text;
    for (const ledgerentry &entry : made.changes) text += jsontext(ledgerjson(entry));
    text += "\n{\"time\":\"x\",\"action\":\"sell\"}\n[1,2]\n{\"time\":\"x\",\"action\":\"buy\",\"level\":3}\n";
    // Seventy brackets deep and otherwise valid JSON, so it is the limit of 64 levels that turns
    // it away.
    text += std::string(70, '[') + std::string(70, ']') + "\n";
    text +=
        R"({"time":"x","action":"undo","level":3,"undoes":1,"undone":"level-up","cost":0,"points":1,"left":1,"dice":[],"seed":null})";
    const ledger broken = parseledger(text);
    std::vector<ledgerproblem> problems = broken.problems;
    standingentries(broken, broken.entries.size(), &problems);
    std::vector<std::string> found;
    for (const ledgerproblem &problem : problems)
        found.push_back(std::to_string(problem.line) + ": " + problem.message);
    EXPECT_EQ(found, (std::vector<std::string>{
                         "4: not a ledger entry: \"action\" is none of buy, level-up, undo, new, award",
                         "5: not a ledger entry: not a JSON object",
                         "6: not a ledger entry: no \"cost\"",
                         "7: not a ledger entry: nested deeper than 64 levels",
                         "8: an undo of line 1, which is not the last change standing: it takes back nothing",
                     }));
}

// What a ledger read holds, line by line, to compare two readings.
std::string readingof(const ledger &read) {
    // Takes in the line count, size, experience and the number and offset of each entry, besides
    // its content, so a kept reading with the right entries at wrong positions does not pass for
    // equal.
    std::string out = std::to_string(read.nlines) + " lines, " + std::to_string(read.size) + " bytes, " +
                      std::to_string(ledgerexperience(read)) + " experience\n";
    for (const ledgerentry &entry : read.entries)
        out += std::to_string(entry.number) + "@" + std::to_string(entry.offset) + " " + jsontext(ledgerjson(entry));
    for (const ledgerproblem &problem : read.problems)
        out += std::to_string(problem.line) + ": " + problem.message + "\n";
    return out;
}

// A kept reading, fed only what each call finds appended, gives what a full
// parse of the file gives: over many lines, torn lines and their ends, cuts
// back to an earlier line, a file replaced by another and one rewritten in
// place, and while an earlier reading is still held.
TEST(DevelopmentLedger, AKeptReadingAgreesWithAFullOne) {
    const scratchfolder scratch;
    const int dirfd = open(scratch.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirfd, 0);
    const std::string path = scratch.path + "/prueba.char.log";
    // Lives through the whole loop; each step reads through it, so a mistake made in one step
    // would show in later ones.
    ledgercache cache;
    // A fixed start makes the run of steps the same each time, so the step printed on failure can
    // be reached again. The unsigned arithmetic wraps by definition, and the upper bits are used
    // because the low bits of such a generator repeat in short cycles.
    uint32_t draw = 2027;
    const auto roll = [&draw](uint32_t sides) {
        draw = draw * 1103515245u + 12345u;
        return (draw >> 16) % sides;
    };
    const auto line = [](uint32_t n) {
        ledgerentry entry;
        entry.time = "2026-01-01T00:00:00Z";
        entry.name = "Trepar";
        entry.kind = "skill";
        entry.line = 45;
        entry.before = static_cast<int32_t>(n);
        entry.after = static_cast<int32_t>(n + 1);
        entry.cost = 1;
        entry.versionbefore = std::string(32, 'a');
        entry.versionafter = std::string(32, 'b');
        // A third of the lines are awards, so the experience total in the compared reading changes
        // along the way and is tested along with the entries.
        if (n % 3 == 0) {
            entry.action = ledgeraction::award;
            entry.award = n;
        }
        return jsontext(ledgerjson(entry));
    };
    std::string text, heldas;
    std::shared_ptr<const ledger> held;
    for (uint32_t step = 0; step < 1000; step++) {
        const uint32_t what = roll(100);
        if (what < 70) {
            text += line(step);
        } else if (what < 80) {
            const std::string whole = line(step);
            // Between one byte and all but the last of the line, so it is never empty and never
            // whole. What is appended in a later step may join onto it and make one unreadable
            // line, unless the newline branch comes first.
            text += whole.substr(0, 1 + roll(static_cast<uint32_t>(whole.size() - 1)));  // torn
        } else if (what < 85) {
            text += "\n";  // the torn line ended, as the next writer ends it
        } else if (what < 90) {
            text += "not a line\n";
        } else if (what < 94 && !text.empty()) {
            // Shortens the text by at least one byte, as the roll is below its size, and may cut
            // in the middle of a line. An empty text cannot be cut and falls through to the next
            // branch, as a roll below 94 is also below 97.
            text.resize(roll(static_cast<uint32_t>(text.size())));  // cut back
        } else if (what < 97) {
            // The new file holds the same bytes as the old but is a different file. The step ends
            // without a read, so the cache first meets it after the next step has changed it as
            // well, unless that step swaps the file again.
            writefile(path + ".new", text);  // another file under the name
            fs::rename(path + ".new", path);
            continue;
        } else if (!text.empty()) {
            // Rewritten in place near its end, where the checksum of the
            // bytes read tells it.
            const size_t near = std::min<size_t>(text.size(), 200);
            // Flips the lowest bit of one of the last 200 bytes, or of the whole text if shorter.
            // The size stays the same, so neither growth nor shrinking gives the change away.
            text[text.size() - 1 - roll(static_cast<uint32_t>(near))] ^= 1;
        }
        const int out = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(out, 0);
        // The file is emptied and written again through its own name, not replaced, so to the
        // reader it remains the same file. No read happens between the two calls, so the empty
        // state is not seen.
        ASSERT_EQ(ftruncate(out, 0), 0);
        ASSERT_EQ(write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(out);
        std::shared_ptr<const ledger> kept;
        ASSERT_EQ(readledgerat(dirfd, "prueba.char.log", &cache, &kept), readstatus::ok) << step;
        // The reference is a full parse of the text in memory, which owes nothing to the cache or
        // to the file.
        ASSERT_EQ(readingof(*kept), readingof(parseledger(text))) << step;
        if (roll(50) == 0) {
            // About one step in fifty keeps its reading and a printed copy of it. Later steps make
            // the cache take in more, and the check below finds out whether that altered a ledger
            // someone still holds.
            held = kept;
            heldas = readingof(*held);
        }
        if (held != nullptr && step % 25 == 0) {
            ASSERT_EQ(readingof(*held), heldas) << "a reading still held changed";
        }
    }
    std::shared_ptr<const ledger> none;
    ASSERT_EQ(unlink(path.c_str()), 0);
    // A filled cache must not answer for a file that is gone.
    EXPECT_EQ(readledgerat(dirfd, "prueba.char.log", &cache, &none), readstatus::notfound);
    close(dirfd);
}

// A copy of the data folder, and quorlen develop run in it.
struct commandfolder {
    scratchfolder scratch;
    // Members are initialised in the order declared: data needs the path of scratch, and file
    // needs data, so these three lines cannot be reordered.
    std::string data = scratch.path + "/data";
    std::string file = data + "/characters/brenna.char";
    commandfolder() {
        fs::copy(datadir(), data, fs::copy_options::recursive);
    }
    programrun develop(const std::string &arguments) const {
        // The character is named relative to the data folder, and messages repeat the name as
        // given, which is why the expected texts below begin with characters/.
        return runprogram(data, "quorlen", "develop characters/brenna.char " + arguments);
    }
    programrun check() const {
        return runprogram(data, "quorlen", "check characters/brenna.char");
    }
};

TEST(DevelopCommand, LevelsUpAndBuysOnTheRecord) {
    const commandfolder folder;
    const std::string before = readfile(folder.file);
    const programrun run = folder.develop("--level-up --buy Trepar --buy 'Armas de filo' --seed 7 --format json");
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json out = nlohmann::json::parse(run.out);
    EXPECT_EQ(out["level"], 7);
    EXPECT_EQ(out["points"], out["changes"][0]["points"]);
    // The rank of Trepar costs 1 and that of Armas de filo 2. The level comes first, so both are
    // paid from the points of level 7, the ones recorded in its change.
    EXPECT_EQ(out["left"], out["points"].get<int>() - 3);
    EXPECT_EQ(out["changes"].size(), 3u);
    for (const nlohmann::json &cost : out["costs"]) {
        EXPECT_TRUE(cost["kind"] == "category" || cost["kind"] == "skill");
        EXPECT_TRUE(cost.contains("name") && cost.contains("ranks") && cost.contains("next"));
    }
    // The ledger tells the story, line by line, as the output gave it.
    const std::vector<std::string> lines = linesof(readfile(ledgerpath(folder.file)));
    ASSERT_EQ(lines.size(), 3u);
    // Compared as parsed JSON, so spacing or the order of keys does not matter, while each field
    // and value does.
    for (size_t l = 0; l < 3; l++) EXPECT_EQ(nlohmann::json::parse(lines[l]), out["changes"][l]);
    // Only the level, the stats that rose and the two ranks changed.
    for (const std::string &line : changedlines(before, readfile(folder.file)))
        EXPECT_TRUE(line.rfind("Nivel=", 0) == 0 || line.find(" 0 0 0 0 -> ") != std::string::npos ||
                    line.find(" 0 5 0 0 -> ") != std::string::npos || line.find(" 0 0 5 0 -> ") != std::string::npos ||
                    line.rfind("Trepar=5", 0) == 0 || line.rfind("[Armas de filo]", 0) == 0)
            << line;
    EXPECT_EQ(folder.check().status, 0) << folder.check().out;
    // A dry run writes nothing.
    const std::string after = readfile(folder.file), ledgerafter = readfile(ledgerpath(folder.file));
    const programrun dry = folder.develop("--buy Nadar --dry-run");
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("bought a rank of Nadar"), std::string::npos) << dry.out;
    EXPECT_EQ(readfile(folder.file), after);
    EXPECT_EQ(readfile(ledgerpath(folder.file)), ledgerafter);
    // A level gained tells the points it leaves behind; the dice follow the stats table.
    const programrun gained = folder.develop("--level-up --seed 3 --dry-run");
    // Level 7 gave 40 points and 3 were spent, so 37 remain. The rank of Nadar from the dry run is
    // not among them, as it was never written.
    EXPECT_NE(gained.out.find("\n  37 points of level 7 left unspent\n"), std::string::npos) << gained.out;
    EXPECT_NE(folder.develop("--help").out.find("in the order of the stats table"), std::string::npos);
}

TEST(DevelopCommand, ARefusedPurchaseWritesNothing) {
    const commandfolder folder;
    const std::string before = readfile(folder.file);
    // Atletismo's line gives 1/3: a third rank of Trepar in one level is refused.
    const programrun run = folder.develop("--buy Trepar --buy Trepar --buy Trepar");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot buy a rank of Trepar: 2 ranks a level at most (1/3), all bought; nothing was "
                           "written"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(readfile(folder.file), before);
    EXPECT_FALSE(fs::exists(ledgerpath(folder.file)));
    struct usecase {
        const char *arguments;
        const char *message;
    };
    const usecase uses[] = {
        {"--buy Trepr", "no skill or category \"Trepr\" in characters/brenna.char; the nearest: Trepar"},
        {"--undo --buy Trepar", "--undo takes back the last change alone"},
        {"--level-up --dice 5,5", "a level gained rolls 10 d100s, one per stat, and --dice gives 2 d100s"},
        {"--level-up --dice 5 --seed 3", "give --dice or --seed, not both"},
        {"--level-up --level-up", "--level-up gains one level a run: give it once"},
    };
    for (const usecase &use : uses) {
        const programrun bad = folder.develop(use.arguments);
        // Status 2 marks a command that cannot be carried out as given, against the 1 of a
        // purchase the rules refuse.
        EXPECT_EQ(bad.status, 2) << use.arguments;
        EXPECT_NE(bad.err.find(use.message), std::string::npos) << bad.err;
    }
    EXPECT_EQ(readfile(folder.file), before);
    EXPECT_FALSE(fs::exists(ledgerpath(folder.file)));
}

// A change whose character file cannot be replaced (here: a file larger
// than the process may write) takes its ledger lines back: the ledger never
// records a change the file lacks.
TEST(DevelopCommand, AFileThatCannotBeReplacedTakesItsLedgerLinesBack) {
    const commandfolder folder;
    std::string text = readfile(folder.file) + "\n";
    // Each line is 73 bytes, so 120 of them add 8760. The limit of 8 set below means 4096 or 8192
    // bytes, depending on whether the shell counts blocks of 512 or 1024, and the file is larger
    // either way, while a ledger line fits.
    for (int line = 0; line < 120; line++) text += "% " + std::string(70, 'x') + "\n";
    writefile(folder.file, text);
    const std::string err = folder.scratch.path + "/err";
    // Going over the limit raises SIGXFSZ, which would end the process. Ignored in the shell, it
    // stays ignored in the program started from it, so the write fails with an error that the
    // program can handle and report.
    const std::string command = "cd '" + folder.data + "' && trap '' XFSZ && ulimit -f 8 && '" +
                                programpath("quorlen") +
                                "' develop characters/brenna.char --buy Trepar >/dev/null 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    // Makes sure the shell ended by itself before its exit status is read, as the status means
    // nothing otherwise.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_NE(readfile(err).find("cannot save characters/brenna.char: file too large"), std::string::npos)
        << readfile(err);
    EXPECT_EQ(readfile(folder.file), text);
    EXPECT_EQ(readfile(ledgerpath(folder.file)), "");
    EXPECT_EQ(folder.check().status, 0);
}

// A run stopped between the ledger's append and the file's replacement
// leaves lines the file does not hold: they cost nothing and are no
// finding, and the next run cuts them. A file edited after a change it
// holds keeps the change.
TEST(DevelopCommand, LinesTheFileDoesNotHoldAreUncommitted) {
    const commandfolder folder;
    const std::string before = readfile(folder.file);
    ASSERT_EQ(folder.develop("--buy Trepar").status, 0);
    const std::string after = readfile(folder.file), ledgertext = readfile(ledgerpath(folder.file));
    // The added line moves the skills down by one and makes the file differ from both versions the
    // ledger knows, so whether the buy is held has to be told from the content.
    const auto commented = [](std::string text) { return "% edited by hand\n" + text; };
    struct stopcase {
        const char *what;
        std::string file;
        int spent;
    };
    const stopcase cases[] = {
        {"the file as it was before the buy", before, 0},
        {"as before, and edited elsewhere", commented(before), 0},
        {"the buy held, and edited elsewhere", commented(after), 1},
    };
    for (const stopcase &c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are put back for each case, so that nothing a run did to them carries over.
        writefile(folder.file, c.file);
        writefile(ledgerpath(folder.file), ledgertext);
        const programrun check = folder.check();
        EXPECT_EQ(check.status, 0) << check.out;
        const programrun budget = folder.develop("--format json");
        ASSERT_EQ(budget.status, 0) << budget.err;
        EXPECT_EQ(nlohmann::json::parse(budget.out)["spent"], c.spent);
    }
    // The next buy cuts the stopped one and pays the first rank's price.
    writefile(folder.file, before);
    writefile(ledgerpath(folder.file), ledgertext);
    const programrun again = folder.develop("--buy Trepar --format json");
    ASSERT_EQ(again.status, 0) << again.err;
    // Atletismo gives 1/3: had the stopped line counted, this would be the second rank of the
    // level and cost 3. The cost of 1 and the single ledger line show that it was cut before the
    // purchase was priced.
    EXPECT_EQ(nlohmann::json::parse(again.out)["changes"][0]["cost"], 1);
    EXPECT_EQ(linesof(readfile(ledgerpath(folder.file))).size(), 1u);
    EXPECT_EQ(readfile(folder.file), after);
    // A ledger that is not a plain file is refused, naming what it is.
    fs::remove(ledgerpath(folder.file));
    fs::create_directory(ledgerpath(folder.file));
    const programrun refused = folder.develop("--buy Trepar");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("the ledger of characters/brenna.char is a folder, not a plain file"), std::string::npos)
        << refused.err;
}

TEST(DevelopCheck, FindsAFileEditedByHandAgainstItsLedger) {
    const commandfolder folder;
    ASSERT_EQ(folder.develop("--level-up --dice 100,100,100,100,100,100,100,100,100,100 --buy Trepar").status, 0);
    std::string text = readfile(folder.file);
    // Both edits keep the length of what they replace. Strength is at its potential of 85, so even
    // a die of 100 left it there, and 88 is wrong twice: above the potential and not what the
    // ledger left.
    text.replace(text.find("Trepar=6"), 8, "Trepar=9");
    text.replace(text.find("Strength=85 85"), 14, "Strength=88 85");
    writefile(folder.file, text);
    std::string ledgertext = readfile(ledgerpath(folder.file));
    ledgertext +=
        R"({"time":"x","action":"buy","level":7,"name":"Remar","kind":"skill","category":"Atletismo","line":46,"ranks":[3,4],"cost":90,"points":40,"left":-50,"dice":[],"seed":null})"
        "\n"
        R"({"time":"x","action":"buy","level":7,"name":"Remar","kind":"skill","category":"Atletismo","line":46,"ranks":[4,5],"cost":3,"points":40,"left":-53,"dice":[],"seed":null})"
        "\n"
        R"({"time":"x","action":"buy","level":7,"name":"Remar","kind":"skill","category":"Atletismo","line":46,"ranks":[5,6],"cost":3,"points":40,"left":-56,"dice":[],"seed":null})";
    ledgertext += "\nnot json\n";
    writefile(ledgerpath(folder.file), ledgertext);
    const programrun run = folder.check();
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = linesof(run.out);
    const std::vector<std::string> expected = {
        "characters/brenna.char:11:1: error: Strength 88 is above its potential 85",
        "characters/brenna.char:11:1: error: Strength 88, where ledger line 1 left 85: changed by hand since",
        "characters/brenna.char:45:1: error: Trepar has 9 ranks, where ledger line 2 left 6: changed by hand since",
        "characters/brenna.char:46:1: error: Remar has 3 ranks, where ledger line 5 left 6: changed by hand since",
        "characters/brenna.char.log:3:1: error: ranks bought past the points of level 7",
        "characters/brenna.char.log:5:1: error: Remar bought 3 ranks at level 7: its category line allows 2 a level "
        "(1/3)",
        "characters/brenna.char.log:6:1: error: not a ledger entry: not a JSON object",
    };
    for (const std::string &finding : expected) {
        bool seen = false;
        // A finding need only begin a line of the output, and further findings may stand beside
        // those expected.
        for (const std::string &line : lines) seen = seen || line.rfind(finding, 0) == 0;
        EXPECT_TRUE(seen) << finding << "\n" << run.out;
    }
    // The level is the one the ledger recorded last.
    for (const std::string &line : lines) EXPECT_EQ(line.find("characters/brenna.char:9:"), std::string::npos) << line;
}

}  // namespace
