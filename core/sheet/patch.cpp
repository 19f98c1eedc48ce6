// Editing numbers in place. Each line kind's numbers are found the way the
// reader scans them (blanks, signs, digits; a category line's stats and
// series first, an 'x' and multiplier after the ranks), but only to learn
// where a number's bytes lie: what the edited file means is decided by the
// reader alone, which the caller runs again on the result.
#include "core/sheet/patch.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace {

const editablefield FIELDS[] = {
    {linekind::stat, "value", 0, 0, 1000},
    {linekind::stat, "secondvalue", 1, 0, 1000},
    {linekind::stat, "addbonus1", 3, -10000, 10000},
    {linekind::stat, "addbonus2", 4, -10000, 10000},
    // Category lines: ranks, then rank bonus, stat bonus, added bonuses.
    {linekind::category, "ranks", 0, 0, 1000},
    {linekind::category, "addbonus1", 3, -10000, 10000},
    {linekind::category, "addbonus2", 4, -10000, 10000},
    // Skill lines: ranks, then rank bonus, category bonus, added bonuses.
    {linekind::skill, "ranks", 0, 0, 1000},
    {linekind::skill, "addbonus1", 3, -10000, 10000},
    {linekind::skill, "addbonus2", 4, -10000, 10000},
    {linekind::level, "nivel", 0, 0, 1000},
};

struct span {
    size_t start, length;
};

bool blank(char c) {
    return c == ' ' || c == '\t';
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// The number at text[at] as the reader scans one: blanks, signs, digits.
// Returns the span of its signs and digits (empty when no digit follows)
// and moves at past it.
span scannumber(std::string_view text, size_t *at) {
    while (*at < text.size() && blank(text[*at])) ++*at;
    const size_t start = *at;
    while (*at < text.size() && (text[*at] == '+' || text[*at] == '-')) ++*at;
    const size_t digits = *at;
    while (*at < text.size() && digit(text[*at])) ++*at;
    if (*at == digits) {
        *at = start;
        return {start, 0};
    }
    return {start, *at - start};
}

// The numbers of a stat, category or skill line in field order, up to the
// first one missing: a stat line's six, or the ranks and five bonuses.
struct linenumbers {
    std::vector<span> numbers;
    bool ranksna = false;    // category ranks written na (numbers[0] is empty)
    size_t end = 0;          // where the scan stopped
    bool blankrest = false;  // only blanks from there to the line's end
};

// Passes a category line's three stats and its series, as the reader does.
size_t passstatsandseries(std::string_view line, size_t at) {
    while (at < line.size() && blank(line[at])) at++;
    at = std::min(line.size(), at + 8);  // three two-byte stats and their two separators
    scannumber(line, &at);
    while (at < line.size() && line[at] == '/') {
        at++;
        scannumber(line, &at);
    }
    return at;
}

// The ranks, the multiplier behind them, then the five bonuses.
void scanranksandbonuses(std::string_view line, size_t at, bool category, linenumbers *found) {
    size_t probe = at;
    while (probe < line.size() && blank(line[probe])) probe++;
    if (category && probe < line.size() && line[probe] == 'n') {
        found->ranksna = true;
        found->numbers.push_back({probe, 0});
        at = std::min(line.size(), probe + 2);
    } else {
        const span ranks = scannumber(line, &at);
        if (ranks.length == 0) {
            found->end = at;
            return;
        }
        found->numbers.push_back(ranks);
    }
    if (at < line.size() && line[at] == 'x') {
        at++;
        scannumber(line, &at);
    }
    for (int n = 0; n < 5; n++) {
        const span number = scannumber(line, &at);
        if (number.length == 0) break;
        found->numbers.push_back(number);
    }
    found->end = at;
}

linenumbers numbersof(std::string_view line, linekind kind) {
    linenumbers found;
    size_t at = line.find(kind == linekind::category ? ']' : '=');
    if (kind == linekind::category && at != std::string_view::npos) at = line.find('=', at);
    if (at == std::string_view::npos) {
        found.end = line.size();
        return found;
    }
    at++;
    if (kind == linekind::stat || kind == linekind::level) {
        for (int n = 0; n < (kind == linekind::stat ? 6 : 1); n++) {
            const span number = scannumber(line, &at);
            if (number.length == 0) break;
            found.numbers.push_back(number);
        }
        found.end = at;
    } else {
        if (kind == linekind::category) at = passstatsandseries(line, at);
        scanranksandbonuses(line, at, kind == linekind::category, &found);
    }
    size_t rest = found.end;
    while (rest < line.size() && blank(line[rest])) rest++;
    found.blankrest = rest == line.size();
    return found;
}

// The bytes of line number (1-based) within text, without its line end.
bool findline(std::string_view text, uint32_t number, size_t *start, size_t *length) {
    size_t at = 0;
    for (uint32_t line = 1; line < number; line++) {
        at = text.find('\n', at);
        if (at == std::string_view::npos) return false;
        at++;
    }
    if (at >= text.size()) return false;
    size_t end = std::min(text.find('\n', at), text.size());
    if (end > at && text[end - 1] == '\r') end--;
    *start = at;
    *length = end - at;
    return true;
}

// Applies one change to the line at text[start, start + length).
bool changeline(std::string *text, size_t start, size_t length, linekind kind, const editablefield &field,
                int32_t value, std::string *why) {
    const linenumbers found = numbersof(std::string_view(*text).substr(start, length), kind);
    const std::string digits = std::to_string(value);
    if (field.number == 0 && found.ranksna) {
        *why = "has na ranks, which cannot be changed";
        return false;
    }
    if (field.number < found.numbers.size()) {
        const span number = found.numbers[field.number];
        text->replace(start + number.start, number.length, digits);
        return true;
    }
    if (!found.blankrest) {
        *why = "holds something else where the number should stand";
        return false;
    }
    // The line stops before the number: the missing ones are added as 0.
    std::string added;
    for (size_t n = found.numbers.size(); n < field.number; n++) added += " 0";
    text->insert(start + found.end, added + " " + digits);
    return true;
}

}  // namespace

