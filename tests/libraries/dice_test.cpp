// The d100 roll, the key syntax, and the d100 and open indexes built on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "quorlen/internal.h"
#include "quorlen/quorlen.h"
#include "testutil.h"

namespace {

class IndexTest : public TableFixture {
  protected:
    // A table whose column 0 holds the given keys, one row each.
    quorlen_table *keystable(const std::vector<std::string> &keys) {
        // Two columns, so index 0 is the key, index 1 reads "fila0", "fila1" and so on, and index
        // 2 is the first column that does not exist.
        std::string contents = "Clave Fila\n";
        for (size_t r = 0; r < keys.size(); r++) contents += keys[r] + " fila" + std::to_string(r) + "\n";
        return loadtext("t" + std::to_string(tables.size()) + ".table", contents);
    }
};

// Rolls first to last map to row.
struct coverage {
    // Both ends are inclusive and must stay below 100, because expectedslots writes to them
    // unchecked.
    uint32_t first, last;
    int32_t row;
};

// Starts from 100 slots of -1, the value for a roll no row covers, and applies the entries in
// order, so a later entry overwrites an earlier one.
std::vector<int32_t> expectedslots(const std::vector<coverage> &covered) {
    std::vector<int32_t> slots(100, -1);
    for (const coverage &c : covered)
        for (uint32_t k = c.first; k <= c.last; k++) slots[k] = c.row;
    return slots;
}

// Goes through the public search for each roll instead of reading slots, so the comparison covers
// both building and searching the index.
std::vector<int32_t> searchedslots(const quorlen_d100index &index) {
    std::vector<int32_t> slots;
    for (uint32_t roll = 0; roll < 100; roll++) slots.push_back(quorlen_searchd100index(&index, roll));
    return slots;
}

// On a failing case, covered lists what the rows before the bad key had already filled in.
struct d100case {
    const char *name;
    std::vector<std::string> keys;
    int32_t status;
    std::vector<coverage> covered;
};

TEST_F(IndexTest, D100KeysCoverTheirRolls) {
    // Indexing stops at the first bad key: with "10", "12a", "14" roll 10 keeps row 0, while 14 is
    // never reached. "4294967296-14" would wrap to 0-14 in 32 bits and take over rolls 0 to 9, so
    // those must still give row 0. "90-100" must not cover 90 to 99 before it is refused, and "7-"
    // reads as 7-0, a reversed range.
    const d100case cases[] = {
        {"ranges and a single value", {"01-05", "06", "07-99"}, 0, {{1, 5, 0}, {6, 6, 1}, {7, 99, 2}}},
        {"the later row wins an overlap", {"00-50", "40-99"}, 0, {{0, 39, 0}, {40, 99, 1}}},
        {"a reversed range covers nothing", {"30-20", "5"}, 0, {{5, 5, 1}}},
        {"what follows the range is ignored", {"3-7x"}, 0, {{3, 7, 0}}},
        {"empty digit runs read 0", {"-5", "7-"}, 0, {{0, 5, 0}}},
        {"digits beyond 32 bits", {"00-09", "4294967296-14"}, -1, {{0, 9, 0}}},
        {"letter after the digits", {"10", "12a", "14"}, -1, {{10, 10, 0}}},
        {"a sign", {"+5"}, -1, {}},
        {"a value above 99", {"00-09", "100"}, -1, {{0, 9, 0}}},
        {"a range ending above 99", {"00-09", "90-100"}, -1, {{0, 9, 0}}},
    };
    for (const d100case &c : cases) {
        SCOPED_TRACE(c.name);
        quorlen_table *table = keystable(c.keys);
        ASSERT_NE(table, nullptr);
        quorlen_d100index index;
        // The struct is otherwise uninitialised. A failed call must end with a null table, so the
        // field needs a known value beforehand.
        index.table = nullptr;
        stdoutcapture capture = startcapture();
        EXPECT_EQ(quorlen_created100index(table, 0, &index), c.status);
        EXPECT_EQ(endcapture(capture), c.status == 0 ? "" : "Error indexando\n");
        EXPECT_EQ(index.table, c.status == 0 ? table : nullptr);
        // Checked after failures too: the slots must hold defined values whatever the status.
        EXPECT_EQ(searchedslots(index), expectedslots(c.covered));
    }
}

TEST_F(IndexTest, D100IndexReadsTheGivenColumn) {
    quorlen_table *table = keystable({"x", "y"});
    ASSERT_NE(table, nullptr);
    quorlen_d100index index;
    stdoutcapture capture = startcapture();
    // Each failing call prints its own line, the missing column included; quorlen_createopenindex
    // stays quiet about a missing column.
    EXPECT_EQ(quorlen_created100index(table, 1, &index), -1);  // "fila0" is no key
    EXPECT_EQ(quorlen_created100index(table, 2, &index), -1);  // no such column
    EXPECT_EQ(endcapture(capture), "Error indexando\nError indexando\n");
}

TEST_F(IndexTest, D100SearchOutsideTheRollsFindsNothing) {
    quorlen_table *table = keystable({"00-99"});
    ASSERT_NE(table, nullptr);
    quorlen_d100index index;
    ASSERT_EQ(quorlen_created100index(table, 0, &index), 0);
    // 99 is the last slot. The roll is unsigned, so a -1 converted by a caller arrives as
    // UINT32_MAX and has to miss as well.
    EXPECT_EQ(quorlen_searchd100index(&index, 99), 0);
    EXPECT_EQ(quorlen_searchd100index(&index, 100), -1);
    EXPECT_EQ(quorlen_searchd100index(&index, UINT32_MAX), -1);
}

TEST(D100Index, NullTableLeavesEverySlotEmptyQuietly) {
    quorlen_d100index index;
    // A stale row number that must be gone afterwards: even the null-table path has to reset the
    // slots to -1 before it returns.
    index.slots[3] = 7;
    stdoutcapture capture = startcapture();
    EXPECT_EQ(quorlen_created100index(nullptr, 0, &index), -1);
    EXPECT_EQ(endcapture(capture), "");
    EXPECT_EQ(searchedslots(index), expectedslots({}));
}

TEST_F(IndexTest, KeyCellWithoutTextIsAKeyError) {
    // The pool is replaced before any table is loaded, so the table's text has to fit the custom
    // one.
    destroylexpool(&pool);
    createlexpoolcustom(&pool, 32, 16);
    // Capture opens before the table is loaded because "Overflow!" is expected ahead of the two
    // indexing messages.
    stdoutcapture capture = startcapture();
    quorlen_table *table = keystable({"1", "2-3456789012345678901234567"});  // no room for the second key
    ASSERT_NE(table, nullptr);
    quorlen_d100index index;
    EXPECT_EQ(quorlen_created100index(table, 0, &index), -1);
    EXPECT_EQ(quorlen_createopenindex(table, 0), nullptr);
    EXPECT_EQ(endcapture(capture), "Overflow!\nError indexando\nError indexando\n");
    // Row 0 was indexed before the textless cell in row 1 stopped the build, so its roll still
    // answers.
    EXPECT_EQ(quorlen_searchd100index(&index, 1), 0);
}

// Sixteen rows whose keys each cover the widest span an open index may have.
const std::vector<std::string> WIDEST16(16, "0-1048575");

// low and high are the expected inclusive bounds of the index; a search for a value that no row
// covers expects -1.
struct opencase {
    const char *name;
    std::vector<std::string> keys;
    int32_t low, high;
    std::vector<std::pair<int32_t, int32_t>> searches;  // value, row
};

TEST_F(IndexTest, OpenIndexSpansTheKeysThatCoverSomething) {
    // Row 0 is 3 and row 1 covers 4 and 5, so from 6 on value v sits in row v - 4: 18 is in row
    // 14.
    std::vector<std::string> stats = {"3", "4-5"};
    for (int v = 6; v <= 18; v++) stats.push_back(std::to_string(v));
    // Bounds come from the lowest start and highest end over all rows, not from the first and last
    // row. Values in a gap between them, such as 4 in "5", "1-3", "7", still give -1. In the last
    // case INT32_MIN minus the low bound wraps to 1 in 32 bits, just past the single slot.
    const opencase cases[] = {
        {"single values and a range", stats, 3, 18, {{3, 0}, {4, 1}, {5, 1}, {6, 2}, {18, 14}, {2, -1}, {19, -1}}},
        {"a last row written as a range", {"1", "2-4", "5-9"}, 1, 9, {{9, 2}, {5, 2}, {0, -1}, {10, -1}}},
        {"an earlier start than the first row", {"5", "1-3", "7"}, 1, 7, {{1, 1}, {4, -1}, {6, -1}, {7, 2}}},
        {"reversed ranges move no bound", {"30-20", "5", "6-8", "50-40"}, 5, 8, {{5, 1}, {8, 2}, {30, -1}}},
        {"the later row wins an overlap", {"1-10", "5-6"}, 1, 10, {{4, 0}, {5, 1}, {7, 0}}},
        {"the widest span allowed", {"0-1048575"}, 0, 1048575, {{1048575, 0}}},
        {"overlaps covering sixteen widest spans", WIDEST16, 0, 1048575, {{0, 15}, {1048575, 15}}},
        {"the largest value", {"2147483647"}, INT32_MAX, INT32_MAX, {{INT32_MAX, 0}, {INT32_MIN, -1}, {-1, -1}}},
    };
    for (const opencase &c : cases) {
        SCOPED_TRACE(c.name);
        quorlen_table *table = keystable(c.keys);
        ASSERT_NE(table, nullptr);
        quorlen_openindex *index = quorlen_createopenindex(table, 0);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->table, table);
        EXPECT_EQ(index->low, c.low);
        EXPECT_EQ(index->high, c.high);
        for (const auto &[value, row] : c.searches) EXPECT_EQ(quorlen_searchdopenindex(index, value), row) << value;
        // The caller owns the index and releases it with one std::free; the table it points to is
        // not freed with it.
        std::free(index);
    }
}

