// Making characters: every people with every profession checks clean and
// follows the creation tables, the dice as rolled at the table, the file
// never written over, the creation tables' check, the check's warnings
// about names against the skill list, quorlen new end to end, and the
// experience its ledger keeps for the levels.
#include "core/creation/creation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/development/development.h"
#include "core/game/creationtables.h"
#include "core/game/ruletables.h"
#include "core/sheet/sheet.h"
#include "givencheck.h"
#include "testutil.h"

namespace {

// The game, its rules tables and the creation rules of the data folder.
struct creationfixture {
    // The struct owns the game: the constructor fills it and the destructor releases it, so a test
    // needs no cleanup of its own even when an ASSERT leaves it early.
    quorlen_game game{};
    ruletables tables;
    creationrules rules;
    // The order matters: creationrulesof reads both the loaded tables and the game's stats, so the
    // game and the tables must be filled before the rules are built from them.
    creationfixture() {
        quorlen_gamereport loaded;
        quorlen_newgamesized(&game, datadir().c_str(), 1, &loaded);
        loadruletables(datadir(), &tables);
        rules = creationrulesof(tables, game.stats);
    }
    ~creationfixture() {
        quorlen_destroygame(&game);
    }
    // A copy would hold the same game, and its destructor would destroy that game a second time,
    // so the fixture stays where it was made.
    creationfixture(const creationfixture &) = delete;
    creationfixture &operator=(const creationfixture &) = delete;

