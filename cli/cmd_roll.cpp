// quorlen roll: rolls dice expressions and shows each die, shows their exact
// odds, or rolls d100 on a table of the data folder and shows the row. Every
// expression, table and column is checked before the first roll; the dice
// come from the dice generator seeded with the seed printed on standard error.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/base/rolllog.h"
#include "core/rolls/rollact.h"

namespace {

const char NAME[] = "roll";

struct options {
    std::string dir;
    std::vector<std::string> exprs;
    bool seeded = false;
    uint32_t seed = 0;
    uint32_t count = 1;
    bool odds = false;
    std::string table;
    std::string column;
    std::string format = "text";
    std::string log;
    std::string dice;  // d100 results rolled at the table, "97,12"; then no seed
};

// Writes each roll as text or as a value of the JSON document
// {"seed", "rolls": [...]}, streamed, and logs it.
int writerolls(const options &opts, const rollready &ready, rolllog *log) {
    std::unique_ptr<jsonstream> json;
    if (opts.format == "json") {
        json = std::make_unique<jsonstream>(stdout);
        json->openobject();
        json->key("seed");
        // Dice rolled at the table come from no seed.
        if (ready.seed)
            json->number(*ready.seed);
        else
            json->value(nullptr);
        json->key("rolls");
        json->openarray();
    }
    uint64_t index = 0;
    std::string error;
    drawrolls(ready, [&](const rolldrawn &roll) {
        if (json)
            json->value(roll.document);
        else
            std::fputs(roll.text.c_str(), stdout);
        return log->fd < 0 || appendlog(log, logentry(NAME, ready.seed, ++index, roll.input, roll.document), &error);
    });
    if (!error.empty()) {
        std::fprintf(stderr, "quorlen roll: %s\n", error.c_str());
        return STATUSPROBLEMS;
    }
    if (json) {
        json->closearray();
        json->closeobject();
        json->end();
    }
    return STATUSOK;
}

int run(const options &opts) {
    if (opts.odds && opts.format == "json") return usageerror(NAME, "--odds prints a table of text, not json");
    rollask ask{opts.exprs, opts.table, opts.column, opts.odds, opts.count, std::nullopt, std::nullopt};
    if (!opts.dice.empty()) ask.dice = opts.dice;
    if (opts.seeded) ask.seed = opts.seed;
    std::string dir;
    if (!opts.table.empty() && opendatafolder(NAME, opts.dir, {}, &dir) != STATUSOK) return STATUSUSAGE;
    foldersource source(dir);
    const result<rollready> ready = rollact(source, ask);
    if (!ready) return reporterror(NAME, ready.error());
    for (size_t i = 0; i < ready->odds.size(); i++)
        std::printf("%s%s", i > 0 ? "\n" : "", oddstext(ready->sources[i], ready->odds[i]).c_str());
    if (opts.odds) return STATUSOK;
    std::vector<std::string> read;  // the files of the game, when a table is rolled
    if (ready->table) {
        read = gamefiles(dir);
        read.push_back((std::filesystem::path(dir) / ready->table->path).string());
    }
    rolllog log;
    std::string error;
    if (!opts.log.empty() && !openlog(opts.log, read, &log, &error)) return usageerror(NAME, error);
    if (ready->seed) std::fprintf(stderr, "seed: %u\n", *ready->seed);
    return writerolls(opts, *ready, &log);
}

}  // namespace

std::function<int()> declareroll(CLI::App &app) {
    auto opts = std::make_shared<options>();
    app.description(
        "Rolls each dice expression and shows every die. An expression is NdM (N dice of M sides; dM is 1dM, d% "
        "is d100), then optionally xK or *K (the sum times K), then +K or -K: 3d6, d20+5, 1d10x100, 2d6-1. d100! is "
        "an open-ended percentile roll: on 96-00 it rolls again and adds, on 01-05 it rolls again and subtracts, "
        "and goes on rolling in that direction while the dice show 96-00 (d100!+25 adds a bonus); d100!h goes on "
        "up only (01-05 is a plain low roll), d100!l down only (96-00 is a plain high roll). Limits: 1000 "
        "dice of 1000000 sides, multipliers up to 1000000, added numbers up to 1000000000. With --table, rolls "
        "d100 on a table of the data folder whose first column holds d100 keys and shows the row, its dice rolled.");
    app.add_option("EXPR", opts->exprs, "Dice expressions");
    addseedoption(app, &opts->seed, &opts->seeded);
    addcountoption(app, &opts->count, "Roll everything");
    app.add_flag("--odds", opts->odds,
                 "Print the exact chance of each value of each expression (at most 100 dice and 10000 values), "
                 "with min, max, mean and standard deviation");
    app.add_option("--table", opts->table,
                   "Roll d100 on TABLE: a table of the game (tamanno, dincomposicion, ...) or a file of the data "
                   "folder (tesoros/tamanno.table)")
        ->type_name("TABLE");
    app.add_option("--column", opts->column, "Show only this column of the row rolled")->type_name("COLUMN");
    adddiceoption(app, &opts->dice);
    addformatoption(app, &opts->format);
    addlogoption(app, &opts->log);
    adddataoption(app, opts->dir);
    return [opts] { return run(*opts); };
}
