// The game context: load order, missing tables, indexes, seeding, the
// message streams, release.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "quorlen/quorlen.h"
#include "testutil.h"

namespace {

// Runs the game context through creation, use and release on tiny tables written to a scratch
// folder. Each test first alters the folder if it needs to, then creates the game while capturing
// standard output, and finally checks the return status, printed messages, table pointers and
// indexes. The path array doubles as the expected load order, so reordering it breaks the offset
// and message checks. The random generator is shared by successive contexts, which is why the seed
// tests draw right after each creation.
struct gamefile {
    const char *path;
    const char *contents;
};

// Ten small tables whose first titles are all distinct, listed in load order.
const gamefile GAMEFILES[] = {
    {"tesoros/tesoro.table", "Codigo Objetos Dinero\na Normal Pobre\n"},
    {"tesoros/composicion.table", "TiradaC Normal\n00-49 Hierro\n50-99 Plata\n"},
    {"tesoros/tamanno.table", "TiradaT Normal\n00-99 1\n"},
    {"tesoros/propiedades.table", "TiradaP Ligero\n00-99 Si\n"},
    {"tesoros/tipo.table", "Composicion Tipo\nHierro Espada\n"},
    {"tesoros/dintamanno.table", "TiradaDT tamanno\n00-99 2\n"},
    {"tesoros/dincomposicion.table", "TiradaDC Pobre\n00-99 Cobre\n"},
    {"tesoros/adicionales.table", "TiradaA Hierro\n00-89 -\n90-99 H\n"},
    {"stats.table", "Nombre Abreviatura EnglishName\nFuerza FU Strength\n"},
    {"statbonus.table", "Valor bonus\n1-50 -5\n51-100 5\n"},
};

// Each test has a scratch folder holding the ten tables, minus those it removes.
class GameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const gamefile &file : GAMEFILES) writefile(dir + "/" + file.path, file.contents);
    }
    // Creates the game from the folder, returning what creation printed.
    std::string newgame(uint32_t seed = 1) {
        // Only creation is captured, so the returned text holds nothing from the test itself. The
        // result code goes to status because the return value is taken by that text.
        stdoutcapture capture = startcapture();
        status = quorlen_newgamein(&game, dir.c_str(), seed);
        return endcapture(capture);
    }
    void remove(const char *path) {
        std::filesystem::remove(dir + "/" + path);
    }

    // Must stay declared before dir, which binds to its path: members are initialised in
    // declaration order.
    scratchfolder folder;
    const std::string &dir = folder.path;
    // Zeroed because one test sets the message stream on its pool before the game is created.
    quorlen_game game{};
    int32_t status = 0;
};

