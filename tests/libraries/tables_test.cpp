// The table loader's file format and failures, the lookups and the printing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorlen/quorlen.h"
#include "testutil.h"

namespace {

// The texts go into the fixture's pool, so tables loaded one after another in a test share
// offsets, and a test that needs other pool sizes must replace the pool before it loads.
class TableTest : public TableFixture {
  protected:
    // Loads contents, with whatever the loader printed in printed.
    quorlen_table *load(const std::string &contents, const std::string &name = "t.table") {
        stdoutcapture capture = startcapture();
        quorlen_table *table = loadtext(name, contents);
        printed = endcapture(capture);
        return table;
    }
    // Every cell's text, header first; "<none>" for a cell that holds -1.
    std::vector<std::string> texts(const quorlen_table *table) const {
        std::vector<std::string> all;
        // The cast matters: against an unsigned nrows, row -1 would convert to 4294967295 and the
        // loop would end before the header.
        for (int32_t row = -1; row < static_cast<int32_t>(table->nrows); row++)
            for (uint32_t column = 0; column < table->ncols; column++) {
                const char *text = quorlen_cell(table, column, row);
                all.push_back(text != nullptr ? text : "<none>");
            }
        return all;
    }

    std::string printed;
};

std::string printedrow(const quorlen_table *table, uint32_t row) {
    stdoutcapture capture = startcapture();
    quorlen_printrow(table, row);
    return endcapture(capture);
}

std::string printedtable(const quorlen_table *table) {
    stdoutcapture capture = startcapture();
    quorlen_printtable(table);
    return endcapture(capture);
}

struct layoutcase {
    const char *name;
    std::string contents;
    uint32_t ncols;
    std::vector<std::string> cells;  // header first
};

// Line breaks count only where they end the header; after it, tokens fill rows by count alone, so
// one line of six and six lines of one give the same two rows. Blank lines before the titles are
// skipped.
TEST_F(TableTest, LayoutsLoadTheSameCells) {
    const std::vector<std::string> two = {"A", "B", "C", "1", "2", "3", "4", "5", "6"};
    // In the last case the explicit length 10 is needed, as a std::string made from the bare
    // literal would stop at the first NUL. The token a, NUL, b keeps the text a, and the token
    // that starts with a NUL keeps an empty text.
    const layoutcase cases[] = {
        {"one line", "A B C\n1 2 3 4 5 6\n", 3, two},
        {"six lines", "A B C\n1\n2\n3\n4\n5\n6", 3, two},
        {"two and four", "A\tB C\n1 2\n3 4 5 6\n", 3, two},
        {"blank lines and blanks first", "\n\r\n \t\n  A B C\n1 2 3\n\n4 5 6 \n\n", 3, two},
        {"blanks after the last title", "A B C \t \n1 2 3 4 5 6", 3, two},
        {"crlf", "A B C\r\n1 2 3\r\n4 5 6\r\n", 3, two},
        {"cr alone ends the header", "A B C\r1 2 3 4 5 6", 3, two},
        {"header line only", "A B C\n", 3, {"A", "B", "C"}},
        {"header without line end", "A B C", 3, {"A", "B", "C"}},
        {"header then blanks", "A B C\n \n\t", 3, {"A", "B", "C"}},
        {"one title", "X\ny\nz", 1, {"X", "y", "z"}},
        {"bytes taken as they stand", "\xFF\xE9 x\n\xFF \x01\x7F", 2, {"\xFF\xE9", "x", "\xFF", "\x01\x7F"}},
        {"a NUL ends a token's text", std::string("A B\na\0b \0c", 10), 2, {"A", "B", "a", ""}},
    };
    for (const layoutcase &c : cases) {
        SCOPED_TRACE(c.name);
        const quorlen_table *table = load(c.contents);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(table->lex, &pool);
        EXPECT_EQ(table->ncols, c.ncols);
        EXPECT_EQ(table->nrows, c.cells.size() / c.ncols - 1);
        EXPECT_EQ(texts(table), c.cells);
    }
}

// Equal texts are stored once per pool, whichever cell or table they come from, so comparing
// offsets is comparing texts.
TEST_F(TableTest, OffsetsAreSharedAcrossCellsAndTables) {
    const quorlen_table *first = load("Nombre Otro\nx Nombre\nx y\n", "a.table");
    const quorlen_table *second = load("y\nx\n", "b.table");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(celloffset(first, 0, -1), 0u);  // interned in file order into an empty pool
    EXPECT_EQ(celloffset(first, 1, 0), celloffset(first, 0, -1));
    EXPECT_EQ(celloffset(first, 0, 0), celloffset(first, 0, 1));
    EXPECT_EQ(celloffset(second, 0, -1), celloffset(first, 1, 1));
    EXPECT_EQ(celloffset(second, 0, 0), celloffset(first, 0, 0));
    // Each text takes its length plus a closing NUL: 7 + 5 + 2 + 2.
    EXPECT_EQ(pool.poolused, 16u);  // Nombre, Otro, x, y
}

TEST_F(TableTest, FailuresPrintTheirMessageAndGiveNull) {
    struct failcase {
        const char *name;
        std::string contents;
        std::string message;  // %s stands for the path
    };
    // The pair in the message is data tokens, then titles: seven tokens under three titles give
    // (7,3). A file with no token at all fails with (0,0), while a header with no data loads as a
    // table of no rows.
    const failcase cases[] = {
        {"seven tokens for three columns", "A B C\n1 2 3 4 5 6 7\n",
         "No concuerda el número de elementos en %s (7,3)\n"},
        {"one token short", "A B\n1", "No concuerda el número de elementos en %s (1,2)\n"},
        {"empty file", "", "No concuerda el número de elementos en %s (0,0)\n"},
        {"only blanks", " \n\t\r\n", "No concuerda el número de elementos en %s (0,0)\n"},
    };
    for (const failcase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.contents), nullptr);
        std::string message = c.message;
        message.replace(message.find("%s"), 2, dir.path + "/t.table");
        EXPECT_EQ(printed, message);
    }
    // The texts read before the count check stay in the pool.
    EXPECT_NE(sshsearch(&pool, "7"), -1);
}

