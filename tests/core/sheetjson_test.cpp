// The sheet's JSON, written in one pass, against the tree the sheet's fields
// made before (tests/support/sheettree.cpp, kept as the reference). For
// every example character, every hostile character file and the character
// fuzzer's corpus, both layouts read back as the tree's values, in its key
// order, integers as integers and nulls where it has nulls; the examples and
// hostile files are its dump byte for byte. Only a number written with an
// exponent may be spelled otherwise (1e27 for 1e+27), never another value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/base/text.h"
#include "core/sheet/sheet.h"
#include "sheettree.h"
#include "testutil.h"

namespace {

using json = nlohmann::ordered_json;

// The tree's values as its own dump spells them: equal dumps are equal
// values in the same key order, of the same kinds (an integer is no float).
std::string valuesof(const json &tree) {
    return tree.dump(2);
}

// What the server answered and quorlen sheet printed before.
std::string compactdump(const json &tree) {
    return tree.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}
std::string indenteddump(const json &tree) {
    return tree.dump(2) + "\n";
}

// Checks both layouts of sheet against the reference; bytes too when exact.
void expectsameasreference(const charactersheet &sheet, bool exact) {
    const json reference = sheettree(sheet);
    const std::string compact = sheettojson(sheet, 0), indented = sheettojson(sheet, 2);
    const json readcompact = json::parse(compact, nullptr, false), readindented = json::parse(indented, nullptr, false);
    ASSERT_FALSE(readcompact.is_discarded()) << compact;
    ASSERT_FALSE(readindented.is_discarded()) << indented;
    EXPECT_EQ(valuesof(readcompact), valuesof(reference));
    EXPECT_EQ(valuesof(readindented), valuesof(reference));
    if (exact) {
        EXPECT_EQ(compact, compactdump(reference));
        EXPECT_EQ(indented, indenteddump(reference));
    }
}

class SheetJson : public testing::Test {
  protected:
    void SetUp() override {
        stdoutcapture capture = startcapture();
        quorlen_newgamein(&game, datadir().c_str(), 1);
        endcapture(capture);
    }
    void TearDown() override {
        quorlen_destroygame(&game);
    }
    std::unique_ptr<charactersheet> loadfile(const std::string &path) {
        auto sheet = std::make_unique<charactersheet>();
        std::string text, error;
        EXPECT_TRUE(readcharacterfile(path, &text, &error)) << error;
        loadsheet(game, text, path, sheet.get());
        return sheet;
    }
    quorlen_game game{};
};

// The files of a folder of the source tree, in name order.
std::vector<std::string> filesin(const std::string &folder) {
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(std::string(QUORLEN_SOURCE_DIR) + "/" + folder))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(SheetJson, EveryExampleAndHostileSheetIsTheTreeByteForByte) {
    for (const char *folder : {"data/characters", "tests/hostile/characters"}) {
        const std::vector<std::string> files = filesin(folder);
        ASSERT_FALSE(files.empty()) << folder;
        for (const std::string &path : files) {
            SCOPED_TRACE(path);
            expectsameasreference(*loadfile(path), true);
        }
    }
}

TEST_F(SheetJson, EverySheetOfTheFuzzCorpusHasTheTreesValues) {
    const std::vector<std::string> files = filesin("fuzz/corpus/fuzz_character");
    ASSERT_FALSE(files.empty());
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        expectsameasreference(*loadfile(path), false);
    }
}

// Texts no character file gives: the repair of each text, the escapes
// around it, and a file name that is not UTF-8.
TEST_F(SheetJson, TextsAreRepairedAndEscapedAsTheTreeDid) {
    auto sheet = std::make_unique<charactersheet>();
    sheet->file = "dir/\xff\xfe.char";
    std::strcpy(sheet->character.name, "\"quoted\" \\ back\tslash \x01\x1f\x7f \xc3\xb1 \xe2\x82");
    sheet->comments.push_back({1, 0, std::string("nul \0 inside", 12)});
    sheet->findings.push_back({2, 3, true, "bad \xc0\xaf byte \xf0\x9f\x8e\xb2"});
    expectsameasreference(*sheet, true);
}

// The progression values: the number each one's shortest decimal reads as,
// over floats of every exponent, and how the writer spells the awkward ones.
TEST_F(SheetJson, ProgressionValuesReadBackAsTheirShortestDecimal) {
    auto sheet = std::make_unique<charactersheet>();
    std::vector<float> values;
    for (uint64_t bits = 0; bits <= UINT32_MAX; bits += 0x40003) {
        float value;
        const uint32_t pattern = static_cast<uint32_t>(bits);
        std::memcpy(&value, &pattern, sizeof value);
        values.push_back(value);
    }
    for (size_t at = 0; at < values.size(); at += 10) {
        for (size_t i = 0; i < 5; i++) {
            sheet->character.bodyprogression[i] = values[(at + i) % values.size()];
            sheet->character.ppprogression[i] = values[(at + 5 + i) % values.size()];
        }
        expectsameasreference(*sheet, false);
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
    const struct {
        float value;
        const char *spelled;
    } cases[] = {
        {2.5f, "2.5"},
        {-15.0f, "-15"},
        {-0.0f, "0"},
        {0.1f, "0.1"},
        {123456792.0f, "123456792"},
        {1e10f, "10000000000.0"},
        {1e-5f, "0.00001"},
        {1.5e-7f, "1.5e-7"},
        {-1.333333e27f, "-1.333333e27"},
        {std::numeric_limits<float>::infinity(), "null"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.spelled);
        for (float &value : sheet->character.bodyprogression) value = test.value;
        expectsameasreference(*sheet, false);
        const std::string compact = sheettojson(*sheet, 0);
        const std::string expected = std::string("\"values\":[") + test.spelled + "," + test.spelled + ",";
        EXPECT_NE(compact.find(expected), std::string::npos) << compact;
    }
}

}  // namespace
