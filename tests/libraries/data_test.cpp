// The game's data folder: every table loads silently into one pool with room
// to spare, every roll and every stat score finds a row, every text the
// treasure generator takes as a title names a column or row, and the example
// characters name only stats the stats table knows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quorlen/quorlen.h"
#include "testutil.h"

namespace {

// The game is built once, in the data folder, for the whole suite.
class GameData : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Standard output is caught only while the tables load. The text is kept so that a test
        // can demand that it be empty.
        stdoutcapture capture = startcapture();
        quorlen_newgamein(&game, datadir().c_str(), 1);
        loadoutput = endcapture(capture);
    }
    static void TearDownTestSuite() {
        quorlen_destroygame(&game);
    }

    // The later tests read the tables through the lookups, which must not be
    // handed a table that failed to load.
    static bool everytableloaded() {
        // Each entry pairs a file path with a pointer to a member of quorlen_game, so this loop
        // also covers a table added to the list later.
        for (const quorlen_tablefile &file : QUORLENTABLES)
            if (game.*file.table == nullptr) return false;
        // The stat bonus index is a pointer of its own, outside the list of tables, and needs its
        // own check.
        return game.statbonusindex != nullptr;
    }

    // Static because the suite hooks are static and every test uses the same game. Tests should
    // only read it, or their order would begin to matter.
    static quorlen_game game;
    static std::string loadoutput;
};

quorlen_game GameData::game;
std::string GameData::loadoutput;

struct namedindex {
    const char *path;
    const quorlen_table *table;
    const quorlen_d100index *index;
};

// The texts come back in row order, so a position in the vector is also a row number. An absent
// cell becomes an empty text, since a std::string cannot be made from a null pointer.
std::vector<std::string> columntexts(const quorlen_table *table, int32_t column) {
    std::vector<std::string> texts;
    for (uint32_t row = 0; row < table->nrows; row++) {
        const char *text = quorlen_getelement(table, static_cast<uint32_t>(column), row);
        texts.push_back(text != nullptr ? text : "");
    }
    return texts;
}

// A missing title is recorded as a failure and gives an empty vector, so the caller's loop runs
// zero times and the test goes on to the next name.
std::vector<std::string> namedcolumn(const quorlen_table *table, const char *title) {
    const int32_t column = quorlen_searchcol(table, title);
    EXPECT_GE(column, 0) << "no column " << title;
    return column >= 0 ? columntexts(table, column) : std::vector<std::string>{};
}

