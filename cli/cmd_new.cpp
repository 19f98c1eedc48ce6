// quorlen new: a character made at level 1 from the creation tables of the
// data folder (creacion/), its stats rolled with a seed or from the d100s
// rolled at the table, written to a new file with its ledger beside it; and
// the list of the peoples and professions to make one of.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/base/json.h"
#include "core/base/rolllog.h"
#include "core/creation/creation.h"
#include "core/game/creationtables.h"
#include "core/rolls/dicetext.h"

namespace {

// Arguments and dice are checked first, then the data folder is opened, the game loaded and the
// creation tables read, each step stopping the command with its own exit status. From there the
// command either prints the list and ends, or checks the development tables, settles where the
// rolls come from and makes the character in memory. The file is written only once that has
// succeeded, and the character is printed only once the file is written.
const char NAME[] = "new";

// The seeded flag tells a given seed of 0 from no seed at all, as the number alone cannot.
struct options {
    std::string name, people, profession, dice, dir, out, format = "text";
    bool seeded = false, list = false;
    uint32_t seed = 0;
};

// Returns the status as well as printing, so a caller can report and leave in one statement.
int problem(const std::string &message) {
    std::fprintf(stderr, "quorlen new: %s\n", message.c_str());
    return STATUSPROBLEMS;
}

int run(options opts) {
    // A listing needs none of the three, which is why the parser does not require them and the
    // test is made here.
    if (!opts.list && (opts.name.empty() || opts.people.empty() || opts.profession.empty()))
        return usageerror(NAME, "give NAME, --people and --profession (quorlen new --list shows them), or --list");
    // The fields are filled by position, so their order must follow newrequest. The two nullopt
    // values are the seed and the dice, set below only when given.
    newrequest request{opts.name, opts.people, opts.profession, std::nullopt, std::nullopt, utcnow()};
    if (opts.seeded) request.seed = opts.seed;
    std::string error;
    if (!opts.dice.empty()) {
        // Dice that cannot be read end the command before any table is opened.
        result<std::vector<uint32_t>> dice = readd100s(opts.dice, "dice");
        if (!dice) return reporterror(NAME, dice.error());
        request.dice = std::move(*dice);
    }
    const std::string path = opts.out.empty() ? characterfilename(opts.name) : opts.out;
    // A name can yield an empty file name, which is refused unless -o was given. With --list the
    // path is never used, so an empty one is let through.
    if (!opts.list && path.empty()) return usageerror(NAME, "the name gives no file name: give -o FILE");

    // The data folder by the one rule, the new file's folder standing for
    // a character file named.
    std::string dir;
    const std::vector<std::string> named = opts.out.empty() ? std::vector<std::string>() : std::vector{opts.out};
    if (opendatafolder(NAME, opts.dir, named, &dir) != STATUSOK) return STATUSUSAGE;
    // The reference game below points into this object, which must therefore stay in scope until
    // the character is made.
    openedgame loadedgame;
    if (opensheetgame(NAME, dir, &loadedgame) != STATUSOK) return STATUSPROBLEMS;
    const quorlen_game &game = loadedgame.game;
    // The developrules passed to makecharacter hold a pointer to these tables, so they must
    // outlive that call.
    ruletables rules;
    std::string rulesdir;
    // Only the creation group is asked for here; the development group is checked later, when a
    // character is really to be made.
    const int opened = openrules(NAME, dir, {}, rulegroup::creation, &rulesdir, &rules, game.stats);
    if (opened != STATUSOK) return opened;
    const creationrules creation = creationrulesof(rules, game.stats);
    // Returning here means that unreadable development tables do not stop the listing, and that no
    // seed is drawn or printed for it.
    if (opts.list) {
        std::fputs((opts.format == "json" ? prettyjsontext(creationlistjson(creation))
                                          : creationlisttext(creation, game.stats))
                       .c_str(),
                   stdout);
        return STATUSOK;
    }
    // An empty text means the group can be used.
    const std::string developproblem = groupproblem(rules, rulegroup::development, game.stats);
    if (!developproblem.empty())
        return problem("the development tables of " + dir + " cannot be read: " + developproblem);

    // A seed is drawn only when neither dice nor a seed was given. It goes to standard error,
    // which keeps standard output pure JSON or text, and it is printed before the character is
    // made, so it is known even if a later step fails.
    if (!request.dice && !request.seed) {
        request.seed = entropyseed();
        std::fprintf(stderr, "seed: %u\n", *request.seed);
    }
    const result<newcharacter> made = makecharacter(game, creation, developrules{&rules, game.stats}, request);
    if (!made) return reporterror(NAME, made.error());
    // The optional holds an error, so a value here means failure. The status is then
    // STATUSPROBLEMS whatever reporterror returns, unlike the other failures, which pass its
    // result on.
    if (const std::optional<coreerror> failed = writenewcharacter(path, *made)) {
        reporterror(NAME, *failed);
        return STATUSPROBLEMS;
    }
    // The text built here is a temporary that lives until fputs returns, so its c_str() stays
    // valid for the call.
    std::fputs(
        (opts.format == "json" ? prettyjsontext(newcharacterjson(*made, path)) : newcharactertext(*made, path)).c_str(),
        stdout);
    return STATUSOK;
}

}  // namespace

std::function<int()> declarenew(CLI::App &app) {
    // Shared with the returned lambda, because parsing fills the fields after this function has
    // ended.
    auto opts = std::make_shared<options>();
    app.description(
        "Makes a character at level 1 by the creation tables of the data folder (creacion/): each stat rolled by "
        "the rule of tirada.table (the prime stats of the profession by its Primaria row, the others by Otra), the "
        "people's bonuses to the stats and its progressions, the profession's costs on every category of the skill "
        "list, and the ranks the people and the profession start it with. The file is written to -o FILE, else to "
        "the name's letters in the current folder (Marin Sal: marin-sal.char), never over a file that is there "
        "(exit 1); its ledger FILE.log starts with a line recording the rolls. --dice takes the d100s rolled at the "
        "table: for each stat in the order of the sheet, as many as its row of tirada.table rolls. --list shows "
        "the peoples and the professions.");
    app.add_option("NAME", opts->name, "The character's name");
    app.add_option("--people", opts->people, "The character's people (matched ignoring letter case and accents)")
        ->type_name("NAME");
    app.add_option("--profession", opts->profession, "The character's profession")->type_name("NAME");
    app.add_option("--dice", opts->dice,
                   "The d100s rolled at the table, stat by stat in the order of the sheet, each 1 to 100 (100 for "
                   "\"00\"), exactly as many as the stats roll")
        ->type_name("N,N...");
    // Sets two fields, the number and the flag that run tests before using it.
    addseedoption(app, &opts->seed, &opts->seeded);
    app.add_option("-o,--output", opts->out, "The new character file")->type_name("FILE");
    app.add_flag("--list", opts->list, "List the peoples and the professions");
    addformatoption(app, &opts->format);
    adddataoption(app, opts->dir);
    return [opts] { return run(*opts); };
}
