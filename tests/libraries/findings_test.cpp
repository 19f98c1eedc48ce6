// The character reader's diagnostics: each faulty line gets its finding at
// its line, a sound file gets none, the sink changes nothing the reader
// stores, and the sink knows the line each part of the record came from.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// The fixture's ten stats, each with a score that has a bonus row.
std::string statlines() {
    std::string lines;
    for (const char *stat :
         {"Might", "Grace", "Vigour", "Wits", "Lore", "Resolve", "Charm", "Insight", "Nerve", "Speed"})
        lines += std::string(stat) + "=50 60 0 0 0 0\n";
    return lines;
}

// A sound header of 14 lines: what a case adds starts at line 15.
const std::string HEADER = "Name=Ann\nNivel=1\n" + statlines() + "BodyProgression=0 1 1 1 1\nPPProgression=0 1 1 1 1\n";
const std::string CATEGORY = "[A]=Mi/Gr/-- 1 2 0 0 0 0 0\n";  // a sound category line

// The sink points into the buffer of findings. Moving the result keeps that pointer good, whereas
// a copy's sink would still point into the original's vector.
struct readresult {
    quorlen_character character;
    quorlen_charactersink sink;
    std::vector<quorlen_finding> findings;
};

class Findings : public StatsGameFixture {
  protected:
    // Reads text through a sink into a record that starts as start.
    readresult read(const std::string &text, const quorlen_character &start) {
        // The record is a copy of start, so the caller decides which bytes the reader finds there.
        // The vector must exist before the sink can point at it.
        readresult result{start, {}, std::vector<quorlen_finding>(64)};
        result.sink = {result.findings.data(), 64, 0, 0, 0, 0, {}};
        // The stream is opened for reading, so the const_cast leads to no write. Passing the size
        // explicitly lets a text with a NUL byte through whole.
        FILE *file = fmemopen(const_cast<char *>(text.data()), text.size(), "rb");
        // fmemopen may refuse a size of 0, so the empty case reads a file that is at its end from
        // the start.
        if (text.empty()) file = std::fopen("/dev/null", "rb");
        EXPECT_NE(file, nullptr);
        // Faulty content is not a failure of the read: the status is 0 for each case, and the
        // faults appear in the sink alone.
        EXPECT_EQ(quorlen_readcharacter(&game, &result.character, file, &result.sink), 0);
        std::fclose(file);
        // Drops the unused slots, so loops over findings see just the stored entries.
        result.findings.resize(result.sink.nfindings);
        return result;
    }
};

// A record whose every byte is 0x5a, to show what the reader leaves alone.
quorlen_character filled() {
    quorlen_character sheet;
    // Fills the padding as well, which makes a memcmp of two whole records meaningful.
    std::memset(&sheet, 0x5a, sizeof sheet);
    return sheet;
}

// One finding per line, such as "15:7 error: ...". It serves as the failure text, and an empty
// string stands for no findings.
std::string describe(const std::vector<quorlen_finding> &findings) {
    std::string text;
    for (const quorlen_finding &f : findings)
        text += std::to_string(f.line) + ":" + std::to_string(f.column) +
                (f.severity == QUORLENERROR ? " error: " : " warning: ") + f.message + "\n";
    return text;
}

// Line and column both count from 1. The message needs to be just a part of the real one, so
// wording around it may change.
struct faultycase {
    const char *name;
    std::string text;
    uint32_t line;
    uint32_t column;
    uint8_t severity;
    const char *message;  // a part of the message
};

std::string categories(int count) {
    std::string lines;
    for (int i = 0; i < count; i++) lines += "[C" + std::to_string(i) + "]=Mi/Mi/Mi 1 0 0 0 0 0 0\n";
    return lines;
}

std::string skills(int count) {
    std::string lines;
    for (int i = 0; i < count; i++) lines += "S" + std::to_string(i) + "=1 0 0 0 0 0\n";
    return lines;
}

const uint8_t E = QUORLENERROR, W = QUORLENWARNING;

