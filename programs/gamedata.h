// Opening a data folder's game for the table tools, check and odds: the
// library's loader messages are captured instead of printed, so that a table
// that does not load can be reported with the loader's own reason.
#pragma once

#include <string>
#include <vector>

#include "quorlen/quorlen.h"

// The lines of a text, each without its line end (a last line without one
// is left out).
std::vector<std::string> linesof(const std::string &text);

// Builds the game from dir with the library's messages sent to a stream in
// memory, and returns their lines. Without such a stream the messages go to
// standard output as they are, and no line is returned.
std::vector<std::string> buildgamequietly(quorlen_game *game, const char *dir);

// What to say about a table that did not load: "does not load, the loader
// says "..."", with the loader's line about its file when there is one.
std::string loadfailure(const std::vector<std::string> &messages, const quorlen_tablefile &file);

// The table file of a game member.
const quorlen_tablefile &tablefileof(quorlen_table *quorlen_game::*table);

// A d100-indexed table by its name or its path, or null.
const quorlen_tablefile *d100table(const char *name);

// The names of the d100-indexed tables, comma-separated, in load order.
std::string d100tablenames();