TEST_F(IndexTest, OpenIndexFailsToNull) {
    std::vector<std::string> widest16andone = WIDEST16;
    // Sixteen spans of 1048576 values make 16777216 covered values; this one-value key takes the
    // total to 16777217, though the span itself does not grow.
    widest16andone.push_back("7");
    // Of these failures, the key error alone prints a message. "2147483648" parses as a key but is
    // one more than INT32_MAX, so it cannot be a bound.
    const struct {
        const char *name;
        std::vector<std::string> keys;
        uint32_t column;
        const char *message;
    } cases[] = {
        {"a key error", {"3", "4x"}, 0, "Error indexando\n"},
        {"no data rows", {}, 0, ""},
        {"no such column", {"1"}, 2, ""},
        {"no key covers anything", {"9-1", "5-4"}, 0, ""},
        {"a span above the cap", {"0", "1-2000000000"}, 0, ""},
        {"one slot above the cap", {"0-1048576"}, 0, ""},
        {"a value beyond a signed 32-bit bound", {"2147483648"}, 0, ""},
        {"overlaps covering more than sixteen widest spans", widest16andone, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        quorlen_table *table = keystable(c.keys);
        ASSERT_NE(table, nullptr);
        stdoutcapture capture = startcapture();
        EXPECT_EQ(quorlen_createopenindex(table, c.column), nullptr);
        EXPECT_EQ(endcapture(capture), c.message);
    }
    EXPECT_EQ(quorlen_createopenindex(nullptr, 0), nullptr);
    EXPECT_EQ(quorlen_searchdopenindex(nullptr, 3), -1);
}

TEST(KeyParser, ReadsKeysAsTheIndexesDo) {
    // The parser checks neither order nor the limit of 99: "30-20" and "90-100" succeed here, and
    // the indexes deal with them. In "1-4294967296" the start was readable, yet neither output may
    // receive it.
    const struct {
        const char *text;
        int32_t status;
        uint32_t start, end;
    } cases[] = {
        {"06", 0, 6, 6},
        {"01-05", 0, 1, 5},
        {"30-20", 0, 30, 20},
        {"3-7x", 0, 3, 7},
        {"-5", 0, 0, 5},
        {"7-", 0, 7, 0},
        {"", 0, 0, 0},
        {"90-100", 0, 90, 100},
        {"4294967295", 0, UINT32_MAX, UINT32_MAX},
        {"4294967298", -1, 0, 0},
        {"1-4294967296", -1, 0, 0},
        {"12a", -1, 0, 0},
        {"+5", -1, 0, 0},
        {nullptr, -1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "null");
        uint32_t start = 0, end = 0;
        EXPECT_EQ(quorlen_parsekey(c.text, &start, &end), c.status);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

TEST(D100Roll, GeneratorValuesMapOntoZeroToNinetyNine) {
    EXPECT_EQ(randtod100(0), 0);
    EXPECT_EQ(randtod100(RAND_MAX), 99);
    // Together these ask for scaling: with a RAND_MAX of 2147483647 a remainder by 100 would turn
    // the top value into 47, not 99.
    EXPECT_EQ(randtod100(RAND_MAX / 2), 49);
}

TEST(D100Roll, EachRollTakesOneGeneratorValue) {
    std::srand(42);
    // Both values are drawn first, then the same seed replays the sequence. If quorlen_d100 took
    // two values, the next std::rand would no longer equal second.
    const int first = std::rand();
    const int second = std::rand();
    std::srand(42);
    EXPECT_EQ(quorlen_d100(), randtod100(first));
    EXPECT_EQ(std::rand(), second);
    std::vector<int> seen(100, 0);
    for (int i = 0; i < 10000; i++) {
        const int32_t roll = quorlen_d100();
        // These are fatal because the roll indexes seen on the next step.
        ASSERT_GE(roll, 0);
        ASSERT_LE(roll, 99);
        seen[roll]++;
    }
    // With 100 hits expected for each roll, a fair generator misses a given one with a chance of
    // about 2e-44.
    for (int roll = 0; roll < 100; roll++) EXPECT_GT(seen[roll], 0) << roll;
}

}  // namespace
