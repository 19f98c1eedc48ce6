// The character file reader: each line is classified by its first byte and
// read field by field with one cursor that never passes the line's end.
// Limits are kept where the bytes arrive: names are cut to their arrays, at
// the last whole UTF-8 character that fits, and category and skill lines
// beyond the record's capacity are dropped.
//
// The diagnostics live in the same code: wherever the reader ignores,
// repairs or guesses, it tells the sink with note(), which does nothing
// without one. The checks that only a sink needs run behind a test of
// state.sink, so a read without one does what it always did.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "quorlen/internal.h"
#include "quorlen/quorlen.h"

namespace {

constexpr std::size_t LINESIZE = 1024;  // one read takes at most 1023 bytes
constexpr std::size_t KEYSIZE = 128;    // a longer header key matches nothing
constexpr std::size_t QUOTESIZE = 40;   // bytes of the file quoted in a message
constexpr std::size_t NSTATS = std::size(quorlen_character{}.stats);

constexpr const char *FIXEDKEYS[] = {"Name", "Nivel", "BodyProgression", "PPProgression"};

// What the reader carries from line to line, and where it stands.
struct reader {
    const quorlen_game *game;
    const quorlen_table *stats;  // null when stats.table failed to load
    int32_t abbreviationcolumn;  // "Abreviatura", or -1
    int32_t englishnamecolumn;   // "EnglishName", or -1
    quorlen_character *character;
    uint32_t ncategories;
    uint32_t nskills;
    bool categoriesfull;          // a category line found no room: it and its skills are dropped
    bool kindknown;               // a category before has one of the four kinds
    quorlen_charactersink *sink;  // null: nobody is told
    const char *chunk;            // the part of the line being read
    uint32_t line;                // its line, 1-based
    uint32_t offset;              // bytes of the line before the chunk
    bool linetold;                // a finding made the rest of the line moot
};

// ---- Telling the sink -------------------------------------------------------

uint32_t saturatedadd(uint32_t a, uint64_t b) {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{a} + b, UINT32_MAX));
}

// Records a finding at the byte at, unless an earlier one said the rest of
// the line does not matter.
__attribute__((format(printf, 4, 0))) void vnote(reader &state, const char *at, uint8_t severity, const char *format,
                                                 std::va_list args) {
    quorlen_charactersink *sink = state.sink;
    if (sink == nullptr || state.linetold) return;
    uint32_t &count = severity == QUORLENERROR ? sink->nerrors : sink->nwarnings;
    count = saturatedadd(count, 1);
    if (sink->nfindings >= sink->capacity) return;
    quorlen_finding &finding = sink->findings[sink->nfindings++];
    finding.line = state.line;
    finding.column = saturatedadd(state.offset, static_cast<uint64_t>(at - state.chunk) + 1);
    finding.severity = severity;
    finding.kind = QUORLENFINDING_LINE;
    finding.stat = 0;
    const int length = std::vsnprintf(finding.message, sizeof finding.message, format, args);
    // A message cut short is cut at a whole character.
    if (length >= static_cast<int>(sizeof finding.message))
        finding.message[utf8fit(finding.message, sizeof finding.message - 1, sizeof finding.message - 1)] = '\0';
}

__attribute__((format(printf, 4, 5))) void note(reader &state, const char *at, uint8_t severity, const char *format,
                                                ...) {
    std::va_list args;
    va_start(args, format);
    vnote(state, at, severity, format, args);
    va_end(args);
}

// An error after which the rest of the line is not looked at: what follows
// is misread, and each misreading would only repeat it.
__attribute__((format(printf, 3, 4))) void notebroken(reader &state, const char *at, const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    vnote(state, at, QUORLENERROR, format, args);
    va_end(args);
    state.linetold = true;
}

bool islineend(char byte) {
    return byte == '\0' || byte == '\n' || byte == '\r';
}

// A text of the file for a message: at most QUOTESIZE bytes, "..." behind
// a text cut short.
struct quote {
    char text[QUOTESIZE + 4];
};

quote quoted(std::string_view text) {
    quote q;
    const std::size_t length = utf8fit(text.data(), text.size(), QUOTESIZE);
    std::memcpy(q.text, text.data(), length);
    std::strcpy(q.text + length, length < text.size() ? "..." : "");
    return q;
}

