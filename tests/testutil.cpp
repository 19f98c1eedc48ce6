// Test helpers: scratch folders, output capture and program runs.
#include "testutil.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Returns an empty string for a file that does not open as well as for an empty one, so a caller
// cannot tell the two apart.
std::string readfile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folder belongs to the caller, who has to remove it: runprogram and loadstatsgame do so
// before they return, TableFixture in TearDown.
std::string makescratchdir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorlen-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

// Replaces a file that already exists. The stream closes on return, so a loader can open the file
// right after the call.
void writefile(const std::string &path, const std::string &contents) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

stdoutcapture startcapture() {
    std::fflush(stdout);
    stdoutcapture capture{stdout, std::tmpfile()};
    // Checked before the swap, so stdout is never left null.
    if (capture.capture == nullptr) std::abort();
    stdout = capture.capture;
    return capture;
}

std::string endcapture(stdoutcapture &capture) {
    // Standard output is restored first, so anything printed from here on goes to its usual place.
    stdout = capture.saved;
    std::string text;
    std::rewind(capture.capture);
    char chunk[4096];
    // Appending by count keeps zero bytes; 5000 bytes arrive as 4096, then 904, and a read of 0
    // ends the loop.
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, capture.capture)) > 0;) text.append(chunk, got);
    std::fclose(capture.capture);
    return text;
}

std::string programpath(const std::string &program) {
    return std::string(QUORLEN_BIN_DIR) + "/" + program;
}

std::string datadir() {
    return QUORLEN_DATA_DIR;
}

// The redirections belong to the program alone: if cd fails, the program does not start, no output
// files appear and both texts come back empty.
programrun runprogram(const std::string &dir, const std::string &program, const std::string &arguments) {
    const std::string scratch = makescratchdir();
    const std::string command = "cd '" + dir + "' && '" + programpath(program) + "' " + arguments + " >'" + scratch +
                                "/out' 2>'" + scratch + "/err' </dev/null";
    const int raw = std::system(command.c_str());
    // The result is built into a variable because its two files must be read before the folder is
    // removed below. A signal is reported as 128 plus its number, so 6 gives 134.
    programrun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), readfile(scratch + "/out"),
                   readfile(scratch + "/err")};
    std::filesystem::remove_all(scratch);
    return run;
}

void TableFixture::SetUp() {
    dir = makescratchdir();
    // The pool has to exist before loadtext, which hands it to the loader.
    createlexpool(&pool);
}

void TableFixture::TearDown() {
    // The tables go before the pool whose texts they use, and null entries are harmless to free.
    for (quorlen_table *table : tables) std::free(table);
    destroylexpool(&pool);
    std::filesystem::remove_all(dir);
}

quorlen_table *TableFixture::loadtext(const std::string &name, const std::string &contents) {
    const std::string path = dir + "/" + name;
    writefile(path, contents);
    tables.push_back(quorlen_loadtable(&pool, path.c_str()));
    // Returns what the loader returned, while tables keeps the pointer for TearDown to free.
    return tables.back();
}

const char *const STATSTABLE =
    "Nombre Abreviatura EnglishName\n"
    "Poderio Mi Might\nGracia Gr Grace\nVigor Vi Vigour\nIngenio Wt Wits\nSaber Lo Lore\n"
    "Temple Rs Resolve\nEncanto Ch Charm\nPerspicacia Is Insight\nNervio Ne Nerve\nRapidez Sp Speed\n";
// Single scores and ranges are mixed; 50 falls in 6-50, 51 in the next row, and 4 in none.
const char *const STATBONUSTABLE = "Valor bonus\n1 -5\n2 +3\n3 7x\n5 ninguno\n6-50 0\n51-90 5\n91-100 10\n";

void writestatstables(const std::string &dir, const char *stats, const char *statbonus) {
    writefile(dir + "/stats.table", stats);
    writefile(dir + "/statbonus.table", statbonus);
}

void loadstatsgame(quorlen_game *game, const char *stats, const char *statbonus) {
    const std::string dir = makescratchdir();
    writestatstables(dir, stats, statbonus);
    *game = quorlen_game{};
    createlexpool(&game->texts);
    game->stats = quorlen_loadtable(&game->texts, (dir + "/stats.table").c_str());
    game->statbonus = quorlen_loadtable(&game->texts, (dir + "/statbonus.table").c_str());
    // A stat bonus table that did not load leaves the index null too, so the index builder is not
    // given a null table.
    game->statbonusindex = game->statbonus == nullptr ? nullptr : quorlen_createopenindex(game->statbonus, 0);
    // The files are needed only while the two loaders run.
    std::filesystem::remove_all(dir);
}

void StatsGameFixture::SetUp() {
    loadstatsgame(&game);
}

void StatsGameFixture::TearDown() {
    quorlen_destroygame(&game);
}