TEST_F(GameTest, LoadsTheTenTablesInOrderAndIndexesThem) {
    EXPECT_EQ(newgame(), "");
    EXPECT_EQ(status, 0);
    quorlen_table *const inloadorder[] = {game.tesoro, game.composicion, game.tamanno,        game.propiedades,
                                          game.tipo,   game.dintamanno,  game.dincomposicion, game.adicionales,
                                          game.stats,  game.statbonus};
    // Each first title is new to the pool when its table loads, so the
    // offsets rise in load order.
    uint32_t previous = 0;
    for (size_t i = 0; i < std::size(inloadorder); i++) {
        SCOPED_TRACE(GAMEFILES[i].path);
        ASSERT_NE(inloadorder[i], nullptr);
        EXPECT_EQ(inloadorder[i]->lex, &game.texts);
        // The expected title is the contents up to the first space, so "Codigo Objetos Dinero"
        // gives "Codigo". Every table here therefore needs a space after its first title.
        EXPECT_EQ(quorlen_title(inloadorder[i], 0),
                  std::string(GAMEFILES[i].contents).substr(0, std::string(GAMEFILES[i].contents).find(' ')));
        // The first table is skipped because its title sits at offset 0, which is not greater than
        // the initial previous.
        if (i > 0) {
            EXPECT_GT(celloffset(inloadorder[i], 0, -1), previous);
        }
        previous = celloffset(inloadorder[i], 0, -1);
    }
    EXPECT_EQ(celloffset(game.tesoro, 0, -1), 0u);

    EXPECT_EQ(game.composicionindex.table, game.composicion);
    // The ranges 00-49 and 50-99 meet here: 49 is the last roll of row 0 and 50 the first of row
    // 1. Rows count from 0, without the titles.
    EXPECT_EQ(quorlen_searchd100index(&game.composicionindex, 49), 0);
    EXPECT_EQ(quorlen_searchd100index(&game.composicionindex, 50), 1);
    EXPECT_EQ(quorlen_searchd100index(&game.adicionalesindex, 95), 1);
    const quorlen_d100index *const others[] = {&game.tamannoindex, &game.propiedadesindex, &game.dintamannoindex,
                                               &game.dincomposicionindex};
    for (const quorlen_d100index *index : others) EXPECT_EQ(quorlen_searchd100index(index, 0), 0);
    ASSERT_NE(game.statbonusindex, nullptr);
    // The bounds come from the keys 1-50 and 51-100, so 51 falls in row 1.
    EXPECT_EQ(game.statbonusindex->low, 1);
    EXPECT_EQ(game.statbonusindex->high, 100);
    EXPECT_EQ(quorlen_searchdopenindex(game.statbonusindex, 51), 1);
    quorlen_destroygame(&game);
    EXPECT_EQ(game.texts.pool, nullptr);
}

TEST_F(GameTest, MissingTablesAreReportedAndTheOthersStillLoad) {
    remove("tesoros/tipo.table");
    remove("tesoros/composicion.table");
    remove("statbonus.table");
    // Messages follow load order, not the order of removal: composicion comes before tipo although
    // tipo was removed first.
    EXPECT_EQ(newgame(),
              "no se pudo abrir tesoros/composicion.table\n"
              "no se pudo abrir tesoros/tipo.table\n"
              "no se pudo abrir statbonus.table\n");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(game.composicion, nullptr);
    EXPECT_EQ(game.tipo, nullptr);
    EXPECT_EQ(game.statbonus, nullptr);
    EXPECT_NE(game.dintamanno, nullptr);
    EXPECT_NE(game.stats, nullptr);
    // An index whose table did not load can still be searched, and answers -1 for every roll.
    for (uint32_t roll = 0; roll < 100; roll++) EXPECT_EQ(quorlen_searchd100index(&game.composicionindex, roll), -1);
    EXPECT_EQ(quorlen_searchd100index(&game.tamannoindex, 0), 0);
    EXPECT_EQ(game.statbonusindex, nullptr);
    quorlen_destroygame(&game);
}

TEST_F(GameTest, EmptyFolderGivesNullTablesThatDestroyCopesWith) {
    for (const gamefile &file : GAMEFILES) remove(file.path);
    std::string expected;
    for (const gamefile &file : GAMEFILES) expected += std::string("no se pudo abrir ") + file.path + "\n";
    EXPECT_EQ(newgame(), expected);
    EXPECT_EQ(game.tesoro, nullptr);
    EXPECT_EQ(game.statbonusindex, nullptr);
    EXPECT_EQ(quorlen_searchd100index(&game.adicionalesindex, 0), -1);
    quorlen_destroygame(&game);
    // The generator outlives the context.
    const int32_t roll = quorlen_d100();
    EXPECT_GE(roll, 0);
    EXPECT_LE(roll, 99);
}

TEST_F(GameTest, KeyErrorsLeaveTheRowsBeforeThem) {
    // Replaces the file from SetUp. The key 1x is malformed, so only row 0 is indexed: 9 is found
    // and 10 is not.
    writefile(dir + "/tesoros/tamanno.table", "TiradaT Normal\n00-09 1\n1x 2\n");
    writefile(dir + "/statbonus.table", "Valor bonus\n1 0\nfuerte 1\n");
    EXPECT_EQ(newgame(), "Error indexando\nError indexando\n");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(quorlen_searchd100index(&game.tamannoindex, 9), 0);
    EXPECT_EQ(quorlen_searchd100index(&game.tamannoindex, 10), -1);
    // Unlike the d100 index above, this one is not kept in part: the bad key fuerte leaves it
    // null, though the row before it was valid.
    EXPECT_EQ(game.statbonusindex, nullptr);
    quorlen_destroygame(&game);
}

