// Load reports: each broken folder's problems as data, in the words the
// pinned loader prints, the same game either way; pools sized to the tables
// and the limits of their growth.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "quorlen/quorlen.h"
#include "testutil.h"

namespace {

// A copy of data/ with the files of one folder of tests/hostile/tables/
// laid over it.
struct brokengame : scratchfolder {
    // The order of the two copies matters: data/ fills the scratch folder first, then the hostile
    // files replace their namesakes, so a case needs to hold only the tables it changes.
    explicit brokengame(const std::string &hostile) {
        namespace fs = std::filesystem;
        fs::copy(datadir(), path, fs::copy_options::recursive);
        // The cases are found from the parent of data/, so datadir() must not end in a slash:
        // parent_path() of x/data is x, but of x/data/ it is x/data.
        const fs::path cases = fs::path(datadir()).parent_path() / "tests/hostile/tables" / hostile;
        fs::copy(cases, path, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
};

// The report's problems, one line each: path, status, row, reason.
std::string problemlines(const quorlen_gamereport &report) {
    std::string lines;
    for (const quorlen_tablereport &table : report.tables)
        if (table.status != QUORLENLOAD_OK)
            lines += std::string(table.path) + " " + std::to_string(table.status) + " " + std::to_string(table.row) +
                     " " + table.reason + "\n";
    return lines;
}

// The reasons the pinned loader prints, in the order it prints them.
std::string printedreasons(const quorlen_gamereport &report) {
    std::string lines;
    // One pass over the tables per status puts the unopened files first, then the count
    // mismatches, then the bad keys, whatever their order in the report. A table with another
    // status, such as QUORLENLOAD_POOLFULL, adds no line.
    for (int32_t status : {QUORLENLOAD_CANNOTOPEN, QUORLENLOAD_MISMATCH, QUORLENLOAD_BADKEY})
        for (const quorlen_tablereport &table : report.tables)
            if (table.status == status) lines += std::string(table.reason) + "\n";
    return lines;
}

// Loads each folder twice: through quorlen_newgamesized, which must fill the report and print
// nothing, and through quorlen_newgamein, whose output is the reference. The report is checked
// against both fixed lines and that output, then the two games against each other.
TEST(LoadReport, EachBrokenFolderGivesItsProblemsAsData) {
    const char *const MISMATCH = "No concuerda el número de elementos en ";
    // The pair that ends a mismatch reason is data tokens, then titles: (15,16) is one token short
    // of a full row of 16 columns. A folder with an empty string must load without a problem in
    // any table.
    const struct {
        const char *folder;
        std::string problems;
    } cases[] = {
        {"mismatch", "tesoros/composicion.table 2 0 " + std::string(MISMATCH) +
                         "tesoros/composicion.table (1,2)\ntesoros/propiedades.table 2 0 " + MISMATCH +
                         "tesoros/propiedades.table (2,3)\n"},
        {"letters-odd",
         "tesoros/adicionales.table 2 0 " + std::string(MISMATCH) + "tesoros/adicionales.table (15,16)\n"},
        {"d100-keys-bad",
         "tesoros/composicion.table 6 1 Error indexando\ntesoros/tamanno.table 6 1 Error indexando\n"
         "tesoros/propiedades.table 6 0 Error indexando\ntesoros/dincomposicion.table 6 0 Error indexando\n"},
        {"statbonus-keys-bad", "statbonus.table 6 1 Error indexando\n"},
        {"statbonus-wide", "statbonus.table 6 2 Error indexando\n"},
        {"statbonus-span",
         "statbonus.table 7 -1 its keys give no index: no row, no key that covers a score, or too wide a span\n"},
        {"no-rows",
         "statbonus.table 7 -1 its keys give no index: no row, no key that covers a score, or too wide a "
         "span\n"},
        {"counts-huge", ""},
        {"nul-and-ff", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        const brokengame copy(c.folder);
        quorlen_game quiet{}, pinned{};
        quorlen_gamereport report;
        stdoutcapture capture = startcapture();
        const int32_t status = quorlen_newgamesized(&quiet, copy.path.c_str(), 1, &report);
        const std::string saidquietly = endcapture(capture);
        capture = startcapture();
        const int32_t pinnedstatus = quorlen_newgamein(&pinned, copy.path.c_str(), 1);
        const std::string said = endcapture(capture);
        EXPECT_EQ(problemlines(report), c.problems);
        EXPECT_EQ(saidquietly, "");
        // The report holds what the pinned loader prints, and the game is the same.
        EXPECT_EQ(printedreasons(report), said);
        EXPECT_EQ(status, pinnedstatus);
        EXPECT_EQ(report.poolbytes, LEXPOOL_DEFAULTBYTES);
        EXPECT_EQ(quiet.texts.poolused, pinned.texts.poolused);
        for (const quorlen_tablefile &file : QUORLENTABLES) {
            EXPECT_EQ(quiet.*file.table == nullptr, pinned.*file.table == nullptr) << file.path;
            // A table without an index has a null member pointer here, and applying it with .*
            // would be undefined.
            if (file.index == nullptr) continue;
            EXPECT_EQ(std::memcmp((quiet.*file.index).slots, (pinned.*file.index).slots, sizeof(int32_t) * 100), 0)
                << file.path;
        }
        quorlen_destroygame(&quiet);
        quorlen_destroygame(&pinned);
    }
}

// Two different failures in one load: both appear in the report, so a table that fails does not
// keep the others from being tried, and the load as a whole gives -1.
TEST(LoadReport, AMissingFileAndAFullPoolAreStatuses) {
    const brokengame copy("mismatch");
    std::filesystem::remove(copy.path + "/stats.table");
    quorlen_game game{};
    quorlen_gamereport report;
    // A pool of 4096 bytes has room for the first tables only.
    EXPECT_EQ(quorlen_newgamereport(&game, copy.path.c_str(), 1, 4096, 64, &report), -1);
    // Indices 8 and 4 rest on the order of the tables in the report; adding or moving a table
    // before them means changing these numbers.
    const quorlen_tablereport &stats = report.tables[8];
    EXPECT_EQ(stats.status, QUORLENLOAD_CANNOTOPEN);
    EXPECT_STREQ(stats.reason, "no se pudo abrir stats.table");
    EXPECT_TRUE(quorlen_loadfailed(stats.status));
    const quorlen_tablereport &tipo = report.tables[4];
    EXPECT_EQ(tipo.status, QUORLENLOAD_POOLFULL);
    EXPECT_STREQ(tipo.reason, "Overflow!");
    EXPECT_GT(tipo.missing, 0u);
    EXPECT_EQ(tipo.poolfull & QUORLENPOOL_SLOTS, QUORLENPOOL_SLOTS);
    EXPECT_TRUE(quorlen_loadfailed(tipo.status));
    EXPECT_FALSE(quorlen_loadfailed(QUORLENLOAD_BADKEY));
    quorlen_destroygame(&game);
}

// A part is full when its bit is set: 1024 slots become 4096 and 32768 bytes become 131072, while
// MAX / 2 bytes stop at MAX. If a full part is already at its limit, or no bit is set, the result
// is -1 and neither number changes, not even for a part that could still grow.
TEST(LoadReport, APoolGrowsFourfoldPerPartThatRanOutUpToItsLimit) {
    const uint32_t MAX = QUORLENMAXPOOLBYTES;
    const struct {
        uint32_t bytes, slots;
        uint8_t full;
        int32_t result;
        uint32_t grownbytes, grownslots;
    } cases[] = {
        {32768, 1024, QUORLENPOOL_SLOTS, 0, 32768, 4096},
        {32768, 1024, QUORLENPOOL_BYTES, 0, 131072, 1024},
        {32768, 1024, QUORLENPOOL_BYTES | QUORLENPOOL_SLOTS, 0, 131072, 4096},
        {MAX / 2, 1024, QUORLENPOOL_BYTES, 0, MAX, 1024},
        {MAX, 1024, QUORLENPOOL_SLOTS, 0, MAX, 4096},
        {MAX, 1024, QUORLENPOOL_BYTES, -1, MAX, 1024},
        {32768, QUORLENMAXPOOLSLOTS, QUORLENPOOL_BYTES | QUORLENPOOL_SLOTS, -1, 32768, QUORLENMAXPOOLSLOTS},
        {32768, 1024, 0, -1, 32768, 1024},
    };
    for (const auto &c : cases) {
        uint32_t bytes = c.bytes, slots = c.slots;
        EXPECT_EQ(quorlen_growpool(&bytes, &slots, c.full), c.result) << c.bytes << " " << c.slots;
        EXPECT_EQ(bytes, c.grownbytes);
        EXPECT_EQ(slots, c.grownslots);
    }
}

// The added rows bring up to 2400 new texts, too many for 1024 slots but not for 4096, and only
// about 22 KB; so the slots grow and the bytes stay at the default.
TEST(LoadReport, ATableTooLargeForTheDefaultPoolLoadsIntoALargerOne) {
    const brokengame copy("mismatch");
    std::string rows;
    for (int i = 1; i <= 1200; i++) rows += "Comp" + std::to_string(10000 + i) + "  Tipo" + std::to_string(i) + "\n";
    // The copied table must end in a blank or a line break, or its last token would join the first
    // added one.
    writefile(copy.path + "/tesoros/tipo.table", readfile(datadir() + "/tesoros/tipo.table") + rows);
    quorlen_tablereport report;
    lexpool pool;
    // The pool goes in without being created first: this call sets it up, and destroylexpool
    // releases it at the end.
    quorlen_table *table = quorlen_loadtablesized(&pool, copy.path.c_str(), "tesoros/tipo.table", &report);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(report.status, QUORLENLOAD_OK);
    EXPECT_EQ(pool.nslots, 4096u);
    EXPECT_EQ(pool.poolsize, LEXPOOL_DEFAULTBYTES);
    EXPECT_STREQ(quorlen_cell(table, 1, static_cast<int32_t>(table->nrows) - 1), "Tipo1200");
    std::free(table);
    destroylexpool(&pool);
}

}  // namespace