const editablefield *findeditable(linekind kind, std::string_view field) {
    for (const editablefield &each : FIELDS)
        if (each.kind == kind && field == each.field) return &each;
    return nullptr;
}

bool applychanges(std::string_view text, const std::vector<valuechange> &changes,
                  const std::map<uint32_t, linekind> &kinds, std::string *edited, std::string *error) {
    std::string result(text);
    for (const valuechange &change : changes) {
        const std::string where = "line " + std::to_string(change.line);
        const auto kind = kinds.find(change.line);
        size_t start = 0, length = 0;
        if (!findline(result, change.line, &start, &length)) {
            *error = where + ": the file has no such line";
            return false;
        }
        if (kind == kinds.end()) {
            *error = where + ": not a level, stat, category or skill line";
            return false;
        }
        const editablefield *field = findeditable(kind->second, change.field);
        if (field == nullptr) {
            *error = where + ": \"" + change.field + "\" cannot be changed on this line";
            return false;
        }
        if (change.value < field->min || change.value > field->max) {
            *error = where + ": " + change.field + " must be from " + std::to_string(field->min) + " to " +
                     std::to_string(field->max);
            return false;
        }
        std::string why;
        if (!changeline(&result, start, length, kind->second, *field, change.value, &why)) {
            *error = where + " " + why;
            return false;
        }
    }
    *edited = std::move(result);
    return true;
}