// The word at cursor: the bytes up to the next blank or the line's end.
quote quotedword(const char *cursor) {
    const char *end = cursor;
    while (!islineend(*end) && *end != ' ' && *end != '\t') end++;
    return quoted(std::string_view(cursor, static_cast<std::size_t>(end - cursor)));
}

// One byte shown in a message: 'x', or its code when it is not printable.
struct shownbyte {
    char text[8];
};

shownbyte showbyte(char byte) {
    shownbyte shown;
    const auto code = static_cast<unsigned char>(byte);
    if (code > ' ' && code < 0x7f)
        std::snprintf(shown.text, sizeof shown.text, "'%c'", byte);
    else if (byte == ' ')
        std::strcpy(shown.text, "a blank");
    else
        std::snprintf(shown.text, sizeof shown.text, "0x%02x", code);
    return shown;
}

// ---- Numbers ----------------------------------------------------------------

bool isspaceortab(char byte) {
    return byte == ' ' || byte == '\t';
}

void skipblanks(const char **cursor) {
    while (isspaceortab(**cursor)) ++*cursor;
}

// Passes one byte without looking at it, but never the text's end.
void passbyte(const char **cursor) {
    if (**cursor != '\0') ++*cursor;
}

bool isdecimaldigit(char byte) {
    return byte >= '0' && byte <= '9';
}

// A number the line must give (a score, ranks) or may leave out (bonuses,
// which are computed or 0 when absent).
enum class due { required, optional };

// Tells the sink that no number stands where one is due: at the line's end
// the number is missing, anything else is not a number. After the first
// such finding the line's numbers all read 0, and only it is told.
void notenonumber(reader &state, const char *at, const char *what, due need) {
    if (islineend(*at)) {
        if (need == due::required)
            note(state, at, QUORLENERROR, "the line ends before the %s: read as 0", what);
        else
            note(state, at, QUORLENWARNING, "the line ends before the %s: it and the numbers after it read as 0", what);
    } else if (*at == 'x' && isdecimaldigit(at[1])) {
        notebroken(state, at, "a blank before 'x': the multiplier must follow the ranks directly; the rest reads as 0");
    } else {
        notebroken(state, at, "\"%s\" is no number: the %s and every number after it read as 0", quotedword(at).text,
                   what);
    }
    state.linetold = true;
}

// Scans an integer as getinteger does, telling the sink when none stands
// there or it does not fit 32 bits.
int32_t readinteger(reader &state, const char **cursor, const char *what, due need) {
    const char *start = *cursor;
    const quorlen_number number = quorlen_scannumber(cursor);
    const int32_t value = numbervalue(number);
    if (state.sink == nullptr) return value;
    if (number.digits == 0) {
        notenonumber(state, *cursor, what, need);
    } else {
        const uint32_t limit = number.negative ? 0x80000000u : 0x7fffffffu;
        skipblanks(&start);
        if (number.overflow || number.magnitude > limit)
            note(state, start, QUORLENERROR, "the %s does not fit in 32 bits: read as %d", what, value);
    }
    return value;
}

// Scans a decimal number like getinteger, with an optional fraction after
// '.', in single precision step by step (no exponent).
float getfloat(const char **cursor) {
    const char *at = *cursor;
    const bool negative = scanblanksandsigns(&at);
    float value = 0;
    for (; isdecimaldigit(*at); at++) {
        const float shifted = value * 10.0f;
        value = shifted + static_cast<float>(*at - '0');
    }
    if (*at == '.') {
        at++;
        float weight = 0.1f;
        for (; isdecimaldigit(*at); at++) {
            const float part = static_cast<float>(*at - '0') * weight;
            value = value + part;
            weight = static_cast<float>(static_cast<double>(weight) * 0.1);
        }
    }
    *cursor = at;
    return negative ? -value : value;
}

float readfloat(reader &state, const char **cursor, const char *what) {
    if (state.sink != nullptr) {
        const char *peek = *cursor;
        scanblanksandsigns(&peek);
        if (!isdecimaldigit(*peek) && !(*peek == '.' && isdecimaldigit(peek[1])))
            notenonumber(state, peek, what, due::required);
    }
    return getfloat(cursor);
}

