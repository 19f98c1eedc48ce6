// quorlen develop: a character's level, its development points and what is
// left of them, and the cost of the next rank of every category and skill;
// a level gained (each stat's gain rolled), ranks bought, the last change
// taken back. The act is the core's (core/development/commit.h): this reads
// the options into its request and renders its answer.
#include <fcntl.h>
#include <unistd.h>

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
#include "core/development/commit.h"
#include "core/development/development.h"
#include "core/development/ledger.h"
#include "core/game/ruletables.h"
#include "core/rolls/dicetext.h"

namespace {

const char NAME[] = "develop";

// The parser fills this once for the whole command line. The number options that may be left out
// have a flag beside them, since their values cannot tell: --award 0 is a valid award and differs
// from no award by awarded, as --seed 0 differs from no seed by seeded.
struct options {
    std::string dir;
    std::vector<std::string> files;
    std::string file;  // the one being developed
    bool budget = false;
    std::vector<std::string> buys;
    // A count and not a bool: the flag bound to an int counts its uses, so --level-up given twice
    // arrives as 2 and run can refuse it instead of quietly gaining one level.
    int levelups = 0;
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

// The error of a run: a change the rules refuse is a problem (exit 1) that
// wrote nothing; every other error is reported by its kind.
int failure(const coreerror &error) {
    // Only errors of the refused kind get the closing words that nothing was written and the
    // status for problems. The rest keep the status reporterror chooses for their kind.
    if (kindof(error.code) != errorkind::refused) return reporterror(NAME, error);
    std::fprintf(stderr, "quorlen %s: %s; nothing was written\n", NAME, errortext(error, optionname).c_str());
    return STATUSPROBLEMS;
}

// A folder open for the place's descriptors, closed with it.
struct openfolder {
    int fd = -1;
    // A bare file name has an empty parent path, which open would not accept, so it stands for the
    // current folder: "ana.char" opens ".". A folder that cannot be opened leaves fd at -1, which
    // the caller must test.
    explicit openfolder(const std::filesystem::path &folder)
        : fd(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    // Copying is forbidden because two copies would both close the same descriptor, and the second
    // close could hit one opened since under the same number.
    openfolder(const openfolder &) = delete;
    openfolder &operator=(const openfolder &) = delete;
    ~openfolder() {
        if (fd >= 0) close(fd);
    }
};

// Develops opts.file; its output goes to *out.
int runone(const options &opts, std::string *out) {
    developrequest request;
    request.levelup = opts.levelups > 0;
    request.buys = opts.buys;
    request.undo = opts.undo;
    // The seed and the award are set only when they were given, so the request can tell an absent
    // value from zero.
    if (opts.seeded) request.seed = opts.seed;
    if (opts.awarded) request.award = opts.award;
    request.reason = opts.reason;
    request.force = opts.force;
    std::string error;
    // The dice are read before the data folder and its tables are opened, so a bad list is
    // reported without loading anything.
    if (!opts.dice.empty()) {
        result<std::vector<uint32_t>> dice = readd100s(opts.dice, "dice");
        if (!dice) return reporterror(NAME, dice.error());
        request.dice = std::move(*dice);
    }
    std::string dir;
    if (opendatafolder(NAME, opts.dir, {opts.file}, &dir) != STATUSOK) return STATUSUSAGE;
    openedgame loadedgame;
    if (opensheetgame(NAME, dir, &loadedgame) != STATUSOK) return STATUSPROBLEMS;
    // This refers into loadedgame, and the rules handed to developfile point at the game's stats
    // and at the local tables, so all of these must live until that call returns.
    const quorlen_game &game = loadedgame.game;
    ruletables rules;
    std::string rulesdir;
    const int opened = openrules(NAME, dir, {}, rulegroup::development, &rulesdir, &rules, game.stats);
    // The status of openrules is passed on as it is, unlike the two opening steps above, which
    // each map a failure to one fixed status.
    if (opened != STATUSOK) return opened;
    // The ledger stands beside the file as named; the file written is the
    // one its symbolic links lead to, so that the links stay.
    const std::filesystem::path named(opts.file);
    std::error_code unresolved;
    std::filesystem::path target =
        std::filesystem::is_symlink(named, unresolved) ? std::filesystem::canonical(named, unresolved) : named;
    // A link that leads nowhere, or a name that cannot be examined, leaves the error code set and
    // the target empty. The name as given is then used, and the missing file is reported by the
    // steps that follow.
    if (unresolved) target = named;
    const openfolder filefolder(target.parent_path()), ledgerfolder(named.parent_path());
    // Both folders are tested together, since either may be missing when a symbolic link puts the
    // file and the ledger in different places. The error names the file as the user wrote it.
    if (filefolder.fd < 0 || ledgerfolder.fd < 0)
        return reporterror(NAME, makeerror(errorcode::filenotfound, "", opts.file));
    // The place carries bare descriptors and owns none, so the two openfolder objects must outlive
    // developfile. As an example, if pcs/ana.char links to /srv/ana2.char, the file written is
    // ana2.char in /srv and the ledger is ana.char.log in pcs.
    const developplace place{filefolder.fd,   target.filename().string(),
                             ledgerfolder.fd, named.filename().string() + ".log",
                             opts.file,       COMMANDLOCKMS};
    request.time = utcnow();
    const result<developresult> done = developfile(game, developrules{&rules, game.stats}, place, request, opts.dryrun);
    if (!done) return failure(done.error());
    // The seed goes to stderr, so that the JSON on stdout stays a single readable document.
    for (const ledgerentry &change : done->changes)
        if (change.action == ledgeraction::levelup && change.seed) std::fprintf(stderr, "seed: %u\n", *change.seed);
    *out = opts.format == "json" ? jsontext(developjson(*done, opts.dryrun)) : developtext(*done, opts.dryrun);
    return STATUSOK;
}

// Each character file in turn, a refusal stopping the run; with several
// files --format json prints a list of their objects.
int run(options opts) {
    // These checks on combined options come before the first file is opened, so a wrong mixture
    // changes no character. They live here because the parser checks each option alone.
    if (opts.levelups > 1) return reporterror(NAME, makeerror(errorcode::devoncearun, "level-up", ""));
    if (opts.budget && (opts.levelups > 0 || opts.undo || !opts.buys.empty()))
        return usageerror(NAME, "--budget shows the budget alone, without --buy, --level-up or --undo");
    if (opts.budget && opts.awarded) return usageerror(NAME, "--budget shows the budget alone, without --award");
    if (!opts.reason.empty() && !opts.awarded) return usageerror(NAME, "--reason goes with --award");
    if (opts.force && opts.levelups == 0) return usageerror(NAME, "--force goes with --level-up");
    // Options that concern one character's own ranks, stats or ledger are refused for several
    // files. The dice are among them because their list has one number per stat of a single
    // character.
    if (opts.files.size() > 1 && (opts.levelups > 0 || opts.undo || !opts.buys.empty() || !opts.dice.empty()))
        return usageerror(NAME, "several character files take --award alone");
    std::string all;
    // The files are handled strictly in the order given, and opts is a copy private to this run,
    // so its file field can be overwritten on each pass.
    for (const std::string &file : opts.files) {
        opts.file = file;
        std::string out;
        const int status = runone(opts, &out);
        if (status != STATUSOK) return status;
        if (opts.format == "json" && opts.files.size() > 1) out.pop_back();  // its newline
        // The opening bracket or the comma is chosen by whether anything was gathered before: two
        // files give "[" and the first object, then "," and the second, and the bracket is closed
        // after the loop. A single file stays a plain object with its own newline.
        all += opts.format == "json" && opts.files.size() > 1 ? (all.empty() ? "[" : ",") + out : out;
    }
    if (opts.format == "json" && opts.files.size() > 1) all += "]\n";
    // Output is printed only after the last file has succeeded, so stdout never receives a list
    // without its closing bracket.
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
        "the character file is replaced in one step, and only if no other writer changed it meanwhile; only the "
        "numbers that change are rewritten. --award XP records experience "
        "in each ledger (several character files may be given with it); once a ledger keeps experience (a character "
        "made by quorlen new, or awarded some), --level-up needs the experience desarrollo/niveles.table gives the "
        "next level, or --force. A purchase the points or "
        "the costs do not allow is refused (exit 1) and nothing is written. The data folder is --data, else the "
        "current folder when it holds the tables, else the folder above the character file's when it holds them "
        "(DATA/characters/NAME.char), else the installed data.");
    app.add_option("CHARFILE", opts->files, "The character file (several with --award alone)")->required();
    app.add_flag("--budget", opts->budget, "Show the points and the next costs (what no action shows)");
    // Without allow_extra_args(false) an option that fills a vector takes all the plain words
    // after it. With --buy Trepar ana.char the file name would then be read as a second skill; now
    // each --buy takes exactly one name.
    app.add_option("--buy", opts->buys, "Buy the next rank of a category or skill (may be given again)")
        ->type_name("NAME")
        ->allow_extra_args(false);
    app.add_flag("--level-up", opts->levelups,
                 "Gain a level: roll each stat's gain and give the new points; it needs the experience of the next "
                 "level on the record");
    app.add_flag("--force", opts->force,
                 "With --level-up: gain the level without the experience it needs (the game master's call, noted in "
                 "the ledger)");
    // The callback sets the value and its flag together. It holds the shared options itself,
    // because it runs during parsing, after this function has returned.
    addnumberoption(
        app, "--award", 0, MAXEXPERIENCE,
        [opts](uint32_t xp) {
            opts->awarded = true;
            opts->award = xp;
        },
        "Award experience, recorded in each character's ledger before any other change");
    app.add_option("--reason", opts->reason, "Why --award gives it (kept in the ledger)")->type_name("TEXT");
    app.add_option("--dice", opts->dice,
                   "The d100s of --level-up rolled at the table, one per stat in the order of the stats table, each 1 "
                   "to 100 (100 for \"00\")")
        ->type_name("N,N...");
    addseedoption(app, &opts->seed, &opts->seeded);
    app.add_flag("--undo", opts->undo, "Take back the last change of the ledger that stands");
    app.add_flag("--dry-run", opts->dryrun, "Show what would change and write nothing");
    addformatoption(app, &opts->format);
    adddataoption(app, opts->dir);
    return [opts] { return run(*opts); };
}