// A column points at the faulty item, or one past the end when something is missing: "Nivel 3" has
// 7 characters and reports column 8. A cost of 300 keeps its low byte, 300 - 256 = 44. In the
// long-line case "Xkey=" and 1018 letters fill exactly 1023 bytes, so "Nivel=5" starts at column
// 1024. The NUL case gives its length of 10, as the string would otherwise end at the NUL.
const faultycase FAULTYCASES[] = {
    {"a misspelt stat", HEADER + "Mihgt=50\n", 15, 1, E, "unknown key \"Mihgt\": did you mean Might?"},
    {"a misspelt key", HEADER + "nivel=3\n", 15, 1, E, "did you mean Nivel?"},
    {"a skill before any category", HEADER + "Daga=5\n", 15, 1, E,
     "unknown key \"Daga\": the line is ignored (a skill line belongs below a category line)"},
    {"a header line without =", HEADER + "Nivel 3\n", 15, 8, E, "header line without '=': ignored"},
    {"a key too long", HEADER + std::string(128, 'k') + "=1\n", 15, 1, E, "key longer than 127 bytes"},
    {"a stat given twice", HEADER + "Might=55\n", 15, 1, W, "Might given again: this line replaces line 3"},
    {"a score without a bonus row", HEADER + "Grace=4\n", 15, 7, E,
     "Grace 4 has no row in statbonus.table (1 to 100): its table bonus reads as 0"},
    {"a stat without its score", HEADER + "Wits=\n", 15, 6, E, "the line ends before the score: read as 0"},
    {"a stat with text for a number", HEADER + "Lore=50 sixty\n", 15, 9, E,
     "\"sixty\" is no number: the second score and every number after it read as 0"},
    {"a number beyond 32 bits", HEADER + "Nivel=4294967296\n", 15, 7, E, "the level does not fit in 32 bits"},
    {"a progression short of five", HEADER + "PPProgression=1 2\n", 15, 18, E,
     "the line ends before the progression value 3 of 5"},
    {"a stat never given", "Name=Ann\n" + CATEGORY, 2, 1, E, "Might is never given"},
    {"an empty file", "", 1, 1, E, "Speed is never given"},
    {"a category without ]", HEADER + "[Armas=Mi/Gr/Vi 1 2\n", 15, 20, E, "category line without ']'"},
    {"an unknown stat", HEADER + "[Armas]=Mi/Xx/-- 1 2\n", 15, 12, E,
     "unknown stat \"Xx\": it adds nothing (the stats are Mi Gr Vi Wt Lo Rs Ch Is Ne Sp; -- for none)"},
    {"an unknown kind", HEADER + "[Armas]q=Mi/Gr/-- 1 2\n", 15, 8, E,
     "kind 'q' is none of c, l and e: the category takes the normal progression"},
    {"an unknown kind after a known one", HEADER + "[A]l=Mi/Gr/-- 1 2\n[B] =Mi/Gr/-- 1 2\n", 16, 4, E,
     "kind a blank is none of c, l and e: the category takes the progression of the category before it"},
    {"a category line that ends after its name", HEADER + "[Armas]\n", 15, 8, E, "the line ends after the name"},
    {"stats cut short", HEADER + "[Armas]=Mi/Gr\n", 15, 14, E, "the line ends inside the category's three stats"},
    {"more than three costs", HEADER + "[A]=Mi/Gr/-- 1/2/3/4 2\n", 15, 20, E, "more than three costs"},
    {"a cost beyond a byte", HEADER + "[A]=Mi/Gr/-- 300 2\n", 15, 14, E, "cost 300 is stored as 44"},
    {"negative ranks", HEADER + "[A]=Mi/Gr/-- 1 -2\n", 15, 16, E, "-2 ranks count as none"},
    {"a multiplier of 0", HEADER + "[A]=Mi/Gr/-- 1 2x0\n", 15, 18, E, "multiplier 0: the ranks count as none"},
    {"a multiplier on na", HEADER + "[A]=Mi/Gr/-- 1 nax2\n", 15, 18, W, "a multiplier on na does nothing"},
    {"BodyDevelopment without its progression", "Name=Ann\n" + statlines() + "[BodyDevelopment]e=Vi/--/-- 1 na\n", 12,
     1, E, "BodyDevelopment needs a BodyProgression line in the header: there is none"},
    {"PowerPointDevelopment without kind e", HEADER + "[PowerPointDevelopment]=Vi/--/-- 1 na\n", 15, 24, W,
     "PowerPointDevelopment without kind e: its skills do not take the PPProgression line"},
    {"a skill line without =", HEADER + CATEGORY + "Espada 3\n", 16, 9, E, "skill line without '=': ignored"},
    {"a skill with text for its ranks", HEADER + CATEGORY + "Espada=tres\n", 16, 8, E,
     "\"tres\" is no number: the ranks and every number after it read as 0"},
    {"a blank before x", HEADER + CATEGORY + "Espada=3 x2\n", 16, 10, E, "a blank before 'x'"},
    {"a skill with na", HEADER + CATEGORY + "Espada=na\n", 16, 8, E, "a skill has no na"},
    {"a skill short of its bonuses", HEADER + CATEGORY + "Espada=3\n", 16, 9, W,
     "the line ends before the rank bonus: it and the numbers after it read as 0"},
    {"text after the last number", HEADER + CATEGORY + "Espada=3 0 0 0 0 0 extra\n", 16, 20, W,
     "\"extra\" after the last number is ignored"},
    {"a header key below a category", HEADER + CATEGORY + "Nivel=3 0 0 0 0 0\n", 16, 1, W,
     "Nivel below a category line is read as a skill, not as a header key"},
    {"a name cut at its limit", HEADER + CATEGORY + std::string(31, 's') + "t=1 0 0 0 0 0\n", 16, 32, W,
     "skill name longer than 31 bytes: cut to"},
    {"a 65th category", HEADER + categories(65), 79, 1, E,
     "a category line beyond the 64 a sheet holds: dropped, with its skills"},
    {"a 257th skill", HEADER + CATEGORY + skills(257), 272, 1, E, "a skill line beyond the 256 a sheet holds"},
    {"a line longer than one read", HEADER + "Xkey=" + std::string(1018, 'a') + "Nivel=5\n", 15, 1024, W,
     "line longer than 1023 bytes: from here on it is read as a line of its own"},
    {"a NUL byte", HEADER + std::string("Name=An\0n\n", 10), 15, 8, W, "a NUL byte: the rest of the line is ignored"},
};