// Tells the sink about text after a line's last number.
void noteleftover(reader &state, const char *cursor) {
    if (state.sink == nullptr) return;
    skipblanks(&cursor);
    if (!islineend(*cursor))
        note(state, cursor, QUORLENWARNING, "\"%s\" after the last number is ignored", quotedword(cursor).text);
}

// ---- Texts ------------------------------------------------------------------

// Copies text into dst, cut to what dst holds before its closing NUL and at
// a whole UTF-8 character. Returns false when it was cut.
template <std::size_t Size>
bool copycut(char (&dst)[Size], std::string_view text) {
    const std::size_t length = utf8fit(text.data(), text.size(), Size - 1);
    std::memcpy(dst, text.data(), length);
    dst[length] = '\0';
    return length == text.size();
}

// Copies a name into dst, telling the sink when it was cut.
template <std::size_t Size>
void copyname(reader &state, char (&dst)[Size], std::string_view text, const char *what) {
    if (!copycut(dst, text))
        note(state, text.data() + std::strlen(dst), QUORLENWARNING, "%s longer than %zu bytes: cut to \"%s\"", what,
             Size - 1, quoted(dst).text);
}

// The length of src up to its first NUL, newline or carriage return.
std::size_t linelength(const char *src) {
    return std::strcspn(src, "\n\r");
}

// Tells the sink about a line without '=', unless it holds only blanks.
void notenoequals(reader &state, const char *line, const char *kind) {
    const char *end = line + linelength(line);
    if (std::find_if_not(line, end, isspaceortab) != end)
        note(state, end, QUORLENERROR, "%s line without '=': ignored", kind);
}

int32_t findrow(const reader &state, int32_t column, const char *text) {
    if (state.stats == nullptr || column < 0) return -1;
    return quorlen_searchrow(state.stats, static_cast<uint32_t>(column), text);
}

// ---- Suggestions ------------------------------------------------------------

