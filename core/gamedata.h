// Opening a data folder's game for the table tools, check and odds: the
// library's loader messages are captured instead of printed, so that a table
// that does not load can be reported with the loader's own reason.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "quorlen/quorlen.h"

// A stream whose bytes are kept in memory, for the library's messages or a
// report gathered instead of printed. file() is null when memory ran out.
class memorystream {
  public:
    memorystream();
    ~memorystream();
    memorystream(const memorystream &) = delete;
    memorystream &operator=(const memorystream &) = delete;
    FILE *file() const {
        return file_;
    }
    // Closes the stream and returns what was printed to it.
    std::string take();

  private:
    char *text_ = nullptr;
    size_t length_ = 0;
    FILE *file_;
};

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

// The data folder to read: the one given, else the working directory when
// it holds the ten tables, else the installed copy of the game's data.
std::string finddatafolder(const std::string &given);
// Whether dir holds the ten table files.
bool holdstables(const std::string &dir);
// Whether the folder dir can be read; false with *error saying why.
bool readablefolder(const std::string &dir, std::string *error);