TEST_F(Findings, EachFaultyLineGetsItsFindingAtItsLine) {
    for (const faultycase &c : FAULTYCASES) {
        SCOPED_TRACE(c.name);
        const readresult result = read(c.text, quorlen_character{});
        bool found = false;
        // One finding must match in all four respects. Others are allowed, because a single fault
        // can bring several: a file without stats reports each missing one.
        for (const quorlen_finding &f : result.findings)
            found = found || (f.line == c.line && f.column == c.column && f.severity == c.severity &&
                              std::strstr(f.message, c.message) != nullptr);
        EXPECT_TRUE(found) << describe(result.findings);
        // Holds while the findings fit in the 64 slots; in a full array the two counters go on and
        // nfindings does not.
        EXPECT_EQ(result.sink.nerrors + result.sink.nwarnings, result.sink.nfindings);
        for (const quorlen_finding &f : result.findings) {
            EXPECT_GE(f.line, 1u);
            EXPECT_LE(f.line, std::max<uint32_t>(result.sink.nlines, 1));
        }
    }
}

TEST_F(Findings, TheSinkChangesNothingTheReaderStores) {
    const scratchfolder scratch;
    const std::string path = scratch.path + "/sheet.char";
    for (const faultycase &c : FAULTYCASES) {
        SCOPED_TRACE(c.name);
        writefile(path, c.text);
        quorlen_character without = filled();
        // Loading by path is the route without a sink and serves as the baseline.
        ASSERT_EQ(quorlen_loadcharacter(&game, &without, path.c_str()), 0);
        const readresult with = read(c.text, filled());
        // Both records began with the same fill, so this compares stored fields, and also that
        // both routes left the same bytes untouched.
        EXPECT_EQ(std::memcmp(&with.character, &without, sizeof without), 0);
    }
}