TEST_F(TableTest, UnreadablePathsEndTheLoad) {
    const std::string missing = dir.path + "/nada.table";
    stdoutcapture capture = startcapture();
    EXPECT_EQ(quorlen_loadtable(&pool, missing.c_str()), nullptr);
    EXPECT_EQ(endcapture(capture), "no se pudo abrir " + missing + "\n");
    EXPECT_EQ(pool.poolused, 0u);

    // A folder opens but reads nothing: it ends like an empty file.
    capture = startcapture();
    EXPECT_EQ(quorlen_loadtable(&pool, dir.path.c_str()), nullptr);
    EXPECT_EQ(endcapture(capture), "No concuerda el número de elementos en " + dir.path + " (0,0)\n");
}

TEST_F(TableTest, BlockGrowsInHeaderAndDataKeepingEveryCell) {
    // 300 titles overflow the first block before any data is read; 21000
    // data cells take it through several growths.
    const uint32_t ncols = 300;
    std::string contents;
    std::vector<std::string> expected;
    for (uint32_t c = 0; c < ncols; c++) {
        expected.push_back("t" + std::to_string(c));
        contents += expected.back() + " ";
    }
    contents += "\n";
    for (uint32_t k = 0; k < 21000; k++) {
        // Only 500 different numbers and 300 titles occur, 800 texts for 21300 cells, so the cell
        // block grows while the pool stays small.
        expected.push_back(std::to_string(k % 500));
        // Lines break every 7 tokens, out of step with the 300 columns; 21000 / 300 gives the 70
        // rows.
        contents += expected.back() + (k % 7 == 0 ? "\n" : "\t");
    }
    const quorlen_table *table = load(contents);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->ncols, ncols);
    EXPECT_EQ(table->nrows, 70u);
    EXPECT_EQ(texts(table), expected);
    EXPECT_EQ(printed, "");
}

