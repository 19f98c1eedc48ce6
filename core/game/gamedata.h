// Opening a data folder's game for the quorlen command and the server: the
// pool sized to the tables, and what loading gave as the library's report,
// so that a table that does not load is said with the loader's own reason.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "quorlen/quorlen.h"

// What to say about a table whose load failed: "does not load, the loader
// says "..."", or, when texts found no room in the largest pool, how many.
std::string loadfailure(const quorlen_tablereport &table);

// The report of one table of the registry.
const quorlen_tablereport &reportof(const quorlen_gamereport &report, const quorlen_tablefile &file);

// "PATH " and its loadfailure, for the first table (in load order) whose
// load failed among those read by reader (a quorlen_tablefile reader; null:
// every table); "" when they all loaded.
std::string firstloadfailure(const quorlen_gamereport &report, const char *reader);
// "PATH: REASON (row N)" for each table read by reader (null: every table)
// that loaded but whose keys gave no index or a broken one: the rolls or
// scores its keys miss find no row.
std::vector<std::string> loadwarnings(const quorlen_gamereport &report, const char *reader);

// The table file of a game member.
const quorlen_tablefile &tablefileof(quorlen_table *quorlen_game::*table);

// A d100-indexed table by its name or its path, or null.
const quorlen_tablefile *d100table(const char *name);

// The names of the d100-indexed tables, comma-separated, in load order.
std::string d100tablenames();
// The d100-indexed table named by its name or its path, matched as written,
// else folded (letter case and accents); nosuchname about field naming the
// nearest tables otherwise.
result<const quorlen_tablefile *> d100tablenamed(const std::string &name, const std::string &field);
// The column of table (read from path) titled name, matched as written,
// else folded; nosuchname about field naming the nearest titles otherwise.
result<uint32_t> columnnamed(const quorlen_table *table, const std::string &path, const std::string &name,
                             const std::string &field);

// Where the data folder of a run came from, in the order the rule tries.
enum class datasource {
    given,          // --data
    gamefolder,     // the game folder of a character or encounter file named
    workingfolder,  // the working folder, which holds the tables
    installed,      // the data installed with the program
    namedfolder,    // a folder named that holds a table file (folderrule::check)
};
struct datafolder {
    std::string dir;
    datasource source = datasource::given;
};
// Which folders of paths the rule takes besides game folders: for play
// none; for the check, which reads broken copies, first of all a folder
// named that holds any of the ten table files.
enum class folderrule { play, check };
// The data folder to read, by the one rule of every subcommand and the
// server: given when not empty; else (folderrule::check) the first of paths
// that is a folder holding any table file, as named; else the game folder of
// the first of paths (character or encounter files, or folders of them)
// that lies in one, the path's folder (a folder: itself) or the folder above
// that, whichever first holds the ten tables; else the working folder when
// it holds them; else the installed copy of the game's data. A game folder
// that is the working folder counts as the working folder.
datafolder finddatafolder(const std::string &given, const std::vector<std::string> &paths = {},
                          folderrule rule = folderrule::play);
// The player's own folder for a game served from the installed data:
// $XDG_DATA_HOME/quorlen, else $HOME/.local/share/quorlen (an
// XDG_DATA_HOME that is not absolute counts as unset); "" when neither is
// set.
std::string userdatafolder();
// The characters folder of a game by the one rule: given when not empty;
// for the installed data, which is only read, the characters folder of the
// player's own folder (userdatafolder, "" when it has none); else the data
// folder's "characters".
std::string charactersfolder(const std::string &given, const datafolder &data);
// Makes the characters folder dir/characters on first use, holding a copy
// of each plain file of examples: filled under a temporary name and
// renamed into place whole, so that an interrupted copy is made again and
// a folder that exists, even emptied, is never written. Returns false with
// *error saying why the folder cannot be made.
bool makecharacterfolder(const std::string &dir, const std::string &examples, std::string *error);
// Whether dir holds the ten table files.
bool holdstables(const std::string &dir);
// Whether the folder dir can be read; false with *error saying why.
bool readablefolder(const std::string &dir, std::string *error);

// Whether name is a plain character file name: letters, digits, '_', '-'
// and '.', not starting with '.', no "..", ending in ".char", at most 233
// bytes (so that the temporary name of its save fits the 255 bytes of a file
// name). Every other name (a '/', '\', NUL, control byte, '%' ...) is refused.
bool validcharname(std::string_view name);
