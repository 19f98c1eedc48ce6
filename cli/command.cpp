// What the subcommands share: bad use reported alike, the data folder and
// an encounter file's folder.
#include "cli/command.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "core/base/text.h"
#include "core/encounter/encounter.h"

// Helpers that let the subcommands behave alike: they add shared options, find and check folders,
// load games and tables, and turn errors into a message and an exit status. Those that can fail
// print their own line on standard error and return a status, so a caller returns that status
// without printing again. Option helpers store pointers or references to the caller's variables,
// which must live until the command line is parsed. A field name travels from an option to an
// error and back through optionname.
const char STATUSHELP[] = "Exit status: 0 success, 1 problems found, 2 bad use.\n";

// Fills each line greedily. With width 10, "aa bbbb cccc" gives "aa bbbb" (7 bytes), since adding
// a blank and "cccc" would make 12, and then "cccc". Width counts bytes, so accented letters in
// UTF-8 count more than once.
std::string wrapped(std::string_view text, size_t width) {
    std::string lines, line;
    for (size_t start = 0; start < text.size();) {
        // For the last word find returns npos, which min cuts to the text's size; start then moves
        // past the end and the loop stops.
        const size_t blank = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, blank - start);
        start = blank + 1;
        // Blanks in a row, or at either end, give empty words; skipping them leaves single blanks
        // between words.
        if (word.empty()) continue;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
    }
    // Text without words gives an empty string, not an empty line.
    return line.empty() ? lines : lines + line + "\n";
}

int checkdatafolder(const std::string &subcommand, const std::string &dir) {
    std::string error;
    return readablefolder(dir, &error) ? STATUSOK : usageerror(subcommand, error);
}

int opendatafolder(const std::string &subcommand, const std::string &given, const std::vector<std::string> &paths,
                   std::string *dir) {
    // *dir is set before the folder is checked, so it holds the folder found even when the status
    // is STATUSUSAGE.
    const datafolder found = finddatafolder(given, paths);
    *dir = found.dir;
    if (found.source == datasource::gamefolder || found.source == datasource::installed)
        std::fprintf(stderr, "tables: %s\n", dir->c_str());
    return checkdatafolder(subcommand, *dir);
}

encounterplace::~encounterplace() {
    // A dirfd of -1 means the folder was never opened, or could not be, and there is nothing to
    // close.
    if (dirfd >= 0) close(dirfd);
}

