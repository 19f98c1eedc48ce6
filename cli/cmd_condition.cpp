// quorlen condition and quorlen heal: a character's condition (hits,
// conditions, out, dead) as kept beside its file, shown, and healed
// between fights.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/base/json.h"
#include "core/condition/conditionfile.h"

namespace {

// One set of options serves both commands: run tells them apart by healing, which declareheal sets
// and declarecondition leaves false. The option parser writes straight into heal, while the kinds
// to clear stay as text in cleared until run turns them into values.
struct options {
    std::string dir;
    std::vector<std::string> characters;
    std::string format = "text";
    bool healing = false;
    healrequest heal;
    std::vector<std::string> cleared;
};

int run(const options &opts) {
    const char *name = opts.healing ? "heal" : "condition";
    // The request stays empty for quorlen condition, and that emptiness is what tells conditionact
    // to show without healing. For quorlen heal it is filled even when no healing option was
    // given.
    std::optional<healrequest> heal;
    if (opts.healing) {
        heal = opts.heal;
        // The kinds are read before any folder is opened, so a word that conditionnamed does not
        // know ends the run before a character is touched.
        for (const std::string &text : opts.cleared) {
            const auto kind = conditionnamed(text);
            if (!kind)
                return reporterror(
                    name, makeerror(errorcode::badvalue, "clear", "is stun, parry, bleed or penalty, not " + text));
            heal->cleared.push_back(*kind);
        }
    }
    std::string dir;
    if (opendatafolder(name, opts.dir, opts.characters, &dir) != STATUSOK) return STATUSUSAGE;
    foldersource source(dir);
    // All the characters go through one call with one result. An error therefore ends the run
    // before anything is printed, even for the characters named earlier.
    const result<std::vector<charactercondition>> done = conditionact(source, opts.characters, heal);
    if (!done) return reporterror(name, done.error());
    if (opts.format == "json") {
        std::fputs(jsontext(conditionsjson(*done)).c_str(), stdout);
        return STATUSOK;
    }
    // A newline goes before each block but the first: two files print as text, newline, text, and
    // one file gets no extra line.
    for (size_t i = 0; i < done->size(); i++) {
        const charactercondition &each = (*done)[i];
        std::printf("%s%s", i > 0 ? "\n" : "",
                    conditiontext(each.place.file, each.place.name, each.place.maxhits, each.state).c_str());
    }
    return STATUSOK;
}

}  // namespace

std::function<int()> declarecondition(CLI::App &app) {
    // The parser keeps references to these fields and fills them after this function has returned.
    // The returned function holds the shared pointer, so the caller must keep it until parsing is
    // done.
    auto opts = std::make_shared<options>();
    app.description(
        "Shows the condition of each character file: its hits of the most it has, its conditions with their rounds "
        "or until healed, the penalty they put on every roll, and whether it is out of the fight or dead. The "
        "condition is kept beside the character file, in CHARFILE.cond; encounters and quorlen heal change it.");
    app.add_option("CHARFILE", opts->characters, "Character files")->required();
    addformatoption(app, &opts->format);
    adddataoption(app, opts->dir);
    return [opts] { return run(*opts); };
}

std::function<int()> declareheal(CLI::App &app) {
    auto opts = std::make_shared<options>();
    opts->healing = true;
    app.description(
        "Heals each character file between fights and shows its condition after. --hits gives back hits, never "
        "above the most the character has; --clear lifts every condition of a kind; --wake lifts out once the hits "
        "are above 0; --all restores the character whole. A dead character is refused, unless --all, the game "
        "master's call. Nothing is changed when any of the characters refuses the heal.");
    app.add_option("CHARFILE", opts->characters, "Character files")->required();
    // The range includes both ends, so --hits 0 is accepted.
    app.add_option("--hits", opts->heal.hits, "Hits given back")
        ->type_name("N")
        ->check(CLI::Range(0, MAXCONDITIONHITS));
    app.add_option("--clear", opts->cleared, "Lift a kind of condition: stun, parry, bleed or penalty (repeatable)")
        ->type_name("KIND")
        ->check(CLI::IsMember({"stun", "parry", "parryonly", "bleed", "penalty"}));
    app.add_flag("--wake", opts->heal.wake, "Lift out, once the hits are above 0");
    app.add_flag("--all", opts->heal.all, "Restore the character whole, dead lifted too");
    addformatoption(app, &opts->format);
    adddataoption(app, opts->dir);
    return [opts] { return run(*opts); };
}
