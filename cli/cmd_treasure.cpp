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
#include "core/treasure/treasureact.h"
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

// Prints the treasures, one at a time, in the chosen form; the JSON document
// is streamed, one treasure at a time.
class printer {
  public:
    explicit printer(const options &opts) : opts(opts) {}

    void start(uint32_t seed) {
        if (!json()) return;
        stream = std::make_unique<jsonstream>(stdout);
        stream->openobject();
        stream->key("seed");
        stream->number(seed);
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
int rollall(const treasureready &ready, const options &opts, rolllog *log) {
    printer out(opts);
    out.start(ready.seed);
    uint64_t index = 0;
    std::string error;
    const std::optional<coreerror> failed = drawtreasuresof(ready, [&](const rolledtreasure &treasure) {
        // The JSON of a treasure costs more than its roll: it is built only
        // for the JSON output and the log.
        const bool needsjson = (!opts.raw && opts.format == "json") || log->fd >= 0;
        const nlohmann::ordered_json document = needsjson ? treasurejson(treasure) : nlohmann::ordered_json();
        out.print(treasure, document);
        return log->fd < 0 ||
               appendlog(log, logentry(NAME, ready.seed, ++index, std::string(1, treasure.record->code), document),
                         &error);
    });
    if (failed) return reporterror(NAME, *failed);
    if (!error.empty()) {
        std::fprintf(stderr, "quorlen treasure: %s\n", error.c_str());
        return STATUSPROBLEMS;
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

// Checks what the roll needs before the first draw, then draws or lists.
int run(const options &opts) {
    if (opts.raw && opts.format == "json") return usageerror(NAME, "--raw prints the library's lines, not json");
    treasureask ask{opts.codes, opts.count, opts.list, std::nullopt};
    if (opts.seeded) ask.seed = opts.seed;
    std::string dir;
    if (opendatafolder(NAME, opts.dir, {}, &dir) != STATUSOK) return STATUSUSAGE;
    foldersource source(dir);
    const result<treasureready> ready = treasureact(source, ask);
    // What the loading of the tables warns of comes first, once they loaded.
    if (ready || (ready.error().code != errorcode::missingfield && ready.error().code != errorcode::tablesbroken))
        for (const std::string &warning : source.gamewarnings("treasure generator"))
            std::fprintf(stderr, "quorlen treasure: warning: %s\n", warning.c_str());
    if (!ready) return reporterror(NAME, ready.error());
    if (opts.list) return listcodes(*ready->game, opts);
    rolllog log;
    std::string error;
    if (!opts.log.empty() && !openlog(opts.log, gamefiles(dir), &log, &error)) return usageerror(NAME, error);
    std::fprintf(stderr, "seed: %u\n", ready->seed);
    return rollall(*ready, opts, &log);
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
