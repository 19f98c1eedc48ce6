// The sheet as HTML: one page with its style inline, no script and nothing
// fetched, for the screen and for print. Every text of the file goes out
// through htmlescape; every row names its source line in data-line and
// every total its place in the JSON in data-total, so that a page script
// (or a test) can find them.
#include <set>
#include <string>
#include <vector>

#include "core/sheet.h"
#include "core/sheetparts.h"
#include "core/text.h"

// Builds the page from the inside out by joining strings: cells into rows, rows into table groups,
// groups into sections, and the sections in a fixed order into one main element. The record is
// only read; a part's index picks its values in the record, its source line in sheet.lines and its
// place in data-total, so these must stay in step. The lines with findings are collected first,
// because the row builders of all three tables look them up. Comments of the file are set in just
// before the row they preceded. The selectors below rely on the class names the builders write.
const char SHEETCSS[] = R"css(
:root { color-scheme: light; }
body { margin: 0; background: #fff; color: #000; font: 15px/1.35 system-ui, sans-serif; }
main.sheet { max-width: 62rem; margin: 0 auto; padding: 1rem; box-sizing: border-box; }
.sheet h1 { font-size: 1.6rem; margin: 0; }
.sheet header p { margin: .1rem 0; }
.sheet .file { font-size: .85rem; overflow-wrap: anywhere; }
.sheet h2 { font-size: 1.1rem; margin: 1.2rem 0 .4rem; border-bottom: 2px solid #000; break-after: avoid; }
.sheet .notes p, .sheet .comment td { font-style: italic; margin: .1rem 0; overflow-wrap: anywhere; }
.sheet table { border-collapse: collapse; width: 100%; font-variant-numeric: tabular-nums; }
.sheet th, .sheet td { padding: .12rem .3rem; border-bottom: 1px solid #aaa; text-align: right; }
.sheet th:first-child, .sheet td:first-child { text-align: left; overflow-wrap: anywhere; }
.sheet thead th { border-bottom: 1px solid #000; font-size: .8rem; vertical-align: bottom; }
.sheet tbody { break-inside: avoid; }
.sheet tr { break-inside: avoid; }
.sheet tr.category > * { border-top: 1.5px solid #000; font-weight: 600; }
.sheet tr.skill th { padding-left: 1.4rem; font-weight: normal; }
.sheet tr.comment td { text-align: left; border-bottom: none; }
.sheet .total { font-weight: 700; }
.sheet abbr { font-weight: normal; font-size: .85em; margin-left: .2em; text-decoration: none; }
.sheet tr.flagged > th:first-child { outline: 2px solid #000; outline-offset: -2px; }
.sheet .findings li { overflow-wrap: anywhere; }
.sheet .findings .error { font-weight: 700; }
.sheet input.edit { width: 4.2em; font: inherit; text-align: right; box-sizing: border-box; }
.sheet .legend { font-size: .8rem; }
@page { margin: 12mm; }
@media print {
  body { font-size: 8.5pt; }
  main.sheet { max-width: none; padding: 0; }
  .sheet section.skills { break-before: page; }
  .sheet h2 { margin-top: .6rem; }
  .sheet input.edit { border: none; width: 3em; padding: 0; }
  .sheet * { color: #000 !important; background: #fff !important; }
}
)css";

namespace {

// The lines that have a finding, and the findings' messages by line.
struct flags {
    // Filled once in sheettohtmlbody, before the first row is built. Several findings on one line
    // make one entry here; their messages are gathered by titleof.
    std::set<uint32_t> lines;
    // Scans all findings at each call, so rowattributes asks only for lines already known to be in
    // the set. The messages are still plain text here and are escaped by the caller.
    std::string titleof(const charactersheet &sheet, uint32_t line) const {
        std::string title;
        for (const sheetfinding &finding : sheet.findings)
            if (finding.line == line) title += (title.empty() ? "" : "\n") + finding.message;
        return title;
    }
};

// The attributes of a row read from line: its line, and whether it has a
// finding (whose messages become its title).
std::string rowattributes(const charactersheet &sheet, const flags &flagged, const char *cls, uint32_t line) {
    std::string attributes = " data-line=\"" + std::to_string(line) + "\"";
    std::string classes = cls;
    if (line != 0 && flagged.lines.count(line) > 0) {
        // Class names are separated by a space: "skill" becomes "skill flagged", while a stat row,
        // which passes an empty cls, gets just "flagged".
        classes += classes.empty() ? "flagged" : " flagged";
        attributes += " title=\"" + htmlescape(flagged.titleof(sheet, line)) + "\"";
    }
    // Each attribute brings its own leading space, so callers append the result directly to the
    // tag name. With no class at all the attribute is left out.
    return (classes.empty() ? "" : " class=\"" + classes + "\"") + attributes;
}

// An input field for a number of the file, named by its line and field.
std::string inputfield(int32_t value, uint32_t line, const char *field, const std::string &label) {
    // The label is escaped here, so callers pass it as plain text; escaping it earlier would show
    // the entities themselves. The field is written as it stands and has to be a plain literal
    // such as "addbonus1".
    return "<input class=\"edit\" type=\"number\" inputmode=\"numeric\" step=\"1\" value=\"" + std::to_string(value) +
           "\" data-line=\"" + std::to_string(line) + "\" data-field=\"" + field + "\" aria-label=\"" +
           htmlescape(label) + "\">";
}

// A number of the file: an input field when the sheet is editable.
std::string numbercell(const htmloptions &options, int32_t value, uint32_t line, const char *field,
                       const std::string &label) {
    // A number without a source line has no place in the file that an edit could go back to, so it
    // stays plain text even on an editable sheet.
    if (!options.editable || line == 0) return "<td>" + std::to_string(value) + "</td>";
    return "<td>" + inputfield(value, line, field, label) + "</td>";
}

// For computed numbers such as tablebonus and rankbonus, which are never offered for editing.
std::string cell(int32_t value) {
    return "<td>" + std::to_string(value) + "</td>";
}

// The place is a dotted path into the output of sheettojson, with array positions counted from 0:
// "stats.3.totalbonus" is the totalbonus of the fourth stat. Renaming a field or reordering an
// array there breaks these paths. It is written unescaped, so build it from literals and numbers
// only.
std::string totalcell(int32_t value, const std::string &place) {
    return "<td class=\"total\" data-total=\"" + place + "\">" + std::to_string(value) + "</td>";
}

// The columns must match the head of the table the rows go into (7 for stats, 6 for progressions,
// 10 for skills), or the comment won't span its table. An empty list gives an empty string, so
// callers need no test.
std::string commentrows(const std::vector<const sheetcomment *> &comments, int columns) {
    std::string rows;
    for (const sheetcomment *comment : comments)
        rows += "<tr class=\"comment\" data-line=\"" + std::to_string(comment->line) + "\"><td colspan=\"" +
                std::to_string(columns) + "\">" + htmlescape(comment->text) + "</td></tr>\n";
    return rows;
}

// The heading is no table, so comments found before the name and level can't become rows as
// elsewhere; they follow the header as paragraphs in a section of their own.
std::string headersection(const charactersheet &sheet) {
    const quorlen_character &character = sheet.character;
    // An empty name would leave an empty heading, so a placeholder takes its place. The data-line
    // is still the name's line.
    std::string html = "<header>\n<h1 data-line=\"" + std::to_string(sheet.lines.name) + "\">" +
                       htmlescape(character.name[0] != '\0' ? character.name : "(no name)") + "</h1>\n";
    html += "<p class=\"level\" data-line=\"" + std::to_string(sheet.lines.nivel) +
            "\">Level <span data-total=\"nivel\">" + std::to_string(character.nivel) + "</span></p>\n";
    html += "<p class=\"file\">" + htmlescape(sheet.file) + "</p>\n</header>\n";
    std::vector<const sheetcomment *> intro = commentsbefore(sheet, sheet.lines.name);
    // When name and level share a line number, which includes both being 0, the second call would
    // return the same comments and show them twice.
    if (sheet.lines.nivel != sheet.lines.name) {
        const std::vector<const sheetcomment *> level = commentsbefore(sheet, sheet.lines.nivel);
        intro.insert(intro.end(), level.begin(), level.end());
    }
    // No comments, no notes section: an empty one would only add blank space.
    if (intro.empty()) return html;
    html += "<section class=\"notes\">\n";
    for (const sheetcomment *comment : intro)
        html += "<p data-line=\"" + std::to_string(comment->line) + "\">" + htmlescape(comment->text) + "</p>\n";
    return html + "</section>\n";
}

// Returns nothing at all for a sheet without findings, so the heading never stands over an empty
// list. The findings keep the order they have in the sheet.
std::string findingssection(const charactersheet &sheet) {
    if (sheet.findings.empty()) return "";
    std::string html = "<section class=\"findings\">\n<h2>Findings</h2>\n<ul>\n";
    for (const sheetfinding &finding : sheet.findings)
        html += std::string("<li class=\"") + (finding.error ? "error" : "warning") + "\" data-line=\"" +
                std::to_string(finding.line) + "\" data-column=\"" + std::to_string(finding.column) + "\">Line " +
                std::to_string(finding.line) + ", column " + std::to_string(finding.column) + ": " +
                (finding.error ? "error: " : "warning: ") + htmlescape(finding.message) + "</li>\n";
    // The counts can exceed the findings kept in the list. With 150 errors and 70 warnings counted
    // and 200 findings kept, the last item reads "and 20 more". The first count is widened before
    // the addition, so that the sum isn't made in a narrower type.
    const size_t all = size_t{sheet.nerrors} + sheet.nwarnings;
    // The comparison has to come before the subtraction: both sides are unsigned, and a smaller
    // count would wrap round to a huge number.
    if (all > sheet.findings.size()) html += "<li>and " + std::to_string(all - sheet.findings.size()) + " more</li>\n";
    return html + "</ul>\n</section>\n";
}

// Goes through the stats in the record's order. The scores and the two added bonuses are inputs on
// an editable sheet; the table bonus and the total follow from other values and stay text.
std::string statssection(const charactersheet &sheet, const htmloptions &options, const flags &flagged) {
    std::string html =
        "<section class=\"stats\">\n<h2>Stats</h2>\n<table>\n<thead><tr><th scope=\"col\">Stat</th><th "
        "scope=\"col\">Score</th><th scope=\"col\">Second</th><th scope=\"col\">Table bonus</th><th "
        "scope=\"col\">Added 1</th><th scope=\"col\">Added 2</th><th scope=\"col\">Total</th></tr></thead>\n<tbody>\n";
    for (uint32_t row = 0; row < std::size(sheet.character.stats); row++) {
        const quorlen_stat &stat = sheet.character.stats[row];
        const uint32_t line = sheet.lines.stats[row];
        // Kept unescaped because it is used twice: escaped below for the row's heading, and as
        // part of the labels, which inputfield escapes itself.
        const std::string name = statnameof(sheet, row);
        html += commentrows(commentsbefore(sheet, line), 7);
        html += "<tr" + rowattributes(sheet, flagged, "", line) + "><th scope=\"row\">" + htmlescape(name) + " <abbr>" +
                htmlescape(abbreviationof(sheet, static_cast<uint8_t>(row))) + "</abbr></th>" +
                numbercell(options, stat.value, line, "value", name + " score") +
                numbercell(options, stat.secondvalue, line, "secondvalue", name + " second score") +
                cell(stat.tablebonus) +
                numbercell(options, stat.addbonus1, line, "addbonus1", name + " added bonus 1") +
                numbercell(options, stat.addbonus2, line, "addbonus2", name + " added bonus 2") +
                totalcell(stat.totalbonus, "stats." + std::to_string(row) + ".totalbonus") + "</tr>\n";
    }
    return html + "</tbody>\n</table>\n</section>\n";
}

// Takes a reference to an array of exactly five floats, one for each number column of the table,
// so an array of another length does not compile. The name goes out unescaped and must be a
// literal.
std::string progressionrow(const charactersheet &sheet, const flags &flagged, const char *name,
                           const float (&values)[5], uint32_t line) {
    std::string html = commentrows(commentsbefore(sheet, line), 6);
    html += "<tr" + rowattributes(sheet, flagged, "", line) + "><th scope=\"row\">" + name + "</th>";
    // The JSON parses its numbers from this same text, so the page and the JSON show the same
    // decimals.
    for (const float value : values) html += "<td>" + progressiontext(value) + "</td>";
    return html + "</tr>\n";
}

// Gets no options because progressions are shown as plain text on an editable sheet too.
std::string progressionssection(const charactersheet &sheet, const flags &flagged) {
    return "<section class=\"progressions\">\n<h2>Progressions</h2>\n<table>\n<thead><tr><th "
           "scope=\"col\">Progression</th><th scope=\"col\">No ranks</th><th scope=\"col\">Ranks 1-10</th><th "
           "scope=\"col\">11-20</th><th scope=\"col\">21-30</th><th scope=\"col\">31-40</th></tr></thead>\n<tbody>\n" +
           progressionrow(sheet, flagged, "BodyProgression", sheet.character.bodyprogression,
                          sheet.lines.bodyprogression) +
           progressionrow(sheet, flagged, "PPProgression", sheet.character.ppprogression, sheet.lines.ppprogression) +
           "</tbody>\n</table>\n</section>\n";
}

// The ranks of a category or skill: an input field (when editable and not
// na), then the multiplier.
std::string rankscell(const htmloptions &options, int32_t ranks, int32_t multiplier, uint32_t line,
                      const std::string &label) {
    // Ranks of -1 mean na, which is no number to edit; an input field would show the -1 itself.
    if (!options.editable || line == 0 || ranks == -1)
        return "<td>" + htmlescape(rankstext(ranks, multiplier)) + "</td>";
    // The multiplier stays outside the input, so that the field holds only the ranks: 5 ranks with
    // multiplier 2 give a field with 5 followed by "x2". A multiplier of 1 is not written.
    const std::string multiplied = multiplier != 1 ? "x" + std::to_string(multiplier) : "";
    return "<td>" + inputfield(ranks, line, "ranks", label + " ranks") + multiplied + "</td>";
}

// The index is the skill's place in the record's one flat array and picks its line; the position
// counts from 0 within the category, because the JSON nests skills in their category. If category
// 3 owns skills 12 to 14, skill 14 gets the place "categories.3.skills.2".
std::string skillrow(const charactersheet &sheet, const htmloptions &options, const flags &flagged, uint32_t category,
                     uint32_t index, uint32_t position) {
    const quorlen_skill &skill = sheet.character.skills[index];
    const uint32_t line = sheet.lines.skills[index];
    const std::string place = "categories." + std::to_string(category) + ".skills." + std::to_string(position);
    // The three empty cells stand under Kind, Stats and Costs, which only categories have. Without
    // them the numbers would slide out of their columns.
    return commentrows(commentsbefore(sheet, line), 10) + "<tr" + rowattributes(sheet, flagged, "skill", line) +
           "><th scope=\"row\">" + htmlescape(skill.name) + "</th><td></td><td></td><td></td>" +
           rankscell(options, skill.ranks, skill.multiplier, line, skill.name) + cell(skill.rankbonus) +
           cell(skill.categorybonus) + numbercell(options, skill.addbonus1, line, "addbonus1", "added bonus 1") +
           numbercell(options, skill.addbonus2, line, "addbonus2", "added bonus 2") +
           totalcell(skill.totalbonus, place + ".totalbonus") + "</tr>\n";
}

// Each category becomes a tbody of its own, holding its comments, its row and its skills, because
// the stylesheet asks the printer not to break inside a tbody.
std::string categorygroup(const charactersheet &sheet, const htmloptions &options, const flags &flagged,
                          uint32_t index) {
    const quorlen_category &category = sheet.character.categories[index];
    const uint32_t line = sheet.lines.categories[index];
    std::string html = "<tbody>\n" + commentrows(commentsbefore(sheet, line), 10);
    html += "<tr" + rowattributes(sheet, flagged, "category", line) + "><th scope=\"row\">" +
            htmlescape(category.name) + "</th><td>" + kindname(category.kind) + "</td><td>" +
            htmlescape(statstext(sheet, category)) + "</td><td>" + coststext(category) + "</td>" +
            rankscell(options, category.ranks, category.multiplier, line, category.name) + cell(category.rankbonus) +
            cell(category.statsbonus) +
            numbercell(options, category.addbonus1, line, "addbonus1", std::string(category.name) + " added bonus 1") +
            numbercell(options, category.addbonus2, line, "addbonus2", std::string(category.name) + " added bonus 2") +
            totalcell(category.totalbonus, "categories." + std::to_string(index) + ".totalbonus") + "</tr>\n";
    // The range is half open: first 12 and end 15 give skills 12, 13 and 14 at positions 0, 1 and
    // 2. Equal ends leave the category's row alone in its group.
    const skillrange skills = skillsof(sheet, index);
    for (uint32_t s = skills.first; s < skills.end; s++)
        html += skillrow(sheet, options, flagged, index, s, s - skills.first);
    return html + "</tbody>\n";
}

// Opens no tbody around the loop, since every category writes its own and they can't be nested.
std::string skillssection(const charactersheet &sheet, const htmloptions &options, const flags &flagged) {
    std::string html =
        "<section class=\"skills\">\n<h2>Categories and skills</h2>\n<table>\n<thead><tr><th scope=\"col\">Category "
        "or skill</th><th scope=\"col\">Kind</th><th scope=\"col\">Stats</th><th scope=\"col\">Costs</th><th "
        "scope=\"col\">Ranks</th><th scope=\"col\">Rank bonus</th><th scope=\"col\">Stats or category</th><th "
        "scope=\"col\">Added 1</th><th scope=\"col\">Added 2</th><th scope=\"col\">Total</th></tr></thead>\n";
    for (uint32_t index = 0; index < sheet.character.ncategories; index++)
        html += categorygroup(sheet, options, flagged, index);
    // These comments belong to no category's group, so they close the table in an extra one,
    // written only when there are any.
    const std::vector<const sheetcomment *> trailing = trailingcomments(sheet);
    if (!trailing.empty()) html += "<tbody>\n" + commentrows(trailing, 10) + "</tbody>\n";
    return html +
           "</table>\n<p class=\"legend\">Stats or category: for a category the total of its stats, for a skill "
           "the total of its category.</p>\n</section>\n";
}

}  // namespace

// Gives the main element without a document or style around it, for a page that has its own frame;
// such a page must supply SHEETCSS itself for the same look. The set of flagged lines has to be
// complete before the tables are built.
std::string sheettohtmlbody(const charactersheet &sheet, const htmloptions &options) {
    flags flagged;
    for (const sheetfinding &finding : sheet.findings) flagged.lines.insert(finding.line);
    return "<main class=\"sheet\">\n" + headersection(sheet) + findingssection(sheet) +
           statssection(sheet, options, flagged) + progressionssection(sheet, flagged) +
           skillssection(sheet, options, flagged) + "</main>\n";
}

// Wraps the body in a complete document that stands alone.
std::string sheettohtml(const charactersheet &sheet, const htmloptions &options) {
    // A title given in the options wins over the character's name. Both can be empty, and then
    // "Character sheet" is used below, since a page should not go without a title.
    const std::string title = options.title.empty() ? std::string(sheet.character.name) : options.title;
    // The stylesheet goes in raw: browsers don't decode entities inside a style element, so
    // escaping it would break the selectors written with ">".
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
           "content=\"width=device-width, initial-scale=1\">\n<title>" +
           htmlescape(title.empty() ? "Character sheet" : title) + "</title>\n<style>" + SHEETCSS +
           "</style>\n</head>\n<body>\n" + sheettohtmlbody(sheet, options) + "</body>\n</html>\n";
}
