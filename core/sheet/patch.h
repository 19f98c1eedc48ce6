// Value changes to a character file's text, addressed by line: the number
// of one field of the level, a stat, category or skill line is replaced in place and
// every other byte of the file (comments, blank lines, spacing, the other
// numbers, the line ends) stays as it was.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/sheet/sheet.h"

// The kinds of line a change may address, as the reader classed them.
enum class linekind { stat, category, skill, level };

// One change of a PATCH body: {"line": 12, "field": "ranks", "value": 7}.
struct valuechange {
    uint32_t line;  // 1-based
    std::string field;
    int32_t value;
};

// The editable fields of a kind of line and their ranges: stat lines
// value, secondvalue, addbonus1, addbonus2; category and skill lines ranks,
// addbonus1, addbonus2; the Nivel line nivel. The computed numbers are not
// editable.
struct editablefield {
    linekind kind;
    const char *field;
    uint32_t number;  // which number of the line, counted from 0
    int32_t min, max;
};
// The field of a kind of line, or null when it is not editable there.
const editablefield *findeditable(linekind kind, std::string_view field);

// Applies changes to text, the kind of each addressed line given by kinds.
// Returns true with *edited set, or false with *error saying which change
// cannot be made (no such line, a line of no editable kind, a field that
// kind has not, a value out of range, a line whose number is not there).
bool applychanges(std::string_view text, const std::vector<valuechange> &changes,
                  const std::map<uint32_t, linekind> &kinds, std::string *edited, std::string *error);

// text with line inserted after its line after (1-based; 0: first), in the
// line ends the text uses; every other byte as it was.
std::string insertedline(std::string_view text, uint32_t after, std::string_view line);

// The lines of a loaded sheet that changes may address, with their kinds:
// the lines its level, stats, categories and skills were read from.
std::map<uint32_t, linekind> editablelines(const charactersheet &sheet);
// Whether edited, the sheet read from the changed text, holds exactly what
// old holds with the changes made: the same lines, and every number and
// text the reader read the same except the changed fields.
bool onlychanged(const charactersheet &old, const charactersheet &edited, const std::vector<valuechange> &changes);

// The most changes one edit makes.
constexpr size_t MAXCHANGES = 10000;

// A character file's text with changes made, and the sheet it gives.
struct sheetedit {
    std::string text;
    std::unique_ptr<charactersheet> sheet;
};
// The edit of text, the character file named file, by changes: the act
// of a sheet's preview and of its save. Refused: toomany beyond
// MAXCHANGES, badchange naming a change that cannot be made, changesspread
// when the changes would change more of the sheet than the numbers named.
result<sheetedit> editsheet(const quorlen_game &game, const std::string &file, const std::string &text,
                            const std::vector<valuechange> &changes);
