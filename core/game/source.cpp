// The folder source of the command line, and what every source's callers
// share: the rules judged by group, the sheets read once per name.
#include "core/game/source.h"

#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "core/development/ledger.h"
#include "core/game/gamedata.h"

// Serves one data folder to the acts of play and keeps what it has loaded: the game and the rules
// tables are each built at the first call that needs them. Questions about the load report run
// game() first, since report is filled only there. Character names go through characterpath()
// before a file is looked for, so the sheet, the ledger and the condition log of a name start from
// the same path. The free functions below work on any gamesource.
foldersource::foldersource(std::string dir, std::string characters)
    : dir(std::move(dir)), characters(std::move(characters)) {}

foldersource::~foldersource() {
    if (loadedgame) quorlen_destroygame(loadedgame.get());
}

const std::string &foldersource::datafolder() const {
    return dir;
}

const std::string &foldersource::tablesfolder() const {
    return dir;
}

const quorlen_game &foldersource::game() {
    if (!loadedgame) {
        loadedgame = std::make_unique<quorlen_game>();
        // Tables that fail to load still leave loadedgame set, so the load is not tried again; the
        // failures stay in report, where gamefailure() finds them.
        quorlen_newgamesized(loadedgame.get(), dir.c_str(), static_cast<uint32_t>(std::time(nullptr)), &report);
    }
    return *loadedgame;
}

std::string foldersource::gamefailure(const char *reader) {
    game();
    return firstloadfailure(report, reader);
}

std::vector<std::string> foldersource::gamewarnings(const char *reader) {
    game();
    return loadwarnings(report, reader);
}

const ruletables &foldersource::rules() {
    if (!loadedrules) {
        loadedrules = std::make_unique<ruletables>();
        loadruletables(dir, loadedrules.get());
    }
    return *loadedrules;
}

std::string foldersource::characterpath(const std::string &name) const {
    // With characters "party", "brenna.char" becomes "party/brenna.char", while "old/brenna.char"
    // has a slash and stays as given.
    if (characters.empty() || name.find('/') != std::string::npos) return name;
    return characters + "/" + name;
}

result<std::string> foldersource::characterfile(const std::string &name) {
    return readcharacterbytes(characterpath(name));
}

bool foldersource::hascharacter(const std::string &name) {
    std::error_code failed;
    // symlink_status does not follow links, so a link to a character file counts as absent. With
    // the error code passed in, a missing path gives false instead of throwing.
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(characterpath(name), failed));
}

const quorlen_gamereport &foldersource::gamereport() {
    game();
    return report;
}

result<std::optional<std::string>> foldersource::ledgerfile(const std::string &name) {
    return readledgerbytes(characterpath(name));
}

std::string conditionpath(const std::string &charfile) {
    return charfile + ".cond";
}

std::string foldersource::conditionlog(const std::string &name) {
    return conditionpath(characterpath(name));
}

result<const ruletables *> rulesfor(gamesource &source, rulegroup group, const quorlen_table *stats) {
    const ruletables &rules = source.rules();
    const std::string problem = groupproblem(rules, group, stats);
    if (!problem.empty())
        return makeerror(errorcode::tablesbroken, "", source.datafolder(), {rulegroupword(group), problem});
    // The pointer leads into the tables the source holds, so it must not outlive the source.
    return &rules;
}

std::optional<coreerror> longname(const std::string &field, const std::vector<std::string> &names) {
    for (const std::string &name : names)
        if (name.size() > MAXNAMEBYTES) return makeerror(errorcode::toolong, field, "", {std::to_string(MAXNAMEBYTES)});
    return std::nullopt;
}

result<sheetlist> readsheets(gamesource &source, const std::vector<std::string> &names, const std::string &field) {
    std::map<std::string, std::shared_ptr<const charactersheet>> read;
    if (names.size() > MAXREQUESTCHARACTERS)
        return makeerror(errorcode::toomanynames, field, "",
                         {std::to_string(names.size()), std::to_string(MAXREQUESTCHARACTERS)});
    if (!names.empty()) {
        const std::string failure = source.gamefailure("character sheet");
        if (!failure.empty()) return makeerror(errorcode::sheettables, field, source.datafolder(), {failure});
    }
    sheetlist sheets;
    for (const std::string &name : names) {
        // The first use of a name puts an empty pointer in the map, and the reference lets the
        // assignment below fill it. The names A, B, A read two files and give three entries, the
        // first and last sharing one sheet.
        std::shared_ptr<const charactersheet> &sheet = read[name];
        if (!sheet) {
            result<std::string> bytes = source.characterfile(name);
            if (!bytes) return bytes.error();
            auto loaded = std::make_shared<charactersheet>();
            loadsheet(source.game(), *bytes, source.characterpath(name), loaded.get());
            sheet = std::move(loaded);
        }
        sheets.push_back(sheet);
    }
    return sheets;
}
