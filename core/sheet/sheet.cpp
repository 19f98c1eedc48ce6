// Loading a character sheet: the reader with its diagnostics sink over the
// file's bytes, the two calculations in sheetcalc's order, the comments
// found and placed; and the texts of a sheet's parts that every renderer
// shows alike.
#include "core/sheet/sheet.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "core/base/atomicfile.h"
#include "core/sheet/sheetparts.h"

namespace {

// The findings a sheet keeps to show; the rest are only counted.
constexpr uint32_t SHEETFINDINGSKEPT = 500;

// The lines of the parts of the sheet, in line order.
std::vector<uint32_t> partlines(const charactersheet &sheet) {
    const quorlen_sourcelines &lines = sheet.lines;
    std::vector<uint32_t> parts = {lines.name, lines.nivel, lines.bodyprogression, lines.ppprogression};
    parts.insert(parts.end(), std::begin(lines.stats), std::end(lines.stats));
    parts.insert(parts.end(), lines.categories, lines.categories + sheet.character.ncategories);
    parts.insert(parts.end(), lines.skills, lines.skills + sheet.character.nskills);
    std::erase(parts, 0u);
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
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        if (!content.empty() && content[0] == '%') {
            const auto next = std::upper_bound(parts.begin(), parts.end(), line);
            comments.push_back({line, next == parts.end() ? 0 : *next, std::string(content.substr(1))});
        }
        start = end + 1;
    }
    return comments;
}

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

// ---- Numbers beyond 32 bits --------------------------------------------------
// The library's calculation keeps every number in 32 bits, wrapping sums
// and rank counts and cutting rank bonuses. Each number is computed here
// again, exactly, from the same inputs the library took.

__attribute__((format(printf, 3, 4))) void tellbeyond(quorlen_charactersink *sink, uint32_t line, const char *format,
                                                      ...) {
    sink->nerrors += sink->nerrors < UINT32_MAX ? 1 : 0;
    if (sink->nfindings >= sink->capacity) return;
    quorlen_finding &finding = sink->findings[sink->nfindings++];
    finding.line = line;
    finding.column = 1;
    finding.severity = QUORLENERROR;
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(finding.message, sizeof finding.message, format, args);
    va_end(args);
}

bool fits(double value) {
    return value >= INT32_MIN && value <= INT32_MAX;  // false for NaN
}

// Tells a total (or a category's stat bonus) of what beyond 32 bits.
bool tellsum(quorlen_charactersink *sink, uint32_t line, const char *what, int64_t exact, int32_t shown) {
    if (fits(static_cast<double>(exact))) return false;
    tellbeyond(sink, line, "the %s %lld does not fit in 32 bits: shown as %d", what, static_cast<long long>(exact),
               shown);
    return true;
}

// The progressions the library computes a category's own ranks and its
// skills' ranks with.
struct rankprogressions {
    const float *category, *skill;
};

rankprogressions progressionsof(const quorlen_character &character, const quorlen_category &category,
                                rankprogressions before) {
    const std::string_view name(category.name, strnlen(category.name, sizeof category.name));
    if (category.kind == '\0') return {QUORLENPROGCAT_NORMAL, QUORLENPROGSKILL_NORMAL};
    if (category.kind == 'l') return {QUORLENPROGCAT_LIMITED, QUORLENPROGSKILL_LIMITED};
    if (category.kind == 'c') return {QUORLENPROGCAT_COMBINED, QUORLENPROGSKILL_COMBINED};
    if (category.kind != 'e') return before;
    if (name == "BodyDevelopment") return {QUORLENPROGCAT_LIMITED, character.bodyprogression};
    if (name == "PowerPointDevelopment") return {QUORLENPROGCAT_LIMITED, character.ppprogression};
    return {QUORLENPROGCAT_LIMITED, QUORLENPROGCAT_LIMITED};
}

