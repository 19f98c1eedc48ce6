// The subcommands of the quorlen command and what they share: the exit
// statuses, finding the data folder and opening a game from it.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/numbers.h"
#include "core/base/rolllog.h"
#include "core/base/seeds.h"
#include "core/game/gamedata.h"
#include "core/game/ruletables.h"
#include "core/sheet/sheet.h"
#include "quorlen/quorlen.h"

// Exit statuses of every subcommand.
constexpr int STATUSOK = 0;
constexpr int STATUSPROBLEMS = 1;  // problems found, or tables that did not load
constexpr int STATUSUSAGE = 2;     // bad use: options, arguments, a folder or file named wrongly

// The text every --help ends with.
extern const char STATUSHELP[];

// text broken at blanks into lines of at most width bytes (a longer word
// stands on a line of its own), each line ended by a newline.
std::string wrapped(std::string_view text, size_t width);

// A subcommand: declare adds its options and arguments to app and returns
// the function that runs it once the command line is parsed.
struct subcommand {
    const char *name;
    const char *summary;
    std::function<int()> (*declare)(CLI::App &app);
};

std::function<int()> declarecheck(CLI::App &app);
std::function<int()> declareodds(CLI::App &app);
std::function<int()> declaresheet(CLI::App &app);
std::function<int()> declaretreasure(CLI::App &app);
std::function<int()> declareroll(CLI::App &app);
std::function<int()> declareserve(CLI::App &app);
std::function<int()> declareskill(CLI::App &app);
std::function<int()> declareencounter(CLI::App &app);
std::function<int()> declareattack(CLI::App &app);
std::function<int()> declaredevelop(CLI::App &app);
std::function<int()> declarenew(CLI::App &app);
std::function<int()> declarekeys(CLI::App &app);
std::function<int()> declaresimulate(CLI::App &app);
std::function<int()> declarecondition(CLI::App &app);
std::function<int()> declareheal(CLI::App &app);

// Prints "quorlen SUBCOMMAND: " and message as one line on standard error.
// Returns STATUSUSAGE.
int usageerror(const std::string &subcommand, const std::string &message);
// A request's field as the command line spells it: "dice" is "--dice".
std::string optionname(std::string_view field);
// The exit status of an error of the core, by its kind: the one table.
int exitstatus(const coreerror &error);
// Prints "quorlen SUBCOMMAND: " and the error in the command line's words
// as one line on standard error. Returns its exit status.
int reporterror(const std::string &subcommand, const coreerror &error);

// Adds an option whose value is such a number, handed to set once read; any
// other value is bad use naming the range.
CLI::Option *addnumberoption(CLI::App &app, const std::string &name, uint32_t min, uint32_t max,
                             std::function<void(uint32_t)> set, const std::string &help);
// Adds the --data option every subcommand takes.
void adddataoption(CLI::App &app, std::string &dir);
// Checks that a data folder given on the command line can be read. Returns
// STATUSOK, or STATUSUSAGE after saying why not.
int checkdatafolder(const std::string &subcommand, const std::string &dir);
// Finds the data folder of a run into *dir by the one rule (finddatafolder:
// given is --data, paths the character or encounter files named), says it
// as "tables: DIR" on standard error when it is neither the one given nor
// the working folder, and checks it can be read. Returns STATUSOK, or
// STATUSUSAGE after saying why not.
int opendatafolder(const std::string &subcommand, const std::string &given, const std::vector<std::string> &paths,
                   std::string *dir);

// An encounter file's folder, open, and the file's name in it.
struct encounterplace {
    int dirfd = -1;
    std::string name;
    std::string folder;  // as the file names it, "." when it names none
    encounterplace() = default;
    encounterplace(const encounterplace &) = delete;
    encounterplace &operator=(const encounterplace &) = delete;
    ~encounterplace();
};
// Opens the folder of the encounter file into *where. Returns STATUSOK, or
// STATUSUSAGE after saying that file is no encounter's name or its folder
// cannot be opened.
int openencounterplace(const std::string &subcommand, const std::string &file, encounterplace *where);

// Adds --seed N: the seed of the dice, set in *seed with *seeded.
void addseedoption(CLI::App &app, uint32_t *seed, bool *seeded);
// Adds --count N, 1 to 1000000, into *count; what says what is repeated.
void addcountoption(CLI::App &app, uint32_t *count, const std::string &what);
// Adds --format text|json (default text).
void addformatoption(CLI::App &app, std::string *format);
// Adds --log FILE: the roll log to append to.
void addlogoption(CLI::App &app, std::string *path);
// Finds the data folder into *dir (as opendatafolder) and loads its rules
// tables into *rules. Returns STATUSOK; STATUSUSAGE after saying the
// folder cannot be read; STATUSPROBLEMS after saying why the group's
// tables cannot be read (stats, when given, the game's stats table that
// the development tables name stats of).
int openrules(const std::string &subcommand, const std::string &given, const std::vector<std::string> &paths,
              rulegroup group, std::string *dir, ruletables *rules, const quorlen_table *stats = nullptr);

// A game opened from a data folder, destroyed with the object.
struct openedgame {
    quorlen_game game{};
    openedgame() = default;
    openedgame(const openedgame &) = delete;
    openedgame &operator=(const openedgame &) = delete;
    ~openedgame() {
        quorlen_destroygame(&game);
    }
};
// Opens the game of dir into *opened. Returns STATUSOK, or STATUSPROBLEMS
// after saying why the tables of dir cannot complete a sheet.
int opensheetgame(const std::string &subcommand, const std::string &dir, openedgame *opened);

// Opens the game of dir and reads each character file's computed sheet
// into *sheets. Returns STATUSOK; STATUSUSAGE after saying why a file
// cannot be read; STATUSPROBLEMS after saying why the tables of dir cannot
// complete a sheet.
int loadsheets(const std::string &subcommand, const std::string &dir, const std::vector<std::string> &files,
               std::vector<std::unique_ptr<charactersheet>> *sheets);

// Appends one roll's line to log (fd -1: none is open), its seed null for
// dice rolled at the table. Returns STATUSOK, or STATUSPROBLEMS after
// saying why it could not be written.
int logroll(const std::string &subcommand, rolllog *log, std::optional<uint32_t> seed, uint64_t index,
            const std::string &input, const nlohmann::ordered_json &result);

// Adds --modifier N, repeatable, as written (read from -1000 to 1000).
void addmodifieroption(CLI::App &app, std::vector<std::string> *modifiers);
// Adds --dice N,N...: d100 results rolled at the table, as written.
void adddiceoption(CLI::App &app, std::string *dice);
