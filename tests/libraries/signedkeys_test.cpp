// Signed keys: the key syntax, the order the keys of a table must keep, and
// the index that finds a total's row, open ends and extremes included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "quorlen/quorlen.h"
#include "testutil.h"

namespace {

// The values an open end parses to: ..-26 gets LOWEST as its low end and 176.. gets HIGHEST as its
// high end.
constexpr int32_t LOWEST = QUORLENSIGNEDKEYLOWEST, HIGHEST = QUORLENSIGNEDKEYHIGHEST;

TEST(SignedKeys, ParseTheThreeFormsAndRefuseTheRest) {
    struct parsecase {
        const char *text;
        int32_t status;
        int32_t low, high;
    };
    // A key needs its two dots and at least one end. The largest magnitude taken is 999999999, and
    // 9..5 has a sound form but holds no number, so it is EMPTY rather than MALFORMED.
    const parsecase cases[] = {
        {"-25..4", QUORLENSIGNEDKEY_OK, -25, 4},
        {"5..75", QUORLENSIGNEDKEY_OK, 5, 75},
        {"+5..+5", QUORLENSIGNEDKEY_OK, 5, 5},
        {"-0..0", QUORLENSIGNEDKEY_OK, 0, 0},
        {"..-26", QUORLENSIGNEDKEY_OK, LOWEST, -26},
        {"176..", QUORLENSIGNEDKEY_OK, 176, HIGHEST},
        {"-999999999..999999999", QUORLENSIGNEDKEY_OK, -999999999, 999999999},
        {"-1000000000..0", QUORLENSIGNEDKEY_TOOLARGE, 0, 0},
        {"0..99999999999999999999", QUORLENSIGNEDKEY_TOOLARGE, 0, 0},
        {"9..5", QUORLENSIGNEDKEY_EMPTY, 0, 0},
        {"..", QUORLENSIGNEDKEY_MALFORMED, 0, 0},
        {"", QUORLENSIGNEDKEY_MALFORMED, 0, 0},
        {"5", QUORLENSIGNEDKEY_MALFORMED, 0, 0},
        {"5-9", QUORLENSIGNEDKEY_MALFORMED, 0, 0},
        {"5...9", QUORLENSIGNEDKEY_MALFORMED, 0, 0},
        {"--5..9", QUORLENSIGNEDKEY_MALFORMED, 0, 0},
        {"- 5..9", QUORLENSIGNEDKEY_MALFORMED, 0, 0},
        {"5..9x", QUORLENSIGNEDKEY_MALFORMED, 0, 0},
        {"5.. 9", QUORLENSIGNEDKEY_MALFORMED, 0, 0},
        {"a..9", QUORLENSIGNEDKEY_MALFORMED, 0, 0},
    };
    for (const parsecase &c : cases) {
        SCOPED_TRACE(c.text);
        // Both ends start at 7, so a parser that wrote to the record before refusing the text
        // would show.
        quorlen_signedkey key{7, 7};
        EXPECT_EQ(quorlen_parsesignedkey(c.text, &key), c.status);
        if (c.status == QUORLENSIGNEDKEY_OK) {
            EXPECT_EQ(key.low, c.low);
            EXPECT_EQ(key.high, c.high);
        } else {
            EXPECT_EQ(key.low, 7) << "a refused key leaves the record as it was";
        }
    }
    EXPECT_EQ(quorlen_parsesignedkey(nullptr, nullptr), QUORLENSIGNEDKEY_MALFORMED);
}

class SignedIndex : public TableFixture {};

// Each key must begin right after the previous one ends. ..-26 then -24..4 leaves out -25, a gap
// at row 1; ..-26 then -26..4 holds -26 twice, an overlap. Keys in falling order also count as an
// overlap. An open low end belongs only in the first row and an open high end only in the last,
// and the row named is the one with the misplaced end: 1.. before 6..9 gives row 0.
TEST_F(SignedIndex, BuildsOnlyOverKeysInOrderAndNamesTheFirstFault) {
    struct tablecase {
        const char *keys;  // the key column's cells, one row each
        int32_t status;
        int32_t row;
    };
    const tablecase cases[] = {
        {"..-26 -25..4 5..75 76..", QUORLENSIGNEDKEY_OK, -1},
        {"1..10 11..20", QUORLENSIGNEDKEY_OK, -1},
        {"..5", QUORLENSIGNEDKEY_OK, -1},
        {"..-26 -24..4", QUORLENSIGNEDKEY_GAP, 1},
        {"..-26 -26..4", QUORLENSIGNEDKEY_OVERLAP, 1},
        {"5..9 1..4", QUORLENSIGNEDKEY_OVERLAP, 1},
        {"1..5 ..9", QUORLENSIGNEDKEY_OPENLOW, 1},
        {"1.. 6..9", QUORLENSIGNEDKEY_OPENHIGH, 0},
        {"1..5 6..x", QUORLENSIGNEDKEY_MALFORMED, 1},
        {"1..5 9..6", QUORLENSIGNEDKEY_EMPTY, 1},
    };
    for (const tablecase &c : cases) {
        SCOPED_TRACE(c.keys);
        std::string text = "Total Resultado\n";
        std::string keys = c.keys;
        for (size_t at = 0, end; at < keys.size(); at = end + 1) {
            // find gives npos for the last key, and min turns that into the length, so at ends up
            // past the end and the loop stops.
            end = std::min(keys.find(' ', at), keys.size());
            text += keys.substr(at, end - at) + " r\n";
        }
        quorlen_table *table = loadtext("keys.table", text);
        ASSERT_NE(table, nullptr);
        // row starts at -2 because -1 is a valid answer: it means that no row is at fault.
        int32_t status = -1, row = -2;
        quorlen_signedindex *index = quorlen_createsignedindex(table, 0, &status, &row);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(index != nullptr, c.status == QUORLENSIGNEDKEY_OK);
        std::free(index);
    }
    int32_t status = -1, row = -2;
    EXPECT_EQ(quorlen_createsignedindex(nullptr, 0, &status, &row), nullptr);
    EXPECT_EQ(status, QUORLENSIGNEDKEY_NOROWS);
    // A caller that does not need to know the fault may pass null for status and row.
    EXPECT_EQ(quorlen_createsignedindex(loadtext("empty.table", "Total\n"), 0, nullptr, nullptr), nullptr);
}

TEST_F(SignedIndex, FindsTheRowOfEveryTotalUpToTheExtremes) {
    quorlen_table *table = loadtext("keys.table", "Total\n..-26\n-25..4\n5..75\n76..\n");
    quorlen_signedindex *index = quorlen_createsignedindex(table, 0, nullptr, nullptr);
    ASSERT_NE(index, nullptr);
    // Both ends of the keys are looked up, where an off-by-one would pick the neighbour: 4 is in
    // row 1 and 5 in row 2. The 64-bit extremes, far beyond what a key can spell out, must fall to
    // the open rows 0 and 3.
    const std::pair<int64_t, int32_t> lookups[] = {
        {INT64_MIN, 0}, {-26, 0}, {-25, 1}, {4, 1}, {5, 2}, {75, 2}, {76, 3}, {INT64_MAX, 3},
    };
    for (const auto &[value, row] : lookups) EXPECT_EQ(quorlen_searchsignedindex(index, value), row) << value;
    std::free(index);
    // Closed ends leave the totals outside without a row.
    index = quorlen_createsignedindex(loadtext("closed.table", "Total\n-5..4\n5..9\n"), 0, nullptr, nullptr);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(quorlen_searchsignedindex(index, -6), -1);
    EXPECT_EQ(quorlen_searchsignedindex(index, 10), -1);
    EXPECT_EQ(quorlen_searchsignedindex(index, -5), 0);
    EXPECT_EQ(quorlen_searchsignedindex(nullptr, 0), -1);
    std::free(index);
}

}  // namespace
