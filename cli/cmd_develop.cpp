// quorlen develop: a character's level, its development points and what is
// left of them, and the cost of the next rank of every category and skill;
// a level gained (each stat's gain rolled), ranks bought, the last change
// taken back. Each change is a line of the ledger beside the character file,
// appended and synced before the file is replaced, its numbers changed in
// place.
#include <fcntl.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/base/atomicfile.h"
#include "core/base/json.h"
#include "core/base/rolllog.h"
#include "core/development/development.h"
#include "core/development/ledger.h"
#include "core/game/ruletables.h"
#include "core/rolls/dicetext.h"

namespace {

const char NAME[] = "develop";

struct options {
    std::string dir;
    std::vector<std::string> files;
    std::string file;  // the one being developed
    bool budget = false;
    std::vector<std::string> buys;
    bool levelup = false;
    std::string dice;
    bool seeded = false;
    uint32_t seed = 0;
    bool undo = false;
    bool dryrun = false;
    std::string format = "text";
    bool awarded = false;
    uint32_t award = 0;
    std::string reason;
    bool force = false;
};

int problem(const std::string &message) {
    std::fprintf(stderr, "quorlen develop: %s\n", message.c_str());
    return STATUSPROBLEMS;
}

// Appends the changes to the ledger, then replaces the character file.
int record(const options &opts, const developresult &result) {
    std::string lines, error;
    for (const ledgerentry &entry : result.changes) lines += jsontext(ledgerjson(entry));
    rolllog ledgerfile;
    if (!openlogat(AT_FDCWD, ledgerpath(opts.file), &ledgerfile, &error) || !appendlines(&ledgerfile, lines, &error))
        return problem(error + "; the character file was left as it was");
    if (replacefile(opts.file, result.text, &error)) return STATUSOK;
    std::string undone;
    if (takebacklines(&ledgerfile, lines, &undone))
        return problem(error + "; the ledger's lines were taken back: nothing changed");
    return problem(error + "; " + undone + ", so the ledger " + ledgerpath(opts.file) +
                   " records changes the file lacks (quorlen check shows them)");
}

// Develops opts.file; its output goes to *out.
int runone(options opts, std::string *out) {
    if (opts.budget && (opts.levelup || opts.undo || !opts.buys.empty()))
        return usageerror(NAME, "--budget shows the budget alone, without --buy, --level-up or --undo");
    developrequest request;
    request.levelup = opts.levelup;
    request.buys = opts.buys;
    request.undo = opts.undo;
    if (opts.awarded) request.award = opts.award;
    request.reason = opts.reason;
    request.force = opts.force;
    std::string error;
    if (!opts.dice.empty()) {
        request.dice.emplace();
        if (!parsed100list(opts.dice, &*request.dice, &error)) return usageerror(NAME, error);
    }
    std::string dir;
    if (opendatafolder(NAME, opts.dir, {opts.file}, &dir) != STATUSOK) return STATUSUSAGE;
    std::string text;
    if (!readcharacterfile(opts.file, &text, &error)) return usageerror(NAME, error);
    // A change reads and writes the file and its ledger under its folder's
    // lock, which the server's saves take too: read again once it is held.
    folderlock folder;
    const bool changes = !opts.dryrun && (opts.levelup || opts.undo || !opts.buys.empty() || opts.awarded);
    const std::string parent = std::filesystem::path(opts.file).parent_path().string();
    if (changes && (!lockfolder(AT_FDCWD, parent.empty() ? "." : parent, &folder, &error) ||
                    !readcharacterfile(opts.file, &text, &error)))
        return problem("cannot lock the folder of " + opts.file + ": " + error);
    ledger found;
    if (!readledger(opts.file, &found, &error) && !error.empty()) return problem(error);
    openedgame loadedgame;
    if (opensheetgame(NAME, dir, &loadedgame) != STATUSOK) return STATUSPROBLEMS;
    const quorlen_game &game = loadedgame.game;
    ruletables rules;
    std::string rulesdir;
    const int opened = openrules(NAME, dir, {}, rulegroup::development, &rulesdir, &rules, game.stats);
    if (opened != STATUSOK) return opened;
    if (opts.levelup && !request.dice) {
        if (!opts.seeded) opts.seed = entropyseed();
        std::fprintf(stderr, "seed: %u\n", opts.seed);
    }
    request.seed = opts.seed;
    request.time = utcnow();
    const developresult result = develop(game, developrules{&rules, game.stats}, text, opts.file, found, request);
    if (result.status == developstatus::baduse) return usageerror(NAME, result.reason);
    if (result.status == developstatus::refused) return problem(result.reason + "; nothing was written");
    if (!opts.dryrun && !result.changes.empty()) {
        const int status = record(opts, result);
        if (status != STATUSOK) return status;
    }
    *out = opts.format == "json" ? jsontext(developjson(result, opts.dryrun)) : developtext(result, opts.dryrun);
    return STATUSOK;
}

// Each character file in turn, a refusal stopping the run; with several
// files --format json prints a list of their objects.
int run(options opts) {
    if (!opts.dice.empty() && opts.seeded) return usageerror(NAME, "give --dice or --seed, not both");
    if (opts.budget && opts.awarded) return usageerror(NAME, "--budget shows the budget alone, without --award");
    if (!opts.reason.empty() && !opts.awarded) return usageerror(NAME, "--reason goes with --award");
    if (opts.force && !opts.levelup) return usageerror(NAME, "--force goes with --level-up");
    if (opts.files.size() > 1 && (opts.levelup || opts.undo || !opts.buys.empty() || !opts.dice.empty()))
        return usageerror(NAME, "several character files take --award alone");
    std::string all;
    for (const std::string &file : opts.files) {
        opts.file = file;
        std::string out;
        const int status = runone(opts, &out);
        if (status != STATUSOK) return status;
        if (opts.format == "json" && opts.files.size() > 1) out.pop_back();  // its newline
        all += opts.format == "json" && opts.files.size() > 1 ? (all.empty() ? "[" : ",") + out : out;
    }
    if (opts.format == "json" && opts.files.size() > 1) all += "]\n";
    std::fputs(all.c_str(), stdout);
    return STATUSOK;
}

}  // namespace

