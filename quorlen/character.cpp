// The character file reader: each line is classified by its first byte and
// read field by field with one cursor that never passes the line's end.
// Limits are kept where the bytes arrive: names are cut to their arrays, and
// category and skill lines beyond the record's capacity are dropped.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string_view>

#include "quorlen/internal.h"
#include "quorlen/quorlen.h"

namespace {

constexpr std::size_t LINESIZE = 1024;  // one read takes at most 1023 bytes
constexpr std::size_t KEYSIZE = 128;    // a longer header key matches nothing

// What the reader carries from line to line.
struct reader {
    const quorlen_table *stats;  // null when stats.table failed to load
    int32_t abbreviationcolumn;  // "Abreviatura", or -1
    int32_t englishnamecolumn;   // "EnglishName", or -1
    quorlen_character *character;
    uint32_t ncategories;
    uint32_t nskills;
    bool categoriesfull;  // a category line found no room: it and its skills are dropped
};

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

// Copies text into dst, cut to what dst holds before its closing NUL.
template <std::size_t Size>
void copycut(char (&dst)[Size], std::string_view text) {
    const std::size_t length = std::min(text.size(), Size - 1);
    std::memcpy(dst, text.data(), length);
    dst[length] = '\0';
}

// Copies src up to its first NUL, newline or carriage return into dst, cut
// to what dst holds.
template <std::size_t Size>
void strcpyline(char (&dst)[Size], const char *src) {
    copycut(dst, std::string_view(src, std::strcspn(src, "\n\r")));
}

int32_t findrow(const reader &state, int32_t column, const char *text) {
    if (state.stats == nullptr || column < 0) return -1;
    return quorlen_searchrow(state.stats, static_cast<uint32_t>(column), text);
}

void readstat(quorlen_stat &stat, const char *cursor) {
    for (int32_t *field :
         {&stat.value, &stat.secondvalue, &stat.tablebonus, &stat.addbonus1, &stat.addbonus2, &stat.totalbonus})
        *field = getinteger(&cursor);
}

void readprogression(float (&progression)[5], const char *cursor) {
    for (float &element : progression) element = getfloat(&cursor);
}

// Key, '=', value. A stat name is tried before the fixed keys.
void readheaderline(const reader &state, const char *line) {
    const char *equals = std::strchr(line, '=');
    if (equals == nullptr) return;
    const auto keylength = static_cast<std::size_t>(equals - line);
    if (keylength >= KEYSIZE) return;
    char key[KEYSIZE];
    std::memcpy(key, line, keylength);
    key[keylength] = '\0';
    const char *value = equals + 1;
    quorlen_character *character = state.character;

    const int32_t row = findrow(state, state.englishnamecolumn, key);
    if (row >= 0) {
        // A stat found beyond the record's ten stays unread.
        if (static_cast<uint32_t>(row) < std::size(character->stats)) readstat(character->stats[row], value);
        return;
    }
    const std::string_view name(key, keylength);
    if (name == "Name")
        strcpyline(character->name, value);
    else if (name == "Nivel")
        character->nivel = getinteger(&value);
    else if (name == "BodyProgression")
        readprogression(character->bodyprogression, value);
    else if (name == "PPProgression")
        readprogression(character->ppprogression, value);
}

// Two bytes looked up among the abbreviations; no row gives 255.
uint8_t readabbreviation(const reader &state, const char **cursor) {
    char abbreviation[3] = {};
    for (char &byte : std::span(abbreviation, 2)) {
        byte = **cursor;
        passbyte(cursor);
    }
    return static_cast<uint8_t>(findrow(state, state.abbreviationcolumn, abbreviation));
}

// One to three numbers with '/' between them; further numbers are dropped.
void readseries(quorlen_category &category, const char **cursor) {
    category.series[0] = static_cast<uint8_t>(getinteger(cursor));
    std::size_t count = 1;
    while (**cursor == '/') {
        ++*cursor;
        const auto number = static_cast<uint8_t>(getinteger(cursor));
        if (count < std::size(category.series)) category.series[count++] = number;
    }
    if (count < std::size(category.series)) category.series[count] = 0;
}

int32_t readmultiplier(const char **cursor) {
    if (**cursor != 'x') return 1;
    ++*cursor;
    return getinteger(cursor);
}

// Everything after the closing bracket: kind, '=', three abbreviations with
// separators, the series, the ranks or na, the multiplier and five bonuses.
void readcategoryfields(const reader &state, quorlen_category &category, const char *cursor) {
    // A line end is no kind: as one, it would not survive being written out.
    const bool haskind = *cursor != '\0' && *cursor != '=' && *cursor != '\n' && *cursor != '\r';
    category.kind = haskind ? *cursor : '\0';
    if (haskind) ++cursor;
    passbyte(&cursor);
    skipblanks(&cursor);
    category.statrows[0] = readabbreviation(state, &cursor);
    passbyte(&cursor);
    category.statrows[1] = readabbreviation(state, &cursor);
    passbyte(&cursor);
    category.statrows[2] = readabbreviation(state, &cursor);
    readseries(category, &cursor);
    skipblanks(&cursor);
    if (*cursor == 'n') {
        ++cursor;
        passbyte(&cursor);
        category.ranks = -1;
    } else {
        category.ranks = getinteger(&cursor);
    }
    category.multiplier = readmultiplier(&cursor);
    for (int32_t *field :
         {&category.rankbonus, &category.statsbonus, &category.addbonus1, &category.addbonus2, &category.totalbonus})
        *field = getinteger(&cursor);
}

// A category line opens the next category. Without a closing bracket the
// rest of the line is the name and every other field is absent.
void readcategoryline(reader &state, const char *line) {
    if (state.categoriesfull || state.ncategories == std::size(state.character->categories)) {
        state.categoriesfull = true;
        return;
    }
    quorlen_category &category = state.character->categories[state.ncategories++];
    const char *name = line + 1;
    const char *close = std::strchr(name, ']');
    if (close == nullptr) {
        category = quorlen_category{};
        strcpyline(category.name, name);
        std::fill(std::begin(category.statrows), std::end(category.statrows), 255);
        category.multiplier = 1;
        return;
    }
    copycut(category.name, std::string_view(name, static_cast<std::size_t>(close - name)));
    readcategoryfields(state, category, close + 1);
}

// Name, '=', ranks, an optional multiplier and five bonuses, under the
// latest category.
void readskillline(reader &state, const char *line) {
    if (state.categoriesfull || state.nskills == std::size(state.character->skills)) return;
    const char *equals = std::strchr(line, '=');
    if (equals == nullptr) return;
    quorlen_skill &skill = state.character->skills[state.nskills++];
    skill.category = static_cast<int32_t>(state.ncategories - 1);
    copycut(skill.name, std::string_view(line, static_cast<std::size_t>(equals - line)));
    const char *cursor = equals + 1;
    skill.ranks = getinteger(&cursor);
    skill.multiplier = readmultiplier(&cursor);
    for (int32_t *field :
         {&skill.rankbonus, &skill.categorybonus, &skill.addbonus1, &skill.addbonus2, &skill.totalbonus})
        *field = getinteger(&cursor);
}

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

int32_t findcolumn(const quorlen_table *stats, const char *title) {
    return stats == nullptr ? -1 : quorlen_searchcol(stats, title);
}

}  // namespace

int32_t quorlen_loadcharacter(const quorlen_game *game, quorlen_character *character, const char *path) {
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) return -1;
    char line[LINESIZE];
    bool haveline = std::fgets(line, sizeof line, file) != nullptr;
    // A path that opens but cannot be read (a folder) fails like one that
    // cannot be opened, before the record is touched.
    if (!haveline && std::ferror(file)) {
        std::fclose(file);
        return -1;
    }
    reader state = {
        game->stats, findcolumn(game->stats, "Abreviatura"), findcolumn(game->stats, "EnglishName"), character, 0, 0,
        false};
    character->name[0] = '\0';
    for (; haveline; haveline = std::fgets(line, sizeof line, file) != nullptr) readline(state, line);
    character->ncategories = state.ncategories;
    character->nskills = state.nskills;
    std::fclose(file);
    return 0;
}
