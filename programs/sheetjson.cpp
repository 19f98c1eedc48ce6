// The sheet as JSON: every field of the record in the record's order, the
// computed values among them, the stats' names resolved, and the line each
// part was read from (0 for a part no line gave), so that a tool can change
// a number in the file in place. Texts are made valid UTF-8 first.
#include <cmath>
#include <string>
#include <utility>

#include "programs/sheet.h"
#include "programs/sheetparts.h"
#include "programs/text.h"

namespace {

using json = nlohmann::ordered_json;

// Objects are built field by field into room made for all their fields: a
// braced list of fields makes a two-element array of each field and takes it
// apart again, and an object that grows moves its fields each time; both
// made building a sheet cost several times as much as writing it out.
json objectof(size_t fields) {
    json out = json::object();
    out.get_ref<json::object_t &>().reserve(fields);
    return out;
}

json statjson(const charactersheet &sheet, uint32_t row) {
    const quorlen_stat &stat = sheet.character.stats[row];
    json out = objectof(10);
    out["row"] = row;
    out["name"] = validutf8(statnameof(sheet, row));
    out["abbreviation"] = validutf8(abbreviationof(sheet, static_cast<uint8_t>(row)));
    out["line"] = sheet.lines.stats[row];
    out["value"] = stat.value;
    out["secondvalue"] = stat.secondvalue;
    out["tablebonus"] = stat.tablebonus;
    out["addbonus1"] = stat.addbonus1;
    out["addbonus2"] = stat.addbonus2;
    out["totalbonus"] = stat.totalbonus;
    return out;
}

// One of a category's three stats: its row and names, or null for none.
json categorystatjson(const charactersheet &sheet, uint8_t row) {
    if (row >= std::size(sheet.character.stats)) return nullptr;
    json out = objectof(3);
    out["row"] = row;
    out["name"] = validutf8(statnameof(sheet, row));
    out["abbreviation"] = validutf8(abbreviationof(sheet, row));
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
    out["line"] = line;
    out["values"] = std::move(numbers);
    return out;
}

json skilljson(const charactersheet &sheet, uint32_t index) {
    const quorlen_skill &skill = sheet.character.skills[index];
    json out = objectof(11);
    out["index"] = index;
    out["line"] = sheet.lines.skills[index];
    out["category"] = skill.category;
    out["name"] = validutf8(skill.name);
    out["ranks"] = skill.ranks;
    out["multiplier"] = skill.multiplier;
    out["rankbonus"] = skill.rankbonus;
    out["categorybonus"] = skill.categorybonus;
    out["addbonus1"] = skill.addbonus1;
    out["addbonus2"] = skill.addbonus2;
    out["totalbonus"] = skill.totalbonus;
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
    out["index"] = index;
    out["line"] = sheet.lines.categories[index];
    out["name"] = validutf8(category.name);
    out["kind"] = validutf8(kindletter(category.kind));
    out["kindname"] = kindname(category.kind);
    out["statrows"] = threeof(category.statrows);
    out["stats"] = std::move(stats);
    out["series"] = threeof(category.series);
    out["ranks"] = category.ranks;
    out["na"] = category.ranks == -1;
    out["multiplier"] = category.multiplier;
    out["rankbonus"] = category.rankbonus;
    out["statsbonus"] = category.statsbonus;
    out["addbonus1"] = category.addbonus1;
    out["addbonus2"] = category.addbonus2;
    out["totalbonus"] = category.totalbonus;
    out["skills"] = std::move(skills);
    return out;
}

json findingsjson(const charactersheet &sheet) {
    json findings = json::array();
    for (const sheetfinding &finding : sheet.findings) {
        json out = objectof(4);
        out["line"] = finding.line;
        out["column"] = finding.column;
        out["severity"] = finding.error ? "error" : "warning";
        out["message"] = validutf8(finding.message);
        findings.push_back(std::move(out));
    }
    return findings;
}

json commentsjson(const charactersheet &sheet) {
    json comments = json::array();
    for (const sheetcomment &comment : sheet.comments) {
        json out = objectof(3);
        out["line"] = comment.line;
        out["before"] = comment.before;
        out["text"] = validutf8(comment.text);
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
    out["file"] = validutf8(sheet.file);
    out["name"] = validutf8(character.name);
    out["nameline"] = sheet.lines.name;
    out["nivel"] = character.nivel;
    out["nivelline"] = sheet.lines.nivel;
    out["stats"] = std::move(stats);
    out["ncategories"] = character.ncategories;
    out["nskills"] = character.nskills;
    out["bodyprogression"] = progressionjson(character.bodyprogression, sheet.lines.bodyprogression);
    out["ppprogression"] = progressionjson(character.ppprogression, sheet.lines.ppprogression);
    out["categories"] = std::move(categories);
    out["lines"] = sheet.nlines;
    out["errors"] = sheet.nerrors;
    out["warnings"] = sheet.nwarnings;
    out["findings"] = findingsjson(sheet);
    out["comments"] = commentsjson(sheet);
    return out;
}
