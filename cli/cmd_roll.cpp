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
#include "core/rolls/rolls.h"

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
struct rollwriter {
    const options &opts;
    rolllog *log;
    uint64_t index = 0;
    std::string error{};
    std::unique_ptr<jsonstream> json{};

    void start() {
        if (opts.format != "json") return;
        json = std::make_unique<jsonstream>(stdout);
        json->openobject();
        json->key("seed");
        // Dice rolled at the table come from no seed.
        if (opts.dice.empty())
            json->number(opts.seed);
        else
            json->value(nullptr);
        json->key("rolls");
        json->openarray();
    }

    bool write(const std::string &input, const std::string &text, const nlohmann::ordered_json &document) {
        if (json)
            json->value(document);
        else
            std::fputs(text.c_str(), stdout);
        index++;
        if (log->fd < 0) return true;
        const std::optional<uint32_t> seed = opts.dice.empty() ? std::optional<uint32_t>(opts.seed) : std::nullopt;
        return appendlog(log, logentry(NAME, seed, index, input, document), &error);
    }

    void finish() {
        if (!json) return;
        json->closearray();
        json->closeobject();
        json->end();
    }
};

int reportlog(const std::string &error) {
    std::fprintf(stderr, "quorlen roll: %s\n", error.c_str());
    return STATUSPROBLEMS;
}

int showodds(const options &opts, const std::vector<quorlen_diceexpr> &exprs) {
    std::vector<std::string> tables;
    for (size_t i = 0; i < exprs.size(); i++) {
        std::string text, error;
        if (!oddstext(opts.exprs[i], exprs[i], &text, &error)) return usageerror(NAME, error);
        tables.push_back(text);
    }
    for (size_t i = 0; i < tables.size(); i++) std::printf("%s%s", i > 0 ? "\n" : "", tables[i].c_str());
    return STATUSOK;
}

// scripted: the rolls made from dice rolled at the table, in order, or none.
int rollexprs(const options &opts, const std::vector<quorlen_diceexpr> &exprs, const std::vector<rolledexpr> &scripted,
              rolllog *log) {
    quorlen_dicegenerator dice;
    quorlen_seeddice(&dice, opts.seed);
    rollwriter out{opts, log};
    out.start();
    size_t next = 0;
    for (uint32_t n = 0; n < opts.count; n++) {
        for (size_t i = 0; i < exprs.size(); i++) {
            const rolledexpr roll = scripted.empty() ? rollexpr(opts.exprs[i], exprs[i], &dice) : scripted[next++];
            if (!out.write(opts.exprs[i], rollline(roll) + "\n", rolllinejson(roll))) return reportlog(out.error);
        }
    }
    out.finish();
    return STATUSOK;
}

int rolltables(const options &opts, const rollingtable &table, rolllog *log) {
    quorlen_dicegenerator dice;
    quorlen_seeddice(&dice, opts.seed);
    rollwriter out{opts, log};
    const std::string input = "--table " + opts.table + (opts.column.empty() ? "" : " --column " + opts.column);
    out.start();
    for (uint32_t n = 0; n < opts.count; n++) {
        const tableroll roll = rolltable(table, &dice);
        if (!out.write(input, tablerolltext(table, roll), tablerolljson(table, roll))) return reportlog(out.error);
    }
    out.finish();
    return STATUSOK;
}

// The rolls of the expressions, --count times, from the d100 results of
// --dice, which must be exactly those they take.
bool rollphysical(const options &opts, const std::vector<quorlen_diceexpr> &exprs, std::vector<rolledexpr> *rolls,
                  std::string *error) {
    if (!opts.table.empty() || opts.odds || opts.seeded) {
        *error = "--dice takes expressions, without --table, --odds or --seed";
        return false;
    }
    std::vector<uint32_t> dice;
    if (!parsed100list(opts.dice, &dice, error)) return false;
    std::vector<std::string> sources;
    std::vector<quorlen_diceexpr> all;
    for (uint32_t n = 0; n < opts.count; n++) {
        for (size_t i = 0; i < exprs.size(); i++) {
            if (!rollsoned100(exprs[i])) {
                *error = "--dice takes d100 results, for one-d100 expressions (d100, d100!, d100!h, d100!l), not \"" +
                         opts.exprs[i] + "\"";
                return false;
            }
            sources.push_back(opts.exprs[i]);
            all.push_back(exprs[i]);
        }
    }
    return rollallfromdice(sources, all, dice, rolls, error);
}

int run(options opts) {
    if (opts.exprs.empty() && opts.table.empty())
        return usageerror(NAME, "give dice expressions or --table (see quorlen roll --help)");
    if (!opts.exprs.empty() && !opts.table.empty())
        return usageerror(NAME, "give dice expressions or --table, not both");
    if (!opts.column.empty() && opts.table.empty()) return usageerror(NAME, "--column needs --table");
    if (opts.odds && !opts.table.empty())
        return usageerror(NAME, "--odds takes expressions (quorlen odds shows the odds of a table)");
    if (opts.odds && opts.format == "json") return usageerror(NAME, "--odds prints a table of text, not json");
    std::vector<quorlen_diceexpr> exprs(opts.exprs.size());
    for (size_t i = 0; i < opts.exprs.size(); i++) {
        std::string error;
        if (!parseexpr(opts.exprs[i], &exprs[i], &error)) return usageerror(NAME, error);
    }
    if (opts.odds) return showodds(opts, exprs);
    std::vector<rolledexpr> scripted;
    if (!opts.dice.empty()) {
        std::string error;
        if (!rollphysical(opts, exprs, &scripted, &error)) return usageerror(NAME, error);
    }
    rollingtable table;
    std::vector<std::string> read;  // the files of the game, when a table is rolled
    if (!opts.table.empty()) {
        std::string dir;
        if (opendatafolder(NAME, opts.dir, {}, &dir) != STATUSOK) return STATUSUSAGE;
        std::string error;
        switch (opentable(dir, opts.table, opts.column, &table, &error)) {
            case tableopening::opened:
                break;
            case tableopening::badname:
                return usageerror(NAME, error);
            case tableopening::failed:
                std::fprintf(stderr, "quorlen roll: %s\n", error.c_str());
                return STATUSPROBLEMS;
        }
        read = gamefiles(dir);
        read.push_back((std::filesystem::path(dir) / table.path).string());
    }
    rolllog log;
    std::string error{};
    if (!opts.log.empty() && !openlog(opts.log, read, &log, &error)) return usageerror(NAME, error);
    if (opts.dice.empty()) {
        if (!opts.seeded) opts.seed = entropyseed();
        std::fprintf(stderr, "seed: %u\n", opts.seed);
    }
    return opts.table.empty() ? rollexprs(opts, exprs, scripted, &log) : rolltables(opts, table, &log);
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
