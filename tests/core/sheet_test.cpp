// quorlen sheet end to end and its renderers: the worked example of
// docs/characters.md, faulty files computed as sheetcalc computes them,
// numbers beyond 32 bits as errors, comments where they stood, texts made
// safe, the output file replaced whole (through links; FIFOs written into)
// and never the character file, and usage errors.
#include "core/sheet/sheet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/base/text.h"
#include "core/game/gamedata.h"
#include "testutil.h"

namespace {

// The character block of the document is run through the program and the output compared with the
// sheet block beside it, byte for byte. A change to the format or the rules therefore has to
// change the document as well.
TEST(Sheet, TheWorkedExampleOfTheDocsIsWhatItPrints) {
    const std::string doc = readfile(std::string(QUORLEN_SOURCE_DIR) + "/docs/characters.md");
    const std::string character = fencedblock(doc, "char"), expected = fencedblock(doc, "sheet");
    // Both blocks must have been found, or a renamed fence would show up as a puzzling difference
    // in the output.
    ASSERT_FALSE(character.empty());
    ASSERT_FALSE(expected.empty());
    const scratchfolder scratch;
    writefile(scratch.path + "/marin.char", character);
    // The program runs inside the scratch folder so that the character is given by its bare name.
    // The sheet names its file, and a scratch path in it could not match the document.
    const programrun run = runprogram(scratch.path, "quorlen", "sheet --data '" + datadir() + "' marin.char");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected);
}

// Faulty character files, as a player might write them.
const char *const FAULTYFILES[] = {
    "Name=Ann\nStrenght=80 0 0 0 0 0\nAgility=60\n[Armas]=Fu/Ag/Fu 2/5 3\nEspada=5\n",
    "Name=Ann\nSpeed=75\n[Armas]z=Fu/Xx/-- 2/5 3 0 0 4 0 0\nEspada=5 x2 0 0 3 0 0\n[Magia]l=Me/Me/--\nRuna=4\n",
    "Daga=5\nStrength=200 0 0 0 0 0\n[Armas=Fu/Ag/Fu 1 1\nsin igual\n[BodyDevelopment]e=Re/--/-- 3 na\nVida=9\n",
    "Nivel=99999999999\nFaith=50\n[Canto]c=Fe/Pr/Fe 1/2/3/4 -3x0\nHimno=na\nNivel=3\n",
};

// The sheet the renderers get, written back as sheetcalc writes it.
std::string writtenback(const charactersheet &sheet, const quorlen_game &game) {
    char *text = nullptr;
    size_t length = 0;
    // The stream allocates the buffer and sets text and length, which are dependable only after a
    // flush or close. So it is closed before the string is built, and the buffer, which belongs to
    // the caller, is freed after the copy.
    FILE *out = open_memstream(&text, &length);
    quorlen_writecharacter(&game, &sheet.character, out);
    std::fclose(out);
    std::string written(text, length);
    std::free(text);
    return written;
}

TEST(Sheet, FaultyFilesAreComputedAsSheetcalcComputesThem) {
    quorlen_game game{};
    // Standard output is captured while the game loads, so that anything printed meanwhile stays
    // out of the test's own output. The game is loaded once and serves all the faulty files.
    stdoutcapture capture = startcapture();
    quorlen_newgamein(&game, datadir().c_str(), 1);
    endcapture(capture);
    const scratchfolder scratch;
    const std::string &dir = scratch.path;
    for (const char *text : FAULTYFILES) {
        SCOPED_TRACE(text);
        writefile(dir + "/faulty.char", text);
        // A fresh sheet for each file, so nothing computed from the one before can carry over.
        auto sheet = std::make_unique<charactersheet>();
        loadsheet(game, text, "faulty.char", sheet.get());
        // Makes sure the file really counts as faulty before the two programs are compared on it.
        EXPECT_GT(sheet->nerrors, 0u);
        // sheetcalc is given no data folder, so it is run inside it and gets the character by its
        // full path. Its output must equal the sheet computed in this process and written back,
        // wrong lines included.
        const programrun sheetcalc = runprogram(datadir(), "sheetcalc", "'" + dir + "/faulty.char'");
        EXPECT_EQ(writtenback(*sheet, game), sheetcalc.out);
        const programrun quorlen = runprogram(dir, "quorlen", "sheet --data '" + datadir() + "' faulty.char");
        // Status 1 means that problems were found, but the sheet is still printed, with the
        // findings in a section of their own.
        EXPECT_EQ(quorlen.status, 1);
        EXPECT_NE(quorlen.out.find("\nFindings\n  line "), std::string::npos);
    }
    // The game is released after the loop, because each round still reads it when computing and
    // writing back.
    quorlen_destroygame(&game);
}

