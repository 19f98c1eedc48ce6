// Test helpers: scratch folders, output capture and program runs, all
// under a temporary folder of the test process's own.
#include "testutil.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// A file that does not open puts nothing into the stream, so a missing file and an empty one give
// the same result. Binary mode keeps the bytes as they are.
std::string readfile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// A fresh folder named after pattern (ending in XXXXXX) under the temporary folder.
std::string makeuniquefolder(const char *pattern) {
    std::string path = (std::filesystem::temp_directory_path() / pattern).string();
    // mkdtemp writes the chosen letters over the XXXXXX in place, so path names the real folder
    // afterwards.
    if (mkdtemp(path.data()) == nullptr) std::abort();
    return path;
}

// Points TMPDIR at a fresh folder while the tests run, so that the scratch
// folders and whatever the programs the tests run leave in their temporary
// folder are removed with it when the last test has ended, passed or failed.
class ProcessTempFolder : public ::testing::Environment {
  public:
    void SetUp() override {
        // The root is made before TMPDIR changes, so it lies in the outer temporary folder. Later
        // calls of makeuniquefolder look TMPDIR up again and land inside the root, and programs
        // started through the shell inherit it.
        root = makeuniquefolder("quorlen-test-XXXXXX");
        setenv("TMPDIR", root.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

  private:
    std::string root;
};

// The variable exists for its initialiser, which registers the environment before main runs the
// tests. GoogleTest owns the object from then on and deletes it, so nothing here may.
[[maybe_unused]] const ::testing::Environment *const PROCESSTEMPFOLDER =
    ::testing::AddGlobalTestEnvironment(new ProcessTempFolder);

}  // namespace

scratchfolder::scratchfolder() : path(makeuniquefolder("quorlen-XXXXXX")) {}

scratchfolder::~scratchfolder() {
    // A destructor does not throw; what cannot be removed here goes with the
    // process's temporary folder.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void writefile(const std::string &path, const std::string &contents) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent, for which there is no folder to make; "a/b/c.table"
    // makes a and a/b.
    if (!folder.empty()) std::filesystem::create_directories(folder);
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

stdoutcapture startcapture() {
    // Sends out what was printed earlier, so that it does not wait in the old stream's buffer
    // while the capture lasts.
    std::fflush(stdout);
    stdoutcapture capture{stdout, std::tmpfile()};
    if (capture.capture == nullptr) std::abort();
    stdout = capture.capture;
    return capture;
}

// Call it once for each startcapture: it closes the temporary file, which also deletes it, and
// leaves the pointer in capture stale.
std::string endcapture(stdoutcapture &capture) {
    stdout = capture.saved;
    std::string text;
    // A stream that was written to must be repositioned before it is read; rewind does that and
    // writes out what is still buffered.
    std::rewind(capture.capture);
    char chunk[4096];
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

// The shell splits arguments, so callers quote what must stay whole; dir sits in single quotes and
// must not contain one. With standard input at /dev/null, a program that reads it sees the end at
// once instead of waiting.
programrun runprogram(const std::string &dir, const std::string &program, const std::string &arguments) {
    const scratchfolder scratch;
    const std::string command = "cd '" + dir + "' && '" + programpath(program) + "' " + arguments + " >'" +
                                scratch.path + "/out' 2>'" + scratch.path + "/err' </dev/null";
    const int raw = std::system(command.c_str());
    // An end by signal 11 gives 128 + 11 = 139. Both files are read before scratch goes out of
    // scope and removes them.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), readfile(scratch.path + "/out"),
            readfile(scratch.path + "/err")};
}

void TableFixture::SetUp() {
    createlexpool(&pool);
}

void TableFixture::TearDown() {
    // A table that did not load may be null here, which free accepts.
    for (quorlen_table *table : tables) std::free(table);
    destroylexpool(&pool);
}

// Subtracts the pool's start from the cell's pointer, so a text 12 bytes into the pool gives 12.
uint32_t celloffset(const quorlen_table *table, uint32_t column, int32_t row) {
    const char *text = quorlen_cell(table, column, row);
    return text != nullptr ? static_cast<uint32_t>(text - table->lex->pool) : LEXPOOL_EMPTY;
}

quorlen_table *TableFixture::loadtext(const std::string &name, const std::string &contents) {
    // Reusing a name overwrites the file, while the table loaded from it earlier stays in tables
    // until TearDown, which frees it; the caller must not.
    const std::string path = dir.path + "/" + name;
    writefile(path, contents);
    tables.push_back(quorlen_loadtable(&pool, path.c_str()));
    return tables.back();
}

const char *const STATSTABLE =
    "Nombre Abreviatura EnglishName\n"
    "Poderio Mi Might\nGracia Gr Grace\nVigor Vi Vigour\nIngenio Wt Wits\nSaber Lo Lore\n"
    "Temple Rs Resolve\nEncanto Ch Charm\nPerspicacia Is Insight\nNervio Ne Nerve\nRapidez Sp Speed\n";
// No row covers the score 4, and 7x and ninguno are not plain numbers, so a test can meet a gap
// and odd cells as well as ranges.
const char *const STATBONUSTABLE = "Valor bonus\n1 -5\n2 +3\n3 7x\n5 ninguno\n6-50 0\n51-90 5\n91-100 10\n";

void writestatstables(const std::string &dir, const char *stats, const char *statbonus) {
    writefile(dir + "/stats.table", stats);
    writefile(dir + "/statbonus.table", statbonus);
}

void loadstatsgame(quorlen_game *game, const char *stats, const char *statbonus) {
    const scratchfolder dir;
    writestatstables(dir.path, stats, statbonus);
    *game = quorlen_game{};
    createlexpool(&game->texts);
    game->stats = quorlen_loadtable(&game->texts, (dir.path + "/stats.table").c_str());
    game->statbonus = quorlen_loadtable(&game->texts, (dir.path + "/statbonus.table").c_str());
    // The index is built over column 0, Valor, and only when its table loaded.
    game->statbonusindex = game->statbonus == nullptr ? nullptr : quorlen_createopenindex(game->statbonus, 0);
}

void StatsGameFixture::SetUp() {
    loadstatsgame(&game);
}

void StatsGameFixture::TearDown() {
    quorlen_destroygame(&game);
}

// "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", and an empty text no lines.
std::vector<std::string> linesof(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// From "    $ quorlen treasure a\n    gold\n\n" it takes the arguments "treasure a" and the output
// "gold\n". The first line without four leading spaces ends the output, so a blank line does too.
// Without a prompt both strings are empty.
docexample firstexample(const std::string &doc) {
    const std::string prompt = "    $ quorlen ";
    const size_t start = doc.find(prompt);
    if (start == std::string::npos) return {};
    const size_t commandend = doc.find('\n', start);
    docexample example{doc.substr(start + prompt.size(), commandend - start - prompt.size()), ""};
    for (size_t at = commandend + 1; doc.compare(at, 4, "    ") == 0;) {
        const size_t end = doc.find('\n', at);
        example.shown += doc.substr(at + 4, end - at - 4) + "\n";
        at = end + 1;
    }
    return example;
}

// The info string must fill the rest of the opening line, so "c" does not match a block marked
// "cpp". The result keeps its last line end; a block that is missing or never closed gives an
// empty string.
std::string fencedblock(const std::string &markdown, const std::string &info) {
    const std::string opening = "```" + info + "\n";
    const size_t start = markdown.find(opening);
    if (start == std::string::npos) return "";
    const size_t from = start + opening.size();
    const size_t end = markdown.find("```\n", from);
    return end == std::string::npos ? "" : markdown.substr(from, end - from);
}

// Without the recursive option, copy would take only the files directly in the data folder and
// leave out its subfolders.
datacopy::datacopy() {
    std::filesystem::copy(datadir(), path, std::filesystem::copy_options::recursive);
}
