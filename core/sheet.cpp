// Loading a character sheet: the reader with its diagnostics sink over the
// file's bytes, the two calculations in sheetcalc's order, the comments
// found and placed; and the texts of a sheet's parts that every renderer
// shows alike.
#include "core/sheet.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "core/sheetparts.h"

namespace {

// The most findings a sheet lists. The error and warning counts are taken from the sink's own
// counters, not from the length of the list.
constexpr uint32_t FINDINGSKEPT = 500;

// The lines of the parts of the sheet, in line order.
std::vector<uint32_t> partlines(const charactersheet &sheet) {
    const quorlen_sourcelines &lines = sheet.lines;
    std::vector<uint32_t> parts = {lines.name, lines.nivel, lines.bodyprogression, lines.ppprogression};
    parts.insert(parts.end(), std::begin(lines.stats), std::end(lines.stats));
    parts.insert(parts.end(), lines.categories, lines.categories + sheet.character.ncategories);
    parts.insert(parts.end(), lines.skills, lines.skills + sheet.character.nskills);
    // A line of 0 stands for a part that has no line in the file, so it is no place to put a
    // comment.
    std::erase(parts, 0u);
    // The parts are gathered by type, not by position, and findcomments needs them ascending for
    // its binary search.
    std::sort(parts.begin(), parts.end());
    return parts;
}

// The comment lines of text (their first byte '%'), each placed before the
// part that the next line of a part holds.
std::vector<sheetcomment> findcomments(const charactersheet &sheet, std::string_view text) {
    const std::vector<uint32_t> parts = partlines(sheet);
    std::vector<sheetcomment> comments;
    uint32_t line = 1;
    for (size_t start = 0; start < text.size(); line++) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view content = text.substr(start, end - start);
        // With CRLF line ends the '\r' would otherwise become the last character of the comment's
        // text.
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        if (!content.empty() && content[0] == '%') {
            const auto next = std::upper_bound(parts.begin(), parts.end(), line);
            comments.push_back({line, next == parts.end() ? 0 : *next, std::string(content.substr(1))});
        }
        start = end + 1;
    }
    return comments;
}

// Fills the names by row of the stats table. A missing column or cell leaves an empty string,
// which abbreviationof and statnameof replace with a text of their own.
void namestats(const quorlen_game &game, charactersheet *sheet) {
    const int32_t names = quorlen_searchcol(game.stats, QUORLENCOL_ENGLISHNAME);
    const int32_t abbreviations = quorlen_searchcol(game.stats, QUORLENCOL_ABREVIATURA);
    for (uint32_t row = 0; row < std::size(sheet->statnames); row++) {
        const char *name = names < 0 ? nullptr : quorlen_getelement(game.stats, static_cast<uint32_t>(names), row);
        const char *abbreviation =
            abbreviations < 0 ? nullptr : quorlen_getelement(game.stats, static_cast<uint32_t>(abbreviations), row);
        sheet->statnames[row] = name != nullptr ? name : "";
        sheet->abbreviations[row] = abbreviation != nullptr ? abbreviation : "";
    }
}

}  // namespace

