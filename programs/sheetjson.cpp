// The sheet as JSON: every field of the record in the record's order, the
// computed values among them, the stats' names resolved, and the line each
// part was read from (0 for a part no line gave), so that a tool can change
// a number in the file in place. Texts are made valid UTF-8 first.
#include <cmath>
#include <string>

#include "programs/sheet.h"
#include "programs/sheetparts.h"
#include "programs/text.h"

namespace {

using json = nlohmann::ordered_json;

json statjson(const charactersheet &sheet, uint32_t row) {
    const quorlen_stat &stat = sheet.character.stats[row];
    return {{"row", row},
            {"name", validutf8(statnameof(sheet, row))},
            {"abbreviation", validutf8(abbreviationof(sheet, static_cast<uint8_t>(row)))},
            {"line", sheet.lines.stats[row]},
            {"value", stat.value},
            {"secondvalue", stat.secondvalue},
            {"tablebonus", stat.tablebonus},
            {"addbonus1", stat.addbonus1},
            {"addbonus2", stat.addbonus2},
            {"totalbonus", stat.totalbonus}};
}

// One of a category's three stats: its row and names, or null for none.
json categorystatjson(const charactersheet &sheet, uint8_t row) {
    if (row >= std::size(sheet.character.stats)) return nullptr;
    return {{"row", row},
            {"name", validutf8(statnameof(sheet, row))},
            {"abbreviation", validutf8(abbreviationof(sheet, row))}};
}

json progressionjson(const float (&values)[5], uint32_t line) {
    json numbers = json::array();
    // The shortest decimal that reads back as the same float, not the
    // float's binary value widened to a double.
    // (A value too large for a float is no number: null.)
    for (const float value : values)
        numbers.push_back(std::isfinite(value) ? json::parse(progressiontext(value)) : json(nullptr));
    return {{"line", line}, {"values", numbers}};
}

json skilljson(const charactersheet &sheet, uint32_t index) {
    const quorlen_skill &skill = sheet.character.skills[index];
    return {{"index", index},
            {"line", sheet.lines.skills[index]},
            {"category", skill.category},
            {"name", validutf8(skill.name)},
            {"ranks", skill.ranks},
            {"multiplier", skill.multiplier},
            {"rankbonus", skill.rankbonus},
            {"categorybonus", skill.categorybonus},
            {"addbonus1", skill.addbonus1},
            {"addbonus2", skill.addbonus2},
            {"totalbonus", skill.totalbonus}};
}

json categoryjson(const charactersheet &sheet, uint32_t index) {
    const quorlen_category &category = sheet.character.categories[index];
    json stats = json::array();
    for (const uint8_t row : category.statrows) stats.push_back(categorystatjson(sheet, row));
    json skills = json::array();
    const skillrange range = skillsof(sheet, index);
    for (uint32_t s = range.first; s < range.end; s++) skills.push_back(skilljson(sheet, s));
    return {{"index", index},
            {"line", sheet.lines.categories[index]},
            {"name", validutf8(category.name)},
            {"kind", validutf8(kindletter(category.kind))},
            {"kindname", kindname(category.kind)},
            {"statrows", {category.statrows[0], category.statrows[1], category.statrows[2]}},
            {"stats", stats},
            {"series", {category.series[0], category.series[1], category.series[2]}},
            {"ranks", category.ranks},
            {"na", category.ranks == -1},
            {"multiplier", category.multiplier},
            {"rankbonus", category.rankbonus},
            {"statsbonus", category.statsbonus},
            {"addbonus1", category.addbonus1},
            {"addbonus2", category.addbonus2},
            {"totalbonus", category.totalbonus},
            {"skills", skills}};
}

json findingsjson(const charactersheet &sheet) {
    json findings = json::array();
    for (const sheetfinding &finding : sheet.findings)
        findings.push_back({{"line", finding.line},
                            {"column", finding.column},
                            {"severity", finding.error ? "error" : "warning"},
                            {"message", validutf8(finding.message)}});
    return findings;
}

json commentsjson(const charactersheet &sheet) {
    json comments = json::array();
    for (const sheetcomment &comment : sheet.comments)
        comments.push_back({{"line", comment.line}, {"before", comment.before}, {"text", validutf8(comment.text)}});
    return comments;
}

}  // namespace

json sheettojson(const charactersheet &sheet) {
    const quorlen_character &character = sheet.character;
    json stats = json::array();
    for (uint32_t row = 0; row < std::size(character.stats); row++) stats.push_back(statjson(sheet, row));
    json categories = json::array();
    for (uint32_t index = 0; index < character.ncategories; index++) categories.push_back(categoryjson(sheet, index));
    return {{"file", validutf8(sheet.file)},
            {"name", validutf8(character.name)},
            {"nameline", sheet.lines.name},
            {"nivel", character.nivel},
            {"nivelline", sheet.lines.nivel},
            {"stats", stats},
            {"ncategories", character.ncategories},
            {"nskills", character.nskills},
            {"bodyprogression", progressionjson(character.bodyprogression, sheet.lines.bodyprogression)},
            {"ppprogression", progressionjson(character.ppprogression, sheet.lines.ppprogression)},
            {"categories", categories},
            {"lines", sheet.nlines},
            {"errors", sheet.nerrors},
            {"warnings", sheet.nwarnings},
            {"findings", findingsjson(sheet)},
            {"comments", commentsjson(sheet)}};
}
