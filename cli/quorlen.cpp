// quorlen: the game master's and the players' tools, one subcommand each.
// The table below names every subcommand; the dispatcher declares them,
// parses the command line and runs the one named.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"

#ifndef QUORLEN_VERSION
#define QUORLEN_VERSION "0"
#endif

namespace {

constexpr size_t HELPWIDTH = 78;  // columns of a help's text

const subcommand SUBCOMMANDS[] = {
    {"sheet", "Compute and show a character sheet", declaresheet},
    {"check", "Check the tables and character files", declarecheck},
    {"odds", "Show the chance of each result of a d100 table's column", declareodds},
    {"treasure", "Roll treasures for treasure codes", declaretreasure},
    {"roll", "Roll dice expressions, show their odds, or roll on a table", declareroll},
    {"skill", "Roll a skill or maneuver of characters against the maneuver tables", declareskill},
    {"attack", "Roll an attack with a weapon against an armor, through the critical or the fumble", declareattack},
    {"new", "Make a character at level 1 from the peoples and professions of the data folder", declarenew},
    {"develop", "Gain levels and buy ranks by the development rules, on the record", declaredevelop},
    {"encounter", "Keep an encounter: initiative, rounds, hits and conditions, in a log of actions", declareencounter},
    {"simulate", "Play an encounter's fight many times and show each side's odds", declaresimulate},
    {"keys", "Make, list and revoke the keys of the served game's game master and players", declarekeys},
    {"serve", "Serve the sheets and the game master's screen on the web", declareserve},
};

// Help and version requests print to standard output and succeed; every
// other parse error is bad use, reported on standard error.
int reportparse(const CLI::App &app, const CLI::ParseError &error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
        app.exit(error);
        return STATUSOK;
    }
    // The deepest subcommand chosen ("quorlen encounter attack"), whose help is the one to read.
    std::string command = "quorlen";
    for (const CLI::App *sub = &app; !sub->get_subcommands().empty();) {
        sub = sub->get_subcommands().front();
        command += " " + sub->get_name();
    }
    std::fprintf(stderr, "%s: %s\n", command.c_str(), error.what());
    std::fprintf(stderr, "Run \"%s --help\" for the usage.\n", command.c_str());
    return STATUSUSAGE;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{
        "The tools of a percentile-dice fantasy role-playing game: character sheets, table checks, "
        "treasure and dice.",
        "quorlen"};
    app.set_version_flag("--version", "quorlen " QUORLEN_VERSION);
    app.require_subcommand(1);
    app.footer(STATUSHELP);
    std::vector<std::pair<const CLI::App *, std::function<int()>>> runners;
    for (const subcommand &command : SUBCOMMANDS) {
        CLI::App *sub = app.add_subcommand(command.name, command.summary);
        runners.emplace_back(sub, command.declare(*sub));
        // The description a subcommand declares is the long text of its own
        // help; the list of subcommands shows its one-line summary.
        sub->footer(wrapped(sub->get_description(), HELPWIDTH) + "\n" + STATUSHELP);
        sub->description(command.summary);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        return reportparse(app, error);
    }
    for (const auto &[sub, run] : runners)
        if (sub->parsed()) return run();
    return STATUSUSAGE;
}