// Splits the path: "games/orc.enc" gives the folder "games" and the name "orc.enc", while a bare
// "orc.enc" gives ".". Pass a fresh encounterplace, because dirfd is overwritten without closing
// what it held.
int openencounterplace(const std::string &subcommand, const std::string &file, encounterplace *where) {
    const std::filesystem::path path(file);
    where->name = path.filename().string();
    // The name is checked before the folder is opened, so a wrong name is reported even when the
    // folder does not exist either.
    if (!validencountername(where->name))
        return usageerror(subcommand,
                          "an encounter file's name is letters, digits, '_', '-' and '.' ending in .enc: " + file);
    where->folder = path.has_parent_path() ? path.parent_path().string() : ".";
    where->dirfd = open(where->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (where->dirfd < 0) return usageerror(subcommand, "cannot open the folder " + where->folder);
    return STATUSOK;
}

int usageerror(const std::string &subcommand, const std::string &message) {
    std::fprintf(stderr, "quorlen %s: %s\n", subcommand.c_str(), message.c_str());
    return STATUSUSAGE;
}

std::string optionname(std::string_view field) {
    // The request's fields that the command line spells otherwise: a
    // repeated option named for one value, the positional arguments.
    if (field == "modifiers") return "--modifier";
    if (field == "characters") return "CHARFILE";
    if (field == "expr") return "EXPR";
    if (field == "codes") return "CODES";
    // Other fields follow the general rule, underscores becoming hyphens: "no_penalty" gives
    // "--no-penalty".
    std::string name = "--";
    for (const char c : field) name += c == '_' ? '-' : c;
    return name;
}

int exitstatus(const coreerror &error) {
    // The switch has no default, so a compiler that checks enum switches can point out a kind
    // added later. The return after it covers a value that matches no case.
    switch (kindof(error.code)) {
        case errorkind::usage:
        case errorkind::notfound:
        case errorkind::conflict:
        case errorkind::refused:
        case errorkind::toolarge:
            return STATUSUSAGE;
        case errorkind::busy:
        case errorkind::broken:
        case errorkind::system:
            return STATUSPROBLEMS;
    }
    return STATUSPROBLEMS;
}

int reporterror(const std::string &subcommand, const coreerror &error) {
    std::fprintf(stderr, "quorlen %s: %s\n", subcommand.c_str(), errortext(error, optionname).c_str());
    return exitstatus(error);
}

CLI::Option *addnumberoption(CLI::App &app, const std::string &name, uint32_t min, uint32_t max,
                             std::function<void(uint32_t)> set, const std::string &help) {
    // The request's field the option gives, as optionname spells it back.
    std::string field = name.substr(name.find_first_not_of('-'));
    // Undoes what optionname does, so that an error about this field names the option as the user
    // typed it.
    std::replace(field.begin(), field.end(), '-', '_');
    // Everything is captured by value because the parser calls this after addnumberoption has
    // returned. The value arrives as text, so readnumber alone decides what is a number in range.
    auto read = [field, min, max, set](const std::string &text) {
        uint32_t number = 0;
        // The exception stops the parse, and set is not called for a rejected value.
        if (!readnumber(text, min, max, &number))
            throw CLI::ValidationError(errortext(
                makeerror(errorcode::badnumber, field, validutf8(text), {std::to_string(min), std::to_string(max)}),
                optionname));
        set(number);
    };
    return app.add_option_function<std::string>(name, read, help)->type_name("N");
}

void adddataoption(CLI::App &app, std::string &dir) {
    app.add_option("--data", dir,
                   "Folder of the game's tables (default: the game folder of a character or encounter file named, "
                   "else the current folder when it holds the tables, else the installed data; one found "
                   "elsewhere than the current folder is named as \"tables: DIR\" on standard error)")
        ->type_name("DIR");
}

// The seed and its flag are set together; without the option both keep the caller's values.
void addseedoption(CLI::App &app, uint32_t *seed, bool *seeded) {
    addnumberoption(
        app, "--seed", 0, UINT32_MAX,
        [seed, seeded](uint32_t value) {
            *seed = value;
            *seeded = true;
        },
        "Seed the dice with N (0 to 4294967295) to repeat a roll; without it the seed comes from the system's "
        "entropy source. The seed used is printed on standard error as \"seed: N\".");
}

void addcountoption(CLI::App &app, uint32_t *count, const std::string &what) {
    constexpr uint32_t MAXCOUNT = 1000000;
    addnumberoption(
        app, "--count", 1, MAXCOUNT, [count](uint32_t value) { *count = value; },
        what + " N times (1 to 1000000; default 1)");
}

// The default is what *format holds beforehand. Only the two exact words pass the check, so
// callers need only compare with "json".
void addformatoption(CLI::App &app, std::string *format) {
    app.add_option("--format", *format, "Output format: text (default) or json")
        ->check(CLI::IsMember({"text", "json"}))
        ->type_name("FORMAT");
}

void addlogoption(CLI::App &app, std::string *path) {
    app.add_option("--log", *path,
                   "Append one JSON line per roll to FILE (UTC time, command, seed, index, input, result)")
        ->type_name("FILE");
}

// By default an option bound to a vector takes the words that follow it too. With extra arguments
// off, "--modifier 10 Climb" takes 10 and leaves Climb as a positional argument; more modifiers
// need the option repeated.
void addmodifieroption(CLI::App &app, std::vector<std::string> *modifiers) {
    app.add_option("--modifier", *modifiers, "A modifier to add, -1000 to 1000 (may be given again)")
        ->type_name("N")
        ->allow_extra_args(false);
}

void adddiceoption(CLI::App &app, std::string *dice) {
    app.add_option("--dice", *dice,
                   "Use the d100 results rolled at the table instead of drawing dice: N,N,... each 1 to 100 (00, as "
                   "the dice show it, or 100), exactly as many as the rolls take, open-ended rolls taking theirs in "
                   "turn; a skill roll's fumble takes no more")
        ->type_name("N,N...");
}

// The game is loaded straight into *opened, so on failure too its destructor frees whatever was
// loaded.
int opensheetgame(const std::string &subcommand, const std::string &dir, openedgame *opened) {
    quorlen_gamereport loaded;
    quorlen_newgamesized(&opened->game, dir.c_str(), static_cast<uint32_t>(std::time(nullptr)), &loaded);
    const std::string failure = firstloadfailure(loaded, "character sheet");
    if (failure.empty()) return STATUSOK;
    std::fprintf(stderr, "quorlen %s: the tables of %s cannot complete a sheet: %s\n", subcommand.c_str(), dir.c_str(),
                 failure.c_str());
    return STATUSPROBLEMS;
}

// Sheets are added to the end of *sheets, in the order of files. When a file cannot be read, the
// sheets before it and the entry made for it stay there, so check the status before using them.
int loadsheets(const std::string &subcommand, const std::string &dir, const std::vector<std::string> &files,
               std::vector<std::unique_ptr<charactersheet>> *sheets) {
    quorlen_game game{};
    quorlen_gamereport loaded;
    quorlen_newgamesized(&game, dir.c_str(), static_cast<uint32_t>(std::time(nullptr)), &loaded);
    const std::string failure = firstloadfailure(loaded, "character sheet");
    std::string error;
    for (const std::string &file : files) {
        // A failed load skips every file, yet control still reaches the destroy call below before
        // the failure is reported.
        if (!failure.empty()) break;
        sheets->push_back(std::make_unique<charactersheet>());
        if (!loadsheetfile(game, file, sheets->back().get(), &error)) {
            // The game is a plain local without a destructor, so each way out must destroy it
            // once.
            quorlen_destroygame(&game);
            return usageerror(subcommand, error);
        }
    }
    quorlen_destroygame(&game);
    if (failure.empty()) return STATUSOK;
    std::fprintf(stderr, "quorlen %s: the tables of %s cannot complete a sheet: %s\n", subcommand.c_str(), dir.c_str(),
                 failure.c_str());
    return STATUSPROBLEMS;
}

int logroll(const std::string &subcommand, rolllog *log, std::optional<uint32_t> seed, uint64_t index,
            const std::string &input, const nlohmann::ordered_json &result) {
    // No open log counts as success, so callers can call this for every roll without testing for
    // --log.
    if (log->fd < 0) return STATUSOK;
    std::string error;
    if (appendlog(log, logentry(subcommand, seed, index, input, result), &error)) return STATUSOK;
    std::fprintf(stderr, "quorlen %s: %s\n", subcommand.c_str(), error.c_str());
    return STATUSPROBLEMS;
}

int openrules(const std::string &subcommand, const std::string &given, const std::vector<std::string> &paths,
              rulegroup group, std::string *dir, ruletables *rules, const quorlen_table *stats) {
    if (opendatafolder(subcommand, given, paths, dir) != STATUSOK) return STATUSUSAGE;
    loadruletables(*dir, rules);
    // The tables are judged for the one group asked for. *dir and *rules are already filled by
    // then, even when a problem is reported.
    const std::string problem = groupproblem(*rules, group, stats);
    if (problem.empty()) return STATUSOK;
    return reporterror(subcommand, makeerror(errorcode::tablesbroken, "", *dir, {rulegroupword(group), problem}));
}