// Numbers just inside 32 bits (Strength, Agility, Espada) and beyond them,
// each beyond at a line of its own.
const char BEYOND32BITS[] =
    "Name=Ann\n"
    "Strength=50 50 0 2147483647 0 0\n"
    "Endurance=76 80 0 2147483647 2147483647 0\n"
    "Agility=50 50 0 -2147483648 0 0\n"
    "Speed=50 50 0 1073741824 0 0\n"
    "Willpower=50 50 0 1073741824 0 0\n"
    "[Armas]l=Ag/--/-- 1 0 0 0 0 0 0\n"
    "Espada=0 0 0 2147483647 15 0\n"
    "[Saber]=Ve/Vo/-- 1 1 0 0 0 0 0\n"
    "Alabarda=100000x100000 0 0 0 0 0\n"
    "[Normal]=Fu/--/-- 1 2147483647 0 0 -2147483648 0 0\n"
    "Daga=1 0 0 0 0 0\n";

TEST(Sheet, NumbersBeyond32BitsAreErrorsAtTheirLines) {
    const scratchfolder scratch;
    writefile(scratch.path + "/ann.char", BEYOND32BITS);
    const std::string data = "--data '" + datadir() + "' ";
    const programrun check = runprogram(scratch.path, "quorlen", "check " + data + "ann.char");
    EXPECT_EQ(check.status, 1);
    std::string beyond;
    // Check may report other things about this character, so only the lines about 32 bits are
    // gathered. Their order is kept, and the comparison below covers it.
    for (const std::string &line : linesof(check.out))
        if (line.find("32 bits") != std::string::npos) beyond += line + "\n";
    EXPECT_EQ(beyond,
              "ann.char:3:1: error: the total bonus 4294967299 does not fit in 32 bits: shown as 3\n"
              "ann.char:9:1: error: the stat bonus 2147483648 does not fit in 32 bits: shown as -2147483648\n"
              "ann.char:10:1: error: the rank count 10000000000 (ranks times multiplier) does not fit in 32 bits: "
              "the rank bonus 705032768 counts it wrapped\n"
              "ann.char:11:1: error: the rank bonus 2147483667 does not fit in 32 bits: shown as 2147483647\n"
              "ann.char:12:1: error: the total bonus 2147483649 does not fit in 32 bits: shown as -2147483647\n");
    // The finding has to reach the reader in each format. The words searched for hold nothing that
    // JSON or HTML would escape, so one search serves all three.
    for (const char *format : {"text", "json", "html"}) {
        const programrun sheet =
            runprogram(scratch.path, "quorlen", "sheet " + data + "--format " + format + " ann.char");
        EXPECT_EQ(sheet.status, 1) << format;
        EXPECT_NE(sheet.out.find("the rank bonus 2147483667 does not fit in 32 bits"), std::string::npos) << format;
    }
    const programrun json = runprogram(scratch.path, "quorlen", "sheet " + data + "--format json ann.char");
    const nlohmann::json findings = nlohmann::json::parse(json.out)["findings"];
    ASSERT_FALSE(findings.empty());
    // The findings are structured in JSON: the first has its line and column as numbers, matching
    // the 3:1 that check prints.
    EXPECT_EQ(findings[0]["line"], 3);
    EXPECT_EQ(findings[0]["column"], 1);
    // sheetcalc shows the numbers wrapped and cut, as it always did.
    const programrun sheetcalc = runprogram(datadir(), "sheetcalc", "'" + scratch.path + "/ann.char'");
    EXPECT_EQ(sheetcalc.status, 0);
    // Wrapped values are carried into later sums. Saber's total is 2 - 2147483648 = -2147483646,
    // which Alabarda takes as its category bonus: 705032768 - 2147483646 = -1442450878. Daga adds
    // 3 to the 2147483646 of its category, and 2147483649 wraps to -2147483647.
    for (const char *line : {"Endurance=76 80 5 2147483647 2147483647 3\n", "Espada=0 0 -2147483648 2147483647 15 14\n",
                             "[Saber]=Ve/Vo/-- 1 1 2 -2147483648 0 0 -2147483646\n",
                             "Alabarda=100000x100000 705032768 -2147483646 0 0 -1442450878\n",
                             "[Normal]=Fu/--/-- 1 2147483647 2147483647 2147483647 -2147483648 0 2147483646\n",
                             "Daga=1 3 2147483646 0 0 -2147483647\n"})
        EXPECT_NE(sheetcalc.out.find(line), std::string::npos) << line;
}

