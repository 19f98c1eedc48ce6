// The sheet's JSON as the nlohmann tree the renderer built before it wrote
// the document in one pass: the reference of sheetjson_test and the peer of
// bench/sheetbench. Objects are built field by field, each field appended
// without the search for an equal key that object[key] makes.
#include "sheettree.h"

#include <cmath>
#include <utility>

#include "core/base/text.h"
#include "core/sheet/sheetparts.h"

namespace {

using json = nlohmann::ordered_json;

// Appends straight to the vector in which ordered_json keeps its fields, so a key added twice
// would stay in the object twice: a builder must use a different key for each call. Fields are
// dumped in the order they were added, so moving a call moves the field in the text.
void add(json &object, const char *key, json field) {
    // get_ref throws when the value is not an object, and a default-made json is null, which is
    // why the builders start from json::object().
    object.get_ref<json::object_t &>().emplace_back(key, std::move(field));
}

// Reads the stat and its line by the same row and checks neither, so row must be below the size of
// the stats array, as the loop in sheettree keeps it.
json statjson(const charactersheet &sheet, uint32_t row) {
    const quorlen_stat &stat = sheet.character.stats[row];
    json out = json::object();
    add(out, "row", row);
    // By default dump throws on a string that is not valid UTF-8, so names and texts from the
    // sheet pass through validutf8 first.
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

// Gives JSON null for a row past the stats array, so categoryjson still gets one entry for each of
// its three rows and the positions keep matching. Were there 10 stats, rows {2, 10, 4} would give
// an object, null and an object.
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
    // A finite value becomes the number that progressiontext spells, since widening the float
    // itself to double would show extra digits: 0.1f becomes 0.10000000149011612. JSON has no
    // infinity or NaN, so those become null and the array still has five entries.
    for (const float value : values)
        numbers.push_back(std::isfinite(value) ? json::parse(progressiontext(value)) : json(nullptr));
    json out = json::object();
    add(out, "line", line);
    add(out, "values", std::move(numbers));
    return out;
}

// index counts through the character's whole skills array, not within one category, and is not
// checked here; categoryjson takes it from skillsof.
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
    for (const uint8_t value : values) out.push_back(value);
    return out;
}

json categoryjson(const charactersheet &sheet, uint32_t index) {
    const quorlen_category &category = sheet.character.categories[index];
    json stats = json::array();
    for (const uint8_t row : category.statrows) stats.push_back(categorystatjson(sheet, row));
    json skills = json::array();
    // The range is half open: first 4 and end 7 give skills 4, 5 and 6, and equal ends leave the
    // array empty.
    const skillrange range = skillsof(sheet, index);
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
    // Only -1 sets this flag, and ranks is still written as -1 beside it; 0 ranks gives false.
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

}  // namespace

nlohmann::ordered_json sheettree(const charactersheet &sheet) {
    const quorlen_character &character = sheet.character;
    json stats = json::array();
    for (uint32_t row = 0; row < std::size(character.stats); row++) stats.push_back(statjson(sheet, row));
    json categories = json::array();
    // Stops at the character's own count, unlike the stats above, which are written for the whole
    // array.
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
    // Both counts are copied from the sheet, not taken from the findings array built above.
    add(out, "errors", sheet.nerrors);
    add(out, "warnings", sheet.nwarnings);
    add(out, "findings", std::move(findings));
    add(out, "comments", std::move(comments));
    return out;
}
