// The sheet's JSON, written in one pass, against the tree the sheet's fields
// made before: the tree builder below is kept here as the reference. For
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

#include "core/sheet.h"
#include "core/sheetparts.h"
#include "core/text.h"
#include "testutil.h"

namespace {

using json = nlohmann::ordered_json;

// ---- The reference: the sheet as an nlohmann tree ---------------------------

void add(json &object, const char *key, json field) {
    // Appends straight to the object's underlying vector of pairs, so keys keep the order of the
    // calls and nothing looks for a key already there: adding the same key twice would leave both
    // in the dump. The target must already be made with json::object(), since get_ref throws on a
    // null value.
    object.get_ref<json::object_t &>().emplace_back(key, std::move(field));
}

// The row indexes both the character's stats and the line table beside them and is not checked
// here, so the caller keeps it within the size of stats.
json statjson(const charactersheet &sheet, uint32_t row) {
    const quorlen_stat &stat = sheet.character.stats[row];
    json out = json::object();
    add(out, "row", row);
    // Names are repaired before they enter the tree because a plain dump, as valuesof makes,
    // throws on a string that is not UTF-8.
    add(out, "name", validutf8(statnameof(sheet, row)));
    add(out, "abbreviation", validutf8(abbreviationof(sheet, static_cast<uint8_t>(row))));
    add(out, "line", sheet.lines.stats[row]);
    add(out, "value", stat.value);
    add(out, "secondvalue", stat.secondvalue);
    add(out, "tablebonus", stat.tablebonus);
    add(out, "addbonus1", stat.addbonus1);
    add(out, "addbonus2", stat.addbonus2);
    add(out, "totalbonus", stat.totalbonus);
    return out;
}

// A row past the end of the stats gives null instead of being left out, so the category's stats
// array stays aligned, entry for entry, with its statrows.
json categorystatjson(const charactersheet &sheet, uint8_t row) {
    if (row >= std::size(sheet.character.stats)) return nullptr;
    json out = json::object();
    add(out, "row", row);
    add(out, "name", validutf8(statnameof(sheet, row)));
    add(out, "abbreviation", validutf8(abbreviationof(sheet, row)));
    return out;
}

json progressionjson(const float (&values)[5], uint32_t line) {
    json numbers = json::array();
    // Each float goes through its decimal text and not straight into the tree: 0.1f widened to
    // double would dump as 0.10000000149011612, while parsing "0.1" gives 0.1. Parsing also makes
    // "-15" an integer. Infinities and NaN have no JSON number, so they become null.
    for (const float value : values)
        numbers.push_back(std::isfinite(value) ? json::parse(progressiontext(value)) : json(nullptr));
    json out = json::object();
    add(out, "line", line);
    add(out, "values", std::move(numbers));
    return out;
}

// The index counts through all the skills of the sheet, not within a category, and picks the same
// entry in the line table.
json skilljson(const charactersheet &sheet, uint32_t index) {
    const quorlen_skill &skill = sheet.character.skills[index];
    json out = json::object();
    add(out, "index", index);
    add(out, "line", sheet.lines.skills[index]);
    add(out, "category", skill.category);
    add(out, "name", validutf8(skill.name));
    add(out, "ranks", skill.ranks);
    add(out, "multiplier", skill.multiplier);
    add(out, "rankbonus", skill.rankbonus);
    add(out, "categorybonus", skill.categorybonus);
    add(out, "addbonus1", skill.addbonus1);
    add(out, "addbonus2", skill.addbonus2);
    add(out, "totalbonus", skill.totalbonus);
    return out;
}

json threeof(const uint8_t (&values)[3]) {
    json out = json::array();
    // A uint8_t enters the tree as an unsigned number, not as a character, so a row of 3 dumps as
    // 3.
    for (const uint8_t value : values) out.push_back(value);
    return out;
}

json categoryjson(const charactersheet &sheet, uint32_t index) {
    const quorlen_category &category = sheet.character.categories[index];
    json stats = json::array();
    for (const uint8_t row : category.statrows) stats.push_back(categorystatjson(sheet, row));
    json skills = json::array();
    const skillrange range = skillsof(sheet, index);
    // The range is half open: a category whose first equals its end gets an empty skills array,
    // not a missing key.
    for (uint32_t s = range.first; s < range.end; s++) skills.push_back(skilljson(sheet, s));
    json out = json::object();
    add(out, "index", index);
    add(out, "line", sheet.lines.categories[index]);
    add(out, "name", validutf8(category.name));
    add(out, "kind", validutf8(kindletter(category.kind)));
    add(out, "kindname", kindname(category.kind));
    add(out, "statrows", threeof(category.statrows));
    add(out, "stats", std::move(stats));
    add(out, "series", threeof(category.series));
    add(out, "ranks", category.ranks);
    // The mark is derived from ranks, which is still written as -1 beside it; both keys have to
    // agree with the writer.
    add(out, "na", category.ranks == -1);
    add(out, "multiplier", category.multiplier);
    add(out, "rankbonus", category.rankbonus);
    add(out, "statsbonus", category.statsbonus);
    add(out, "addbonus1", category.addbonus1);
    add(out, "addbonus2", category.addbonus2);
    add(out, "totalbonus", category.totalbonus);
    add(out, "skills", std::move(skills));
    return out;
}

// The order of the add calls here and in the helpers is the key order the writer is held to, so
// moving one changes what the tests expect.
json referencejson(const charactersheet &sheet) {
    const quorlen_character &character = sheet.character;
    json stats = json::array();
    for (uint32_t row = 0; row < std::size(character.stats); row++) stats.push_back(statjson(sheet, row));
    json categories = json::array();
    for (uint32_t index = 0; index < character.ncategories; index++) categories.push_back(categoryjson(sheet, index));
    json findings = json::array();
    for (const sheetfinding &finding : sheet.findings) {
        json out = json::object();
        add(out, "line", finding.line);
        add(out, "column", finding.column);
        add(out, "severity", finding.error ? "error" : "warning");
        add(out, "message", validutf8(finding.message));
        findings.push_back(std::move(out));
    }
    json comments = json::array();
    for (const sheetcomment &comment : sheet.comments) {
        json out = json::object();
        add(out, "line", comment.line);
        add(out, "before", comment.before);
        add(out, "text", validutf8(comment.text));
        comments.push_back(std::move(out));
    }
    json out = json::object();
    add(out, "file", validutf8(sheet.file));
    add(out, "name", validutf8(character.name));
    add(out, "nameline", sheet.lines.name);
    add(out, "nivel", character.nivel);
    add(out, "nivelline", sheet.lines.nivel);
    add(out, "stats", std::move(stats));
    add(out, "ncategories", character.ncategories);
    add(out, "nskills", character.nskills);
    add(out, "bodyprogression", progressionjson(character.bodyprogression, sheet.lines.bodyprogression));
    add(out, "ppprogression", progressionjson(character.ppprogression, sheet.lines.ppprogression));
    add(out, "categories", std::move(categories));
    add(out, "lines", sheet.nlines);
    add(out, "errors", sheet.nerrors);
    add(out, "warnings", sheet.nwarnings);
    add(out, "findings", std::move(findings));
    add(out, "comments", std::move(comments));
    return out;
}

// ---- The comparison ---------------------------------------------------------

// The tree's values as its own dump spells them: equal dumps are equal
// values in the same key order, of the same kinds (an integer is no float).
std::string valuesof(const json &tree) {
    // The kinds show in the text: an integer 10 dumps as 10 and a float as 10.0, so the two differ
    // here although they compare equal as json values.
    return tree.dump(2);
}

// What the server answered and quorlen sheet printed before.
std::string compactdump(const json &tree) {
    // An indent of -1 puts everything on one line, and the false leaves characters outside ASCII
    // unescaped. The newline belongs to the expected bytes, as it does in the indented form.
    return tree.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}
std::string indenteddump(const json &tree) {
    return tree.dump(2) + "\n";
}

// Checks both layouts of sheet against the reference; bytes too when exact.
void expectsameasreference(const charactersheet &sheet, bool exact) {
    const json reference = referencejson(sheet);
    const std::string compact = sheettojson(sheet, 0), indented = sheettojson(sheet, 2);
    // With exceptions turned off, text that does not parse comes back as a discarded value, so the
    // assertions below can print it instead of the test ending in a throw.
    const json readcompact = json::parse(compact, nullptr, false), readindented = json::parse(indented, nullptr, false);
    ASSERT_FALSE(readcompact.is_discarded()) << compact;
    ASSERT_FALSE(readindented.is_discarded()) << indented;
    // Both sides are dumped by the same library, so spelling drops out: 0.00001 and 1e-05 read as
    // the same double and dump alike.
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
    // A failed read is recorded with EXPECT because ASSERT needs a function returning void.
    // Loading then goes on with whatever text there is, and the caller still gets a sheet it can
    // dereference.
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
    // The directory iterator promises no order; sorting keeps the run and its failure traces the
    // same on every machine.
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(SheetJson, EveryExampleAndHostileSheetIsTheTreeByteForByte) {
    for (const char *folder : {"data/characters", "tests/hostile/characters"}) {
        const std::vector<std::string> files = filesin(folder);
        // An empty folder would otherwise let the loop below pass without comparing anything.
        ASSERT_FALSE(files.empty()) << folder;
        for (const std::string &path : files) {
            SCOPED_TRACE(path);
            // The temporary pointer owns the sheet until the end of this full expression, so the
            // reference stays valid throughout the comparison.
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
    // Holds a quote, a backslash, control bytes, a valid two-byte character and, at the end, a
    // three-byte sequence cut after two. The text and its closing NUL must fit the name array, as
    // strcpy checks no length.
    std::strcpy(sheet->character.name, "\"quoted\" \\ back\tslash \x01\x1f\x7f \xc3\xb1 \xe2\x82");
    // The length is given because the literal contains a NUL: 4 bytes, the NUL and 7 more make 12.
    // Without it the string would end after "nul ".
    sheet->comments.push_back({1, 0, std::string("nul \0 inside", 12)});
    // The bytes c0 af are an overlong form that UTF-8 forbids, while the last four bytes are one
    // valid character that must come through whole.
    sheet->findings.push_back({2, 3, true, "bad \xc0\xaf byte \xf0\x9f\x8e\xb2"});
    expectsameasreference(*sheet, true);
}

// The progression values: the number each one's shortest decimal reads as,
// over floats of every exponent, and how the writer spells the awkward ones.
TEST_F(SheetJson, ProgressionValuesReadBackAsTheirShortestDecimal) {
    auto sheet = std::make_unique<charactersheet>();
    std::vector<float> values;
    // The step is below 2^23, the distance between exponents, so every exponent of both signs is
    // hit, about 32 times each, 16384 patterns in all. The odd step also varies the low mantissa
    // bits. The counter has 64 bits because a 32-bit one could never pass UINT32_MAX and end the
    // loop.
    for (uint64_t bits = 0; bits <= UINT32_MAX; bits += 0x40003) {
        float value;
        const uint32_t pattern = static_cast<uint32_t>(bits);
        std::memcpy(&value, &pattern, sizeof value);
        values.push_back(value);
    }
    // Each sheet checks ten values, five in each progression. The modulo fills the last sheet:
    // from 16380 there are four values left, and the other six come from the start again.
    for (size_t at = 0; at < values.size(); at += 10) {
        for (size_t i = 0; i < 5; i++) {
            sheet->character.bodyprogression[i] = values[(at + i) % values.size()];
            sheet->character.ppprogression[i] = values[(at + 5 + i) % values.size()];
        }
        expectsameasreference(*sheet, false);
        // Stops at the first sheet that differs, since the same mistake could otherwise be
        // reported for well over a thousand sheets.
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
    // The comparison by value accepts any spelling of a number, so these cases pin the text
    // itself: -0.0f loses its sign, and 1e10f keeps a .0 that makes it read back as a float.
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
        // The comma after each value marks where its spelling ends, so an output of 2.55 would not
        // pass for 2.5.
        const std::string expected = std::string("\"values\":[") + test.spelled + "," + test.spelled + ",";
        EXPECT_NE(compact.find(expected), std::string::npos) << compact;
    }
}

}  // namespace
