// quorlen check: the command line of the check of a data folder's tables
// and character files, whose work is checkgame (core/check/check.h) over the
// folder's source; this prints its records.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/check/check.h"
#include "core/game/gamedata.h"
#include "core/game/source.h"

namespace {

const char NAME[] = "check";

struct options {
    std::string dir;
    std::vector<std::string> paths;  // files and folders named
};

void printline(const std::string &line) {
    if (line.empty()) return;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// The tables' findings, the pool's use, each character file's findings, then
// the summary.
void printreport(const checkreport &report) {
    for (const checkfinding &finding : report.tables) printline(findingtext(finding, optionname));
    printline(pooltext(report.pool));
    printline(uncheckedtext(report));
    for (const checkedcharacter &character : report.characters) {
        for (const checkfinding &finding : character.findings) printline(findingtext(finding, optionname));
        printline(unshowntext(character));
    }
    printline(summarytext(report));
}

int run(const options &opts) {
    // The summary names the folder, wherever the rule found it.
    const std::string dir = finddatafolder(opts.dir, opts.paths, folderrule::check).dir;
    if (checkdatafolder(NAME, dir) != STATUSOK) return STATUSUSAGE;
    const result<std::vector<std::string>> files =
        findcharacterfiles(opts.paths.empty() ? std::vector<std::string>{dir} : opts.paths);
    if (!files) return reporterror(NAME, files.error());
    foldersource source(dir);
    const checkreport report = checkgame(source, *files);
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
        "folder is --data, else the first folder named that holds a table file, else the game folder of a character "
        "file named, else the current folder when it holds the tables, else the installed data. Errors count as "
        "problems; warnings do not.");
    app.add_option("PATHS", opts->paths, "Character files, and folders to search for them");
    adddataoption(app, opts->dir);
    return [opts] { return run(*opts); };
}