namespace {

// The field a change names, in the record the old sheet's lines lead to.
int32_t *changedfield(quorlen_character *character, const charactersheet &old, const valuechange &change) {
    if (change.field == "nivel") return old.lines.nivel == change.line ? &character->nivel : nullptr;
    const bool stat = change.field == "value" || change.field == "secondvalue";
    const bool one = change.field == "addbonus1";
    for (uint32_t row = 0; row < std::size(character->stats); row++) {
        if (old.lines.stats[row] != change.line) continue;
        quorlen_stat &target = character->stats[row];
        if (stat) return change.field == "value" ? &target.value : &target.secondvalue;
        return one ? &target.addbonus1 : &target.addbonus2;
    }
    for (uint32_t index = 0; index < character->ncategories; index++) {
        if (old.lines.categories[index] != change.line) continue;
        quorlen_category &target = character->categories[index];
        return change.field == "ranks" ? &target.ranks : one ? &target.addbonus1 : &target.addbonus2;
    }
    for (uint32_t index = 0; index < character->nskills; index++) {
        if (old.lines.skills[index] != change.line) continue;
        quorlen_skill &target = character->skills[index];
        return change.field == "ranks" ? &target.ranks : one ? &target.addbonus1 : &target.addbonus2;
    }
    return nullptr;
}

bool samestats(const quorlen_character &a, const quorlen_character &b) {
    for (uint32_t row = 0; row < std::size(a.stats); row++) {
        const quorlen_stat &x = a.stats[row], &y = b.stats[row];
        if (x.value != y.value || x.secondvalue != y.secondvalue || x.addbonus1 != y.addbonus1 ||
            x.addbonus2 != y.addbonus2)
            return false;
    }
    return true;
}

bool samecategories(const quorlen_character &a, const quorlen_character &b) {
    for (uint32_t index = 0; index < a.ncategories; index++) {
        const quorlen_category &x = a.categories[index], &y = b.categories[index];
        if (std::strcmp(x.name, y.name) != 0 || x.kind != y.kind || std::memcmp(x.statrows, y.statrows, 3) != 0 ||
            std::memcmp(x.series, y.series, 3) != 0 || x.ranks != y.ranks || x.multiplier != y.multiplier ||
            x.addbonus1 != y.addbonus1 || x.addbonus2 != y.addbonus2)
            return false;
    }
    return true;
}

bool sameskills(const quorlen_character &a, const quorlen_character &b) {
    for (uint32_t index = 0; index < a.nskills; index++) {
        const quorlen_skill &x = a.skills[index], &y = b.skills[index];
        if (std::strcmp(x.name, y.name) != 0 || x.category != y.category || x.ranks != y.ranks ||
            x.multiplier != y.multiplier || x.addbonus1 != y.addbonus1 || x.addbonus2 != y.addbonus2)
            return false;
    }
    return true;
}

// Whether two records hold the same read numbers and texts; what the
// calculation computes is left aside.
bool samereadfields(const quorlen_character &a, const quorlen_character &b) {
    return std::strcmp(a.name, b.name) == 0 && a.nivel == b.nivel && a.ncategories == b.ncategories &&
           a.nskills == b.nskills && std::memcmp(a.bodyprogression, b.bodyprogression, sizeof a.bodyprogression) == 0 &&
           std::memcmp(a.ppprogression, b.ppprogression, sizeof a.ppprogression) == 0 && samestats(a, b) &&
           samecategories(a, b) && sameskills(a, b);
}

}  // namespace

std::map<uint32_t, linekind> editablelines(const charactersheet &sheet) {
    std::map<uint32_t, linekind> kinds;
    if (sheet.lines.nivel != 0) kinds[sheet.lines.nivel] = linekind::level;
    for (const uint32_t line : sheet.lines.stats)
        if (line != 0) kinds[line] = linekind::stat;
    for (uint32_t index = 0; index < sheet.character.ncategories; index++)
        if (sheet.lines.categories[index] != 0) kinds[sheet.lines.categories[index]] = linekind::category;
    for (uint32_t index = 0; index < sheet.character.nskills; index++)
        if (sheet.lines.skills[index] != 0) kinds[sheet.lines.skills[index]] = linekind::skill;
    return kinds;
}

bool onlychanged(const charactersheet &old, const charactersheet &edited, const std::vector<valuechange> &changes) {
    if (std::memcmp(&old.lines, &edited.lines, sizeof old.lines) != 0 || old.nlines != edited.nlines) return false;
    auto expected = std::make_unique<quorlen_character>(old.character);
    for (const valuechange &change : changes) {
        int32_t *field = changedfield(expected.get(), old, change);
        if (field == nullptr) return false;
        *field = change.value;
    }
    return samereadfields(*expected, edited.character);
}

std::string insertedline(std::string_view text, uint32_t after, std::string_view line) {
    size_t at = 0;
    for (uint32_t n = 0; n < after && at < text.size(); n++) {
        const size_t end = text.find('\n', at);
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    const size_t firstend = text.find('\n');
    const bool crlf = firstend != std::string_view::npos && firstend > 0 && text[firstend - 1] == '\r';
    const std::string ending = crlf ? "\r\n" : "\n";
    std::string edited(text.substr(0, at));
    // A last line without its end gets one before the new line.
    if (!edited.empty() && edited.back() != '\n') edited += ending;
    edited += std::string(line) + ending;
    edited += text.substr(at);
    return edited;
}

result<sheetedit> editsheet(const quorlen_game &game, const std::string &file, const std::string &text,
                            const std::vector<valuechange> &changes) {
    if (changes.size() > MAXCHANGES)
        return makeerror(errorcode::toomany, "changes", "",
                         {std::to_string(changes.size()), std::to_string(MAXCHANGES)});
    auto old = std::make_unique<charactersheet>();
    loadsheet(game, text, file, old.get());
    sheetedit edit{std::string(), std::make_unique<charactersheet>()};
    std::string error;
    if (!applychanges(text, changes, editablelines(*old), &edit.text, &error))
        return makeerror(errorcode::badchange, "changes", error);
    loadsheet(game, edit.text, file, edit.sheet.get());
    if (!onlychanged(*old, *edit.sheet, changes)) return makeerror(errorcode::changesspread, "changes", "");
    return edit;
}
