// A character sheet computed as sheetcalc computes it, with what a reader
// of it needs besides the record: the names of the stats, the character
// file's comments and the line each part came from, and the reader's
// findings. Three renderings of it: text for a terminal, one HTML page (or
// its body, for a page of one's own) and JSON.
//
// Usage: load once, render as often as needed; a sheet is plain data.
//   auto sheet = std::make_unique<charactersheet>();
//   if (loadsheetfile(game, "brenna.char", sheet.get(), &error)) puts(sheettotext(*sheet).c_str());
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "quorlen/quorlen.h"

struct sheetfinding {
    uint32_t line;    // 1-based line of the character file
    uint32_t column;  // 1-based byte within the line
    bool error;       // else a warning
    std::string message;
    int32_t stat = -1;  // the row of a stat never given that the finding is about, else -1
};

// A comment line of the character file, kept where it stood: before the
// part of the sheet read from the line after it.
struct sheetcomment {
    uint32_t line;     // its own line
    uint32_t before;   // the line of the part it stands before; 0 after the last part
    std::string text;  // the line after its '%', without its line end
};

struct charactersheet {
    std::string file;  // the character file as named
    quorlen_character character;
    quorlen_sourcelines lines;  // where each part was read
    uint32_t nlines;
    std::string statnames[10];           // "EnglishName" of each stat row, or empty
    std::string abbreviations[10];       // "Abreviatura" of each stat row, or empty
    std::vector<sheetfinding> findings;  // by line, then column
    uint32_t nerrors, nwarnings;         // also those beyond the findings kept
    std::vector<sheetcomment> comments;
};

// Completes character as sheetcalc does, stat bonuses then category and
// skill bonuses, and adds to sink an error at each line (column 1) whose
// number the calculation cannot hold in 32 bits: a sum or a rank count it
// wrapped, a rank bonus it cut. The first such number of a line is told.
void completecharacter(const quorlen_game &game, quorlen_character *character, quorlen_charactersink *sink);
// Reads text as a character file against game's tables and completes it as
// completecharacter does, its findings among the reader's. file names it in
// the renderings.
void loadsheet(const quorlen_game &game, std::string_view text, const std::string &file, charactersheet *sheet);
// The largest character file read: a sheet's worth of lines is some KiB.
constexpr size_t MAXCHARACTERFILE = size_t{16} << 20;
// The bytes of the character file at path; filenotfound, namedfolder,
// cannotread or filetoolarge (beyond MAXCHARACTERFILE) when it cannot be read.
result<std::string> readcharacterbytes(const std::string &path);
// Reads the bytes of a character file into *text. Returns false, with
// *error saying why, when it cannot be read or is larger than
// MAXCHARACTERFILE.
bool readcharacterfile(const std::string &path, std::string *text, std::string *error);
// loadsheet on the file at path. Returns false, with *error saying why,
// when it cannot be read.
bool loadsheetfile(const quorlen_game &game, const std::string &path, charactersheet *sheet, std::string *error);

// The sheet as a table with headings, for a terminal: the character, the
// findings, the stats, the progressions, then each category with its
// skills indented under it; the file's comments where they stood.
std::string sheettotext(const charactersheet &sheet);

struct htmloptions {
    std::string title;      // the page's title; empty: the character's name
    bool editable = false;  // scores, added bonuses and ranks as <input> fields
    bool rollable = false;  // a roll button by each category's and skill's name, data-skill naming it
    bool inpage = false;    // a part of a larger page: a <section> without the name's heading and the file's name
};
// The sheet's markup: one <main class="sheet"> element (a <section> when
// inpage), styled by SHEETCSS.
// Every row carries data-line, the line it was read from; every total a
// data-total naming its place in the JSON ("categories.2.skills.0.totalbonus").
// Editable fields carry data-line and data-field (the JSON field name).
std::string sheettohtmlbody(const charactersheet &sheet, const htmloptions &options);
// One self-contained page: the body above with SHEETCSS inline, no script,
// nothing fetched; laid out for the screen and for print on A4 or Letter.
std::string sheettohtml(const charactersheet &sheet, const htmloptions &options);
extern const char SHEETCSS[];

// Every field of the record and every computed value, with the stats'
// names resolved and each part's source line, as docs/character.schema.json
// describes, then a newline: compact on one line for indent 0, else each
// value on a line of its own, indented by indent blanks per level.
std::string sheettojson(const charactersheet &sheet, unsigned indent);