std::function<int()> declaredevelop(CLI::App &app) {
    auto opts = std::make_shared<options>();
    app.description(
        "Develops a character between sessions by the development tables of the data folder (desarrollo/). "
        "Without an action (or with --budget) it shows the level, the development points of this level and what "
        "is left of them, and for every category and skill the cost of its next rank this level, or why none can "
        "be bought. The costs are those of the category lines (2/5: the first rank of a level costs 2, the second "
        "5, no third). --level-up raises the level by one, rolls each stat's gain toward its potential (a d100 per "
        "stat, shown die by die) and gives the new level's points; then each --buy buys the next rank of a "
        "category or skill, matched as written, else ignoring letter case and accents. --undo takes back the last "
        "change that stands. Each change is one JSON line of the ledger CHARFILE.log, appended and synced before "
        "the character file is replaced; only the numbers that change are rewritten. --award XP records experience "
        "in each ledger (several character files may be given with it); once a ledger keeps experience (a character "
        "made by quorlen new, or awarded some), --level-up needs the experience desarrollo/niveles.table gives the "
        "next level, or --force. A purchase the points or "
        "the costs do not allow is refused (exit 1) and nothing is written. The data folder is --data, else the "
        "current folder when it holds the tables, else the folder above the character file's when it holds them "
        "(DATA/characters/NAME.char), else the installed data.");
    app.add_option("CHARFILE", opts->files, "The character file (several with --award alone)")->required();
    app.add_flag("--budget", opts->budget, "Show the points and the next costs (what no action shows)");
    app.add_option("--buy", opts->buys, "Buy the next rank of a category or skill (may be given again)")
        ->type_name("NAME")
        ->allow_extra_args(false);
    app.add_flag("--level-up", opts->levelup,
                 "Gain a level: roll each stat's gain and give the new points; it needs the experience of the next "
                 "level on the record");
    app.add_flag("--force", opts->force,
                 "With --level-up: gain the level without the experience it needs (the game master's call, noted in "
                 "the ledger)");
    addnumberoption(
        app, "--award", 0, MAXEXPERIENCE,
        [opts](uint32_t xp) {
            opts->awarded = true;
            opts->award = xp;
        },
        "Award experience, recorded in each character's ledger before any other change");
    app.add_option("--reason", opts->reason, "Why --award gives it (kept in the ledger)")->type_name("TEXT");
    app.add_option("--dice", opts->dice,
                   "The d100s of --level-up rolled at the table, one per stat in the order of the sheet, each 1 to "
                   "100 (100 for \"00\")")
        ->type_name("N,N...");
    addseedoption(app, &opts->seed, &opts->seeded);
    app.add_flag("--undo", opts->undo, "Take back the last change of the ledger that stands");
    app.add_flag("--dry-run", opts->dryrun, "Show what would change and write nothing");
    addformatoption(app, &opts->format);
    adddataoption(app, opts->dir);
    return [opts] { return run(*opts); };
}