TEST_F(TableTest, LongTokensAreKeptWholeAcrossReads) {
    // Tokens of every length up to several read buffers, so that many of
    // them cross a boundary between two reads, one with a NUL inside.
    destroylexpool(&pool);
    createlexpoolcustom(&pool, 1u << 24, 1u << 12);
    std::string contents = "Texto\n";
    std::vector<std::string> expected = {"Texto"};
    // Lengths run 1, 4, 13, 40 and so on; the last, 2391484, is the one that takes contents past 3
    // MiB.
    for (size_t length = 1; contents.size() < (3u << 20); length = length * 3 + 1) {
        std::string text(length, static_cast<char>('a' + length % 26));
        text[length / 2] = 'z';
        expected.push_back(text);
        contents += text + "\n";
    }
    std::string withnul(600000, 'n');
    withnul[400000] = '\0';
    contents += withnul + " ";
    // The cell's text ends at the NUL, yet the remaining 199999 bytes still belong to the token:
    // they must be consumed with it and not become a further cell.
    expected.push_back(withnul.substr(0, 400000));
    const quorlen_table *table = load(contents);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(texts(table), expected);
    EXPECT_EQ(celloffset(table, 0, 0), static_cast<uint32_t>(sshsearch(&pool, expected[1].c_str())));
    // expected[0] is the title in row -1, so entry i is data row i - 1 and the last one is size -
    // 2.
    EXPECT_EQ(celloffset(table, 0, static_cast<int32_t>(expected.size()) - 2),
              static_cast<uint32_t>(sshsearch(&pool, expected.back().c_str())));
}

TEST_F(TableTest, TextsOfEveryShortLengthKeepTheirOwnOffsets) {
    // Prefixes of one text, each twice, around the lengths where the scan
    // changes pace (8 and 16 bytes), with control bytes that belong to a token.
    const std::string letters = "abcdefghijklmnopqrstu";
    std::vector<std::string> cellsof = {"T"};
    for (size_t length = 1; length <= letters.size(); length++) cellsof.push_back(letters.substr(0, length));
    // The second pass runs from long to short, so the shorter prefixes are met again right after
    // longer texts that begin with the same letters, and must still find their own offsets.
    for (size_t length = letters.size(); length >= 1; length--) cellsof.push_back(letters.substr(0, length));
    cellsof.push_back("abcdefghij\x01klmnop");
    cellsof.push_back("\x1F");
    cellsof.push_back("abc\x02");
    cellsof.push_back("abcdefghij\x01klmnop");
    std::string contents;
    for (const std::string &text : cellsof) contents += text + "\n";
    const quorlen_table *table = load(contents);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(texts(table), cellsof);
    for (size_t i = 0; i < cellsof.size(); i++)
        EXPECT_EQ(celloffset(table, 0, static_cast<int32_t>(i) - 1),
                  static_cast<uint32_t>(sshsearch(&pool, cellsof[i].c_str())))
            << cellsof[i];
}

// A text with no room does not fail the load: it prints Overflow!, leaves its cell without text,
// and the loader goes on.
TEST_F(TableTest, TextsThatDoNotFitThePoolLoadAsNoText) {
    destroylexpool(&pool);
    // Uno and Dos take 4 bytes each of the 16, so abcdefghij, which needs 11, finds only 8 left;
    // their second occurrence needs no new room.
    createlexpoolcustom(&pool, 16, 8);
    const std::string huge(1 << 20, 'h');  // longer than the pool, across reads
    const quorlen_table *table = load("Uno Dos\n" + huge + " abcdefghij Uno Dos\n");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(printed, "Overflow!\nOverflow!\n");
    EXPECT_EQ(texts(table), (std::vector<std::string>{"Uno", "Dos", "<none>", "<none>", "Uno", "Dos"}));
}

