// The sheet as text for a terminal: a heading per section and tables whose
// columns are as wide as their widest cell; the character file's comments
// stand as lines of their own where they stood in the file.
#include <algorithm>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/sheet/sheet.h"
#include "core/sheet/sheetparts.h"

namespace {

// A table of text: rows of cells, or lines of their own between them.
// The first column is aligned left, the others right.
struct texttable {
    // The number of headings fixes the number of columns: rendertable neither measures nor prints
    // a cell beyond them.
    std::vector<std::string> header;
    struct row {
        std::vector<std::string> cells;  // empty: line holds a line of its own
        // Printed as it stands and left out of the column widths, so a long comment does not widen
        // the table.
        std::string line;
    };
    std::vector<row> rows;
};

// Names come from the file as raw bytes, so each cell is repaired here, before rendertable
// measures and pads it. The cells must not be empty: an empty list marks a line of its own.
void addcells(texttable &table, std::vector<std::string> cells) {
    for (std::string &cell : cells) cell = validutf8(cell);
    table.rows.push_back({std::move(cells), {}});
}

void addcomments(texttable &table, const std::vector<const sheetcomment *> &comments) {
    for (const sheetcomment *comment : comments) table.rows.push_back({{}, validutf8("%" + comment->text)});
}

// Works in two passes: the header and every row are measured first, since a late row can widen a
// column that the first printed line already uses.
std::string rendertable(const texttable &table) {
    std::vector<size_t> widths(table.header.size(), 0);
    auto measure = [&](const std::vector<std::string> &texts) {
        for (size_t c = 0; c < texts.size() && c < widths.size(); c++)
            widths[c] = std::max(widths[c], displaywidth(texts[c]));
    };
    measure(table.header);
    for (const texttable::row &row : table.rows) measure(row.cells);
    // Cells are two spaces apart. With widths 5 and 5, the cells "Fu" and "7" become "Fu", three
    // spaces of padding, the gap of two, then four spaces and "7". Blanks left at the end of the
    // line are cut.
    auto renderrow = [&](const std::vector<std::string> &texts) {
        std::string line;
        for (size_t c = 0; c < texts.size() && c < widths.size(); c++)
            line += (c == 0 ? "" : "  ") + padded(texts[c], widths[c], c > 0);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line + "\n";
    };
    std::string text = renderrow(table.header);
    for (const texttable::row &row : table.rows) text += row.cells.empty() ? row.line + "\n" : renderrow(row.cells);
    return text;
}

std::string heading(const charactersheet &sheet) {
    const quorlen_character &character = sheet.character;
    std::string text = validutf8(character.name[0] != '\0' ? character.name : "(no name)");
    text += ", level " + std::to_string(character.nivel) + "\n" + validutf8(sheet.file) + "\n";
    std::vector<const sheetcomment *> intro = commentsbefore(sheet, sheet.lines.name);
    const std::vector<const sheetcomment *> level = commentsbefore(sheet, sheet.lines.nivel);
    // When both parts have the same line number, the two calls ask for the same comments, and
    // adding the second list would print them twice.
    if (sheet.lines.nivel != sheet.lines.name) intro.insert(intro.end(), level.begin(), level.end());
    if (!intro.empty()) text += "\n";
    for (const sheetcomment *comment : intro) text += validutf8("%" + comment->text) + "\n";
    return text;
}

std::string findings(const charactersheet &sheet) {
    if (sheet.findings.empty()) return "";
    std::string text = "\nFindings\n";
    for (const sheetfinding &finding : sheet.findings)
        text += "  line " + std::to_string(finding.line) + ", column " + std::to_string(finding.column) + ": " +
                (finding.error ? "error: " : "warning: ") + validutf8(finding.message) + "\n";
    // The counts can exceed the findings kept in the list: with 70 errors, 50 warnings and 100
    // findings listed, the last line says "and 20 more". The comparison comes before the
    // subtraction because the sizes are unsigned and would wrap.
    const size_t all = size_t{sheet.nerrors} + sheet.nwarnings;
    if (all > sheet.findings.size()) text += "  and " + std::to_string(all - sheet.findings.size()) + " more\n";
    return text;
}

std::string stats(const charactersheet &sheet) {
    texttable table{{"Stats", "Score", "Second", "Table", "Added 1", "Added 2", "Total"}, {}};
    // Every slot of the fixed array gets a row, also a stat that no line of the file gave; its
    // line is 0, which brings no comments.
    for (uint32_t row = 0; row < std::size(sheet.character.stats); row++) {
        const quorlen_stat &stat = sheet.character.stats[row];
        addcomments(table, commentsbefore(sheet, sheet.lines.stats[row]));
        addcells(table,
                 {statnameof(sheet, row) + " (" + abbreviationof(sheet, static_cast<uint8_t>(row)) + ")",
                  std::to_string(stat.value), std::to_string(stat.secondvalue), std::to_string(stat.tablebonus),
                  std::to_string(stat.addbonus1), std::to_string(stat.addbonus2), std::to_string(stat.totalbonus)});
    }
    return "\n" + rendertable(table);
}

// The five values stand under the five headings after the first, so values[0] is the one for no
// ranks.
void addprogression(texttable &table, const char *name, const float (&values)[5]) {
    std::vector<std::string> cells = {name};
    // progressiontext gives "2.5" where std::to_string would give "2.500000".
    for (const float value : values) cells.push_back(progressiontext(value));
    addcells(table, std::move(cells));
}

std::string progressions(const charactersheet &sheet) {
    texttable table{{"Progressions", "No ranks", "1-10", "11-20", "21-30", "31-40"}, {}};
    addcomments(table, commentsbefore(sheet, sheet.lines.bodyprogression));
    addprogression(table, "BodyProgression", sheet.character.bodyprogression);
    addcomments(table, commentsbefore(sheet, sheet.lines.ppprogression));
    addprogression(table, "PPProgression", sheet.character.ppprogression);
    return "\n" + rendertable(table);
}

std::string categories(const charactersheet &sheet) {
    const quorlen_character &character = sheet.character;
    texttable table{
        {"Categories and skills", "Kind", "Stats", "Costs", "Ranks", "Rank", "Stats", "Added 1", "Added 2", "Total"},
        {}};
    for (uint32_t index = 0; index < character.ncategories; index++) {
        const quorlen_category &category = character.categories[index];
        addcomments(table, commentsbefore(sheet, sheet.lines.categories[index]));
        addcells(table, {category.name, kindname(category.kind), statstext(sheet, category), coststext(category),
                         rankstext(category.ranks, category.multiplier), std::to_string(category.rankbonus),
                         std::to_string(category.statsbonus), std::to_string(category.addbonus1),
                         std::to_string(category.addbonus2), std::to_string(category.totalbonus)});
        const skillrange skills = skillsof(sheet, index);
        // s indexes the whole record's skills, not those of this category, so it also fits
        // lines.skills. An empty range leaves the category's row alone.
        for (uint32_t s = skills.first; s < skills.end; s++) {
            const quorlen_skill &skill = character.skills[s];
            addcomments(table, commentsbefore(sheet, sheet.lines.skills[s]));
            // The two spaces indent the skill under its category. The three empty cells hold the
            // places of kind, stats and costs; without them the numbers would slide under the
            // wrong headings.
            addcells(table, {"  " + std::string(skill.name), "", "", "", rankstext(skill.ranks, skill.multiplier),
                             std::to_string(skill.rankbonus), std::to_string(skill.categorybonus),
                             std::to_string(skill.addbonus1), std::to_string(skill.addbonus2),
                             std::to_string(skill.totalbonus)});
        }
    }
    // These comments precede no part, so no call above has added them; they go in once, after the
    // last category.
    addcomments(table, trailingcomments(sheet));
    return "\n" + rendertable(table) +
           "\nRank: the rank bonus. Stats: for a category the total of its stats, for a skill its category's total.\n";
}

}  // namespace

std::string sheettotext(const charactersheet &sheet) {
    // Each section after the heading starts with its own line break, which makes the blank line
    // between sections. Findings return an empty text when there are none, so no gap is left.
    return heading(sheet) + findings(sheet) + stats(sheet) + progressions(sheet) + categories(sheet);
}