    // Makes a character with a fixed name and a fixed time, so that two results can differ only
    // through people, profession and dice. When dice are given the seed is ignored, whatever
    // number the caller passes for it.
    result<newcharacter> make(const std::string &people, const std::string &profession, uint32_t seed,
                              std::optional<std::vector<uint32_t>> dice = std::nullopt) const {
        // This has to be worked out before the request is built, because building it moves the
        // dice away. Exactly one of seed and dice reaches makecharacter.
        const std::optional<uint32_t> seeded = dice ? std::nullopt : std::optional(seed);
        return makecharacter(
            game, rules, developrules{&tables, game.stats},
            newrequest{"Prueba Nueva", people, profession, std::move(dice), seeded, "2027-01-01T00:00:00Z"});
    }
    // The name must be spelled exactly as in the table, capitals included: the search result is
    // dereferenced with no test for a miss, so a name that is not there is undefined behaviour.
    const professionentry &profession(const std::string &name) const {
        return *std::find_if(rules.professions.begin(), rules.professions.end(),
                             [&](const professionentry &each) { return each.name == name; });
    }
};

// Runs the check on a character held in memory instead of on disk: the text goes in under the name
// nuevo.char, and as it is the one character given, its findings are at index 0.
std::vector<checkfinding> findingsof(const std::string &text) {
    const checkreport report = checkdata(datadir(), {{"nuevo.char", text, "", std::nullopt}});
    return report.characters.at(0).findings;
}

// Flattens findings to "line: message" in their given order, so a test can compare a whole list at
// once and a failure prints the messages themselves.
std::vector<std::string> messagesof(const std::vector<checkfinding> &findings) {
    std::vector<std::string> messages;
    for (const checkfinding &finding : findings)
        messages.push_back(std::to_string(finding.line) + ": " + finding.message);
    return messages;
}

TEST(Creation, TheGamesCreationTablesHaveNoProblems) {
    const creationfixture fixture;
    // Tested before the counts below, since rules built from tables with a problem say little. The
    // counts are lower bounds, so adding a people or a profession to the data does not break this
    // test.
    EXPECT_EQ(groupproblem(fixture.tables, rulegroup::creation, fixture.game.stats), "");
    EXPECT_GE(fixture.rules.peoples.size(), 3u);
    EXPECT_GE(fixture.rules.professions.size(), 3u);
}

// Runs over the full product of the two tables, so a row added to either is covered without
// touching the test. Each character is made, checked as text, then loaded back, and the loaded
// sheet is compared with the rules it was made from.
TEST(Creation, EveryPeopleWithEveryProfessionChecksCleanAndFollowsTheTables) {
    const creationfixture fixture;
    for (const peopleentry &people : fixture.rules.peoples)
        for (const professionentry &profession : fixture.rules.professions) {
            // Names the pair in each failure message, which would otherwise show only values with
            // no hint of the combination that gave them.
            SCOPED_TRACE(people.name + " " + profession.name);
            const result<newcharacter> made = fixture.make(people.name, profession.name, 42);
            ASSERT_TRUE(made.ok());
            // Compared with an empty list rather than by count, so that a failure shows which
            // findings turned up.
            EXPECT_EQ(messagesof(findingsof(made->text)), std::vector<std::string>{});
            auto sheet = std::make_unique<charactersheet>();
            loadsheet(fixture.game, made->text, "nuevo.char", sheet.get());
            const quorlen_character &character = sheet->character;
            EXPECT_EQ(character.nivel, 1);
            // The people's bonus is added bonus 1; the rolls within the rule.
            for (size_t s = 0; s < made->stats.size(); s++) {
                const rolledstat &stat = made->stats[s];
                // A prime stat and another stat of the same character follow different rows of the
                // roll table, so the floor and the number of dice must be picked stat by stat.
                const statrollrule &rule = stat.prime ? fixture.rules.prime : fixture.rules.other;
                // The people's bonuses, the rolled stats and the sheet's stats share one order,
                // which is what lets the same index serve all three.
                EXPECT_EQ(character.stats[s].addbonus1, people.bonuses[s]);
                EXPECT_EQ(character.stats[s].value, stat.score);
                EXPECT_EQ(character.stats[s].secondvalue, stat.potential);
                // The lower roll becomes the score and the higher the potential, so equal rolls
                // are allowed here and only a score above its potential is wrong.
                EXPECT_LE(stat.score, stat.potential);
                EXPECT_GE(stat.score, static_cast<int32_t>(rule.floor));
                EXPECT_EQ(stat.dice.size(), rule.dice);
            }
            // Every category of the list, in its order, at the profession's costs.
            ASSERT_EQ(character.ncategories, fixture.rules.categories.size());
            // Both lists are read with the same index, which is in range only because the sizes
            // were asserted equal just above.
            for (size_t c = 0; c < fixture.rules.categories.size(); c++) {
                EXPECT_STREQ(character.categories[c].name, fixture.rules.categories[c].name.c_str());
                EXPECT_EQ(character.categories[c].kind, fixture.rules.categories[c].kind);
            }
            // Costs run parallel to the categories, so costs[0] belongs to the first one,
            // Armadura. The raw text is searched because this pins how the cost is written in the
            // file, between the stats and "na".
            EXPECT_NE(made->text.find("[Armadura]l=Ag/Fu/-- " + profession.costs[0] + " na"), std::string::npos);
            // Each starting rank of the people and of the profession is on the sheet.
            for (const startranks &ranks : fixture.rules.ranks) {
                // Rows of the other peoples and professions do not concern this character.
                if (ranks.from != people.name && ranks.from != profession.name) continue;
                // People and profession may both give ranks in the same skill, and the sheet holds
                // their sum: 2 from one and 1 from the other would make 3 expected. Each of the
                // two rows then checks that same total.
                uint32_t expected = 0;
                for (const startranks &each : fixture.rules.ranks)
                    if ((each.from == people.name || each.from == profession.name) && each.category == ranks.category &&
                        each.skill == ranks.skill)
                        expected += each.ranks;
                // Without this flag a name missing from the sheet would pass unnoticed, because
                // the loops below would find nothing to compare.
                bool found = false;
                // A row with no skill gives its ranks to the category itself, so they are looked
                // for on the category line and not among its skills.
                if (ranks.skill.empty()) {
                    for (uint32_t c = 0; c < character.ncategories; c++)
                        if (ranks.category == character.categories[c].name) {
                            found = true;
                            EXPECT_EQ(character.categories[c].ranks, static_cast<int32_t>(expected));
                        }
                } else {
                    for (uint32_t s = 0; s < character.nskills; s++)
                        if (ranks.skill == character.skills[s].name) {
                            found = true;
                            EXPECT_EQ(character.skills[s].ranks, static_cast<int32_t>(expected)) << ranks.skill;
                            // A skill refers to its category by index. Checking the name behind it
                            // catches a skill written under the wrong heading, even if its ranks
                            // are right.
                            EXPECT_STREQ(character.categories[character.skills[s].category].name,
                                         ranks.category.c_str());
                        }
                }
                EXPECT_TRUE(found) << ranks.category << " " << ranks.skill;
            }
            // The first level's points are those its stats give.
            EXPECT_EQ(made->points, developmentpoints(developrules{&fixture.tables, fixture.game.stats}, character));
            // The ledger entry must carry the same points as the result, since later development
            // takes its budget from there.
            EXPECT_EQ(made->entry.action, ledgeraction::created);
            EXPECT_EQ(made->entry.points, made->points);
        }
}

// Covers three ways to the same dice: a seed, the same seed with names in other capitals, and the
// seed's dice handed back as typed ones.
TEST(Creation, TheSameSeedMakesTheSameCharacterAndTheDiceAreTakenInOrder) {
    const creationfixture fixture;
    const result<newcharacter> first = fixture.make("Costero", "Guardian", 9),
                               again = fixture.make("costero", "guardian", 9);
    ASSERT_TRUE(first.ok() && again.ok());
    // The second call typed the names in lower case, so equal texts also show that the file
    // carries the table's spelling and not the caller's.
    EXPECT_EQ(first->text, again->text);
    EXPECT_NE(first->text, fixture.make("Costero", "Guardian", 10)->text);

    // Dice typed at the table: the seed's own dice give the same character.
    const result<newcharacter> typed = fixture.make("Costero", "Guardian", 0, first->entry.dice);
    ASSERT_TRUE(typed.ok());
    EXPECT_EQ(typed->text, first->text);
    // Typed dice leave no seed on the entry, as no seed produced them. The 0 passed above was
    // dropped by make.
    EXPECT_EQ(typed->entry.seed, std::nullopt);

    // Strength (prime for the Guardian, floor 90): 40 and 95 give 90 and 95;
    // Endurance 97, 96: 96 and 97; Agility (floor 20) 5 and 60: 20 and 60.
    const uint32_t needed = newcharacterdice(fixture.rules, fixture.profession("Guardian"), fixture.game.stats);
    // The dice not set below are filled with 50 just to reach the exact count the roll demands.
    std::vector<uint32_t> dice(needed, 50);
    // Each stat takes the next two dice, in the order of the stats. The three pairs try a roll
    // under the prime floor, a higher roll coming first, and a roll under the lower floor of a
    // stat that is not prime.
    dice[0] = 40, dice[1] = 95, dice[2] = 97, dice[3] = 96, dice[4] = 5, dice[5] = 60;
    const result<newcharacter> rolled = fixture.make("Costero", "Guardian", 0, dice);
    ASSERT_TRUE(rolled.ok());
    EXPECT_EQ(rolled->stats[0].score, 90);
    EXPECT_EQ(rolled->stats[0].potential, 95);
    EXPECT_EQ(rolled->stats[1].score, 96);
    EXPECT_EQ(rolled->stats[1].potential, 97);
    EXPECT_EQ(rolled->stats[2].score, 20);
    EXPECT_EQ(rolled->stats[2].potential, 60);
    // The ledger keeps the dice as they fell: the first stays 40 there although the floor raised
    // the score to 90. Kept otherwise, they could not be compared with what was rolled at the
    // table.
    EXPECT_EQ(rolled->entry.dice, dice);

    // One die short and one too many are both refused, so leftover dice are an error and not
    // silently ignored.
    for (const size_t count : {needed - 1, needed + 1}) {
        const result<newcharacter> wrong = fixture.make("Costero", "Guardian", 0, std::vector<uint32_t>(count, 50));
        ASSERT_FALSE(wrong.ok());
        EXPECT_EQ(wrong.error().code, errorcode::dicecount);
    }
}

TEST(Creation, RefusesUnknownNamesAndNamesAFileCannotHold) {
    const creationfixture fixture;
    const result<newcharacter> people = fixture.make("Costera", "Guardian", 1);
    ASSERT_FALSE(people.ok());
    EXPECT_EQ(people.error().code, errorcode::nosuchname);
    // The refusal's second detail has to mention the real name, so that someone who typed one
    // letter wrong can see it. With fewer than two details, at() throws and the test fails.
    EXPECT_NE(people.error().details.at(1).find("Costero"), std::string::npos);
    EXPECT_EQ(fixture.make("Costero", "Mago", 1).error().code, errorcode::nosuchname);
    // Besides empty and blank names, these are a line break, which would split the Name line in
    // two, a control character, a name of 256 bytes, and a byte that is not valid UTF-8.
    for (const std::string &name :
         std::vector<std::string>{"", "   ", "Dos\nLineas", "Nul\x01", std::string(256, 'a'), "\xff"}) {
        // Calls makecharacter directly because make fixes the name, which is the one thing varied
        // here. People and profession are valid, so only the name can cause the refusal.
        const result<newcharacter> made =
            makecharacter(fixture.game, fixture.rules, developrules{&fixture.tables, fixture.game.stats},
                          newrequest{name, "Costero", "Guardian", std::nullopt, 1, ""});
        ASSERT_FALSE(made.ok()) << name;
        EXPECT_EQ(made.error().code, errorcode::charactername);
    }
}

TEST(Creation, TheCheckNamesEachFaultOfTheCreationTables) {
    struct brokencase {
        const char *file;  // inside creacion/
        const char *text;
        // Written as "file: message", the form put together from each finding in the loop below.
        std::string finding;
    };
    // A case replaces one table whole, and the fault may be reported against another file: with a
    // fifth profession, Bardo, added to profesiones.table, it is costes.table that lacks a column.
    const brokencase cases[] = {
        {"tirada.table", "Tirada Dados Minimo\nPrimaria 2 90\n",
         "creacion/tirada.table: no row \"Otra\" (column \"Tirada\")"},
        {"tirada.table", "Tirada Dados Minimo\nPrimaria 0 90\nOtra 2 20\n",
         "creacion/tirada.table: dice \"0\" are not a whole number from 1 to 5 (row 1)"},
        {"profesiones.table", "Profesion Primarias\nGuardian Fu/Xx\nBatidor Ag\nRunista Me\nFarero Fe\nBardo Pr\n",
         "creacion/profesiones.table: prime stat \"Xx\" is none of the abbreviations of stats.table (row 1, column "
         "\"Primarias\")"},
        {"profesiones.table", "Profesion Primarias\nGuardian Fu\nBatidor Ag\nRunista Me\nFarero Fe\nBardo Pr\n",
         "creacion/costes.table: no column \"Bardo\" for the profession of row 5 of creacion/profesiones.table "
         "(header)"},
        {"habilidades.table", "Habilidad Categoria\nNadar Atletismo\nNadar Atletismo\n",
         "creacion/habilidades.table: skill \"Nadar\" is listed twice, the first wins (row 2)"},
        {"habilidades.table", "Habilidad Categoria\nNadar Natacion\n",
         "creacion/habilidades.table: category \"Natacion\" is none of creacion/categorias.table (row 1)"},
    };
    for (const brokencase &broken : cases) {
        SCOPED_TRACE(broken.finding);
        // A fresh copy for each case keeps one broken table from spoiling the next case, and
        // leaves the real data folder untouched.
        const datacopy data;
        writefile(data.path + "/creacion/" + broken.file, broken.text);
        const checkreport report = checkdata(data.path, {});
        std::vector<std::string> messages;
        for (const checkfinding &finding : report.tables) messages.push_back(finding.file + ": " + finding.message);
        // Looks for the finding among the others instead of comparing the whole list, since
        // replacing a table can also upset tables that refer to the rows it lost.
        EXPECT_NE(std::find(messages.begin(), messages.end(), broken.finding), messages.end())
            << ::testing::PrintToString(messages);
    }
}

TEST(Creation, TheCheckWarnsAboutNamesAgainstTheSkillList) {
    const std::string header =
        "Name=X\nNivel=1\nStrength=50 50 0 0 0 0\nEndurance=50 50 0 0 0 0\nAgility=50 50 0 0 0 0\n"
        "Speed=50 50 0 0 0 0\nWillpower=50 50 0 0 0 0\nWits=50 50 0 0 0 0\nMemory=50 50 0 0 0 0\n"
        "Perception=50 50 0 0 0 0\nPresence=50 50 0 0 0 0\nFaith=50 50 0 0 0 0\n";
    const std::vector<std::string> messages =
        messagesof(findingsof(header + "[Armadura]l=Ag/Fu/-- 2 na 0 0 0 0 0\n"  // 13
                                       "  Malla=6 0 0 0 0 0\n"                  // 14
                                       "Cuero=2 0 0 0 0 0\n"                    // 15
                                       "Cuero=1 0 0 0 0 0\n"                    // 16
                                       "[Atletismo]=Fu/Re/Ag 1 0 0 0 0 0 0\n"   // 17
                                       "Maza = 8 0 0 0 0 0\n"                   // 18
                                       "Volar=1 0 0 0 0 0\n"                    // 19
                                       "[Idiomas]e=Me/Me/-- 1 na 0 0 0 0 0\n"   // 20
                                       "Lengua inventada=3 0 0 0 0 0\n"         // 21
                                       "[Cocina]=Me/In/Me 1 0 0 0 0 0 0\n"));   // 22
    const std::vector<std::string> expected = {
        "14: skill \"  Malla\" has blanks at its ends, which count in its name: it is not \"Malla\"",
        "16: skill \"Cuero\" is given twice, first at line 15",
        "18: skill \"Maza \" has blanks at its ends, which count in its name: it is not \"Maza\"",
        "18: skill \"Maza\" is not in the category \"Atletismo\" of the skill list (creacion/habilidades.table)",
        "19: skill \"Volar\" is not in the category \"Atletismo\" of the skill list (creacion/habilidades.table)",
        "22: category \"Cocina\" is not in the skill list (creacion/categorias.table)",
    };
    EXPECT_EQ(messages, expected);
}

TEST(Creation, NewWritesOnceWithItsLedgerAndListsThePeoplesAndProfessions) {
    const datacopy data;
    const programrun listed = runprogram(data.path, "quorlen", "new --list --format json");
    ASSERT_EQ(listed.status, 0) << listed.err;
    const nlohmann::json list = nlohmann::json::parse(listed.out);
    EXPECT_EQ(list["peoples"].at(0), "Costero");
    EXPECT_EQ(list["professions"].at(0), "Guardian");

    // Kept in a variable because the same command is run again below to show that the second run
    // is refused.
    const std::string make = "new 'Marin Sal' --people costero --profession Batidor --seed 7 -o characters/marin.char";
    const programrun made = runprogram(data.path, "quorlen", make + " --format json");
    ASSERT_EQ(made.status, 0) << made.err;
    const nlohmann::json shown = nlohmann::json::parse(made.out);
    // Typed as "costero" and shown as the table spells it.
    EXPECT_EQ(shown["people"], "Costero");
    EXPECT_EQ(shown["seed"], 7);
    const std::string text = readfile(data.path + "/characters/marin.char");
    const std::vector<std::string> ledger = linesof(readfile(data.path + "/characters/marin.char.log"));
    ASSERT_EQ(ledger.size(), 1u);
    const nlohmann::json first = nlohmann::json::parse(ledger[0]);
    EXPECT_EQ(first["action"], "new");
    // The dice on the ledger and those shown to the user must agree, or the record could not be
    // checked against the roll.
    EXPECT_EQ(first["dice"], shown["dice"]);
    EXPECT_EQ(first["points"], shown["points"]);

    const programrun again = runprogram(data.path, "quorlen", make);
    // Status 1 is a well-formed request refused by the state of things, here a file already
    // present. Status 2, further down, is for a request that is wrong in itself, such as an
    // unknown name or too few dice.
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
    // The refusal must leave both files alone: the character byte for byte, and the ledger at its
    // single line.
    EXPECT_EQ(readfile(data.path + "/characters/marin.char"), text);
    EXPECT_EQ(linesof(readfile(data.path + "/characters/marin.char.log")).size(), 1u);

    // It checks clean, and development starts from level 1's points.
    const programrun checked = runprogram(data.path, "quorlen", "check characters/marin.char");
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(checked.out.find("warning"), std::string::npos) << checked.out;
    const programrun budget = runprogram(data.path, "quorlen", "develop characters/marin.char --format json");
    ASSERT_EQ(budget.status, 0) << budget.err;
    // Nothing has been bought yet, so what is left equals the full points given when the character
    // was made.
    EXPECT_EQ(nlohmann::json::parse(budget.out)["left"], shown["points"]);
    // The ledger holds only the entry of the making, which is not a change that can be undone.
    const programrun undone = runprogram(data.path, "quorlen", "develop characters/marin.char --undo");
    EXPECT_EQ(undone.status, 1) << undone.err;

    // A skill of the list not on the sheet yet is added at the end of its
    // category, every other line as it was.
    const programrun bought = runprogram(data.path, "quorlen", "develop characters/marin.char --buy trepar");
    ASSERT_EQ(bought.status, 0) << bought.err;
    std::vector<std::string> expected = linesof(text);
    const auto remar = std::find(expected.begin(), expected.end(), "Remar=2 0 0 0 0 0");
    // Must stop here if the line is missing, because inserting after end() is undefined.
    ASSERT_NE(remar, expected.end());
    // The skill was asked for as "trepar" and is written with the list's capital. Its first number
    // is the one rank bought.
    expected.insert(remar + 1, "Trepar=1 0 0 0 0 0");
    EXPECT_EQ(linesof(readfile(data.path + "/characters/marin.char")), expected);
    EXPECT_EQ(runprogram(data.path, "quorlen", "check characters/marin.char").status, 0);
    EXPECT_EQ(runprogram(data.path, "quorlen", "develop characters/marin.char --buy Volar").status, 2);

    const programrun unknown = runprogram(data.path, "quorlen", "new X --people Elfo --profession Batidor");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("no people \"Elfo\""), std::string::npos) << unknown.err;
    const programrun fewdice =
        runprogram(data.path, "quorlen", "new X --people Costero --profession Batidor --dice 5,6");
    EXPECT_EQ(fewdice.status, 2);
    // Ten stats at two dice each make the 20 in the message.
    EXPECT_NE(fewdice.err.find("--dice gives 2 and the roll takes 20"), std::string::npos) << fewdice.err;
}