class LookupTest : public TableTest {
  protected:
    // The base SetUp must run first, as load works on the fixture's pool. A failed ASSERT here
    // makes GoogleTest skip the test body, so the tests may use table without checking it.
    void SetUp() override {
        TableTest::SetUp();
        // The rows hold traps for the lookups: Codigo is a title twice and also a data cell, a
        // occurs in two rows, and Espada and espada differ only in case.
        table = load(
            "Codigo Nombre Codigo Extra\n"
            "a Espada x Codigo\n"
            "b Escudo b Nombre\n"
            "a espada y b\n");
        ASSERT_NE(table, nullptr);
    }
    const quorlen_table *table = nullptr;
};

TEST_F(LookupTest, SearchColFindsTheFirstTitleOnly) {
    // Espada is in the pool but only as a data cell, so finding a text there is not enough; codigo
    // shows that case counts.
    const struct {
        const char *title;
        int32_t column;
    } cases[] = {
        {"Codigo", 0}, {"Nombre", 1}, {"Extra", 3}, {"Espada", -1}, {"codigo", -1}, {"Nada", -1}, {"", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(quorlen_searchcol(table, c.title), c.column) << c.title;
}

TEST_F(LookupTest, SearchRowFindsTheFirstDataRow) {
    const struct {
        uint32_t column;
        const char *text;
        int32_t row;
    } cases[] = {
        {0, "a", 0},       {0, "b", 1},       {1, "espada", 2}, {1, "Espada", 0},      {1, "ESPADA", -1},
        {0, "Codigo", -1},  // the header is never matched
        {3, "Codigo", 0},   // unless a data row holds the title
        {3, "b", 2},       {2, "Nombre", -1}, {4, "a", -1},     {UINT32_MAX, "a", -1}, {0, "zz", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(quorlen_searchrow(table, c.column, c.text), c.row) << c.column << c.text;
}

TEST_F(LookupTest, LookupsNeverAddToThePool) {
    const uint32_t used = pool.poolused;
    // The slots are copied whole because a lookup could alter one without changing poolused.
    const std::vector<uint32_t> slots(pool.slots, pool.slots + pool.nslots);
    EXPECT_EQ(quorlen_searchcol(table, "Ausente"), -1);
    EXPECT_EQ(quorlen_searchrow(table, 0, "Ausente"), -1);
    EXPECT_EQ(pool.poolused, used);
    EXPECT_EQ(std::vector<uint32_t>(pool.slots, pool.slots + pool.nslots), slots);
}

TEST_F(LookupTest, GetElementReadsDataCellsWithinBounds) {
    EXPECT_STREQ(quorlen_getelement(table, 1, 0), "Espada");
    EXPECT_STREQ(quorlen_getelement(table, 3, 2), "b");
    EXPECT_STREQ(quorlen_getelement(table, 0, 2), "a");
    // UINT32_MAX as a row must not reach the header here, though quorlen_printrow takes it for the
    // header row.
    const uint32_t outside[][2] = {{0, 3}, {4, 0}, {UINT32_MAX, 0}, {0, UINT32_MAX}, {UINT32_MAX, UINT32_MAX}};
    for (const auto &cell : outside) EXPECT_EQ(quorlen_getelement(table, cell[0], cell[1]), nullptr);
}

// Every cell is followed by its separator, the last included: a tab for a whole table, a space for
// a single row. A row past the end prints nothing, not even a line break.
TEST_F(LookupTest, PrintsTablesAndRows) {
    EXPECT_EQ(printedtable(table),
              "Codigo\tNombre\tCodigo\tExtra\t\n"
              "a\tEspada\tx\tCodigo\t\n"
              "b\tEscudo\tb\tNombre\t\n"
              "a\tespada\ty\tb\t\n");
    EXPECT_EQ(printedrow(table, 1), "b Escudo b Nombre \n");
    EXPECT_EQ(printedrow(table, UINT32_MAX), "Codigo Nombre Codigo Extra \n");
    EXPECT_EQ(printedrow(table, 3), "");
    EXPECT_EQ(printedrow(table, 1000), "");

    const quorlen_table *headeronly = load("Solo Titulos\n", "h.table");
    ASSERT_NE(headeronly, nullptr);
    EXPECT_EQ(printedtable(headeronly), "Solo\tTitulos\t\n");
    EXPECT_EQ(printedrow(headeronly, 0), "");
}

TEST_F(TableTest, CellsWithoutTextMatchNothingAndPrintAsDashes) {
    destroylexpool(&pool);
    // Col and Otra use 4 + 5 of the 16 bytes; larguisimo needs 11 and finds 7, while a still fits.
    createlexpoolcustom(&pool, 16, 8);
    const quorlen_table *table = load("Col Otra\nlarguisimo a\n");  // the long text finds no room
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(celloffset(table, 0, 0), LEXPOOL_EMPTY);
    EXPECT_EQ(quorlen_getelement(table, 0, 0), nullptr);
    // ausente is in neither the pool nor the table: its failed search gives -1, which must not be
    // taken as equal to the mark of a cell without text.
    EXPECT_EQ(quorlen_searchrow(table, 0, "ausente"), -1);
    EXPECT_EQ(quorlen_searchrow(table, 0, "larguisimo"), -1);
    EXPECT_EQ(printedtable(table), "Col\tOtra\t\n--\ta\t\n");
    EXPECT_EQ(printedrow(table, 0), "-- a \n");
}

TEST_F(TableTest, CellReadsHeaderAndRowsAndNullOutsideOrWithoutText) {
    destroylexpool(&pool);
    // 64 bytes hold the short texts, 15 bytes in all, but not 80 letters and their NUL.
    createlexpoolcustom(&pool, 64, 8);
    const quorlen_table *table = load("Col Otra\na b\n" + std::string(80, 'l') + " c\n");  // 80 bytes find no room
    ASSERT_NE(table, nullptr);
    struct {
        uint32_t column;
        int32_t row;
        const char *text;  // null: no text
    } const cases[] = {
        {0, -1, "Col"},  {1, -1, "Otra"}, {0, 0, "a"},      {1, 1, "c"},                // header, first and last rows
        {0, 1, nullptr},                                                                // its text found no room
        {2, 0, nullptr}, {0, 2, nullptr}, {0, -2, nullptr}, {UINT32_MAX, -1, nullptr},  // outside
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << ", row " << c.row);
        const char *text = quorlen_cell(table, c.column, c.row);
        if (c.text == nullptr)
            EXPECT_EQ(text, nullptr);
        else
            EXPECT_STREQ(text, c.text);
        // EXPECT_EQ on const char pointers compares addresses, so quorlen_title must give the very
        // pointer that quorlen_cell gives for row -1.
        if (c.row == -1) {
            EXPECT_EQ(quorlen_title(table, c.column), text);
        }
    }
    EXPECT_EQ(quorlen_title(table, 2), nullptr);
    EXPECT_EQ(quorlen_cell(nullptr, 0, -1), nullptr);
}

// A null table gives the answers of a table with no titles and no rows, so the result of a failed
// load can be passed to these calls; not even UINT32_MAX prints a header.
TEST(NullTable, LookupsTreatItAsEmpty) {
    EXPECT_EQ(quorlen_searchcol(nullptr, "a"), -1);
    EXPECT_EQ(quorlen_searchrow(nullptr, 0, "a"), -1);
    EXPECT_EQ(quorlen_getelement(nullptr, 0, 0), nullptr);
    EXPECT_EQ(printedtable(nullptr), "");
    EXPECT_EQ(printedrow(nullptr, UINT32_MAX), "");
}

}  // namespace