TEST_F(Findings, SoundFilesCommentsAndBlankLinesGiveNone) {
    // Four lines come before the header's 14 and six after it, 24 in all; comments and blank lines
    // count. The sound part includes forms close to faulty ones: three costs, na in a category,
    // and a multiplier on ranks.
    const std::string sound = "% a comment\n\n   \n\t\n" + HEADER + "% between\n" + CATEGORY +
                              "Espada=3x2 0 0 5 0 0\n[B]e=Gr/--/-- 1/1/1 na 0 0 0 0 0\n\n% the end\n";
    std::string crlf;
    // Rewrites each line end as CR LF. The CR must not be taken for text after the last number,
    // nor make a blank line look filled.
    for (const char byte : sound) crlf += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
    for (const std::string &text : {sound, crlf}) {
        const readresult result = read(text, quorlen_character{});
        EXPECT_EQ(describe(result.findings), "");
        EXPECT_EQ(result.sink.nlines, 24u);
    }
}

TEST_F(Findings, TheSinkKnowsWhereEachPartWasRead) {
    const readresult result =
        read("% lines\nNivel=2\n" + statlines() + "Name=Ann\n" + CATEGORY + "Espada=3\n\n[B]=Gr/--/-- 1 2\nArco=1\n",
             quorlen_character{});
    const quorlen_sourcelines &lines = result.sink.lines;
    // A line number of 0 means the part was never read, as for bodyprogression here. Name comes
    // after the stats in this text, so header keys need no fixed order.
    EXPECT_EQ(lines.nivel, 2u);
    EXPECT_EQ(lines.stats[0], 3u);
    EXPECT_EQ(lines.stats[9], 12u);
    EXPECT_EQ(lines.name, 13u);
    EXPECT_EQ(lines.bodyprogression, 0u);
    EXPECT_EQ(lines.categories[0], 14u);
    EXPECT_EQ(lines.skills[0], 15u);
    EXPECT_EQ(lines.categories[1], 17u);
    // Skills are numbered through the whole sheet, not per category: Arco is the first skill of
    // the second category and still has index 1.
    EXPECT_EQ(lines.skills[1], 18u);
    EXPECT_EQ(result.sink.nlines, 18u);
}

TEST_F(Findings, AFullArrayKeepsCounting) {
    std::vector<quorlen_finding> two(2);
    // Room for two findings, while the text produces thirteen.
    quorlen_charactersink sink{two.data(), 2, 0, 0, 0, 0, {}};
    const std::string text = "a\nb\nc\n";
    FILE *file = fmemopen(const_cast<char *>(text.data()), text.size(), "rb");
    quorlen_character character{};
    ASSERT_EQ(quorlen_readcharacter(&game, &character, file, &sink), 0);
    std::fclose(file);
    EXPECT_EQ(sink.nfindings, 2u);
    EXPECT_EQ(sink.nerrors, 13u);  // three lines without '=', ten stats never given
    // The earliest findings are the ones kept; later ones are counted but do not overwrite them.
    EXPECT_EQ(two[1].line, 2u);
}

TEST_F(Findings, NamesAreCutAtAWholeCharacter) {
    // 30 bytes, then a two-byte character that would end at byte 32.
    const std::string name = std::string(30, 'a') + "\xC3\xB1";
    // Bytes that are not UTF-8 are cut one by one, and kept.
    const std::string latin1 = std::string(30, 'b') + "\xF1\xF1";
    // Each of the three names is longer than the 31 bytes a name can hold, and both categories and
    // skills are covered.
    const readresult result =
        read(HEADER + "[" + name + "]=Mi/Gr/-- 1 2\n" + latin1 + "=1\n" + name + "x=2\n", quorlen_character{});
    // A cut at 31 bytes would keep \xC3 without its second byte, so the whole character goes and
    // 30 bytes remain.
    EXPECT_EQ(std::string(result.character.categories[0].name), std::string(30, 'a'));
    // \xF1 followed by another \xF1 forms no UTF-8 character, so the name is filled up to the full
    // 31 bytes.
    EXPECT_EQ(std::string(result.character.skills[0].name), std::string(30, 'b') + "\xF1");
    // This name has 33 bytes; the cut still falls inside the two-byte character, so it backs up to
    // 30.
    EXPECT_EQ(std::string(result.character.skills[1].name), std::string(30, 'a'));
}

}  // namespace