// Tells a rank count, or the rank bonus of it under progression, beyond 32
// bits. A negative count is no ranks, as in the library.
bool tellranks(quorlen_charactersink *sink, uint32_t line, const float *progression, int32_t ranks, int32_t multiplier,
               int32_t shown) {
    const int64_t count = int64_t{ranks} * multiplier;
    if (!fits(static_cast<double>(count))) {
        tellbeyond(sink, line,
                   "the rank count %lld (ranks times multiplier) does not fit in 32 bits: the rank bonus %d "
                   "counts it wrapped",
                   static_cast<long long>(count), shown);
        return true;
    }
    double bonus = count > 0 ? 0 : progression[0];
    int64_t left = std::max<int64_t>(count, 0);
    for (int element = 1; element <= 4 && left > 0; element++) {
        const int64_t taken = element < 4 ? std::min<int64_t>(left, 10) : left;
        bonus += static_cast<double>(progression[element]) * static_cast<double>(taken);
        left -= taken;
    }
    if (fits(bonus)) return false;
    if (std::isnan(bonus))
        tellbeyond(sink, line, "the rank bonus is no number under its progression: shown as %d", shown);
    else
        tellbeyond(sink, line, "the rank bonus %.0f does not fit in 32 bits: shown as %d", bonus, shown);
    return true;
}

// The sum of the totals of a category's stats, as the library adds them.
int64_t statssum(const quorlen_character &character, const quorlen_category &category) {
    int64_t sum = 0;
    for (const uint8_t row : category.statrows)
        if (row < std::size(character.stats)) sum += character.stats[row].totalbonus;
    return sum;
}

void tellstats(const quorlen_character &character, quorlen_charactersink *sink) {
    for (size_t row = 0; row < std::size(character.stats); row++) {
        const quorlen_stat &stat = character.stats[row];
        tellsum(sink, sink->lines.stats[row], "total bonus", int64_t{stat.tablebonus} + stat.addbonus1 + stat.addbonus2,
                stat.totalbonus);
    }
}

// The first number of a category line beyond 32 bits, in the order computed.
void tellcategory(const quorlen_character &character, const quorlen_category &category, const float *progression,
                  uint32_t line, quorlen_charactersink *sink) {
    if (tellranks(sink, line, progression, category.ranks, category.multiplier, category.rankbonus)) return;
    if (tellsum(sink, line, "stat bonus", statssum(character, category), category.statsbonus)) return;
    tellsum(sink, line, "total bonus",
            int64_t{category.rankbonus} + category.statsbonus + category.addbonus1 + category.addbonus2,
            category.totalbonus);
}

void tellskill(const quorlen_skill &skill, const float *progression, uint32_t line, quorlen_charactersink *sink) {
    if (tellranks(sink, line, progression, skill.ranks, skill.multiplier, skill.rankbonus)) return;
    tellsum(sink, line, "total bonus",
            int64_t{skill.rankbonus} + skill.categorybonus + skill.addbonus1 + skill.addbonus2, skill.totalbonus);
}

// Walks the categories and their skills as the library does, one skill
// cursor moving forward only.
void tellcategories(const quorlen_character &character, quorlen_charactersink *sink) {
    const uint32_t ncategories = std::min<uint32_t>(character.ncategories, std::size(character.categories));
    const uint32_t nskills = std::min<uint32_t>(character.nskills, std::size(character.skills));
    rankprogressions inforce = {QUORLENPROGCAT_NORMAL, QUORLENPROGSKILL_NORMAL};
    uint32_t next = 0;
    for (uint32_t index = 0; index < ncategories; index++) {
        const quorlen_category &category = character.categories[index];
        inforce = progressionsof(character, category, inforce);
        tellcategory(character, category, inforce.category, sink->lines.categories[index], sink);
        for (; next < nskills && character.skills[next].category == static_cast<int32_t>(index); next++)
            tellskill(character.skills[next], inforce.skill, sink->lines.skills[next], sink);
    }
}

}  // namespace

void completecharacter(const quorlen_game &game, quorlen_character *character, quorlen_charactersink *sink) {
    quorlen_calculatestatbonuses(&game, character);
    quorlen_calculateskillbonuses(character);
    tellstats(*character, sink);
    tellcategories(*character, sink);
}