// Base for the renderer tests: it computes a sheet in this process from a text in memory, with the
// small game of the parent fixture. No hero.char is written to disk, the name is only passed
// along, and the caller owns the sheet returned.
class Rendering : public StatsGameFixture {
  protected:
    std::unique_ptr<charactersheet> load(const std::string &text) {
        auto sheet = std::make_unique<charactersheet>();
        loadsheet(game, text, "hero.char", sheet.get());
        return sheet;
    }
};

TEST_F(Rendering, CommentsStandWhereTheyStood) {
    const auto sheet = load(
        "% first\nName=Hero\n% before might\nMight=50 0 0 0 0 0\n% before the category\n[Arms]=Mi/--/-- 1 1\n"
        "% before the sword\nSword=2\n% the end\n");
    const std::string text = sheettotext(*sheet);
    const std::vector<std::string> order = {"% first", "% before might",     "Might (Mi)", "% before the category",
                                            "Arms",    "% before the sword", "  Sword",    "% the end"};
    // Each search starts where the last match ended, so finding all the parts also proves their
    // order. A comment printed too early is not found any more and fails the test.
    size_t at = 0;
    for (const std::string &part : order) {
        const size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << text;
        at = found + part.size();
    }
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(sheettojson(*sheet, 0));
    EXPECT_EQ(json["comments"][2]["before"], 6);
    EXPECT_EQ(json["comments"][4]["before"], 0);
}

// A stat never given is told where the header ends, and shown on its
// stat's row: the finding names the row, whatever its words.
TEST_F(Rendering, AStatNeverGivenIsShownOnItsRow) {
    const auto sheet = load("Name=Hero\nMight=50 0 0 0 0 0\n[Arms]=Mi/--/-- 1 1\nSword=2\n");
    // A finding about a stat carries the index of that stat, and others have a negative number
    // there. The first such finding is taken.
    const auto missing = std::find_if(sheet->findings.begin(), sheet->findings.end(),
                                      [](const sheetfinding &finding) { return finding.stat >= 0; });
    ASSERT_NE(missing, sheet->findings.end());
    // The message goes on in parentheses after the part compared here, so it is cut at the first
    // one. If there were none, find gives npos and substr keeps the whole message.
    EXPECT_EQ(sheet->statnames[missing->stat] + " is never given",
              missing->message.substr(0, missing->message.find(" (")));
    const std::string html = sheettohtmlbody(*sheet, {});
    // The row's id is built from the same index as the finding, which ties the two together
    // without reading the message.
    const size_t row = html.find("id=\"stat-" + std::to_string(missing->stat) + "\"");
    ASSERT_NE(row, std::string::npos);
    // Listed at the top, and told again under its own row, before the next.
    const size_t note = html.find(htmlescape(missing->message), row);
    ASSERT_NE(note, std::string::npos);
    // The search starts one past this row's id, or it would find the same row again. If this is
    // the last row the result is npos, the largest size_t, and the check still holds.
    EXPECT_GT(html.find("id=\"stat-", row + 1), note);
}

