// What the subcommands share: bad use reported alike, and the data folder.
#include "programs/command.h"

#include <dirent.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#ifndef QUORLEN_INSTALLED_DATA
// The subcommands build their options from the functions here and report refusals through
// usageerror. Numeric options go through addnumberoption, which leaves the judgement to readnumber
// and hands on only values in range. The option functions bind to variables of the caller, which
// must still exist when the command line is parsed. A data folder is chosen by finddatafolder and
// then tested by checkdatafolder, in that order, since choosing does not prove it readable.
#define QUORLEN_INSTALLED_DATA "/usr/local/share/quorlen/data"
#endif

const char STATUSHELP[] = "Exit status: 0 success, 1 problems found, 2 bad use.\n";

// Fills each line greedily. At width 10, "roll the dice now" holds "roll the" (8 bytes); adding "
// dice" would make 13, so the line is ended and "dice now" follows. Empty text gives no line at
// all.
std::string wrapped(std::string_view text, size_t width) {
    std::string lines, line;
    for (size_t start = 0; start < text.size();) {
        // For the last word find gives npos, which the minimum turns into the text's size; start
        // then passes the end and the loop stops.
        const size_t blank = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, blank - start);
        start = blank + 1;
        // Blanks in a row give empty words; skipping them leaves one blank between words.
        if (word.empty()) continue;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
    }
    return line.empty() ? lines : lines + line + "\n";
}

int usageerror(const std::string &subcommand, const std::string &message) {
    std::fprintf(stderr, "quorlen %s: %s\n", subcommand.c_str(), message.c_str());
    return STATUSUSAGE;
}

bool readnumber(const std::string &text, uint32_t min, uint32_t max, uint32_t *value) {
    // The scan has to end exactly at the end of the text, so "12x" is refused although it begins
    // with digits. On any refusal *value is left as it was.
    const char *cursor = text.c_str();
    const quorlen_number number = quorlen_scandigits(&cursor);
    if (number.digits == 0 || cursor != text.c_str() + text.size() || number.overflow) return false;
    if (number.magnitude < min || number.magnitude > max) return false;
    *value = number.magnitude;
    return true;
}

CLI::Option *addnumberoption(CLI::App &app, const std::string &name, uint32_t min, uint32_t max,
                             std::function<void(uint32_t)> set, const std::string &help) {
    // Captures by value, because it runs during parsing, after this function has returned. Taking
    // the option as text lets readnumber alone decide what counts as a number.
    auto read = [name, min, max, set](const std::string &text) {
        uint32_t number = 0;
        if (!readnumber(text, min, max, &number))
            throw CLI::ValidationError(
                name, "\"" + text + "\" is not a number from " + std::to_string(min) + " to " + std::to_string(max));
        set(number);
    };
    return app.add_option_function<std::string>(name, read, help)->type_name("N");
}

void adddataoption(CLI::App &app, std::string &dir) {
    app.add_option("--data", dir,
                   "Folder of the game's tables (default: the current folder when it holds them, else the "
                   "installed data)")
        ->type_name("DIR");
}

bool holdstables(const std::string &dir) {
    // With an error_code, a path that cannot be examined counts as a missing table instead of
    // throwing.
    std::error_code failed;
    for (const quorlen_tablefile &file : QUORLENTABLES)
        if (!std::filesystem::is_regular_file(std::filesystem::path(dir) / file.path, failed)) return false;
    return true;
}

int checkdatafolder(const std::string &subcommand, const std::string &dir) {
    // Opening the folder also catches a plain file or a lack of permission, with the reason in
    // errno. The tables inside are not looked at.
    DIR *folder = opendir(dir.c_str());
    if (folder != nullptr) {
        closedir(folder);
        return STATUSOK;
    }
    return usageerror(subcommand, "cannot read data folder " + dir + ": " + std::strerror(errno));
}

namespace {

// The installed data beside the running program (PREFIX/bin/quorlen reads
// PREFIX/share/quorlen/data), so that a copied or moved install still finds
// it; else the folder the build was configured to install into.
std::string installeddata() {
    std::error_code failed;
    // A Linux link to the running program. Where it cannot be read, the configured folder is used.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (!failed) {
        // The first parent_path drops the program's name, the second its bin folder.
        const std::filesystem::path beside = self.parent_path().parent_path() / "share/quorlen/data";
        if (holdstables(beside.string())) return beside.string();
    }
    return QUORLEN_INSTALLED_DATA;
}

}  // namespace

// A given folder is returned untested, so that a mistyped one is reported by checkdatafolder and
// not quietly replaced by another.
std::string finddatafolder(const std::string &given) {
    if (!given.empty()) return given;
    if (holdstables(".")) return ".";
    return installeddata();
}

uint32_t entropyseed() {
    uint32_t seed;
    // seed has no value until all four bytes are filled, so a failed or short read falls through
    // to random_device.
    if (getrandom(&seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed)) return seed;
    return std::random_device{}();
}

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
    // The help text below spells out this limit, so the two must change together.
    constexpr uint32_t MAXCOUNT = 1000000;
    addnumberoption(
        app, "--count", 1, MAXCOUNT, [count](uint32_t value) { *count = value; },
        what + " N times (1 to 1000000; default 1)");
}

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
