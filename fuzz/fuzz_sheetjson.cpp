// Fuzzes the sheet's JSON: the input is a character file, completed against
// the game's own tables and written as JSON in both layouts. The compact
// one must be valid UTF-8 JSON, the indented one the same bytes but for
// its layout, and every value must be the sheet's: its keys in their order, the texts repaired as the
// renderers repair them, and each progression value the float it stands for.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/base/text.h"
#include "core/sheet/sheet.h"
#include "core/sheet/sheetparts.h"
#include "fuzzutil.h"
#include "quorlen/quorlen.h"

namespace {

using json = nlohmann::ordered_json;

// Filled once by LLVMFuzzerInitialize and handed to loadsheet with every input; the checks below
// compare against the loaded sheet and never read it.
quorlen_game game;

// object is an object of exactly these keys, in this order.
void keys(const json &object, std::initializer_list<const char *> names) {
    // The equal sizes keep the walk below from running past the last key. The order can be tested
    // at all because ordered_json keeps keys as the document wrote them.
    check(object.is_object() && object.size() == names.size());
    auto at = object.begin();
    for (const char *name : names) {
        check(at.key() == name);
        ++at;
    }
}

void number(const json &value, int64_t expected) {
    // A string, a boolean or 3.0 is refused, not only a wrong value. The 64 bits hold signed and
    // unsigned 32-bit fields alike, so -1 and 4294967295 stay apart.
    check(value.is_number_integer() && value.get<int64_t>() == expected);
}

void text(const json &value, std::string_view raw) {
    // The type is tested first because get_ref throws on a value that is no string. The raw text
    // may hold broken UTF-8, so the JSON is held to its repaired form and not to the sheet's own
    // bytes.
    check(value.is_string() && value.get_ref<const std::string &>() == validutf8(raw));
}

void three(const json &values, const uint8_t (&expected)[3]) {
    // The size is settled before values[i] is read; the array reference in the signature fixes the
    // other side at three when compiled.
    check(values.is_array() && values.size() == 3);
    for (size_t i = 0; i < 3; i++) number(values[i], expected[i]);
}

void stat(const json &out, const charactersheet &sheet, uint32_t row) {
    const quorlen_stat &stat = sheet.character.stats[row];
    // Goes before every lookup: operator[] on a const object is undefined for a key that is
    // missing. The other object checkers keep the same order.
    keys(out, {"row", "name", "abbreviation", "line", "value", "secondvalue", "tablebonus", "addbonus1", "addbonus2",
               "totalbonus"});
    number(out["row"], row);
    text(out["name"], statnameof(sheet, row));
    text(out["abbreviation"], abbreviationof(sheet, static_cast<uint8_t>(row)));
    number(out["line"], sheet.lines.stats[row]);
    number(out["value"], stat.value);
    number(out["secondvalue"], stat.secondvalue);
    number(out["tablebonus"], stat.tablebonus);
    number(out["addbonus1"], stat.addbonus1);
    number(out["addbonus2"], stat.addbonus2);
    number(out["totalbonus"], stat.totalbonus);
}

// A progression value reads back as the float it was written from; one that
// is no number is null.
void progression(const json &out, const float (&values)[5], uint32_t line) {
    keys(out, {"line", "values"});
    number(out["line"], line);
    const json &read = out["values"];
    check(read.is_array() && read.size() == 5);
    for (size_t i = 0; i < 5; i++) {
        // JSON can write neither NaN nor an infinity, so such a value has to come back as null.
        if (!std::isfinite(values[i])) {
            check(read[i].is_null());
        } else {
            // Narrowing to float makes the comparison independent of how many digits were written:
            // 0.1 and 0.10000000149011612 both come back as 0.1f.
            check(read[i].is_number() && static_cast<float>(read[i].get<double>()) == values[i]);
        }
    }
}

// index counts through all the character's skills, not from the start of its category, and the
// JSON's own index must say the same.
void skill(const json &out, const charactersheet &sheet, uint32_t index) {
    const quorlen_skill &skill = sheet.character.skills[index];
    keys(out, {"index", "line", "category", "name", "ranks", "multiplier", "rankbonus", "categorybonus", "addbonus1",
               "addbonus2", "totalbonus"});
    number(out["index"], index);
    number(out["line"], sheet.lines.skills[index]);
    number(out["category"], skill.category);
    text(out["name"], skill.name);
    number(out["ranks"], skill.ranks);
    number(out["multiplier"], skill.multiplier);
    number(out["rankbonus"], skill.rankbonus);
    number(out["categorybonus"], skill.categorybonus);
    number(out["addbonus1"], skill.addbonus1);
    number(out["addbonus2"], skill.addbonus2);
    number(out["totalbonus"], skill.totalbonus);
}

void category(const json &out, const charactersheet &sheet, uint32_t index) {
    const quorlen_category &category = sheet.character.categories[index];
    keys(out, {"index", "line", "name", "kind", "kindname", "statrows", "stats", "series", "ranks", "na", "multiplier",
               "rankbonus", "statsbonus", "addbonus1", "addbonus2", "totalbonus", "skills"});
    number(out["index"], index);
    number(out["line"], sheet.lines.categories[index]);
    text(out["name"], category.name);
    text(out["kind"], kindletter(category.kind));
    check(out["kindname"] == kindname(category.kind));
    three(out["statrows"], category.statrows);
    const json &stats = out["stats"];
    check(stats.is_array() && stats.size() == 3);
    for (size_t i = 0; i < 3; i++) {
        const uint8_t row = category.statrows[i];
        // A row beyond the stats array names no stat: its entry must be null, while statrows above
        // still carries the number as it is. Going on here also keeps that row from reaching
        // statnameof and abbreviationof.
        if (row >= std::size(sheet.character.stats)) {
            check(stats[i].is_null());
            continue;
        }
        keys(stats[i], {"row", "name", "abbreviation"});
        number(stats[i]["row"], row);
        text(stats[i]["name"], statnameof(sheet, row));
        text(stats[i]["abbreviation"], abbreviationof(sheet, row));
    }
    three(out["series"], category.series);
    number(out["ranks"], category.ranks);
    // Ranks of -1 mean not applicable: the JSON gives both the -1 and na as true, and with 0 ranks
    // na must be false.
    check(out["na"] == (category.ranks == -1));
    number(out["multiplier"], category.multiplier);
    number(out["rankbonus"], category.rankbonus);
    number(out["statsbonus"], category.statsbonus);
    number(out["addbonus1"], category.addbonus1);
    number(out["addbonus2"], category.addbonus2);
    number(out["totalbonus"], category.totalbonus);
    // The range is half open, and the JSON array starts again at 0: with first 4 and end 7 it
    // holds three skills, and skills[0] is the character's skill 4. An empty range needs an empty
    // array.
    const skillrange range = skillsof(sheet, index);
    const json &skills = out["skills"];
    check(skills.is_array() && skills.size() == range.end - range.first);
    for (uint32_t s = range.first; s < range.end; s++) skill(skills[s - range.first], sheet, s);
}

void document(const json &out, const charactersheet &sheet) {
    const quorlen_character &character = sheet.character;
    keys(out, {"file", "name", "nameline", "nivel", "nivelline", "stats", "ncategories", "nskills", "bodyprogression",
               "ppprogression", "categories", "lines", "errors", "warnings", "findings", "comments"});
    text(out["file"], sheet.file);
    text(out["name"], character.name);
    number(out["nameline"], sheet.lines.name);
    number(out["nivel"], character.nivel);
    number(out["nivelline"], sheet.lines.nivel);
    check(out["stats"].is_array() && out["stats"].size() == std::size(character.stats));
    // Every row of the fixed stats array is written, whereas categories are written only up to
    // ncategories.
    for (uint32_t row = 0; row < std::size(character.stats); row++) stat(out["stats"][row], sheet, row);
    number(out["ncategories"], character.ncategories);
    number(out["nskills"], character.nskills);
    progression(out["bodyprogression"], character.bodyprogression, sheet.lines.bodyprogression);
    progression(out["ppprogression"], character.ppprogression, sheet.lines.ppprogression);
    check(out["categories"].is_array() && out["categories"].size() == character.ncategories);
    for (uint32_t index = 0; index < character.ncategories; index++) category(out["categories"][index], sheet, index);
    number(out["lines"], sheet.nlines);
    number(out["errors"], sheet.nerrors);
    number(out["warnings"], sheet.nwarnings);
    const json &findings = out["findings"];
    check(findings.is_array() && findings.size() == sheet.findings.size());
    // Findings, like the comments after them, must stand in the sheet's order, since they are
    // matched by position.
    for (size_t i = 0; i < sheet.findings.size(); i++) {
        const sheetfinding &finding = sheet.findings[i];
        keys(findings[i], {"line", "column", "severity", "message"});
        number(findings[i]["line"], finding.line);
        number(findings[i]["column"], finding.column);
        check(findings[i]["severity"] == (finding.error ? "error" : "warning"));
        text(findings[i]["message"], finding.message);
    }
    const json &comments = out["comments"];
    check(comments.is_array() && comments.size() == sheet.comments.size());
    for (size_t i = 0; i < sheet.comments.size(); i++) {
        const sheetcomment &comment = sheet.comments[i];
        keys(comments[i], {"line", "before", "text"});
        number(comments[i]["line"], comment.line);
        number(comments[i]["before"], comment.before);
        text(comments[i]["text"], comment.text);
    }
}

// The compact document, one line and a newline: valid UTF-8 (the reader
// refuses anything else) with no raw control character, which validutf8
// would replace.
json readback(const std::string &written) {
    check(!written.empty() && written.back() == '\n');
    // The closing newline is left out, so that only the JSON itself is held to the rule against
    // raw control characters.
    const std::string_view line(written.data(), written.size() - 1);
    check(validutf8(line) == line);
    // With exceptions off, a text that does not parse gives a discarded value, which the next
    // check catches.
    json read = json::parse(written, nullptr, false);
    check(!read.is_discarded());
    return read;
}

// The indented document with its layout taken out, the blanks and line
// ends between tokens, is the compact one byte for byte.
bool samebutlayout(std::string_view indented, std::string_view compact) {
    size_t at = 0;
    // Inside a string a blank is content and must match; outside it is layout. escaped says that
    // the character before was a backslash not itself escaped.
    bool instring = false, escaped = false;
    for (const char c : indented) {
        if (instring) {
            // Reads escaped as the previous character left it, so it must come before the update.
            // In \" the quote keeps the string open; in \\" the second backslash clears the flag
            // and the quote closes it.
            instring = escaped || c != '"';
            escaped = !escaped && c == '\\';
        } else if (c == ' ' || c == '\n') {
            continue;
        } else {
            instring = c == '"';
        }
        // The length is tested first, so an indented text with more tokens fails without a read
        // past the end.
        if (at == compact.size() || compact[at] != c) return false;
        at++;
    }
    // Bytes of the compact text left over mean the indented one is only a beginning of it.
    return at == compact.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    silencestdout();
    quorlen_newgamein(&game, QUORLEN_DATA_DIR, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A new sheet for each input, so no findings or lines of an earlier one can reach the checks.
    auto sheet = std::make_unique<charactersheet>();
    // The byte 0xFF is never valid UTF-8, so whatever the input, the file name is one text that
    // has to be repaired. The escape ends at the dot, which is no hex digit.
    loadsheet(game, std::string_view(reinterpret_cast<const char *>(data), size), "fuzz\xff.char", sheet.get());
    const std::string written = sheettojson(*sheet, 0);
    const json compact = readback(written);
    document(compact, *sheet);
    // The compact text goes in without its newline: samebutlayout skips the indented one's as
    // layout, so a newline here would be left unmatched. readback has already shown that written
    // is not empty.
    check(samebutlayout(sheettojson(*sheet, 2), std::string_view(written).substr(0, written.size() - 1)));
    return 0;
}