char lowercase(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// The stat name or fixed key nearest to key, when one is near enough to be
// a slip of the fingers; else null.
const char *nearestkey(const reader &state, std::string_view key) {
    const char *nearest = nullptr;
    std::size_t best = 3;  // at most two edits
    auto consider = [&](const char *candidate) {
        const std::string_view name(candidate);
        if (name.size() > KEYSIZE - 1 || name.size() < 3) return;
        const std::size_t distance = quorlen_editdistance(key, name);
        if (distance < best && distance * 3 <= name.size()) {
            best = distance;
            nearest = candidate;
        }
    };
    const quorlen_table *stats = state.stats;
    if (stats != nullptr && state.englishnamecolumn >= 0)
        for (uint32_t row = 0; row < std::min<uint32_t>(stats->nrows, NSTATS); row++)
            if (const char *name = quorlen_getelement(stats, static_cast<uint32_t>(state.englishnamecolumn), row))
                consider(name);
    for (const char *fixed : FIXEDKEYS) consider(fixed);
    return nearest;
}

// ---- Header lines -----------------------------------------------------------

// Remembers in *at the line a part was read from, telling the sink when an
// earlier line gave it already.
void noteagain(reader &state, uint32_t *at, const char *line, const char *what) {
    if (*at != 0)
        note(state, line, QUORLENWARNING, "%s given again: this line replaces line %u", quoted(what).text, *at);
    *at = state.line;
}

constexpr const char *STATFIELDS[] = {"score",         "second score",  "table bonus",
                                      "added bonus 1", "added bonus 2", "total bonus"};

// Tells the sink when a stat's score has no row in statbonus.table.
void notescore(reader &state, const char *at, const char *name, int32_t value) {
    const quorlen_openindex *index = state.game->statbonusindex;
    if (index == nullptr || quorlen_searchdopenindex(index, value) >= 0) return;
    skipblanks(&at);
    note(state, at, QUORLENERROR, "%s %d has no row in statbonus.table (%d to %d): its table bonus reads as 0",
         quoted(name).text, value, index->low, index->high);
}

void readstat(reader &state, uint32_t row, const char *line, const char *cursor, const char *name) {
    quorlen_stat &stat = state.character->stats[row];
    if (state.sink != nullptr) noteagain(state, &state.sink->lines.stats[row], line, name);
    const char *start = cursor;
    stat.value = readinteger(state, &cursor, STATFIELDS[0], due::required);
    if (state.sink != nullptr) notescore(state, start, name, stat.value);
    int32_t *fields[] = {&stat.secondvalue, &stat.tablebonus, &stat.addbonus1, &stat.addbonus2, &stat.totalbonus};
    for (std::size_t i = 0; i < std::size(fields); i++)
        *fields[i] = readinteger(state, &cursor, STATFIELDS[i + 1], due::optional);
    noteleftover(state, cursor);
}

void readprogression(reader &state, float (&progression)[5], const char *cursor) {
    for (std::size_t i = 0; i < std::size(progression); i++) {
        char what[32];
        std::snprintf(what, sizeof what, "progression value %zu of 5", i + 1);
        progression[i] = readfloat(state, &cursor, what);
    }
    noteleftover(state, cursor);
}

// The line of a header key that is none: a slip, or a skill line that
// stands before the first category line.
void noteunknownkey(reader &state, const char *line, std::string_view key) {
    if (state.sink == nullptr) return;
    const char *nearest = nearestkey(state, key);
    if (nearest != nullptr)
        note(state, line, QUORLENERROR, "unknown key \"%s\": did you mean %s? The line is ignored", quoted(key).text,
             nearest);
    else
        note(state, line, QUORLENERROR,
             "unknown key \"%s\": the line is ignored (a skill line belongs below a category line)", quoted(key).text);
}

// Key, '=', value. A stat name is tried before the fixed keys.
void readheaderline(reader &state, const char *line) {
    const char *equals = std::strchr(line, '=');
    if (equals == nullptr) {
        notenoequals(state, line, "header");
        return;
    }
    const auto keylength = static_cast<std::size_t>(equals - line);
    if (keylength >= KEYSIZE) {
        note(state, line, QUORLENERROR, "key longer than %zu bytes: the line is ignored", KEYSIZE - 1);
        return;
    }
    char key[KEYSIZE];
    std::memcpy(key, line, keylength);
    key[keylength] = '\0';
    const char *value = equals + 1;
    quorlen_character *character = state.character;

    const int32_t row = findrow(state, state.englishnamecolumn, key);
    if (row >= 0) {
        // A stat found beyond the record's ten stays unread.
        if (static_cast<uint32_t>(row) < NSTATS)
            readstat(state, static_cast<uint32_t>(row), line, value, key);
        else
            note(state, line, QUORLENERROR, "%s is row %d of stats.table, beyond the ten a sheet holds: ignored",
                 quoted(key).text, row + 1);
        return;
    }
    const std::string_view name(key, keylength);
    if (name == "Name") {
        if (state.sink != nullptr) noteagain(state, &state.sink->lines.name, line, "Name");
        copyname(state, character->name, std::string_view(value, linelength(value)), "name");
    } else if (name == "Nivel") {
        if (state.sink != nullptr) noteagain(state, &state.sink->lines.nivel, line, "Nivel");
        character->nivel = readinteger(state, &value, "level", due::required);
        noteleftover(state, value);
    } else if (name == "BodyProgression") {
        if (state.sink != nullptr) noteagain(state, &state.sink->lines.bodyprogression, line, "BodyProgression");
        readprogression(state, character->bodyprogression, value);
    } else if (name == "PPProgression") {
        if (state.sink != nullptr) noteagain(state, &state.sink->lines.ppprogression, line, "PPProgression");
        readprogression(state, character->ppprogression, value);
    } else {
        noteunknownkey(state, line, name);
    }
}

// ---- Category lines ---------------------------------------------------------

// The abbreviations of the stats table, for a message.
struct abbreviationlist {
    char text[64];
};

abbreviationlist abbreviations(const reader &state) {
    abbreviationlist list{};
    std::size_t used = 0;
    const uint32_t rows = state.stats == nullptr ? 0 : std::min<uint32_t>(state.stats->nrows, NSTATS);
    for (uint32_t row = 0; row < rows; row++) {
        const char *cell = state.abbreviationcolumn < 0
                               ? nullptr
                               : quorlen_getelement(state.stats, static_cast<uint32_t>(state.abbreviationcolumn), row);
        if (cell == nullptr || std::strlen(cell) > 4 || used + 6 > sizeof list.text) continue;
        used += static_cast<std::size_t>(
            std::snprintf(list.text + used, sizeof list.text - used, "%s%s", used == 0 ? "" : " ", cell));
    }
    return list;
}

// Two bytes looked up among the abbreviations; no row gives 255.
uint8_t readabbreviation(reader &state, const char **cursor) {
    const char *start = *cursor;
    char abbreviation[3] = {};
    for (char &byte : std::span(abbreviation, 2)) {
        byte = **cursor;
        passbyte(cursor);
    }
    const int32_t row = findrow(state, state.abbreviationcolumn, abbreviation);
    if (state.sink != nullptr) {
        if (islineend(start[0]) || islineend(start[1]))
            notebroken(state, start, "the line ends inside the category's three stats");
        else if (row < 0 && std::strcmp(abbreviation, "--") != 0)
            note(state, start, QUORLENERROR, "unknown stat \"%s\": it adds nothing (the stats are %s; -- for none)",
                 quoted(abbreviation).text, abbreviations(state).text);
    }
    return static_cast<uint8_t>(row);
}

// The byte between two stats, written '/'.
void passseparator(reader &state, const char **cursor) {
    if (state.sink != nullptr && islineend(**cursor))
        notebroken(state, *cursor, "the line ends inside the category's three stats");
    else if (state.sink != nullptr && **cursor != '/')
        note(state, *cursor, QUORLENWARNING, "'/' expected between two stats, found %s", showbyte(**cursor).text);
    passbyte(cursor);
}

// A series number, stored as its low eight bits.
uint8_t readcost(reader &state, const char **cursor) {
    const char *start = *cursor;
    const int32_t value = readinteger(state, cursor, "costs", due::required);
    if (state.sink != nullptr && (value < 0 || value > 255)) {
        skipblanks(&start);
        note(state, start, QUORLENERROR, "cost %d is stored as %d (costs are 0 to 255)", value,
             static_cast<uint8_t>(value));
    }
    return static_cast<uint8_t>(value);
}

// One to three numbers with '/' between them; further numbers are dropped.
void readseries(reader &state, quorlen_category &category, const char **cursor) {
    category.series[0] = readcost(state, cursor);
    std::size_t count = 1;
    while (**cursor == '/') {
        ++*cursor;
        const char *start = *cursor;
        const uint8_t number = readcost(state, cursor);
        if (count < std::size(category.series))
            category.series[count++] = number;
        else if (count++ == std::size(category.series))
            note(state, start, QUORLENERROR, "more than three costs: this one and those after it are dropped");
    }
    if (count < std::size(category.series)) category.series[count] = 0;
}

// 'x' and the multiplier, directly behind the ranks; 1 when absent.
int32_t readmultiplier(reader &state, const char **cursor, bool na) {
    if (**cursor != 'x') return 1;
    const char *at = *cursor;
    ++*cursor;
    const char *start = *cursor;
    const int32_t multiplier = readinteger(state, cursor, "multiplier", due::required);
    if (state.sink != nullptr) {
        if (na)
            note(state, at, QUORLENWARNING, "a multiplier on na does nothing: na counts as no ranks");
        else if (multiplier < 1)
            note(state, start, QUORLENERROR, "multiplier %d: the ranks count as none (a multiplier is 1 or more)",
                 multiplier);
    }
    return multiplier;
}

// Ranks from 0 up; a negative count is read, and counts as none.
int32_t readranks(reader &state, const char **cursor) {
    const char *start = *cursor;
    const int32_t ranks = readinteger(state, cursor, "ranks", due::required);
    if (state.sink != nullptr && ranks < 0)
        note(state, start, QUORLENERROR, "%d ranks count as none (ranks are 0 or more)", ranks);
    return ranks;
}

// The five bonuses of a category or skill line, then nothing more.
void readbonuses(reader &state, const char **cursor, std::initializer_list<int32_t *> fields,
                 const char *const (&names)[5]) {
    const char *const *name = names;
    for (int32_t *field : fields) *field = readinteger(state, cursor, *name++, due::optional);
    noteleftover(state, *cursor);
}

constexpr const char *CATEGORYBONUSES[5] = {"rank bonus", "stat bonus", "added bonus 1", "added bonus 2",
                                            "total bonus"};
constexpr const char *SKILLBONUSES[5] = {"rank bonus", "category bonus", "added bonus 1", "added bonus 2",
                                         "total bonus"};

bool isknownkind(char kind) {
    return kind == '\0' || kind == 'l' || kind == 'c' || kind == 'e';
}

// Tells the sink about a kind the calculation does not know, and about the
// two development categories when their kind does not take the character's
// own progression.
void notekind(reader &state, const quorlen_category &category, const char *at) {
    if (!isknownkind(category.kind)) {
        note(state, at, QUORLENERROR, "kind %s is none of c, l and e: the category takes %s",
             showbyte(category.kind).text,
             state.kindknown ? "the progression of the category before it" : "the normal progression");
        return;
    }
    state.kindknown = true;
    const std::string_view name(category.name);
    if (category.kind != 'e' && (name == "BodyDevelopment" || name == "PowerPointDevelopment"))
        note(state, at, QUORLENWARNING, "%s without kind e: its skills do not take the %s line", category.name,
             name == "BodyDevelopment" ? "BodyProgression" : "PPProgression");
}

// Everything after the closing bracket: kind, '=', three abbreviations with
// separators, the series, the ranks or na, the multiplier and five bonuses.
void readcategoryfields(reader &state, quorlen_category &category, const char *cursor) {
    // A line end is no kind: as one, it would not survive being written out.
    const bool haskind = *cursor != '\0' && *cursor != '=' && *cursor != '\n' && *cursor != '\r';
    category.kind = haskind ? *cursor : '\0';
    if (state.sink != nullptr) notekind(state, category, cursor);
    if (haskind) ++cursor;
    if (state.sink != nullptr && *cursor != '=') {
        if (islineend(*cursor))
            notebroken(state, cursor, "the line ends after the name: no stats, costs, ranks or bonuses");
        else
            notebroken(state, cursor, "'=' expected %s, found %s", haskind ? "after the kind" : "after ']'",
                       showbyte(*cursor).text);
    }
    passbyte(&cursor);
    skipblanks(&cursor);
    category.statrows[0] = readabbreviation(state, &cursor);
    passseparator(state, &cursor);
    category.statrows[1] = readabbreviation(state, &cursor);
    passseparator(state, &cursor);
    category.statrows[2] = readabbreviation(state, &cursor);
    readseries(state, category, &cursor);
    skipblanks(&cursor);
    const bool na = *cursor == 'n';
    if (na) {
        if (state.sink != nullptr && cursor[1] != 'a')
            note(state, cursor, QUORLENWARNING, "'n' followed by %s is read as na", showbyte(cursor[1]).text);
        ++cursor;
        passbyte(&cursor);
        category.ranks = -1;
    } else {
        category.ranks = readranks(state, &cursor);
    }
    category.multiplier = readmultiplier(state, &cursor, na);
    readbonuses(
        state, &cursor,
        {&category.rankbonus, &category.statsbonus, &category.addbonus1, &category.addbonus2, &category.totalbonus},
        CATEGORYBONUSES);
}

// A category line opens the next category. Without a closing bracket the
// rest of the line is the name and every other field is absent.
void readcategoryline(reader &state, const char *line) {
    if (state.categoriesfull || state.ncategories == std::size(state.character->categories)) {
        state.categoriesfull = true;
        note(state, line, QUORLENERROR, "a category line beyond the 64 a sheet holds: dropped, with its skills");
        return;
    }
    if (state.sink != nullptr) state.sink->lines.categories[state.ncategories] = state.line;
    quorlen_category &category = state.character->categories[state.ncategories++];
    const char *name = line + 1;
    const char *close = std::strchr(name, ']');
    if (close == nullptr) {
        category = quorlen_category{};
        copyname(state, category.name, std::string_view(name, linelength(name)), "category name");
        note(state, name + linelength(name), QUORLENERROR,
             "category line without ']': all of it is the name, with no stats, costs, ranks or bonuses");
        std::fill(std::begin(category.statrows), std::end(category.statrows), 255);
        category.multiplier = 1;
        return;
    }
    copyname(state, category.name, std::string_view(name, static_cast<std::size_t>(close - name)), "category name");
    readcategoryfields(state, category, close + 1);
}

// ---- Skill lines ------------------------------------------------------------

// Tells the sink when a skill is named like a header key, which the reader
// takes as a skill here.
void noteheaderkey(reader &state, const char *line, std::string_view name) {
    if (state.sink == nullptr || name.size() >= KEYSIZE) return;
    char key[KEYSIZE];
    std::memcpy(key, name.data(), name.size());
    key[name.size()] = '\0';
    bool fixed = false;
    for (const char *each : FIXEDKEYS) fixed = fixed || name == each;
    if (fixed || findrow(state, state.englishnamecolumn, key) >= 0)
        note(state, line, QUORLENWARNING, "%s below a category line is read as a skill, not as a header key",
             quoted(name).text);
}

// Name, '=', ranks, an optional multiplier and five bonuses, under the
// latest category.
void readskillline(reader &state, const char *line) {
    if (state.categoriesfull) return;
    const char *equals = std::strchr(line, '=');
    if (equals == nullptr) {
        notenoequals(state, line, "skill");
        return;
    }
    if (state.nskills == std::size(state.character->skills)) {
        note(state, line, QUORLENERROR, "a skill line beyond the 256 a sheet holds: dropped");
        return;
    }
    if (state.sink != nullptr) state.sink->lines.skills[state.nskills] = state.line;
    quorlen_skill &skill = state.character->skills[state.nskills++];
    skill.category = static_cast<int32_t>(state.ncategories - 1);
    const std::string_view name(line, static_cast<std::size_t>(equals - line));
    noteheaderkey(state, line, name);
    copyname(state, skill.name, name, "skill name");
    const char *cursor = equals + 1;
    if (state.sink != nullptr && *cursor == 'n' && cursor[1] == 'a')
        notebroken(state, cursor, "a skill has no na: its ranks and bonuses read as 0");
    skill.ranks = readranks(state, &cursor);
    skill.multiplier = readmultiplier(state, &cursor, false);
    readbonuses(state, &cursor,
                {&skill.rankbonus, &skill.categorybonus, &skill.addbonus1, &skill.addbonus2, &skill.totalbonus},
                SKILLBONUSES);
}

// ---- Lines and the file -----------------------------------------------------

void readline(reader &state, const char *line) {
    switch (line[0]) {
        case '\0':
        case '%':
        case '\n':
        case '\r':
            return;
        case '[':
            readcategoryline(state, line);
            return;
        default:
            if (state.ncategories == 0)
                readheaderline(state, line);
            else
                readskillline(state, line);
    }
}

// Reads what fgets would into line: up to LINESIZE - 1 bytes, through the
// first newline. Returns the bytes read, 0 at the end or on an error. The
// stream is locked once for the line, not once for each byte as getc would.
std::size_t readchunk(FILE *file, char (&line)[LINESIZE]) {
    std::size_t length = 0;
    flockfile(file);
    while (length < LINESIZE - 1) {
        const int byte = getc_unlocked(file);
        if (byte == EOF) break;
        line[length++] = static_cast<char>(byte);
        if (byte == '\n') break;
    }
    funlockfile(file);
    line[length] = '\0';
    return length;
}

// Tells the sink what a chunk holds that its text, read up to a NUL, hides.
void notechunk(reader &state, const char *line, std::size_t length, bool continued) {
    if (continued)
        note(state, line, QUORLENWARNING, "line longer than %zu bytes: from here on it is read as a line of its own",
             LINESIZE - 1);
    const void *nul = std::memchr(line, '\0', length);
    if (nul != nullptr)
        note(state, static_cast<const char *>(nul), QUORLENWARNING, "a NUL byte: the rest of the line is ignored");
}

// The findings that only the whole file shows: stats never given, and the
// development categories without their progression line.
void notefileend(reader &state) {
    quorlen_charactersink *sink = state.sink;
    static const char nothing[] = "";
    state.chunk = nothing;
    state.offset = 0;
    state.linetold = false;
    // Where the header ends: the first category line, else the last line.
    state.line = state.ncategories > 0 ? sink->lines.categories[0] : std::max<uint32_t>(sink->nlines, 1);
    const quorlen_table *stats = state.stats;
    if (stats != nullptr && state.englishnamecolumn >= 0) {
        for (uint32_t row = 0; row < std::min<uint32_t>(stats->nrows, NSTATS); row++) {
            const char *name = quorlen_getelement(stats, static_cast<uint32_t>(state.englishnamecolumn), row);
            if (sink->lines.stats[row] == 0 && name != nullptr) {
                const uint32_t stored = sink->nfindings;
                note(state, nothing, QUORLENERROR, "%s is never given (no %s= line in the header)", quoted(name).text,
                     quoted(name).text);
                if (sink->nfindings > stored) {
                    sink->findings[stored].kind = QUORLENFINDING_NOSTAT;
                    sink->findings[stored].stat = static_cast<uint8_t>(row);
                }
            }
        }
    }
    for (uint32_t index = 0; index < state.ncategories; index++) {
        const quorlen_category &category = state.character->categories[index];
        const std::string_view name(category.name);
        const bool body = name == "BodyDevelopment", power = name == "PowerPointDevelopment";
        const uint32_t given = body ? sink->lines.bodyprogression : sink->lines.ppprogression;
        if (category.kind != 'e' || !(body || power) || given != 0) continue;
        state.line = sink->lines.categories[index];
        note(state, nothing, QUORLENERROR, "%s needs a %s line in the header: there is none", category.name,
             body ? "BodyProgression" : "PPProgression");
    }
}

void startsink(quorlen_charactersink *sink) {
    if (sink == nullptr) return;
    sink->nfindings = 0;
    sink->nwarnings = 0;
    sink->nerrors = 0;
    sink->nlines = 0;
    sink->lines = quorlen_sourcelines{};
}

int32_t findcolumn(const quorlen_table *stats, const char *title) {
    return stats == nullptr ? -1 : quorlen_searchcol(stats, title);
}

}  // namespace

