// The sheet as JSON: every field of the record in the record's order, the
// computed values among them, the stats' names resolved, and the line each
// part was read from (0 for a part no line gave), so that a tool can change
// a number in the file in place. Texts are made valid UTF-8 first.
#include <cmath>
#include <string>
#include <utility>

#include "core/sheet.h"
#include "core/sheetparts.h"
#include "core/text.h"

namespace {

using json = nlohmann::ordered_json;

// Objects are built field by field, in room made for all their fields, and
// each field is appended without the search for an equal key that
// object[key] makes (no key is written twice). A braced list of fields makes
// a two-element array of each field and takes it apart again, and an object
// that grows copies its keys each time: together they made building a sheet
// cost several times as much as writing it out.
json objectof(size_t fields) {
    json out = json::object();
    out.get_ref<json::object_t &>().reserve(fields);
    return out;
}

template <typename value>
void add(json &object, const char *key, value &&field) {
    object.get_ref<json::object_t &>().emplace_back(key, std::forward<value>(field));
}

json statjson(const charactersheet &sheet, uint32_t row) {
    const quorlen_stat &stat = sheet.character.stats[row];
    json out = objectof(10);
    add(out, "row", row);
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

// One of a category's three stats: its row and names, or null for none.
json categorystatjson(const charactersheet &sheet, uint8_t row) {
    if (row >= std::size(sheet.character.stats)) return nullptr;
    json out = objectof(3);
    add(out, "row", row);
    add(out, "name", validutf8(statnameof(sheet, row)));
    add(out, "abbreviation", validutf8(abbreviationof(sheet, row)));
    return out;
}

json progressionjson(const float (&values)[5], uint32_t line) {
    json numbers = json::array();
    // The shortest decimal that reads back as the same float, not the
    // float's binary value widened to a double.
    // (A value too large for a float is no number: null.)
    for (const float value : values)
        numbers.push_back(std::isfinite(value) ? json::parse(progressiontext(value)) : json(nullptr));
    json out = objectof(2);
    add(out, "line", line);
    add(out, "values", std::move(numbers));
    return out;
}

json skilljson(const charactersheet &sheet, uint32_t index) {
    const quorlen_skill &skill = sheet.character.skills[index];
    json out = objectof(11);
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

json threeof(const auto(&values)[3]) {
    json out = json::array();
    for (const auto value : values) out.push_back(value);
    return out;
}

json categoryjson(const charactersheet &sheet, uint32_t index) {
    const quorlen_category &category = sheet.character.categories[index];
    json stats = json::array();
    for (const uint8_t row : category.statrows) stats.push_back(categorystatjson(sheet, row));
    json skills = json::array();
    const skillrange range = skillsof(sheet, index);
    for (uint32_t s = range.first; s < range.end; s++) skills.push_back(skilljson(sheet, s));
    json out = objectof(17);
    add(out, "index", index);
    add(out, "line", sheet.lines.categories[index]);
    add(out, "name", validutf8(category.name));
    add(out, "kind", validutf8(kindletter(category.kind)));
    add(out, "kindname", kindname(category.kind));
    add(out, "statrows", threeof(category.statrows));
    add(out, "stats", std::move(stats));
    add(out, "series", threeof(category.series));
    add(out, "ranks", category.ranks);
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

json findingsjson(const charactersheet &sheet) {
    json findings = json::array();
    for (const sheetfinding &finding : sheet.findings) {
        json out = objectof(4);
        add(out, "line", finding.line);
        add(out, "column", finding.column);
        add(out, "severity", finding.error ? "error" : "warning");
        add(out, "message", validutf8(finding.message));
        findings.push_back(std::move(out));
    }
    return findings;
}

json commentsjson(const charactersheet &sheet) {
    json comments = json::array();
    for (const sheetcomment &comment : sheet.comments) {
        json out = objectof(3);
        add(out, "line", comment.line);
        add(out, "before", comment.before);
        add(out, "text", validutf8(comment.text));
        comments.push_back(std::move(out));
    }
    return comments;
}

}  // namespace

json sheettojson(const charactersheet &sheet) {
    const quorlen_character &character = sheet.character;
    json stats = json::array();
    for (uint32_t row = 0; row < std::size(character.stats); row++) stats.push_back(statjson(sheet, row));
    json categories = json::array();
    for (uint32_t index = 0; index < character.ncategories; index++) categories.push_back(categoryjson(sheet, index));
    json out = objectof(16);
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
    add(out, "findings", findingsjson(sheet));
    add(out, "comments", commentsjson(sheet));
    return out;
}
