// quorlen treasure: rolls treasures for the codes a game master names and
// shows them with their dice rolled and their hoard added up, as text or
// JSON, or in the rules library's own lines. Every code is checked against
// the treasure table before the first roll, so a typo costs no half-printed
// treasure; the seed is printed on standard error, so it repeats the roll.
// Treasures are drawn and printed one at a time: a long run holds one.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/base/rolllog.h"
#include "core/game/gamedata.h"
#include "core/treasure/treasure.h"
#include "quorlen/quorlen.h"

namespace {

const char NAME[] = "treasure";

struct options {
    std::string dir;
    std::vector<std::string> codes;  // the code arguments, in order
    bool seeded = false;
    uint32_t seed = 0;
    uint32_t count = 1;
    std::string format = "text";
    bool raw = false;
    bool list = false;
    std::string log;
};

std::string allcodes(const options &opts) {
    std::string codes;
    for (const std::string &each : opts.codes) codes += each;
    return codes;
}

// Prints the treasures, one at a time, in the chosen form; the JSON document
// is streamed, one treasure at a time.
class printer {
  public:
    explicit printer(const options &opts) : opts(opts) {}

    void start() {
        if (!json()) return;
        stream = std::make_unique<jsonstream>(stdout);
        stream->openobject();
        stream->key("seed");
        stream->number(opts.seed);
        stream->key("treasures");
        stream->openarray();
    }

    void print(const rolledtreasure &treasure, const nlohmann::ordered_json &document) {
        if (opts.raw) {
            quorlen_printtreasure(treasure.record.get(), stdout);
        } else if (stream) {
            stream->value(document);
        } else {
            std::printf("%s%s", treasures > 0 ? "\n" : "", treasuretext(treasure).c_str());
        }
        objects = objects || treasure.record->nobjects > 0;
        addtohoard(&whole, treasure, false);
        treasures++;
    }

    void finish() {
        if (stream) {
            stream->closearray();
            stream->key("hoard");
            stream->value(hoardjson(whole));
            stream->closeobject();
            stream->end();
            return;
        }
        if (opts.raw) return;
        if (treasures > 1) std::printf("\n%s", wholehoardtext(whole, treasures).c_str());
        if (objects) std::printf("\n%s", legendtext().c_str());
    }

  private:
    bool json() const {
        return !opts.raw && opts.format == "json";
    }

    const options &opts;
    std::unique_ptr<jsonstream> stream;
    hoard whole;
    uint64_t treasures = 0;
    bool objects = false;
};

// Draws every treasure asked for, printing and logging each.
int rollall(const quorlen_game &game, const options &opts, rolllog *log) {
    treasuredice dice = seedtreasure(opts.seed);
    printer out(opts);
    out.start();
    uint64_t index = 0;
    for (const char code : allcodes(opts)) {
        for (uint32_t n = 0; n < opts.count; n++) {
            const rolledtreasure treasure = drawtreasure(game, code, &dice);
            if (treasure.record == nullptr) {
                std::fprintf(stderr, "quorlen treasure: out of memory\n");
                return STATUSPROBLEMS;
            }
            // The JSON of a treasure costs more than its roll: it is built only
            // for the JSON output and the log.
            const bool needsjson = (!opts.raw && opts.format == "json") || log->fd >= 0;
            const nlohmann::ordered_json document = needsjson ? treasurejson(treasure) : nlohmann::ordered_json();
            out.print(treasure, document);
            std::string error;
            if (log->fd >= 0 &&
                !appendlog(log, logentry(NAME, opts.seed, ++index, std::string(1, code), document), &error)) {
                std::fprintf(stderr, "quorlen treasure: %s\n", error.c_str());
                return STATUSPROBLEMS;
            }
        }
    }
    out.finish();
    return STATUSOK;
}

int listcodes(const quorlen_game &game, const options &opts) {
    if (opts.format == "json")
        std::fputs(jsontext(codelistjson(game)).c_str(), stdout);
    else
        std::fputs(codelisttext(game).c_str(), stdout);
    return STATUSOK;
}

// Checks what the roll needs before the first roll: the tables, the codes and the log.
int checkready(const quorlen_game &game, const quorlen_gamereport &loaded, const std::string &dir, options &opts,
               rolllog *log) {
    // The treasure tables the generator reads; stats and statbonus do not matter.
    const std::string failure = firstloadfailure(loaded, "treasure generator");
    if (!failure.empty()) {
        std::fprintf(stderr, "quorlen treasure: the treasure tables of %s did not load: %s\n", dir.c_str(),
                     failure.c_str());
        return STATUSPROBLEMS;
    }
    for (const std::string &warning : loadwarnings(loaded, "treasure generator"))
        std::fprintf(stderr, "quorlen treasure: warning: %s\n", warning.c_str());
    if (quorlen_searchcol(game.tesoro, QUORLENCOL_CODIGO) < 0) {
        std::fprintf(stderr, "quorlen treasure: tesoros/tesoro.table has no \"%s\" column\n", QUORLENCOL_CODIGO);
        return STATUSPROBLEMS;
    }
    if (opts.list) return STATUSOK;
    for (std::string &codes : opts.codes) {
        result<std::string> known = knowncodes(game, codes, "codes");
        if (!known) return reporterror(NAME, known.error());
        codes = *known;
    }
    std::string error;
    if (!opts.log.empty() && !openlog(opts.log, gamefiles(dir), log, &error)) return usageerror(NAME, error);
    return STATUSOK;
}

// Builds the game from the data folder, checks the codes and rolls.
int run(options opts) {
    if (opts.raw && opts.format == "json") return usageerror(NAME, "--raw prints the library's lines, not json");
    if (!opts.list && opts.codes.empty()) return usageerror(NAME, "CODES is required (see quorlen treasure --help)");
    if (!opts.list && allcodes(opts).empty())
        return usageerror(NAME, "no treasure code given (see quorlen treasure --help)");
    std::string dir;
    if (opendatafolder(NAME, opts.dir, {}, &dir) != STATUSOK) return STATUSUSAGE;
    if (!opts.seeded) opts.seed = entropyseed();
    quorlen_game game{};
    quorlen_gamereport loaded;
    quorlen_newgamesized(&game, dir.c_str(), opts.seed, &loaded);
    rolllog log;
    int status = checkready(game, loaded, dir, opts, &log);
    if (status == STATUSOK && opts.list) {
        status = listcodes(game, opts);
    } else if (status == STATUSOK) {
        std::fprintf(stderr, "seed: %u\n", opts.seed);
        status = rollall(game, opts, &log);
    }
    quorlen_destroygame(&game);
    return status;
}

}  // namespace

std::function<int()> declaretreasure(CLI::App &app) {
    auto opts = std::make_shared<options>();
    app.description(
        "Rolls a treasure for each code and shows it: the carrier, each object with its properties, each money "
        "roll with its dice, and the hoard added up. Every character of CODES is one code of the \"Codigo\" column "
        "of tesoros/tesoro.table; several codes may stand in one argument (quorlen treasure aw) or in several "
        "(quorlen treasure a w).");
    app.add_option("CODES", opts->codes, "Treasure codes");
    addseedoption(app, &opts->seed, &opts->seeded);
    addcountoption(app, &opts->count, "Roll each code");
    addformatoption(app, &opts->format);
    app.add_flag("--raw", opts->raw, "Print the rules library's own lines, the dice in the texts unrolled");
    app.add_flag("--list", opts->list, "List the codes with their object kind, money kind and carrier");
    addlogoption(app, &opts->log);
    adddataoption(app, opts->dir);
    return [opts] { return run(*opts); };
}
