// The sheet as HTML: one page with its style inline, no script and nothing
// fetched, for the screen and for print. Every text of the file goes out
// through htmlescape; every row names its source line in data-line and
// every total its place in the JSON in data-total, so that a page script
// (or a test) can find them.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/text.h"
#include "core/sheet/sheet.h"
#include "core/sheet/sheetparts.h"

// Turns one loaded sheet into markup by joining strings, from the stylesheet below down to a whole
// page. The body builder first resolves each kept finding to the row it concerns, then hands that
// shared table to the section builders, which use it to flag rows, print notes under them and link
// to them from the findings list. Row ids, the anchors of findings and the link targets must
// therefore be spelled alike wherever they are built. Section builders call row builders, which
// call cell builders; escaping happens where a text is put into markup, so a finished fragment
// must not be escaped again.
const char SHEETCSS[] = R"css(
:root { color-scheme: light; }
body { margin: 0; background: #fff; color: #000; font: 15px/1.35 system-ui, sans-serif; }
main.sheet { max-width: 62rem; margin: 0 auto; padding: 1rem; box-sizing: border-box; }
.sheet h1 { font-size: 1.6rem; margin: 0; }
.sheet header p { margin: .1rem 0; }
.sheet .file, .sheet .longword { overflow-wrap: anywhere; }
.sheet h2 { font-size: 1.1rem; margin: 1.2rem 0 .4rem; border-bottom: 2px solid #000; break-after: avoid; }
.sheet .notes p, .sheet .comment td { font-style: italic; margin: .1rem 0; overflow-wrap: anywhere; }
.sheet table { border-collapse: collapse; width: 100%; font-variant-numeric: tabular-nums; }
.sheet th, .sheet td { padding: .12rem .3rem; border-bottom: 1px solid #aaa; text-align: right; }
.sheet th:first-child, .sheet td:first-child { text-align: left; }
.sheet th { overflow-wrap: normal; word-break: normal; hyphens: manual; }
.sheet thead th { border-bottom: 1px solid #000; font-size: .8rem; vertical-align: bottom; }
.sheet tr { break-inside: avoid; }
.sheet tr.category > * { border-top: 1.5px solid #000; font-weight: 600; }
.sheet tr.skill th { padding-left: 1.4rem; font-weight: normal; }
.sheet tr.comment td { text-align: left; border-bottom: none; }
.sheet .total { font-weight: 700; }
.sheet abbr { font-weight: normal; font-size: .85em; margin-left: .2em; text-decoration: none; }
.sheet tr.flagged > * { border-bottom: none; }
.sheet tr.flagged > th:first-child { border-left: 4px solid #a11d1d; }
.sheet .findingnote td, .sheet p.findingnote { text-align: left; color: #a11d1d; font-weight: 600; overflow-wrap: anywhere; }
.sheet .findingnote.warning td, .sheet p.findingnote.warning { color: #7a5a00; }
.sheet .findingnote .icon { display: inline-block; width: 1.2em; line-height: 1.2em; border-radius: 50%;
  text-align: center; color: #fff; background: #a11d1d; }
.sheet .findingnote.warning .icon { background: #7a5a00; }
.sheet :target, .sheet :target + .findingnote { background: #fff3c4; }
.sheet .findings li { overflow-wrap: anywhere; }
.sheet .findings .error { font-weight: 700; }
.sheet .findings .where { font-weight: normal; font-size: .85em; }
.sheet input.edit { width: 4.2em; font: inherit; text-align: right; box-sizing: border-box; }
.sheet .legend { font-size: .8rem; }
@media screen and (max-width: 40rem) {
  main.sheet { padding: .5rem; }
  .sheet table, .sheet tbody, .sheet tr { display: block; }
  .sheet thead { display: none; }
  .sheet tbody tr { display: grid; grid-template-columns: repeat(3, minmax(0, 1fr)); gap: 0 .4rem;
    padding: .3rem 0; border-bottom: 1px solid #aaa; }
  .sheet tbody tr.flagged { border-bottom: none; }
  .sheet tbody tr > * { border: none; padding: .05rem 0; text-align: left; }
  .sheet tbody th, .sheet tr.comment td, .sheet tr.findingnote td { grid-column: 1 / -1; }
  .sheet tr.skill th { padding-left: 0; }
  .sheet tr.skill { padding-left: 1rem; }
  .sheet tbody td:empty { display: none; }
  .sheet td[data-label]::before { content: attr(data-label); display: block; font-size: .75rem; color: #555;
    font-weight: normal; }
  .sheet tr.flagged > th:first-child { border-left: 4px solid #a11d1d; padding-left: .3rem; }
}
@page { margin: 12mm; }
@media print {
  body { font-size: 8.5pt; }
  main.sheet { max-width: none; padding: 0; }
  .sheet h2 { margin-top: .6rem; }
  .sheet .longword { overflow-wrap: normal; }
  .sheet input.edit { border: none; width: 3em; padding: 0; }
  .sheet * { color: #000 !important; background: #fff !important; }
}
)css";

namespace {

// Where a finding stands on the sheet: the id of the row it concerns and
// that row's name, for the link from the list; empty for a line that is no
// row of the sheet (a line the reader skipped).
struct findingplace {
    // The anchor is made from fixed words and indexes, so it goes into ids and links as it is. The
    // label may hold a name from the character file or the game's tables and is stored raw, so
    // whoever prints it has to escape it.
    std::string anchor, label;
};

// The row read from line.
findingplace placeofline(const charactersheet &sheet, uint32_t line) {
    const quorlen_sourcelines &lines = sheet.lines;
    const quorlen_character &character = sheet.character;
    if (line == 0) return {};
    // The tests run from the header down and the first match wins, so a line that gave both the
    // name and the level counts as the name's. The anchors returned here must equal the ids that
    // the header and the row builders write.
    if (line == lines.name) return {"sheet-name", "Name"};
    if (line == lines.nivel) return {"sheet-level", "Level"};
    if (line == lines.bodyprogression) return {"progression-body", "BodyProgression"};
    if (line == lines.ppprogression) return {"progression-pp", "PPProgression"};
    for (uint32_t row = 0; row < std::size(lines.stats); row++)
        if (lines.stats[row] == line) return {"stat-" + std::to_string(row), statnameof(sheet, row)};
    // Only the first ncategories entries are looked at, as the entries behind them belong to no
    // category of this character. The skill loop below is bounded by nskills in the same way.
    for (uint32_t index = 0; index < character.ncategories; index++)
        if (lines.categories[index] == line)
            return {"category-" + std::to_string(index), character.categories[index].name};
    for (uint32_t index = 0; index < character.nskills; index++)
        if (lines.skills[index] == line) return {"skill-" + std::to_string(index), character.skills[index].name};
    // An empty place means that the line belongs to no row; the findings list then prints the bare
    // line number instead of a link.
    return {};
}

// A stat never given is told at the end of the header, where no stat
// stands: its place is the row of its stat, the one that needs the line.
findingplace placeof(const charactersheet &sheet, const sheetfinding &finding) {
    // The finding's stat is -1 when it is not about a missing stat. The sign is tested before the
    // cast, since -1 as size_t would be a huge number; the upper bound keeps the anchor to a row
    // that the stats table really prints.
    if (finding.stat >= 0 && static_cast<size_t>(finding.stat) < std::size(sheet.lines.stats))
        return {"stat-" + std::to_string(finding.stat), statnameof(sheet, static_cast<uint32_t>(finding.stat))};
    return placeofline(sheet, finding.line);
}

// The places of the sheet's findings, one per finding, in order.
struct flags {
    // A reference, not a copy: the sheet has to outlive this object, and its findings must not be
    // changed or sorted again meanwhile, because places is matched to them by index.
    const charactersheet &sheet;
    std::vector<findingplace> places;
    explicit flags(const charactersheet &of) : sheet(of) {
        // One place is pushed for each finding, also an empty one for a finding without a row.
        // Skipping those would shift the later places against sheet.findings, and notes would then
        // show messages under the wrong rows.
        for (const sheetfinding &finding : of.findings) places.push_back(placeof(of, finding));
    }
    bool has(const std::string &anchor) const {
        // A linear search, run once for each row. Findings without a row have an empty anchor, so
        // asking for the empty anchor would find those; the row builders pass a real id.
        return std::any_of(places.begin(), places.end(),
                           [&](const findingplace &place) { return place.anchor == anchor; });
    }
    // The findings of the row anchor, shown under it as rows of columns
    // cells (or paragraphs when columns is 0): an icon and the message,
    // read without hovering.
    std::string notes(const std::string &anchor, int columns) const {
        std::string html;
        for (size_t i = 0; i < places.size(); i++) {
            // A row with several findings gets one note for each, in the order of sheet.findings,
            // which the loader sorts by line and then column.
            if (places[i].anchor != anchor) continue;
            const sheetfinding &finding = sheet.findings[i];
            const std::string severity = finding.error ? "error" : "warning";
            const std::string text =
                "<span class=\"icon\" aria-hidden=\"true\">!</span> " + severity + ": " + htmlescape(finding.message);
            // The paragraph form is for the header, which is no table; the row form has one cell
            // across the whole table, so columns must equal that table's column count. The
            // severity doubles as a class, and the stylesheet recolours the note when it is
            // "warning".
            html += columns == 0 ? "<p class=\"findingnote " + severity + "\">" + text + "</p>\n"
                                 : "<tr class=\"findingnote " + severity + "\"><td colspan=\"" +
                                       std::to_string(columns) + "\">" + text + "</td></tr>\n";
        }
        return html;
    }
};

// A name's class: a name with a word too long for a phone's column may
// break anywhere; every other name breaks only at its spaces.
std::string nameclass(std::string_view name) {
    // Counted in bytes, not characters, so letters of more than one byte reach the limit sooner.
    // "BodyDevelopment" has 15 and gets no class; "PowerPointDevelopment" has 21 and passes the
    // limit at its 19th byte.
    constexpr size_t LONGWORD = 18;
    size_t run = 0;
    for (const char c : name) {
        // Only a blank ends a word. A hyphen or a slash counts as part of the run, so a long
        // hyphenated name gets the class too.
        run = c == ' ' ? 0 : run + 1;
        if (run > LONGWORD) return " class=\"longword\"";
    }
    // The result is either empty or starts with a blank, so that callers can append it directly
    // behind a tag's name or another attribute.
    return "";
}

// The attributes of the row anchor read from line (0: no line gave it):
// its id, its line, and whether it has a finding.
std::string rowattributes(const flags &flagged, const std::string &cls, const std::string &anchor, uint32_t line) {
    std::string attributes = " id=\"" + anchor + "\"";
    if (line != 0) attributes += " data-line=\"" + std::to_string(line) + "\"";
    std::string classes = cls;
    // The blank is added only when a class already stands there: a skill with a finding gets
    // "skill flagged", a stat row just "flagged".
    if (flagged.has(anchor)) classes += classes.empty() ? "flagged" : " flagged";
    return (classes.empty() ? "" : " class=\"" + classes + "\"") + attributes;
}

// A cell with its column's name, which narrow screens show beside the value.
std::string td(const char *label, const std::string &content, const std::string &attributes = "") {
    // The content is taken as finished markup, since it may be an input field, so texts must be
    // escaped before they come here. The label should repeat the column's heading: on narrow
    // screens the stylesheet hides the table head and prints data-label instead.
    return "<td data-label=\"" + std::string(label) + "\"" + attributes + ">" + content + "</td>";
}

// An input field for a number of the file, named by its line and field,
// with its place in the JSON in data-place.
std::string inputfield(int32_t value, uint32_t line, const char *field, const std::string &place,
                       const std::string &label) {
    return "<input class=\"edit\" type=\"number\" inputmode=\"numeric\" step=\"1\" value=\"" + std::to_string(value) +
           "\" data-line=\"" + std::to_string(line) + "\" data-field=\"" + field + "\" data-place=\"" + place +
           "\" aria-label=\"" + htmlescape(label) + "\">";
}

// A number of the file under column label: an input field when the sheet
// is editable and a line gave it.
std::string numbercell(const htmloptions &options, const char *label, int32_t value, uint32_t line, const char *field,
                       const std::string &place, const std::string &name) {
    // Edits are addressed by source line, so a number that no line gave stays plain text even on
    // an editable sheet; there would be no line to replace it in.
    if (!options.editable || line == 0) return td(label, std::to_string(value));
    // The place of the row is extended by the field: place "stats.3" with field "value" gives
    // data-place "stats.3.value".
    return td(label, inputfield(value, line, field, place + "." + field, name));
}

// A number the calculation gives, with its place in the JSON in data-total.
std::string computedcell(const char *label, int32_t value, const std::string &place, const char *field) {
    // Stays plain text on an editable sheet as well, since the number is derived from others and
    // has no field of its own in the file.
    return td(label, std::to_string(value), " data-total=\"" + place + "." + field + "\"");
}

std::string totalcell(int32_t value, const std::string &place) {
    // The same as a computed cell for totalbonus, but with the class that the stylesheet prints
    // bold. For place "categories.2" the data-total is "categories.2.totalbonus".
    return td("Total", std::to_string(value), " class=\"total\" data-total=\"" + place + ".totalbonus\"");
}

std::string commentrows(const std::vector<const sheetcomment *> &comments, int columns) {
    // No comments give an empty string, so callers can put the result before a row without testing
    // first. The column count must be that of the table, or the comment's cell would not span it.
    std::string rows;
    for (const sheetcomment *comment : comments)
        rows += "<tr class=\"comment\" data-line=\"" + std::to_string(comment->line) + "\"><td colspan=\"" +
                std::to_string(columns) + "\">" + htmlescape(comment->text) + "</td></tr>\n";
    return rows;
}

// The name, level and file; in a larger page, which shows the name and
// level already, only the findings of those lines.
std::string headersection(const charactersheet &sheet, const htmloptions &options, const flags &flagged) {
    const quorlen_character &character = sheet.character;
    // The character's name is empty when the file gave none; the placeholder keeps the heading
    // from being blank.
    const std::string name = character.name[0] != '\0' ? character.name : "(no name)";
    // The id stands on the header element and not on the heading, so links to the name's findings
    // still have a target when the heading is left out of a larger page.
    std::string html = "<header id=\"sheet-name\">\n";
    if (!options.inpage)
        html += "<h1 data-line=\"" + std::to_string(sheet.lines.name) + "\"" + nameclass(name) + ">" +
                htmlescape(name) + "</h1>\n";
    html += flagged.notes("sheet-name", 0);
    if (!options.inpage)
        html += "<p class=\"level\" id=\"sheet-level\" data-line=\"" + std::to_string(sheet.lines.nivel) +
                "\">Level <span data-total=\"nivel\">" + std::to_string(character.nivel) + "</span></p>\n";
    html += flagged.notes("sheet-level", 0);
    if (!options.inpage) html += "<p class=\"file\">" + htmlescape(sheet.file) + "</p>\n";
    html += "</header>\n";
    std::vector<const sheetcomment *> intro = commentsbefore(sheet, sheet.lines.name);
    // When one line gave both the name and the level, its comments are already in intro and would
    // otherwise be shown twice. When both are 0, neither call returns anything.
    if (sheet.lines.nivel != sheet.lines.name) {
        const std::vector<const sheetcomment *> level = commentsbefore(sheet, sheet.lines.nivel);
        intro.insert(intro.end(), level.begin(), level.end());
    }
    if (intro.empty()) return html;
    html += "<section class=\"notes\">\n";
    for (const sheetcomment *comment : intro)
        html += "<p data-line=\"" + std::to_string(comment->line) + "\">" + htmlescape(comment->text) + "</p>\n";
    return html + "</section>\n";
}

// The findings in a list, each linking to the row it concerns.
std::string findingssection(const charactersheet &sheet, const flags &flagged) {
    if (sheet.findings.empty()) return "";
    std::string html = "<section class=\"findings\">\n<h2>Findings</h2>\n<ul>\n";
    for (size_t i = 0; i < sheet.findings.size(); i++) {
        const sheetfinding &finding = sheet.findings[i];
        // Same index as the finding: flagged must have been built from this very sheet.
        const findingplace &place = flagged.places[i];
        const std::string where = "line " + std::to_string(finding.line) + ", column " + std::to_string(finding.column);
        html += std::string("<li class=\"") + (finding.error ? "error" : "warning") + "\" data-line=\"" +
                std::to_string(finding.line) + "\" data-column=\"" + std::to_string(finding.column) + "\">";
        html += place.anchor.empty() ? "Line " + std::to_string(finding.line)
                                     : "<a href=\"#" + place.anchor + "\">" + htmlescape(place.label) + "</a>";
        html += std::string(": ") + (finding.error ? "error: " : "warning: ") + htmlescape(finding.message);
        // With a link, the text before shows the row's name, so line and column follow in
        // brackets. Without one, the line number was already printed and only the column is added.
        if (!place.anchor.empty())
            html += " <span class=\"where\">(" + where + ")</span>";
        else
            html += " <span class=\"where\">(column " + std::to_string(finding.column) + ")</span>";
        html += "</li>\n";
    }
    // The counters also include findings that were not kept, so the difference is what the list
    // leaves out: 620 errors and 30 warnings with 500 kept end in "and 150 more". Widening before
    // the addition keeps two large 32-bit counters from wrapping.
    const size_t all = size_t{sheet.nerrors} + sheet.nwarnings;
    if (all > sheet.findings.size()) html += "<li>and " + std::to_string(all - sheet.findings.size()) + " more</li>\n";
    return html + "</ul>\n</section>\n";
}

std::string statssection(const charactersheet &sheet, const htmloptions &options, const flags &flagged) {
    std::string html =
        "<section class=\"stats\">\n<h2>Stats</h2>\n<table>\n<thead><tr><th scope=\"col\">Stat</th><th "
        "scope=\"col\">Score</th><th scope=\"col\">Second</th><th scope=\"col\">Table bonus</th><th "
        "scope=\"col\">Added 1</th><th scope=\"col\">Added 2</th><th scope=\"col\">Total</th></tr></thead>\n<tbody>\n";
    // Every stat gets a row, whether or not the file gave it, so a finding about a missing stat
    // has a row to link to.
    for (uint32_t row = 0; row < std::size(sheet.character.stats); row++) {
        const quorlen_stat &stat = sheet.character.stats[row];
        const uint32_t line = sheet.lines.stats[row];
        const std::string name = statnameof(sheet, row);
        const std::string place = "stats." + std::to_string(row);
        const std::string anchor = "stat-" + std::to_string(row);
        html += commentrows(commentsbefore(sheet, line), 7);
        // The notes come directly behind the row they belong to: the stylesheet drops the flagged
        // row's lower border to join them, and highlights the note next to a linked row. Nothing
        // may be put between the two. The 7 is the number of headings above.
        html += "<tr" + rowattributes(flagged, "", anchor, line) + "><th scope=\"row\"" + nameclass(name) + ">" +
                htmlescape(name) + " <abbr>" + htmlescape(abbreviationof(sheet, static_cast<uint8_t>(row))) +
                "</abbr></th>" + numbercell(options, "Score", stat.value, line, "value", place, name + " score") +
                numbercell(options, "Second", stat.secondvalue, line, "secondvalue", place, name + " second score") +
                computedcell("Table bonus", stat.tablebonus, place, "tablebonus") +
                numbercell(options, "Added 1", stat.addbonus1, line, "addbonus1", place, name + " added bonus 1") +
                numbercell(options, "Added 2", stat.addbonus2, line, "addbonus2", place, name + " added bonus 2") +
                totalcell(stat.totalbonus, place) + "</tr>\n" + flagged.notes(anchor, 7);
    }
    return html + "</tbody>\n</table>\n</section>\n";
}

std::string progressionrow(const charactersheet &sheet, const flags &flagged, const char *name, const char *anchor,
                           const float (&values)[5], uint32_t line) {
    // One label for each of the five values, in the order of the array and with the wording of the
    // table's head. The parameter is a reference to an array of exactly 5, so std::size works on
    // it and another length does not compile.
    static const char *const LABELS[] = {"No ranks", "Ranks 1-10", "11-20", "21-30", "31-40"};
    std::string html = commentrows(commentsbefore(sheet, line), 6);
    html += "<tr" + rowattributes(flagged, "", anchor, line) + "><th scope=\"row\">" + name + "</th>";
    for (size_t i = 0; i < std::size(values); i++) html += td(LABELS[i], progressiontext(values[i]));
    return html + "</tr>\n" + flagged.notes(anchor, 6);
}

std::string progressionssection(const charactersheet &sheet, const flags &flagged) {
    // Both rows are printed in this fixed order, whichever came first in the file. Their anchors
    // must match those that placeofline returns.
    return "<section class=\"progressions\">\n<h2>Progressions</h2>\n<table>\n<thead><tr><th "
           "scope=\"col\">Progression</th><th scope=\"col\">No ranks</th><th scope=\"col\">Ranks 1-10</th><th "
           "scope=\"col\">11-20</th><th scope=\"col\">21-30</th><th scope=\"col\">31-40</th></tr></thead>\n<tbody>\n" +
           progressionrow(sheet, flagged, "BodyProgression", "progression-body", sheet.character.bodyprogression,
                          sheet.lines.bodyprogression) +
           progressionrow(sheet, flagged, "PPProgression", "progression-pp", sheet.character.ppprogression,
                          sheet.lines.ppprogression) +
           "</tbody>\n</table>\n</section>\n";
}

// The ranks of a category or skill: an input field (when editable and not
// na), then the multiplier.
std::string rankscell(const htmloptions &options, int32_t ranks, int32_t multiplier, uint32_t line,
                      const std::string &place, const std::string &name) {
    // Ranks of -1 are shown as "na" and get no input field even on an editable sheet. In the plain
    // form the multiplier is part of the text: 5 ranks with multiplier 2 read "5x2".
    if (!options.editable || line == 0 || ranks == -1) return td("Ranks", htmlescape(rankstext(ranks, multiplier)));
    // The multiplier stays outside the input field, because a change replaces the ranks alone; 5
    // ranks with multiplier 2 show a field holding 5, followed by "x2".
    const std::string multiplied = multiplier != 1 ? "x" + std::to_string(multiplier) : "";
    return td("Ranks", inputfield(ranks, line, "ranks", place + ".ranks", name + " ranks") + multiplied);
}

// The bonus a category draws from its stats, or a skill from its category.
struct drawnbonus {
    // The label is the column's name for narrow screens, and the field is the JSON name that ends
    // data-total: statsbonus for a category, categorybonus for a skill.
    const char *label, *field;
    int32_t value;
};

// The cells from the ranks to the total, alike for a category and a skill.
template <typename ranked>
std::string rankedcells(const htmloptions &options, const ranked &part, const drawnbonus &drawn, uint32_t line,
                        const std::string &place, const std::string &name) {
    // Gives six cells in the order of the table's last six headings. Any type with the members
    // used here fits, which is why the one bonus named differently in categories and skills comes
    // in through drawn.
    return rankscell(options, part.ranks, part.multiplier, line, place, name) +
           computedcell("Rank bonus", part.rankbonus, place, "rankbonus") +
           computedcell(drawn.label, drawn.value, place, drawn.field) +
           numbercell(options, "Added 1", part.addbonus1, line, "addbonus1", place, name + " added bonus 1") +
           numbercell(options, "Added 2", part.addbonus2, line, "addbonus2", place, name + " added bonus 2") +
           totalcell(part.totalbonus, place);
}

// The name cell of a category or skill, with its roll button when asked.
std::string namecell(const htmloptions &options, const std::string &name) {
    // Escaped once and used as text and inside two attributes. nameclass gets the raw name
    // instead, since escaping would lengthen words and distort its count.
    const std::string escaped = htmlescape(name);
    const std::string button = options.rollable
                                   ? " <button type=\"button\" class=\"rollskill\" data-skill=\"" + escaped +
                                         "\" aria-label=\"Roll " + escaped + "\" aria-haspopup=\"dialog\">Roll</button>"
                                   : "";
    return "<th scope=\"row\"" + nameclass(name) + ">" + escaped + button + "</th>";
}

std::string skillrow(const charactersheet &sheet, const htmloptions &options, const flags &flagged, uint32_t category,
                     uint32_t index, uint32_t position) {
    const quorlen_skill &skill = sheet.character.skills[index];
    const uint32_t line = sheet.lines.skills[index];
    // Two numberings meet here: the place counts within the category, the anchor over all skills
    // of the character. If category 2 holds skills 5 to 7, skill 6 has the place
    // "categories.2.skills.1" and the anchor "skill-6".
    const std::string place = "categories." + std::to_string(category) + ".skills." + std::to_string(position);
    const std::string anchor = "skill-" + std::to_string(index);
    const std::string name = skill.name;
    return commentrows(commentsbefore(sheet, line), 10) + "<tr" + rowattributes(flagged, "skill", anchor, line) + ">" +
           namecell(options, name) + "<td></td><td></td><td></td>" +
           rankedcells(options, skill, {"Category", "categorybonus", skill.categorybonus}, line, place, name) +
           "</tr>\n" + flagged.notes(anchor, 10);
}

std::string categorygroup(const charactersheet &sheet, const htmloptions &options, const flags &flagged,
                          uint32_t index) {
    const quorlen_category &category = sheet.character.categories[index];
    const uint32_t line = sheet.lines.categories[index];
    const std::string place = "categories." + std::to_string(index);
    const std::string anchor = "category-" + std::to_string(index);
    const std::string name = category.name;
    // Each category opens a table body of its own that also holds its skills. The comments before
    // the category go inside it, as they belong above its row.
    std::string html = "<tbody>\n" + commentrows(commentsbefore(sheet, line), 10);
    // The stats text is escaped because its abbreviations come from the game's tables; the kind is
    // one of a few fixed words and the costs are digits and slashes.
    html += "<tr" + rowattributes(flagged, "category", anchor, line) + ">" + namecell(options, name) +
            td("Kind", kindname(category.kind)) + td("Stats", htmlescape(statstext(sheet, category))) +
            td("Costs", coststext(category)) +
            rankedcells(options, category, {"Stats", "statsbonus", category.statsbonus}, line, place, name) +
            "</tr>\n" + flagged.notes(anchor, 10);
    // The range is half open and empty for a category without skills, in which case the body holds
    // only the category's own rows. Subtracting first turns the overall index into the position
    // within the category.
    const skillrange skills = skillsof(sheet, index);
    for (uint32_t s = skills.first; s < skills.end; s++)
        html += skillrow(sheet, options, flagged, index, s, s - skills.first);
    return html + "</tbody>\n";
}

std::string skillssection(const charactersheet &sheet, const htmloptions &options, const flags &flagged) {
    std::string html =
        "<section class=\"skills\">\n<h2>Categories and skills</h2>\n<table>\n<thead><tr><th scope=\"col\">Category "
        "or skill</th><th scope=\"col\">Kind</th><th scope=\"col\">Stats</th><th scope=\"col\">Costs</th><th "
        "scope=\"col\">Ranks</th><th scope=\"col\">Rank bonus</th><th scope=\"col\">Stats or category</th><th "
        "scope=\"col\">Added 1</th><th scope=\"col\">Added 2</th><th scope=\"col\">Total</th></tr></thead>\n";
    for (uint32_t index = 0; index < sheet.character.ncategories; index++)
        html += categorygroup(sheet, options, flagged, index);
    // Comments that no later part follows would be lost without this, since each row only prints
    // those placed before its own line. They get a body of their own, and only when there are any,
    // so no empty body is left at the end.
    const std::vector<const sheetcomment *> trailing = trailingcomments(sheet);
    if (!trailing.empty()) html += "<tbody>\n" + commentrows(trailing, 10) + "</tbody>\n";
    return html +
           "</table>\n<p class=\"legend\">Stats or category: for a category the total of its stats, for a skill "
           "the total of its category.</p>\n</section>\n";
}

}  // namespace

std::string sheettohtmlbody(const charactersheet &sheet, const htmloptions &options) {
    // Built once and only read by the sections, so these may be evaluated in any order. It refers
    // to sheet and lives only as long as this call; the sections return strings and keep no hold
    // on it.
    const flags flagged(sheet);
    const std::string element = options.inpage ? "section" : "main";
    return "<" + element + " class=\"sheet\">\n" + headersection(sheet, options, flagged) +
           findingssection(sheet, flagged) + statssection(sheet, options, flagged) +
           progressionssection(sheet, flagged) + skillssection(sheet, options, flagged) + "</" + element + ">\n";
}

std::string sheettohtml(const charactersheet &sheet, const htmloptions &options) {
    // The title falls back in two steps: the one asked for, else the character's name, else
    // "Character sheet" when both are empty. It is kept raw here and escaped where it is put in.
    const std::string title = options.title.empty() ? std::string(sheet.character.name) : options.title;
    // The stylesheet goes in unescaped, because the text of a style element is not decoded like
    // other text; it must therefore never contain a closing style tag.
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
           "content=\"width=device-width, initial-scale=1\">\n<title>" +
           htmlescape(title.empty() ? "Character sheet" : title) + "</title>\n<style>" + SHEETCSS +
           "</style>\n</head>\n<body>\n" + sheettohtmlbody(sheet, options) + "</body>\n</html>\n";
}
