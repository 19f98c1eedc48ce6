// quorlen check: the command line of the check of a data folder's tables
// and character files, whose work is checkdata (core/check/check.h); this prints
// its records.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command.h"
#include "core/check/check.h"
#include "core/game/gamedata.h"

namespace {

const char NAME[] = "check";

struct options {
    std::string dir;
    std::vector<std::string> paths;  // files and folders named
};

// Whether dir holds any of the ten table files: a data folder, perhaps a
// broken one.
bool holdsanytable(const std::string &dir) {
    std::error_code failed;
    for (const quorlen_tablefile &file : QUORLENTABLES)
        if (std::filesystem::exists(std::filesystem::path(dir) / file.path, failed)) return true;
    return false;
}

// The data folder: the one given, else the first folder named that holds a
// table, else the folder of the one rule (the game folder of a file named,
// the working folder, the installed data), which the summary names.
std::string datafolder(const options &opts) {
    if (!opts.dir.empty()) return opts.dir;
    for (const std::string &path : opts.paths) {
        std::error_code failed;
        if (std::filesystem::is_directory(path, failed) && holdsanytable(path)) return path;
    }
    return finddatafolder("", opts.paths).dir;
}

void printline(const std::string &line) {
    if (line.empty()) return;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// The tables' findings, the pool's use, each character file's findings, then
// the summary.
void printreport(const checkreport &report) {
    for (const checkfinding &finding : report.tables) printline(findingtext(finding));
    printline(pooltext(report.pool));
    printline(uncheckedtext(report));
    for (const checkedcharacter &character : report.characters) {
        for (const checkfinding &finding : character.findings) printline(findingtext(finding));
        printline(unshowntext(character));
    }
    printline(summarytext(report));
}

int run(const options &opts) {
    const std::string dir = datafolder(opts);
    if (checkdatafolder(NAME, dir) != STATUSOK) return STATUSUSAGE;
    std::vector<std::string> files;
    std::string error;
    if (!findcharacterfiles(opts.paths.empty() ? std::vector<std::string>{dir} : opts.paths, &files, &error)) {
        std::fprintf(stderr, "quorlen %s: %s\n", NAME, error.c_str());
        return CHECKBADPATH;
    }
    std::vector<charactertocheck> characters;
    for (const std::string &file : files) characters.push_back({file, std::nullopt, ""});
    const checkreport report = checkdata(dir, characters);
    printreport(report);
    return checkstatus(report);
}

}  // namespace

std::function<int()> declarecheck(CLI::App &app) {
    auto opts = std::make_shared<options>();
    app.description(
        "Checks the ten tables of the data folder and the character files named, or found (*.char) in the folders "
        "named; without PATHS, those found in the data folder. Each problem of a table prints as \"file: what is "
        "wrong (where)\" (rows count from 1 below the header), then the string pool's use; each finding of a "
        "character file as \"file:line:column: warning|error: message\", sorted by line; then a summary. The data "
        "folder is --data, else the first folder named that holds a table file, else the current folder when it "
        "holds the tables, else the installed data. Errors count as problems; warnings do not.");
    app.add_option("PATHS", opts->paths, "Character files, and folders to search for them");
    adddataoption(app, opts->dir);
    return [opts] { return run(*opts); };
}
