// What the three sheet renderers share: the texts of a sheet's parts, in
// one form for all of them. Internal to the renderers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/sheet/sheet.h"

// The progression kind of a category in words: "normal", "limited",
// "combined", "special", or "unknown" for a kind the calculation does not
// know.
const char *kindname(char kind);
// The kind as written after the closing bracket: empty for none.
std::string kindletter(char kind);
// The ranks as written: "na" or a number, with "x" and the multiplier when
// it is not 1.
std::string rankstext(int32_t ranks, int32_t multiplier);
// The costs as written: "2/5/3", up to the first 0 after the first.
std::string coststext(const quorlen_category &category);
// The stats of a category by abbreviation: "Fu/Ag/--".
std::string statstext(const charactersheet &sheet, const quorlen_category &category);
// A stat's abbreviation, "--" for a slot naming no stat of the sheet.
std::string abbreviationof(const charactersheet &sheet, uint8_t row);
// A stat's name, or "stat N" when the stats table names none.
std::string statnameof(const charactersheet &sheet, uint32_t row);
// A progression value in its shortest decimal form ("2.5", "-15").
std::string progressiontext(float value);
// The comments that stand before the part read from line (none for 0, a
// part no line gave), and those after the last part.
std::vector<const sheetcomment *> commentsbefore(const charactersheet &sheet, uint32_t line);
std::vector<const sheetcomment *> trailingcomments(const charactersheet &sheet);
// The skills of category index, as a range of the record's skills.
struct skillrange {
    uint32_t first, end;
};
skillrange skillsof(const charactersheet &sheet, uint32_t index);