// Drawing advances the shared generator, so two calls compare equal only if each directly follows
// a creation with the same seed.
std::vector<int32_t> rolls() {
    std::vector<int32_t> drawn;
    for (int i = 0; i < 20; i++) drawn.push_back(quorlen_d100());
    return drawn;
}

TEST_F(GameTest, TheSeedDecidesTheRolls) {
    newgame(42);
    const std::vector<int32_t> first = rolls();
    quorlen_destroygame(&game);
    newgame(42);
    EXPECT_EQ(rolls(), first);
    quorlen_destroygame(&game);
    newgame(43);
    EXPECT_NE(rolls(), first);
    quorlen_destroygame(&game);
}

// Reads back what was written to a memory stream so far.
struct memorystream {
    // text and length must precede out, whose initialiser takes their addresses; declared later,
    // their own initialisers would overwrite what open_memstream had stored.
    char *text = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&text, &length);
    std::string contents() {
        // text and length are only up to date after a flush or close.
        std::fflush(out);
        return std::string(text, length);
    }
    // Closing comes first because it can still update the buffer, which is then the caller's to
    // free.
    ~memorystream() {
        std::fclose(out);
        std::free(text);
    }
};

TEST_F(GameTest, MessagesGoToTheGamesStreamElseTheProcesss) {
    remove("tesoros/tipo.table");
    memorystream mine, process;
    ASSERT_EQ(sshsetpoolmessagefile(&game.texts, mine.out), 0);
    sshsetmessagefile(process.out);
    EXPECT_EQ(newgame(), "");
    EXPECT_EQ(mine.contents(), "no se pudo abrir tesoros/tipo.table\n");
    // The stream is the game's until it is destroyed; later pools at the
    // same place print to the process's stream.
    quorlen_destroygame(&game);
    EXPECT_EQ(newgame(), "");
    EXPECT_EQ(process.contents(), "no se pudo abrir tesoros/tipo.table\n");
    quorlen_destroygame(&game);
    // Null brings messages back to standard output. It also has to happen before process closes
    // its stream at the end of the test.
    sshsetmessagefile(nullptr);
    EXPECT_EQ(newgame(), "no se pudo abrir tesoros/tipo.table\n");
    quorlen_destroygame(&game);
    EXPECT_EQ(sshsetpoolmessagefile(nullptr, mine.out), -1);
}

// quorlen_newgame reads the working directory and seeds with the time: two
// contexts of the same second roll alike.
TEST_F(GameTest, NewGameReadsTheWorkingDirectoryAndSeedsWithTheTime) {
    // Restored at the end. The checks between are EXPECTs, since a failing ASSERT would return
    // early and leave later tests in this directory.
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    // Retried in case the clock ticks over between the two creations.
    bool compared = false;
    for (int attempt = 0; attempt < 3 && !compared; attempt++) {
        const std::time_t start = std::time(nullptr);
        stdoutcapture capture = startcapture();
        quorlen_newgame(&game);
        const std::string printed = endcapture(capture);
        EXPECT_EQ(printed, "");
        EXPECT_NE(game.tesoro, nullptr);
        const std::vector<int32_t> first = rolls();
        quorlen_destroygame(&game);
        quorlen_newgame(&game);
        const std::vector<int32_t> second = rolls();
        quorlen_destroygame(&game);
        // start was read before the first creation, so an unchanged second here means both
        // contexts got the same seed. Otherwise the attempt is dropped without comparing.
        if (std::time(nullptr) != start) continue;
        EXPECT_EQ(first, second);
        compared = true;
    }
    std::filesystem::current_path(saved);
    if (!compared) GTEST_SKIP() << "the clock kept ticking over";
}

}  // namespace