void loadsheet(const quorlen_game &game, std::string_view text, const std::string &file, charactersheet *sheet) {
    sheet->file = file;
    sheet->character = quorlen_character{};
    std::vector<quorlen_finding> findings(SHEETFINDINGSKEPT);
    quorlen_charactersink sink{findings.data(), SHEETFINDINGSKEPT, 0, 0, 0, 0, {}};
    // A memory stream of no bytes is a file of none.
    static char none[1];
    FILE *stream = fmemopen(text.empty() ? none : const_cast<char *>(text.data()), text.size(), "rb");
    if (stream != nullptr) {
        quorlen_readcharacter(&game, &sheet->character, stream, &sink);
        std::fclose(stream);
    }
    completecharacter(game, &sheet->character, &sink);
    sheet->lines = sink.lines;
    sheet->nlines = sink.nlines;
    sheet->nerrors = sink.nerrors;
    sheet->nwarnings = sink.nwarnings;
    sheet->findings.clear();
    for (uint32_t i = 0; i < sink.nfindings; i++)
        sheet->findings.push_back({findings[i].line, findings[i].column, findings[i].severity == QUORLENERROR,
                                   findings[i].message,
                                   findings[i].kind == QUORLENFINDING_NOSTAT ? int32_t{findings[i].stat} : -1});
    std::stable_sort(sheet->findings.begin(), sheet->findings.end(), [](const sheetfinding &a, const sheetfinding &b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    namestats(game, sheet);
    sheet->comments = findcomments(*sheet, text);
}

bool loadsheetfile(const quorlen_game &game, const std::string &path, charactersheet *sheet, std::string *error) {
    std::string text;
    if (!readcharacterfile(path, &text, error)) return false;
    loadsheet(game, text, path, sheet);
    return true;
}

result<std::string> readcharacterbytes(const std::string &path) {
    // Opened without waiting, so that a FIFO nobody writes to reads as empty
    // instead of hanging the run; then read as usual, so that a pipe that is
    // written to (a shell's <(...), /dev/stdin) is read to its end.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return makeerror(errorcode::filenotfound, "", path);
        return makeerror(errorcode::cannotread, "", path, {std::strerror(errno)});
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string text;
    const int reason = readupto(fd, MAXCHARACTERFILE, &text);
    close(fd);
    // A folder named for a file is bad use, not a failing system.
    if (reason != 0)
        return makeerror(reason == EISDIR ? errorcode::namedfolder : errorcode::cannotread, "", path,
                         {std::strerror(reason)});
    if (text.size() > MAXCHARACTERFILE)
        return makeerror(errorcode::filetoolarge, "", path, {std::to_string(MAXCHARACTERFILE >> 20) + " MiB"});
    return text;
}

bool readcharacterfile(const std::string &path, std::string *text, std::string *error) {
    result<std::string> read = readcharacterbytes(path);
    if (!read) {
        *error = errortext(read.error(), asnamed);
        return false;
    }
    *text = std::move(*read);
    return true;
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

std::string kindletter(char kind) {
    return kind == '\0' ? std::string() : std::string(1, kind);
}

std::string rankstext(int32_t ranks, int32_t multiplier) {
    std::string text = ranks == -1 ? "na" : std::to_string(ranks);
    if (multiplier != 1) text += "x" + std::to_string(multiplier);
    return text;
}

std::string coststext(const quorlen_category &category) {
    std::string text = std::to_string(category.series[0]);
    for (size_t slot = 1; slot < std::size(category.series) && category.series[slot] != 0; slot++)
        text += "/" + std::to_string(category.series[slot]);
    return text;
}

std::string abbreviationof(const charactersheet &sheet, uint8_t row) {
    if (row >= std::size(sheet.abbreviations) || sheet.abbreviations[row].empty()) return "--";
    return sheet.abbreviations[row];
}

std::string statstext(const charactersheet &sheet, const quorlen_category &category) {
    return abbreviationof(sheet, category.statrows[0]) + "/" + abbreviationof(sheet, category.statrows[1]) + "/" +
           abbreviationof(sheet, category.statrows[2]);
}

std::string statnameof(const charactersheet &sheet, uint32_t row) {
    if (row < std::size(sheet.statnames) && !sheet.statnames[row].empty()) return sheet.statnames[row];
    return "stat " + std::to_string(row + 1);
}

std::string progressiontext(float value) {
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

namespace {

std::vector<const sheetcomment *> commentsat(const charactersheet &sheet, uint32_t before) {
    std::vector<const sheetcomment *> found;
    for (const sheetcomment &comment : sheet.comments)
        if (comment.before == before) found.push_back(&comment);
    return found;
}

}  // namespace

std::vector<const sheetcomment *> commentsbefore(const charactersheet &sheet, uint32_t line) {
    if (line == 0) return {};
    return commentsat(sheet, line);
}

std::vector<const sheetcomment *> trailingcomments(const charactersheet &sheet) {
    return commentsat(sheet, 0);
}

skillrange skillsof(const charactersheet &sheet, uint32_t index) {
    const quorlen_character &character = sheet.character;
    uint32_t first = 0;
    while (first < character.nskills && character.skills[first].category < static_cast<int32_t>(index)) first++;
    uint32_t end = first;
    while (end < character.nskills && character.skills[end].category == static_cast<int32_t>(index)) end++;
    return {first, end};
}