TEST_F(Rendering, TextsFromTheFileAreMadeSafe) {
    // The name mixes tags, quotes, an ampersand and the byte FF, which cannot occur in UTF-8. The
    // category, a skill and a comment bring markup or accents in through the other places where a
    // text is shown.
    const auto sheet = load("Name=<b>\"Bo\" & \xff</b>\n[<i>Arms</i>]=Mi/--/-- 1 1\nS\xc3\xb1o=1\n% <script>\n");
    const std::string html = sheettohtml(*sheet, htmloptions{});
    // Markup characters become entities and the bad byte becomes EF BF BD, the replacement
    // character U+FFFD. The valid accented letter checked below passes unchanged.
    EXPECT_NE(html.find("<h1 data-line=\"1\">&lt;b&gt;&quot;Bo&quot; &amp; \xEF\xBF\xBD&lt;/b&gt;</h1>"),
              std::string::npos);
    EXPECT_NE(html.find("&lt;i&gt;Arms&lt;/i&gt;"), std::string::npos);
    EXPECT_NE(html.find("S\xc3\xb1o"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    // JSON and plain text get the UTF-8 repair but no HTML entities, which would show up there as
    // literal text. The level is 0 because the file gives none.
    EXPECT_EQ(nlohmann::ordered_json::parse(sheettojson(*sheet, 0))["name"], "<b>\"Bo\" & \xEF\xBF\xBD</b>");
    EXPECT_NE(sheettotext(*sheet).find("<b>\"Bo\" & \xEF\xBF\xBD</b>, level 0"), std::string::npos);
}

TEST(Text, ValidUtf8AndEscaping) {
    // Each byte that is part of no valid sequence is replaced by itself: the overlong form gives
    // two marks, the surrogate three and the value above the range four. Control characters such
    // as NUL and escape are replaced as well, but a tab is kept. That case passes its length, 6,
    // since the literal would otherwise end at the NUL.
    const struct {
        std::string in, valid;
    } cases[] = {
        {"plain", "plain"},
        {"\xc3\xb1 \xe2\x82\xac \xf0\x9f\x8e\xb2", "\xc3\xb1 \xe2\x82\xac \xf0\x9f\x8e\xb2"},
        {"\xff", "\xEF\xBF\xBD"},
        {"a\xc3", "a\xEF\xBF\xBD"},                                                // cut short
        {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
        {"\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {std::string("a\0b\x1b\tc", 6),
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\tc"},
    };
    for (const auto &c : cases) EXPECT_EQ(validutf8(c.in), c.valid) << c.in;
    EXPECT_EQ(htmlescape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    // Width counts characters and not bytes: the word has 7 bytes and 6 columns. The literal is
    // split because a hex escape takes in all hex digits that follow, and the last a is one.
    EXPECT_EQ(displaywidth("Espa\xc3\xb1"
                           "a"),
              6u);
    // The letter is two bytes but one column wide, so a field of 3 gets two spaces, put in front
    // because of the true. Counting bytes would give one.
    EXPECT_EQ(padded("\xc3\xb1", 3, true), "  \xc3\xb1");
}

// Names offered for one not found: those beginning with what was typed,
// then those holding it, then the rest by edit distance; case and accents
// folded.
TEST(Text, NearestNames) {
    const std::vector<std::string> names = {"idris", "brenna", "lobo-de-la-estepa-1", "salteador-lobo", "Lobera"};
    // An empty text is neither a beginning nor a part here, so distance alone decides, and that is
    // the length of the name. idris has 5 letters and comes first, while brenna and Lobera tie at
    // 6 and stay in list order.
    const struct {
        std::string typed;
        std::vector<std::string> nearest;
    } cases[] = {
        {"lobo", {"lobo-de-la-estepa-1", "salteador-lobo", "Lobera"}},
        {"Brena", {"brenna", "Lobera", "idris"}},
        {"L\xc3\xb3"
         "BE",
         {"Lobera", "idris", "brenna"}},
        {"", {"idris", "brenna", "Lobera"}},
    };
    for (const auto &c : cases) EXPECT_EQ(nearestnames(names, c.typed, 3), c.nearest) << c.typed;
    EXPECT_TRUE(nearestnames({}, "x", 3).empty());

    // Any count gives the first of the whole order: names of equal rank in
    // list order, however far apart their lengths.
    const std::vector<std::string> many = {"ab", "abc", "xbc", "abcdefgh", "zz", "cab", "abd", "b", "xyzzyxyzzy", "ba"};
    // Checks the function against a plain full sort, for typed texts that begin some names, lie
    // inside others, match nothing or are empty.
    for (const std::string typed : {"ab", "abc", "b", "xyz", "abcdefg", ""}) {
        std::vector<std::string> order = many;
        const std::string folded = foldedname(typed);
        // The rank is a pair, compared by its first part and then by its second. For ab, abcdefgh
        // gets (0, 6) and b gets (2, 1), so the longer name comes first although its distance is
        // greater. The names in this list are plain lower case, so they need no folding before the
        // search.
        const auto rank = [&](const std::string &name) {
            const size_t at = folded.empty() ? std::string::npos : name.find(folded);
            return std::pair(at == 0 ? 0 : at != std::string::npos ? 1 : 2, editdistance(folded, name));
        };
        // The sort has to be stable, for names of equal rank must stay in list order: for ab, abc
        // comes before abd.
        std::stable_sort(order.begin(), order.end(),
                         [&](const std::string &a, const std::string &b) { return rank(a) < rank(b); });
        // The counts run from none to one more than there are names. The expected list is cut at
        // the number of names, so asking for too many gives them all.
        for (size_t count = 0; count <= many.size() + 1; count++)
            EXPECT_EQ(nearestnames(many, typed, count),
                      std::vector<std::string>(order.begin(), order.begin() + std::min(count, order.size())))
                << typed << " " << count;
    }
}

// The one edit distance: a swap of neighbours is one edit, letter case
// aside; and the one matcher: as written first, else folded, every one
// folding alike found.
TEST(Text, EditDistanceAndMatcher) {
    // The last two letters stand in the wrong order, which costs one edit as a swap. As two
    // replacements it would be 2.
    EXPECT_EQ(editdistance("Strenght", "Strength"), 1u);
    EXPECT_EQ(editdistance("strength", "STRENGTH"), 0u);
    EXPECT_EQ(editdistance("", "abc"), 3u);
    EXPECT_EQ(editdistance("ca", "abc"), 3u);  // a swap then an insertion is no cheaper here
    const std::vector<std::string> names = {"Trepar", "trepar", "Percepci\xc3\xb3n"};
    // An exact match ends the matter: only index 1 is returned, although Trepar folds to the same
    // text. The capitals on the next line match neither name exactly, so both are returned and the
    // caller can see that the name is ambiguous.
    EXPECT_EQ(matchednames(names, "trepar"), std::vector<size_t>{1});
    EXPECT_EQ(matchednames(names, "TREPAR"), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(matchednames(names, "percepcion"), std::vector<size_t>{2});
    EXPECT_TRUE(matchednames(names, "Nadar").empty());
    EXPECT_EQ(plural(1, "hit", "hits"), "1 hit");
    // The singular goes with -1 as well as with 1, and zero takes the plural.
    EXPECT_EQ(plural(-1, "hit", "hits"), "-1 hit");
    EXPECT_EQ(plural(0, "hit", "hits"), "0 hits");
}

TEST(SheetCommand, WritesTheOutputFileWholeAndNeverTheCharacterFile) {
    const scratchfolder scratch;
    const std::string &dir = scratch.path;
    const std::string character = datadir() + "/characters/ysolde.char";
    const std::string data = "--data '" + datadir() + "' ";
    writefile(dir + "/sheet.json", "old contents");
    // Mode 0640 differs from the usual mode of a new file, so the check further down shows that
    // the replacement took over the permissions of the old file.
    chmod((dir + "/sheet.json").c_str(), 0640);
    const programrun written =
        runprogram(dir, "quorlen", "sheet " + data + "--format json -o sheet.json '" + character + "'");
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.out, "");
    // The reference is the same sheet printed to standard output, here with the option written as
    // --format=json, so both spellings are covered.
    const programrun shown = runprogram(dir, "quorlen", "sheet " + data + "--format=json '" + character + "'");
    EXPECT_EQ(readfile(dir + "/sheet.json"), shown.out);
    struct stat kept;
    ASSERT_EQ(stat((dir + "/sheet.json").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 0777, 0640u);
    size_t files = 0;
    // The character is read from the data folder, so the sheet should be the one regular file in
    // this one.
    for (const auto &entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);  // no temporary file left beside it

    // A copy is used, so that a failing test cannot damage the character in the data folder.
    writefile(dir + "/mine.char", readfile(character));
    // A hard link is another name for the same file, and nothing in its path shows it. The refusal
    // must therefore rest on which file is meant and not on comparing names.
    std::filesystem::create_hard_link(dir + "/mine.char", dir + "/link.char");
    std::filesystem::create_symlink("mine.char", dir + "/symlink.char");
    for (const char *output : {"mine.char", "./mine.char", "link.char", "symlink.char"}) {
        const programrun refused = runprogram(dir, "quorlen", "sheet " + data + "-o " + output + " mine.char");
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("will not write over the character file it reads"), std::string::npos);
    }
    // Checked after all four attempts, since a refusal that came after the file was opened for
    // writing would already have emptied it.
    EXPECT_EQ(readfile(dir + "/mine.char"), readfile(character));
}

TEST(SheetCommand, WritesThroughLinksAndIntoFifosAndDevices) {
    const scratchfolder scratch;
    const std::string &dir = scratch.path;
    const std::string arguments = "sheet --data '" + datadir() + "' '" + datadir() + "/characters/idris.char'";
    const std::string sheet = runprogram(dir, "quorlen", arguments).out;
    // An empty sheet would make the comparisons below pass with nothing written.
    ASSERT_NE(sheet, "");

    // A link to a file: the file is replaced beside itself, the link stays.
    std::filesystem::create_directory(dir + "/real");
    writefile(dir + "/real/sheet.txt", "old contents");
    std::filesystem::create_symlink("real/sheet.txt", dir + "/link.txt");
    // This link points to a file that does not exist yet. Writing through it has to create
    // real/new.txt and leave the link in place.
    std::filesystem::create_symlink("real/new.txt", dir + "/dangling.txt");
    for (const char *output : {"link.txt", "dangling.txt"}) {
        const programrun run = runprogram(dir, "quorlen", arguments + " -o " + output);
        EXPECT_EQ(run.status, 0) << run.err;
        // is_symlink looks at the link itself, while readfile follows it, so the two checks cover
        // the link and its target.
        EXPECT_TRUE(std::filesystem::is_symlink(dir + "/" + output)) << output;
        EXPECT_EQ(readfile(dir + "/" + output), sheet) << output;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/real"), {}), 2);  // no temporary file

    // A FIFO gets the bytes and stays a FIFO.
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Open for reading first, so the writer never waits; a sheet fits in the pipe.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // With O_NONBLOCK, opening a FIFO for reading returns at once even when nobody has it open for
    // writing. The bytes stay in the pipe after the program has ended, as long as this end is
    // open.
    ASSERT_GE(reader, 0);
    const programrun intofifo = runprogram(dir, "quorlen", arguments + " -o fifo");
    EXPECT_EQ(intofifo.status, 0) << intofifo.err;
    std::string fromfifo;
    char chunk[4096];
    // Once the writer has gone and the pipe is drained, read gives 0, which ends the loop. A
    // negative result ends it too, and the comparison then shows what is missing.
    for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;) fromfifo.append(chunk, static_cast<size_t>(got));
    close(reader);
    EXPECT_EQ(fromfifo, sheet);
    struct stat kept;
    // lstat looks at the entry itself. Had the program renamed a new file over it, a regular file
    // would stand here.
    ASSERT_EQ(lstat(fifo.c_str(), &kept), 0);
    EXPECT_TRUE(S_ISFIFO(kept.st_mode));
    // Standard output by its name in /proc, which /dev/stdout leads to: into a
    // pipe it prints, into a file it replaces it. (Never /dev itself here: a
    // writer that renamed over a device would replace the system's.)
    const std::string command = "'" + programpath("quorlen") + "' " + arguments + " -o /proc/self/fd/1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string piped;
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) piped.append(chunk, got);
    // pclose waits for the program and returns its wait status, in which 0 is a normal exit with
    // status 0. The output has to be read to its end before this.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(piped, sheet);
    const programrun printed = runprogram(dir, "quorlen", arguments + " -o /proc/self/fd/1");
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, sheet);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 4);  // real, two links, the FIFO
}

TEST(SheetCommand, ReadsAPipeToItsEndAndAFifoNobodyWritesToAsEmpty) {
    const scratchfolder scratch;
    const std::string &dir = scratch.path;
    const std::string file = datadir() + "/characters/idris.char";
    const std::string sheet = runprogram(dir, "quorlen", "sheet --data '" + datadir() + "' '" + file + "'").out;
    ASSERT_NE(sheet, "");
    // A pipe that is written to: the same sheet but for the file it names.
    const std::string command =
        "cat '" + file + "' | '" + programpath("quorlen") + "' sheet --data '" + datadir() + "' /dev/stdin";
    // The program runs as the last command of a shell pipeline, so the status pclose gives below
    // is its own and not that of cat.
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string piped;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) piped.append(chunk, got);
    EXPECT_EQ(pclose(pipe), 0);
    // The first lines are compared alone, and the second is left out because it names the file,
    // which is /dev/stdin here.
    EXPECT_EQ(piped.substr(0, piped.find('\n')), sheet.substr(0, sheet.find('\n')));
    // The inner search finds the end of the first line and the outer one, starting just after it,
    // the end of the second. What is compared is everything from there on.
    EXPECT_EQ(piped.substr(piped.find('\n', piped.find('\n') + 1)),
              sheet.substr(sheet.find('\n', sheet.find('\n') + 1)));
    // A FIFO with no writer reads as an empty file at once, never waiting.
    ASSERT_EQ(mkfifo((dir + "/nobody.char").c_str(), 0600), 0);
    const programrun empty = runprogram(dir, "quorlen", "sheet --data '" + datadir() + "' nobody.char");
    // An empty file can be read, so this is not bad use with status 2. It is a character with
    // problems, as its stats are missing, and the sheet is still printed.
    EXPECT_EQ(empty.status, 1) << empty.err;
    EXPECT_NE(empty.out.find("Strength is never given"), std::string::npos) << empty.out;
}

TEST(SheetCommand, BadUseNamesTheProblem) {
    const scratchfolder scratch;
    const std::string &dir = scratch.path;
    // Status 2 stands for bad arguments and for files or folders that cannot be read or written.
    // The scratch folder given as --data is the one case with status 1: it can be read but holds
    // no tables to complete a sheet with.
    const struct {
        std::string arguments;
        int status;
        std::string message;  // a part of standard error
    } cases[] = {
        {"sheet", 2, "CHARFILE is required"},
        {"sheet --format pdf characters/brenna.char", 2, "pdf"},
        {"sheet --frobnicate characters/brenna.char", 2, "--frobnicate"},
        {"sheet -o", 2, "-o"},
        {"sheet characters/brenna.char characters/idris.char", 2, "idris.char"},
        {"sheet characters/none.char", 2, "cannot read characters/none.char: no such file"},
        {"sheet characters", 2, "cannot read characters: Is a directory"},
        {"sheet --data /nonexistent/quorlen characters/brenna.char", 2, "cannot read data folder /nonexistent"},
        {"sheet --data '" + dir + "' characters/brenna.char", 1,
         "quorlen sheet: the tables of " + dir + " cannot complete a sheet: stats.table does not load"},
        {"sheet -o /nonexistent/quorlen/x.html characters/brenna.char", 2, "cannot write /nonexistent/quorlen/x.html"},
        {"sheet -o '' characters/brenna.char", 2, "quorlen sheet: -o names no file (\"\")\n"},
        {"sheet -o characters characters/brenna.char", 2, "quorlen sheet: -o names a folder, not a file: characters\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        // The program runs in the data folder, so the relative character names in the cases lead
        // to real files and the fault named is the one each case is about.
        const programrun run = runprogram(datadir(), "quorlen", c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Messages belong on standard error. Standard output stays empty, so whatever reads it
        // gets no partial sheet.
        EXPECT_EQ(run.out, "");
    }
    const programrun help = runprogram(datadir(), "quorlen", "sheet --help");
    // Help that was asked for is a success and goes to standard output, unlike the usage errors
    // above.
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--format"), std::string::npos);
    EXPECT_NE(help.out.find("Exit status: 0 success, 1 problems found, 2 bad use."), std::string::npos);
}

TEST(SheetCommand, FindsTheDataBesideTheProgram) {
    // The build tree holds the data where an install would.
    const std::string root = std::filesystem::path(datadir()).parent_path().string();
    // No --data is given, so the program has to find the tables by itself. The path of the
    // character is relative to the folder that holds the data.
    const programrun run = runprogram(root, "quorlen", "sheet data/characters/brenna.char");
    EXPECT_EQ(run.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // output begins with the line.
    EXPECT_EQ(run.out.rfind("Brenna Punta-Gris, level 6\n", 0), 0u);
}

}  // namespace