TEST(Creation, ANewCharacterGainsALevelWithTheExperienceOnItsLedgerOrForced) {
    const datacopy data;
    const auto quorlen = [&](const std::string &arguments) { return runprogram(data.path, "quorlen", arguments); };
    ASSERT_EQ(quorlen("new Uno --people Montanes --profession Guardian --seed 3 -o characters/uno.char").status, 0);
    ASSERT_EQ(quorlen("new Dos --people Nieblino --profession Runista --seed 4 -o characters/dos.char").status, 0);
    // Reads a ledger afresh at each call, one JSON object per line, so back() gives the entry
    // written last.
    const auto ledgerof = [&](const std::string &name) {
        std::vector<nlohmann::json> lines;
        for (const std::string &line : linesof(readfile(data.path + "/characters/" + name + ".char.log")))
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    };
    const std::string before = readfile(data.path + "/characters/uno.char");

    // Refused without the experience, nothing written.
    const programrun refused = quorlen("develop characters/uno.char --level-up --seed 1");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("level 2 needs 3000 experience and the ledger records 0"), std::string::npos)
        << refused.err;
    EXPECT_EQ(readfile(data.path + "/characters/uno.char"), before);
    // A refused level leaves no trace on the ledger either, which still has just its first entry.
    EXPECT_EQ(ledgerof("uno").size(), 1u);

    // An award on each ledger, then the level it gives.
    const programrun awarded =
        quorlen("develop characters/uno.char characters/dos.char --award 3000 --reason 'the bell tower' --format json");
    ASSERT_EQ(awarded.status, 0) << awarded.err;
    const nlohmann::json both = nlohmann::json::parse(awarded.out);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1]["experience"], 3000);
    // The award does not raise the level, so next is still the 3000 that level 2 needs, already
    // met by the experience held.
    EXPECT_EQ(both[1]["next"], 3000);
    for (const char *name : {"uno", "dos"}) {
        const nlohmann::json award = ledgerof(name).back();
        EXPECT_EQ(award["action"], "award");
        EXPECT_EQ(award["award"], 3000);
        EXPECT_EQ(award["reason"], "the bell tower");
    }
    const programrun gained = quorlen("develop characters/uno.char --level-up --seed 1 --format json");
    ASSERT_EQ(gained.status, 0) << gained.err;
    // After the level is gained, next moves on to the threshold of level 3.
    EXPECT_EQ(nlohmann::json::parse(gained.out)["next"], 7000);
    // The key is left out for a level that was earned, not written as false, so its presence alone
    // marks a forced one.
    EXPECT_FALSE(ledgerof("uno").back().contains("forced"));

    // Level 3 needs 7000: only the game master's call raises it, on the record.
    EXPECT_EQ(quorlen("develop characters/uno.char --level-up --seed 2").status, 1);
    ASSERT_EQ(quorlen("develop characters/uno.char --level-up --seed 2 --force").status, 0);
    EXPECT_EQ(ledgerof("uno").back()["forced"], true);
    EXPECT_EQ(quorlen("check characters/uno.char characters/dos.char").status, 0);
    // An award is no change to take back: the undo takes back the level.
    ASSERT_EQ(quorlen("develop characters/uno.char --award 5").status, 0);
    ASSERT_EQ(quorlen("develop characters/uno.char --undo").status, 0);
    // The last change before the undo was the award of 5, and it is passed over. The undo is
    // itself added as a new line naming the action it took back, and the older lines stay.
    EXPECT_EQ(ledgerof("uno").back()["undone"], "level-up");
    // An award may name several files at once, but a purchase is for one character, so two files
    // make the request itself wrong.
    EXPECT_EQ(quorlen("develop characters/uno.char characters/dos.char --buy Nadar").status, 2);
}

// Runs the command printed in the docs and compares both its output and the file it writes with
// the text printed there, so a change to either format has to be carried into the docs.
TEST(Creation, TheWorkedExampleOfTheDocsIsWhatItMakes) {
    const std::string doc = readfile(std::string(QUORLEN_SOURCE_DIR) + "/docs/characters.md");
    const docexample example = firstexample(doc);
    const std::string file = fencedblock(doc, "newchar");
    // The first example of the page has to be the one that makes a character. If another is placed
    // before it, the test stops here instead of failing later with a puzzling difference.
    ASSERT_NE(example.arguments.find("new "), std::string::npos);
    ASSERT_FALSE(file.empty());
    const datacopy data;
    // Run from the scratch folder, so the relative output path in the example lands there and is
    // read back below as oda.char.
    const programrun run = runprogram(data.scratch.path, "quorlen", example.arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, example.shown);
    EXPECT_EQ(readfile(data.scratch.path + "/oda.char"), file);
}

}  // namespace
