// The check of a game's tables and of character files, as records: the
// act of `quorlen check`, which prints them, and of the web server's check,
// which sends them as JSON, both reading through their gamesource. Nothing
// here prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/game/source.h"

enum class checkseverity { warning, error };

// One finding. A table's: file is the table's path inside the data folder
// (or "pool"), line and column 0. A character file's: file is the name it
// was given by (a path on the command line, a file name on the server),
// line and column 1-based, both 0 when the finding is about the whole file.
// A character's file and message are valid UTF-8; a table's message quotes
// the table's bytes as they are. A file that could not be read is an error
// whose message each face words (findingmessage).
struct checkfinding {
    checkseverity severity;
    std::string file;
    uint32_t line;
    uint32_t column;
    std::string message;
    std::optional<coreerror> error = std::nullopt;
};

// The string pool's use after loading; nearlyfull (a warning) above 75% of
// its bytes or slots.
struct checkpool {
    uint32_t bytesused, bytes;
    uint32_t slotsused, slots;
    uint64_t bytespercent, slotspercent;
    bool nearlyfull;
};

// One character file's findings, sorted by line and column, and how many
// more the reader found than it keeps.
struct checkedcharacter {
    std::string path;
    std::vector<checkfinding> findings;
    uint64_t unshown;
};

// Problems fail the check, warnings do not.
struct checkcounts {
    uint64_t problems;
    uint64_t warnings;
};

// What a check found. When the character sheet's tables did not load, no
// character is read: characterschecked is false and each file named is in
// characters without findings.
struct checkreport {
    std::string dir;                   // the data folder, as the source names it
    std::vector<checkfinding> tables;  // in the order of the checks
    checkpool pool;                    // its warning counts among the tables'
    bool characterschecked;
    std::vector<checkedcharacter> characters;  // in the order named
    checkcounts tablecounts;
    checkcounts charactercounts;  // an unreadable file and each error are problems
};

// Checks the ten tables of the source's game, its rules tables
// (core/game/ruletables.h) and the character files named, each read through
// the source with its ledger; the report names the data folder as the
// source does.
checkreport checkgame(gamesource &source, const std::vector<std::string> &characters);

// The character files among paths: each file named, and the .char regular
// files under each folder named, in name order; namedfolder when a path
// cannot be read.
result<std::vector<std::string>> findcharacterfiles(const std::vector<std::string> &paths);

// The exit status of a check: CHECKOK without problems, else CHECKPROBLEMS.
constexpr int CHECKOK = 0, CHECKPROBLEMS = 1;
int checkstatus(const checkreport &report);

// ---- The report's lines, as `quorlen check` prints them (without line ends)

// A finding's message: its text, or its error worded with the face's
// spelling of fields.
std::string findingmessage(const checkfinding &finding, fieldspeller spell = asnamed);
// "file: message", "file: warning: message", or for a character file's
// finding with a line "file:line:column: error|warning: message".
std::string findingtext(const checkfinding &finding, fieldspeller spell = asnamed);
// "pool: U/N bytes (P%), U/N slots (P%)", and the warning when nearly full.
std::string pooltext(const checkpool &pool);
// "file: N more findings not shown", or "" when the reader kept them all.
std::string unshowntext(const checkedcharacter &character);
// "characters: not checked, ..." when character files were named but not
// read, else "".
std::string uncheckedtext(const checkreport &report);
// The last line: "quorlen check: no problems in DIR and N character files",
// or the problems of the tables and of the character files apart, then the
// warnings.
std::string summarytext(const checkreport &report);