int32_t quorlen_readcharacter(const quorlen_game *game, quorlen_character *character, FILE *file,
                              quorlen_charactersink *sink) {
    char line[LINESIZE];
    std::size_t length = readchunk(file, line);
    // A stream that cannot be read (a folder opened as a file) fails like a
    // file that cannot be opened, before the record is touched.
    if (length == 0 && std::ferror(file)) return -1;
    startsink(sink);
    reader state = {game,
                    game->stats,
                    findcolumn(game->stats, QUORLENCOL_ABREVIATURA),
                    findcolumn(game->stats, QUORLENCOL_ENGLISHNAME),
                    character,
                    0,
                    0,
                    false,
                    false,
                    sink,
                    line,
                    1,
                    0,
                    false};
    character->name[0] = '\0';
    bool continued = false;  // the chunk goes on a line longer than one read
    for (; length > 0; length = readchunk(file, line)) {
        state.linetold = false;
        if (sink != nullptr) notechunk(state, line, length, continued);
        readline(state, line);
        const bool ended = line[length - 1] == '\n';
        if (sink != nullptr) sink->nlines = state.line;
        continued = !ended;
        state.offset = ended ? 0 : saturatedadd(state.offset, length);
        if (ended) state.line = saturatedadd(state.line, 1);
    }
    character->ncategories = state.ncategories;
    character->nskills = state.nskills;
    if (sink != nullptr) notefileend(state);
    return 0;
}

int32_t quorlen_loadcharacter(const quorlen_game *game, quorlen_character *character, const char *path) {
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) return -1;
    const int32_t read = quorlen_readcharacter(game, character, file, nullptr);
    std::fclose(file);
    return read;
}

std::size_t quorlen_editdistance(std::string_view a, std::string_view b) {
    // Three rows of the table: the one before the previous is what a swap
    // of two neighbours reads.
    std::vector<std::size_t> rows(3 * (b.size() + 1));
    std::size_t *before = rows.data(), *previous = before + b.size() + 1, *current = previous + b.size() + 1;
    for (std::size_t j = 0; j <= b.size(); j++) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); i++) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); j++) {
            const bool same = lowercase(a[i - 1]) == lowercase(b[j - 1]);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && lowercase(a[i - 1]) == lowercase(b[j - 2]) &&
                lowercase(a[i - 2]) == lowercase(b[j - 1]))
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}
