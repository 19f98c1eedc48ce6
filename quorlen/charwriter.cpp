// The character file writer: prints a record in the reader's format, in one
// fixed arrangement, so that what it prints reads back into the same sheet.
// Skills are walked with one cursor across the categories, in record order.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "quorlen/quorlen.h"

namespace {

int32_t findcolumn(const quorlen_table *stats, const char *title) {
    return stats == nullptr ? -1 : quorlen_searchcol(stats, title);
}

// The text of a stats-table cell, or "--" where there is none.
const char *cellordashes(const quorlen_table *stats, int32_t column, uint32_t row) {
    const char *text = stats == nullptr ? nullptr : quorlen_getelement(stats, static_cast<uint32_t>(column), row);
    return text == nullptr ? "--" : text;
}

void writeprogression(FILE *out, const char *key, const float (&progression)[5]) {
    std::fprintf(out, "%s=%.1f %.1f %.1f %.1f %.1f\n", key, progression[0], progression[1], progression[2],
                 progression[3], progression[4]);
}

// A multiplier is printed behind the ranks unless it is 1.
void writemultiplier(FILE *out, int32_t multiplier) {
    if (multiplier != 1) std::fprintf(out, "x%d", multiplier);
}

// The first series number, then each further one up to the first 0.
void writeseries(FILE *out, const quorlen_category &category) {
    std::fprintf(out, "%d", category.series[0]);
    for (std::size_t slot = 1; slot < std::size(category.series) && category.series[slot] != 0; slot++)
        std::fprintf(out, "/%d", category.series[slot]);
}

void writecategory(FILE *out, const quorlen_table *stats, int32_t abbreviationcolumn,
                   const quorlen_category &category) {
    std::fprintf(out, "[%.*s]", static_cast<int>(sizeof category.name - 1), category.name);
    if (category.kind != '\0') std::fputc(category.kind, out);
    std::fprintf(out, "=%s/%s/%s ", cellordashes(stats, abbreviationcolumn, category.statrows[0]),
                 cellordashes(stats, abbreviationcolumn, category.statrows[1]),
                 cellordashes(stats, abbreviationcolumn, category.statrows[2]));
    writeseries(out, category);
    if (category.ranks == -1)
        std::fputs(" na", out);
    else
        std::fprintf(out, " %d", category.ranks);
    writemultiplier(out, category.multiplier);
    std::fprintf(out, " %d %d %d %d %d\n", category.rankbonus, category.statsbonus, category.addbonus1,
                 category.addbonus2, category.totalbonus);
}

void writeskill(FILE *out, const quorlen_skill &skill) {
    std::fprintf(out, "%.*s=%d", static_cast<int>(sizeof skill.name - 1), skill.name, skill.ranks);
    writemultiplier(out, skill.multiplier);
    std::fprintf(out, " %d %d %d %d %d\n", skill.rankbonus, skill.categorybonus, skill.addbonus1, skill.addbonus2,
                 skill.totalbonus);
}

}  // namespace

int32_t quorlen_writecharacter(const quorlen_game *game, const quorlen_character *character, FILE *out) {
    const quorlen_table *stats = game->stats;
    const int32_t abbreviationcolumn = findcolumn(stats, QUORLENCOL_ABREVIATURA);
    const int32_t englishnamecolumn = findcolumn(stats, QUORLENCOL_ENGLISHNAME);
    std::fprintf(out, "Name=%.*s\n", static_cast<int>(sizeof character->name - 1), character->name);
    std::fprintf(out, "Nivel=%d\n", character->nivel);
    for (uint32_t row = 0; row < std::size(character->stats); row++) {
        const quorlen_stat &stat = character->stats[row];
        std::fprintf(out, "%s=%d %d %d %d %d %d\n", cellordashes(stats, englishnamecolumn, row), stat.value,
                     stat.secondvalue, stat.tablebonus, stat.addbonus1, stat.addbonus2, stat.totalbonus);
    }
    writeprogression(out, "BodyProgression", character->bodyprogression);
    writeprogression(out, "PPProgression", character->ppprogression);

    const uint32_t ncategories = std::min<uint32_t>(character->ncategories, std::size(character->categories));
    const uint32_t nskills = std::min<uint32_t>(character->nskills, std::size(character->skills));
    uint32_t next = 0;  // the one skill cursor, moving forward only
    for (uint32_t index = 0; index < ncategories; index++) {
        writecategory(out, stats, abbreviationcolumn, character->categories[index]);
        for (; next < nskills && character->skills[next].category == static_cast<int32_t>(index); next++)
            writeskill(out, character->skills[next]);
    }
    return 0;
}
