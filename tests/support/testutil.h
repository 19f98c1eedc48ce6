// Test helpers: scratch folders and files, capture of standard output,
// running a built program in a folder, and a fixture for loading tables.
// Every test process works under a temporary folder of its own, so that
// nothing a test or a program it runs leaves behind outlives the process.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quorlen/quorlen.h"

// A fresh empty folder under the temporary folder, removed with all it holds
// when the object goes out of scope, also when an assertion ends the test.
struct scratchfolder {
    scratchfolder();
    ~scratchfolder();
    scratchfolder(const scratchfolder &) = delete;
    scratchfolder &operator=(const scratchfolder &) = delete;
    const std::string path;
};
// The whole contents of a file; empty if it cannot be read.
std::string readfile(const std::string &path);
// Writes contents to path, making the folders on the way.
void writefile(const std::string &path, const std::string &contents);

// Sends what the process prints to standard output, and with it the
// library's messages, into an unnamed temporary file until endcapture,
// which restores standard output and returns what was printed meanwhile.
// The C library's stdout stream is swapped (the GNU C library lets a
// program assign it); no file descriptor changes.
struct stdoutcapture {
    FILE *saved;
    FILE *capture;
};
stdoutcapture startcapture();
std::string endcapture(stdoutcapture &capture);

// What a program run printed and how it ended.
struct programrun {
    int status;       // exit status, as a shell sees it (0 to 255)
    std::string out;  // standard output
    std::string err;  // standard error
};
// Runs the built program `program` (a name in the build's bin folder) with
// the given shell-quoted arguments, in folder dir.
// The lines of a text, each without its line end (a last line without one
// counts too).
std::vector<std::string> linesof(const std::string &text);
programrun runprogram(const std::string &dir, const std::string &program, const std::string &arguments = "");

// A copy of the game's data folder, rules tables and characters included.
struct datacopy {
    scratchfolder scratch;
    std::string path = scratch.path + "/data";
    datacopy();
};

// A document's first example: the arguments after its first "    $ quorlen "
// and the indented lines below it, as the command prints them.
struct docexample {
    std::string arguments;
    std::string shown;
};
docexample firstexample(const std::string &doc);
// The text of the first fenced block of the given info string in markdown.
std::string fencedblock(const std::string &markdown, const std::string &info);

// The path of a built program, and of the game's data folder.
std::string programpath(const std::string &program);
std::string datadir();

// The offset in its pool of a cell's text (row -1: the header), read
// through quorlen_cell; LEXPOOL_EMPTY for a cell without text.
uint32_t celloffset(const quorlen_table *table, uint32_t column, int32_t row);

// A scratch folder and a default pool; the tables loaded with loadtext are
// released after the test, before the pool.
class TableFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Writes contents to the named file of the folder and loads it.
    quorlen_table *loadtext(const std::string &name, const std::string &contents);

    scratchfolder dir;
    lexpool pool;
    std::vector<quorlen_table *> tables;
};

// The fixture tables: ten stats (columns Nombre, Abreviatura, EnglishName)
// and stat bonuses over the scores 1 to 100 (columns Valor, bonus).
extern const char *const STATSTABLE;
extern const char *const STATBONUSTABLE;
// Writes stats.table and statbonus.table with these texts into dir.
void writestatstables(const std::string &dir, const char *stats = STATSTABLE, const char *statbonus = STATBONUSTABLE);
// Fills game with a fresh pool, the two tables (written into a scratch
// folder) and the index over the stat bonuses; every other table is null.
// Release it with quorlen_destroygame.
void loadstatsgame(quorlen_game *game, const char *stats = STATSTABLE, const char *statbonus = STATBONUSTABLE);

// A test holding a game made by loadstatsgame from the fixture tables.
class StatsGameFixture : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    quorlen_game game{};
};
