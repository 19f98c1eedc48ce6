// quorlen odds: the chance of each result of one column of a d100 table,
// counted through the game's own d100 index, so that what it shows is what
// the treasure generator rolls, and the mean of each result holding dice.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "core/game/gamedata.h"
#include "core/rolls/dicetext.h"
#include "quorlen/quorlen.h"

namespace {

const char NAME[] = "odds";
constexpr uint32_t D100ROLLS = 100;

struct options {
    std::string dir;
    std::string table;
    std::string column;
};

// One result of a column and the rolls that give it.
struct tally {
    const char *text;  // a pool text, null for the rolls no row covers
    uint32_t rolls;
};

// Counts the rolls that give each result, through the game's own index, and
// orders the results by their rolls, largest first, ties in roll order.
std::vector<tally> tallyresults(const quorlen_table *table, const quorlen_d100index *index, uint32_t column) {
    std::vector<tally> results;
    for (uint32_t roll = 0; roll < D100ROLLS; roll++) {
        const int32_t row = quorlen_searchd100index(index, roll);
        const char *text = quorlen_getelement(table, column, static_cast<uint32_t>(row));
        size_t known = 0;
        while (known < results.size() && results[known].text != text) known++;
        if (known == results.size()) results.push_back({text, 0});
        results[known].rolls++;
    }
    std::stable_sort(results.begin(), results.end(), [](const tally &a, const tally &b) { return a.rolls > b.rolls; });
    return results;
}

const char *resulttext(const tally &r) {
    return r.text != nullptr ? r.text : "(no row)";
}

void printodds(const quorlen_tablefile &file, const char *title, const std::vector<tally> &results) {
    size_t width = 0;
    for (const tally &r : results) width = std::max(width, std::strlen(resulttext(r)));
    std::printf("%s, column \"%s\", chance of each result on d100:\n", file.path, title);
    // One mark per two percent, rounded up, so the widest bar is 50 wide.
    const auto barof = [](const tally &r) { return std::string((r.rolls + 1) / 2, '#'); };
    size_t barwidth = 0;
    for (const tally &r : results) barwidth = std::max(barwidth, barof(r).size());
    for (const tally &r : results) {
        const std::string bar = barof(r);
        // A result that holds dice, such as 2d6_oro, is worth their mean.
        const std::string mean = meanwords(r.text);
        if (mean.empty())
            std::printf("%-*s %3u%% %s\n", static_cast<int>(width), resulttext(r), r.rolls, bar.c_str());
        else
            std::printf("%-*s %3u%% %-*s  mean %s\n", static_cast<int>(width), resulttext(r), r.rolls,
                        static_cast<int>(barwidth), bar.c_str(), mean.c_str());
    }
}

int run(const options &opts) {
    const result<const quorlen_tablefile *> named = d100tablenamed(opts.table, "table");
    if (!named) return reporterror(NAME, named.error());
    const quorlen_tablefile *file = *named;
    std::string dir;
    if (opendatafolder(NAME, opts.dir, {}, &dir) != STATUSOK) return STATUSUSAGE;
    quorlen_game game{};
    quorlen_gamereport loaded;
    quorlen_newgamesized(&game, dir.c_str(), static_cast<uint32_t>(std::time(nullptr)), &loaded);
    const quorlen_table *table = game.*file->table;
    int status = STATUSOK;
    const result<uint32_t> column = columnnamed(table, file->path, opts.column, "column");
    const quorlen_tablereport &report = reportof(loaded, *file);
    if (table == nullptr) {
        std::printf("%s: %s\n", file->path, loadfailure(report).c_str());
        status = STATUSPROBLEMS;
    } else if (quorlen_loadfailed(report.status)) {
        std::fprintf(stderr, "quorlen odds: %s: %s\n", file->path, loadfailure(report).c_str());
        status = STATUSPROBLEMS;
    } else if (!column) {
        status = reporterror(NAME, column.error());
    } else {
        printodds(*file, quorlen_title(table, *column), tallyresults(table, &(game.*file->index), *column));
    }
    quorlen_destroygame(&game);
    return status;
}

}  // namespace

std::function<int()> declareodds(CLI::App &app) {
    auto opts = std::make_shared<options>();
    app.description(
        "Prints the chance of each result of COLUMN in the d100 table TABLE (" + d100tablenames() +
        "; by name or by path, as tesoros/tamanno.table), largest first, one # per two percent, and the mean of a "
        "result that holds dice (2d6_oro: mean 7 oro). A table that does not load is reported with the loader's "
        "reason and exit status 1.");
    app.add_option("TABLE", opts->table, "A d100 table")->required();
    app.add_option("COLUMN", opts->column, "The title of one of its columns")->required();
    adddataoption(app, opts->dir);
    return [opts] { return run(*opts); };
}