bool iscount(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A signed bonus such as -25, +0 or +5.
bool isbonus(const std::string &text) {
    // The length is tested first, so a lone "+" or an empty text is turned down before any
    // character is looked at. "+5" passes and "5" does not.
    return text.size() >= 2 && (text[0] == '+' || text[0] == '-') && iscount(text.substr(1));
}

TEST_F(GameData, EveryTableLoadsWithoutAMessage) {
    EXPECT_EQ(loadoutput, "");
    for (const quorlen_tablefile &file : QUORLENTABLES) {
        SCOPED_TRACE(file.path);
        const quorlen_table *table = game.*file.table;
        ASSERT_NE(table, nullptr);
        EXPECT_GT(table->nrows, 0u);
        // The cast matters: compared with an unsigned nrows, -1 would turn into 4294967295 and the
        // loop would never run.
        for (int32_t row = -1; row < static_cast<int32_t>(table->nrows); row++)
            for (uint32_t column = 0; column < table->ncols; column++)
                EXPECT_NE(quorlen_cell(table, column, row), nullptr) << "row " << row << ", column " << column;
    }
    EXPECT_NE(game.statbonusindex, nullptr);
}

TEST_F(GameData, EveryRollFindsARowAndEveryRowSomeRoll) {
    ASSERT_TRUE(everytableloaded());
    const namedindex indexes[] = {
        {"tamanno", game.tamanno, &game.tamannoindex},
        {"composicion", game.composicion, &game.composicionindex},
        {"propiedades", game.propiedades, &game.propiedadesindex},
        {"dintamanno", game.dintamanno, &game.dintamannoindex},
        {"dincomposicion", game.dincomposicion, &game.dincomposicionindex},
        {"adicionales", game.adicionales, &game.adicionalesindex},
    };
    for (const namedindex &i : indexes) {
        SCOPED_TRACE(i.path);
        // This must hold before any roll is tried, as the searches below go through the same
        // index.
        EXPECT_EQ(i.index->table, i.table) << "the build met a key error";
        std::vector<bool> reached(i.table->nrows, false);
        // Rolls run from 0 to 99. Each must give a valid row, and the two ASSERTs keep a bad one
        // from being used as a position in reached.
        for (uint32_t roll = 0; roll < 100; roll++) {
            const int32_t row = quorlen_searchd100index(i.index, roll);
            ASSERT_GE(row, 0) << "roll " << roll;
            ASSERT_LT(row, static_cast<int32_t>(i.table->nrows)) << "roll " << roll;
            reached[static_cast<size_t>(row)] = true;
        }
        // A row that no roll reaches is hidden by an overlapping key.
        for (size_t row = 0; row < reached.size(); row++) EXPECT_TRUE(reached[row]) << "row " << row;
    }
}

TEST_F(GameData, EveryScoreOfTheStatBonusTableHasASignedBonus) {
    ASSERT_TRUE(everytableloaded());
    const quorlen_openindex *index = game.statbonusindex;
    const std::vector<std::string> keys = columntexts(game.statbonus, 0);
    // atoi stops at the first character that is not part of the number, so a first key written as
    // a range gives its low end, which is what index->low should be.
    EXPECT_EQ(index->low, std::atoi(keys.front().c_str()));
    EXPECT_EQ(index->high, std::atoi(keys.back().c_str()));
    // For a last key such as 101-105, atoi would give 101 and not the upper end, so the check of
    // index->high above only means something if the key has no dash.
    EXPECT_EQ(keys.back().find('-'), std::string::npos) << "the last score is a single value";
    EXPECT_LE(index->low, 1);
    EXPECT_GE(index->high, 100);

    const int32_t bonus = quorlen_searchcol(game.statbonus, QUORLENCOL_BONUS);
    ASSERT_GE(bonus, 0);
    // Starts far down so that the first score has nothing to fall below. From then on each bonus
    // is compared with the one before it.
    int previous = -1000;
    for (int32_t score = index->low; score <= index->high; score++) {
        SCOPED_TRACE(score);
        // Every score between the two ends is searched, not just those written as keys, so a gap
        // between two ranges shows up as a negative row.
        const int32_t row = quorlen_searchdopenindex(index, score);
        ASSERT_GE(row, 0);
        const char *text = quorlen_getelement(game.statbonus, static_cast<uint32_t>(bonus), static_cast<uint32_t>(row));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(isbonus(text)) << text;
        EXPECT_GE(std::atoi(text), previous) << "a higher score never has a lower bonus";
        previous = std::atoi(text);
    }
}

TEST_F(GameData, PoolHasRoomToSpare) {
    const lexpool &pool = game.texts;
    uint32_t taken = 0;
    // An empty slot holds UINT32_MAX. Each comparison adds 1 for a slot in use and 0 for an empty
    // one.
    for (uint32_t slot = 0; slot < pool.nslots; slot++) taken += pool.slots[slot] != UINT32_MAX;
    EXPECT_EQ(pool.poolsize, 32768u);
    EXPECT_EQ(pool.nslots, 1024u);
    EXPECT_GT(taken, 0u);
    // The limits leave space for the tables to grow: fewer than 16384 of 32768 bytes, and fewer
    // than 614 of 1024 slots, as 6144 / 10 rounds down to 614.
    EXPECT_LT(pool.poolused, pool.poolsize / 2);
    EXPECT_LT(taken, pool.nslots * 6 / 10);
}

TEST_F(GameData, TreasureCodesNameKindsThatHaveColumns) {
    ASSERT_TRUE(everytableloaded());
    // The three columns are pinned to their places because the rest of this test addresses them as
    // 0, 1 and 2.
    EXPECT_EQ(quorlen_searchcol(game.tesoro, QUORLENCOL_CODIGO), 0);
    EXPECT_EQ(quorlen_searchcol(game.tesoro, QUORLENCOL_OBJETOS), 1);
    EXPECT_EQ(quorlen_searchcol(game.tesoro, QUORLENCOL_DINERO), 2);
    for (const char *code : {"a", "u", "w", "y"}) EXPECT_GE(quorlen_searchrow(game.tesoro, 0, code), 0) << code;
    EXPECT_GE(quorlen_searchrow(game.tesoro, 1, "Normal"), 0);
    EXPECT_GE(quorlen_searchrow(game.tesoro, 2, "MuyRico"), 0);

    const std::vector<std::string> codes = columntexts(game.tesoro, 0);
    for (size_t row = 0; row < codes.size(); row++) {
        EXPECT_EQ(codes[row].size(), 1u) << codes[row];
        // A search for one text gives one row, so if two rows shared a code, at least one of them
        // would not be found at its own place.
        EXPECT_EQ(quorlen_searchrow(game.tesoro, 0, codes[row].c_str()), static_cast<int32_t>(row)) << "repeated code";
    }
    for (const std::string &kind : columntexts(game.tesoro, 1)) {
        SCOPED_TRACE(kind);
        EXPECT_GE(quorlen_searchcol(game.composicion, kind.c_str()), 0);
        // namedcolumn also checks that the kind is a column of tamanno, so every kind has to be
        // known to both tables.
        for (const std::string &count : namedcolumn(game.tamanno, kind.c_str())) EXPECT_TRUE(iscount(count)) << count;
    }
    for (const std::string &money : columntexts(game.tesoro, 2)) {
        EXPECT_GE(quorlen_searchcol(game.dincomposicion, money.c_str()), 0) << money;
    }
    for (const std::string &count : namedcolumn(game.dintamanno, "tamanno")) EXPECT_TRUE(iscount(count)) << count;
}

TEST_F(GameData, EveryCompositionHasATypeBonusesAndPropertyLetters) {
    ASSERT_TRUE(everytableloaded());
    for (const char *title : {QUORLENCOL_LIGERO, QUORLENCOL_BONIFICADOR, QUORLENCOL_BONIFHECHIZOS}) {
        EXPECT_GE(quorlen_searchcol(game.propiedades, title), 0) << title;
    }
    const int32_t type = quorlen_searchcol(game.tipo, QUORLENCOL_TIPO);
    ASSERT_GE(type, 0);
    // The texts of one table are the titles of another here: each type in tipo has to be a column
    // of propiedades.
    for (const std::string &typetitle : columntexts(game.tipo, type)) {
        EXPECT_GE(quorlen_searchcol(game.propiedades, typetitle.c_str()), 0) << typetitle;
    }
    const int32_t composition = quorlen_searchcol(game.tipo, QUORLENCOL_COMPOSICION);
    ASSERT_GE(composition, 0);
    // Follows the names from table to table. A kind from tesoro picks a column of composicion,
    // each material in it needs a row in tipo that gives its type, and the material must itself be
    // a column title in both propiedades and adicionales.
    for (const std::string &kind : columntexts(game.tesoro, 1)) {
        for (const std::string &material : namedcolumn(game.composicion, kind.c_str())) {
            SCOPED_TRACE(kind + " " + material);
            const int32_t row = quorlen_searchrow(game.tipo, static_cast<uint32_t>(composition), material.c_str());
            ASSERT_GE(row, 0);
            EXPECT_NE(quorlen_getelement(game.tipo, static_cast<uint32_t>(type), static_cast<uint32_t>(row)), nullptr);
            EXPECT_GE(quorlen_searchcol(game.propiedades, material.c_str()), 0);
            for (const std::string &letters : namedcolumn(game.adicionales, material.c_str())) {
                // Finds the first character outside the permitted set. A cell may hold several
                // letters, and an empty one passes.
                EXPECT_EQ(letters.find_first_not_of("-HELB"), std::string::npos) << letters;
            }
        }
    }
}

TEST_F(GameData, StatsHaveTwoByteAbbreviationsAndEnglishNames) {
    ASSERT_TRUE(everytableloaded());
    // Ten is also the number of stats in a character record. The reader ignores the stat line of
    // any row from 10 up.
    EXPECT_EQ(game.stats->nrows, 10u);
    const int32_t abbreviation = quorlen_searchcol(game.stats, QUORLENCOL_ABREVIATURA);
    const int32_t englishname = quorlen_searchcol(game.stats, QUORLENCOL_ENGLISHNAME);
    ASSERT_GE(abbreviation, 0);
    ASSERT_GE(englishname, 0);
    const std::vector<std::string> abbreviations = columntexts(game.stats, abbreviation);
    const std::vector<std::string> names = columntexts(game.stats, englishname);
    for (uint32_t row = 0; row < game.stats->nrows; row++) {
        SCOPED_TRACE(names[row]);
        EXPECT_EQ(abbreviations[row].size(), 2u);
        // "--" means no stat in a character file, so a stat with that abbreviation could not be
        // told from an absent one.
        EXPECT_NE(abbreviations[row], "--");
        // Each stat is found again under its own row, so no name or abbreviation repeats.
        EXPECT_EQ(quorlen_searchrow(game.stats, static_cast<uint32_t>(abbreviation), abbreviations[row].c_str()),
                  static_cast<int32_t>(row));
        EXPECT_EQ(quorlen_searchrow(game.stats, static_cast<uint32_t>(englishname), names[row].c_str()),
                  static_cast<int32_t>(row));
        // The reader looks for a stat name before it tries the header keys. A stat called "Nivel"
        // would take over that line, and the level would never be set.
        for (const char *key : {"Name", "Nivel", "BodyProgression", "PPProgression"}) EXPECT_NE(names[row], key);
    }
}

// Checks one example character against the stats table: header keys are
// known, all ten stats are given, names fit, and every category names
// stats by known abbreviations or "--".
void checkcharacter(const quorlen_table *stats, const std::filesystem::path &path) {
    SCOPED_TRACE(path.filename().string());
    // Both columns must exist in the table passed in: a -1 from the search would become a huge
    // column number in the cast.
    const uint32_t abbreviation = static_cast<uint32_t>(quorlen_searchcol(stats, QUORLENCOL_ABREVIATURA));
    const uint32_t englishname = static_cast<uint32_t>(quorlen_searchcol(stats, QUORLENCOL_ENGLISHNAME));
    std::vector<bool> statgiven(stats->nrows, false);
    // Set at the first category line and never cleared, because every later line with '=' that
    // opens no category is a skill, even one that looks like a header.
    bool inbody = false;
    int categories = 0;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        SCOPED_TRACE(line);
        // Binary mode keeps a '\r', so a blank line that ends in "\r\n" is not empty here and
        // fails the '=' check below.
        if (line.empty() || line[0] == '%') continue;
        const size_t equals = line.find('=');
        // An ASSERT leaves only this function. The caller goes on with the next character file.
        ASSERT_NE(equals, std::string::npos);
        if (line[0] == '[') {
            inbody = true;
            categories++;
            const size_t close = line.find(']');
            ASSERT_NE(close, std::string::npos);
            // The name starts after '[', so its length is close - 1. The reader would cut anything
            // over 31 bytes.
            EXPECT_LE(close - 1, 31u);
            // The stats take eight characters behind '=', as in "Mi/Gr/Vi". This makes sure that
            // they are all there before the loop cuts them out at offsets 1, 4 and 7 from '='.
            ASSERT_GE(line.size(), equals + 9);
            for (size_t at = equals + 1; at < equals + 9; at += 3) {
                const std::string stat = line.substr(at, 2);
                if (stat != "--") {
                    EXPECT_GE(quorlen_searchrow(stats, abbreviation, stat.c_str()), 0) << stat;
                }
            }
        } else if (inbody) {
            EXPECT_LE(equals, 31u);
        } else {
            const std::string key = line.substr(0, equals);
            const int32_t row = quorlen_searchrow(stats, englishname, key.c_str());
            if (row >= 0) {
                statgiven[static_cast<size_t>(row)] = true;
            } else {
                EXPECT_TRUE(key == "Name" || key == "Nivel" || key == "BodyProgression" || key == "PPProgression");
            }
        }
    }
    EXPECT_GT(categories, 0);
    // Each stat needs a line of its own in the header. One given only after the first category
    // would count as a skill and stay false here.
    for (size_t row = 0; row < statgiven.size(); row++) EXPECT_TRUE(statgiven[row]) << "stat row " << row;
}

TEST_F(GameData, ExampleCharactersNameOnlyKnownStats) {
    ASSERT_TRUE(everytableloaded());
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(datadir() + "/characters")) {
        if (entry.path().extension() != ".char") continue;
        files++;
        checkcharacter(game.stats, entry.path());
    }
    // Without this, an empty folder, or one whose files have another extension, would pass with
    // nothing checked.
    EXPECT_GT(files, 0);
    EXPECT_TRUE(std::filesystem::exists(datadir() + "/characters/brenna.char"));
}

}  // namespace