// Replaces everything the sheet held, so one object can be loaded again. The record is reset
// first, then read, then calculated; the lines and counts are copied from the sink only after the
// reader has filled it.
void loadsheet(const quorlen_game &game, std::string_view text, const std::string &file, charactersheet *sheet) {
    sheet->file = file;
    sheet->character = quorlen_character{};
    std::vector<quorlen_finding> findings(FINDINGSKEPT);
    quorlen_charactersink sink{findings.data(), FINDINGSKEPT, 0, 0, 0, 0, {}};
    // A memory stream of no bytes is a file of none.
    static char none[1];
    // The stream is opened for reading only, so the cast does not lead to writes into the caller's
    // text.
    FILE *stream = fmemopen(text.empty() ? none : const_cast<char *>(text.data()), text.size(), "rb");
    if (stream != nullptr) {
        quorlen_readcharacter(&game, &sheet->character, stream, &sink);
        std::fclose(stream);
    }
    quorlen_calculatestatbonuses(&game, &sheet->character);
    quorlen_calculateskillbonuses(&sheet->character);
    sheet->lines = sink.lines;
    sheet->nlines = sink.nlines;
    sheet->nerrors = sink.nerrors;
    sheet->nwarnings = sink.nwarnings;
    sheet->findings.clear();
    // The vector has all its entries from the start; only the first nfindings were filled.
    for (uint32_t i = 0; i < sink.nfindings; i++)
        sheet->findings.push_back(
            {findings[i].line, findings[i].column, findings[i].severity == QUORLENERROR, findings[i].message});
    // Stable, so findings at the same line and column stay in the order the reader reported them.
    std::stable_sort(sheet->findings.begin(), sheet->findings.end(), [](const sheetfinding &a, const sheetfinding &b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    namestats(game, sheet);
    // Must follow the copying of the lines and the reading of the record: partlines uses both the
    // line numbers and the counts of categories and skills.
    sheet->comments = findcomments(*sheet, text);
}

// When the file cannot be read, the sheet is left untouched and error says why.
bool loadsheetfile(const quorlen_game &game, const std::string &path, charactersheet *sheet, std::string *error) {
    std::string text;
    if (!readcharacterfile(path, &text, error)) return false;
    loadsheet(game, text, path, sheet);
    return true;
}

// On false, text may still hold the part that was read; only a true result makes it usable.
bool readcharacterfile(const std::string &path, std::string *text, std::string *error) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    text->clear();
    char chunk[65536];
    size_t got = 0;
    // The size is tested before each read, so text passes the limit by at most one chunk. A file
    // of exactly the limit is accepted, and one more read finds its end.
    while (text->size() <= MAXCHARACTERFILE && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text->append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    // Kept before fclose, which may set errno itself.
    const int reason = errno;
    std::fclose(file);
    if (failed) *error = "cannot read " + path + ": " + std::strerror(reason);
    // The shift turns bytes into MiB, 1048576 giving 1.
    if (text->size() > MAXCHARACTERFILE)
        *error = path + " is larger than " + std::to_string(MAXCHARACTERFILE >> 20) + " MiB: no character file";
    return !failed && text->size() <= MAXCHARACTERFILE;
}

// ---- The parts' texts -------------------------------------------------------

const char *kindname(char kind) {
    switch (kind) {
        case '\0':
            return "normal";
        case 'l':
            return "limited";
        case 'c':
            return "combined";
        case 'e':
            return "special";
        default:
            return "unknown";
    }
}

// The normal kind gives an empty string, not a string holding one NUL byte.
std::string kindletter(char kind) {
    return kind == '\0' ? std::string() : std::string(1, kind);
}

// Ranks of -1 are written na, and a multiplier of 1 is left out: 5 and 2 give "5x2", -1 and 1 give
// "na".
std::string rankstext(int32_t ranks, int32_t multiplier) {
    std::string text = ranks == -1 ? "na" : std::to_string(ranks);
    if (multiplier != 1) text += "x" + std::to_string(multiplier);
    return text;
}

// The first cost is written even when it is 0; after it the first 0 ends the series, so 2, 5, 0
// gives "2/5".
std::string coststext(const quorlen_category &category) {
    std::string text = std::to_string(category.series[0]);
    for (size_t slot = 1; slot < std::size(category.series) && category.series[slot] != 0; slot++)
        text += "/" + std::to_string(category.series[slot]);
    return text;
}

// The row is checked against the array before it is used, so a row outside the stats also gives
// "--".
std::string abbreviationof(const charactersheet &sheet, uint8_t row) {
    if (row >= std::size(sheet.abbreviations) || sheet.abbreviations[row].empty()) return "--";
    return sheet.abbreviations[row];
}

std::string statstext(const charactersheet &sheet, const quorlen_category &category) {
    return abbreviationof(sheet, category.statrows[0]) + "/" + abbreviationof(sheet, category.statrows[1]) + "/" +
           abbreviationof(sheet, category.statrows[2]);
}

// The substitute counts from 1: row 0 without a name is "stat 1".
std::string statnameof(const charactersheet &sheet, uint32_t row) {
    if (row < std::size(sheet.statnames) && !sheet.statnames[row].empty()) return sheet.statnames[row];
    return "stat " + std::to_string(row + 1);
}

// Without a precision, to_chars writes the shortest text that reads back as the same float,
// whatever the locale, and 32 characters hold any of them. It adds no terminating NUL, so
// result.ptr marks the end.
std::string progressiontext(float value) {
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

namespace {

// The pointers lead into sheet.comments and hold only until that vector changes, as when the sheet
// is loaded again.
std::vector<const sheetcomment *> commentsat(const charactersheet &sheet, uint32_t before) {
    std::vector<const sheetcomment *> found;
    for (const sheetcomment &comment : sheet.comments)
        if (comment.before == before) found.push_back(&comment);
    return found;
}

}  // namespace

std::vector<const sheetcomment *> commentsbefore(const charactersheet &sheet, uint32_t line) {
    // A part without a line has 0 here, which in a comment means trailing; without this test such
    // a part would show the trailing comments as its own.
    if (line == 0) return {};
    return commentsat(sheet, line);
}

std::vector<const sheetcomment *> trailingcomments(const charactersheet &sheet) {
    return commentsat(sheet, 0);
}

// Relies on the skills standing in ascending order of category. The range is half open: with
// categories 0, 0, 2, 2, 2, index 2 gives {2, 5} and index 1 the empty {2, 2}.
skillrange skillsof(const charactersheet &sheet, uint32_t index) {
    const quorlen_character &character = sheet.character;
    uint32_t first = 0;
    while (first < character.nskills && character.skills[first].category < static_cast<int32_t>(index)) first++;
    uint32_t end = first;
    while (end < character.nskills && character.skills[end].category == static_cast<int32_t>(index)) end++;
    return {first, end};
}
