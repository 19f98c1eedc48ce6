// A character made at level 1 from the creation tables: the stats rolled,
// the file written line by line in the layout of the example characters,
// its first level's points computed from the sheet it makes.
#include "core/creation/creation.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/base/atomicfile.h"
#include "core/base/json.h"
#include "core/base/rolllog.h"
#include "core/base/seeds.h"
#include "core/base/text.h"
#include "core/sheet/sheet.h"

namespace {

// Makes a level 1 character out of a request and the creation tables, and stores it as a character
// file with a ledger beside it. makecharacter checks the request, rolls or takes the dice, writes
// the file's text in memory and loads that text as a sheet to learn the development points.
// Nothing touches the disk until writenewcharacter, which puts the ledger line down before the
// character file and takes it back if the file fails. The stats are tied together by position: the
// same index serves the stat names, their abbreviations and a people's bonuses. The remaining
// functions list the choices on offer and show the result as JSON or text.
constexpr uint32_t D100SIDES = 100;
const char FIELDNAME[] = "name", FIELDPEOPLE[] = "people", FIELDPROFESSION[] = "profession", FIELDDICE[] = "dice";

// The stats of stats.table a character holds: names and abbreviations.
struct statnames {
    // Both lists have the same length, and one index means the same stat in each.
    std::vector<std::string> names, abbreviations;
};
// A null table or a missing column gives empty lists, and so a character without stats and a need
// for no dice. Rows past NCHARACTERSTATS are left out. An empty cell still adds an empty string,
// since skipping it would shift the later stats against the people's bonuses.
statnames statsof(const quorlen_table *stats) {
    statnames list;
    const int32_t names = stats != nullptr ? quorlen_searchcol(stats, QUORLENCOL_ENGLISHNAME) : -1;
    const int32_t abbreviations = stats != nullptr ? quorlen_searchcol(stats, QUORLENCOL_ABREVIATURA) : -1;
    for (uint32_t r = 0; names >= 0 && abbreviations >= 0 && r < stats->nrows && r < NCHARACTERSTATS; r++) {
        const char *name = quorlen_cell(stats, static_cast<uint32_t>(names), static_cast<int32_t>(r));
        const char *abbreviation = quorlen_cell(stats, static_cast<uint32_t>(abbreviations), static_cast<int32_t>(r));
        list.names.emplace_back(name != nullptr ? name : "");
        list.abbreviations.emplace_back(abbreviation != nullptr ? abbreviation : "");
    }
    return list;
}

bool isprime(const professionentry &profession, const std::string &abbreviation) {
    return std::find(profession.primes.begin(), profession.primes.end(), abbreviation) != profession.primes.end();
}

// The entry of list named name as written, else folded; an error naming the
// nearest ones otherwise.
template <typename entry>
result<const entry *> named(const std::vector<entry> &list, const std::string &name, const char *field) {
    std::vector<std::string> names;
    for (const entry &each : list) names.push_back(each.name);
    const int64_t at = matchname(names, name);
    if (at < 0)
        return makeerror(errorcode::nosuchname, field, "\"" + validutf8(name) + "\"",
                         {field, nearestclause(names, name)});
    // The pointer leads into the caller's list, so the rules must outlive it and stay unchanged
    // while it is used.
    return &list[static_cast<size_t>(at)];
}

// The name trimmed of blanks at its ends; an error when it is empty, too
// long for a file's Name line or holds a byte that would break the line.
result<std::string> charactername(const std::string &given) {
    const size_t first = given.find_first_not_of(" \t");
    const size_t last = given.find_last_not_of(" \t");
    // Only spaces and tabs are trimmed, and only at the ends. A name of nothing but blanks has no
    // first character and becomes empty, which the test below refuses.
    const std::string name = first == std::string::npos ? "" : given.substr(first, last - first + 1);
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f;
    });
    // The length is counted in bytes, not in letters. Comparing the name with its validutf8 form
    // refuses text that would have to be altered to be valid, so the name goes into the file
    // exactly as it was given.
    if (name.empty() || name.size() > MAXCHARACTERNAME || control || validutf8(name) != name)
        return makeerror(errorcode::charactername, FIELDNAME, validutf8(given), {std::to_string(MAXCHARACTERNAME)});
    return name;
}

// The ranks the people and the profession give a category (skill empty)
// or one of its skills, added up.
uint32_t startingranks(const creationrules &rules, const std::string &people, const std::string &profession,
                       const std::string &category, const std::string &skill) {
    // Rows add up rather than replace each other: 2 ranks from the people and 3 from the
    // profession give 5, and no matching row gives 0.
    uint32_t ranks = 0;
    for (const startranks &each : rules.ranks)
        if ((each.from == people || each.from == profession) && each.category == category && each.skill == skill)
            ranks += each.ranks;
    return ranks;
}

// The skills of a category the character starts with ranks in: the list's
// order first, then those of an open category the tables name beyond it.
std::vector<std::pair<std::string, uint32_t>> startingskills(const creationrules &rules, const std::string &people,
                                                             const std::string &profession,
                                                             const listedcategory &category) {
    std::vector<std::string> names = category.skills;
    // Collects skills from the rows of every people and profession, not only the chosen ones;
    // those that give this character nothing drop out below, where their ranks come to 0.
    for (const startranks &each : rules.ranks)
        if (each.category == category.name && !each.skill.empty() &&
            std::find(names.begin(), names.end(), each.skill) == names.end())
            names.push_back(each.skill);
    std::vector<std::pair<std::string, uint32_t>> skills;
    for (const std::string &name : names) {
        const uint32_t ranks = startingranks(rules, people, profession, category.name, name);
        if (ranks > 0) skills.emplace_back(name, ranks);
    }
    return skills;
}

// A normal category has kind 0 and gets no letter, so its line goes straight from the bracket to
// the equals sign.
std::string kindletter(char kind) {
    return kind == 0 ? "" : std::string(1, kind);
}

std::string filetext(const newcharacter &made, const creationrules &rules, const peopleentry &people,
                     const professionentry &profession) {
    // The name goes into this comment line and the Name line unescaped, which is why charactername
    // refuses control bytes: a line break would start a line of its own.
    std::string text = "% " + made.name + ": " + people.name + ", " + profession.name + ", made at level 1.\n";
    text +=
        "%\n% Stat lines: score, potential, table bonus, race bonus (added bonus 1),\n"
        "% special bonus (added bonus 2), total; the table bonus and the total are\n% computed.\n";
    text += "Name=" + made.name + "\nNivel=1\n\n";
    // Six numbers in the order the heading explains. A score of 72, a potential of 88 and a
    // people's bonus of 5 give "72 88 0 5 0 0"; the zeros for the table bonus and the total are
    // places for computed values.
    for (const rolledstat &stat : made.stats)
        text += stat.name + "=" + std::to_string(stat.score) + " " + std::to_string(stat.potential) + " 0 " +
                std::to_string(stat.bonus) + " 0 0\n";
    text += "\nBodyProgression=" + people.body + "\nPPProgression=" + people.power + "\n\n";
    text +=
        "% Category lines: [name]kind=stats costs ranks, then rank bonus, stat bonus,\n"
        "% two added bonuses and total. Skill lines: name=ranks, then rank bonus,\n"
        "% category bonus, two added bonuses and total.\n";
    for (size_t c = 0; c < rules.categories.size(); c++) {
        const listedcategory &category = rules.categories[c];
        // Only a normal category has ranks of its own to buy.
        const std::string ranks =
            category.kind == 0 ? std::to_string(startingranks(rules, people.name, profession.name, category.name, ""))
                               : "na";
        // The costs are found by the category's position, so profession.costs needs an entry for
        // each of rules.categories, in the same order. The five zeros fill the two computed
        // bonuses, the two added ones and the total.
        text += "\n[" + category.name + "]" + kindletter(category.kind) + "=" + category.stats + " " +
                profession.costs[c] + " " + ranks + " 0 0 0 0 0\n";
        for (const auto &[skill, skillranks] : startingskills(rules, people.name, profession.name, category))
            text += skill + "=" + std::to_string(skillranks) + " 0 0 0 0 0\n";
    }
    return text;
}

}  // namespace

// Counts by the same prime test and the same stats as the rolling loop in makecharacter, and the
// two must stay in step. With ten stats, two of them prime, 3 dice for a prime and 2 for another,
// it gives 2*3 + 8*2 = 22.
uint32_t newcharacterdice(const creationrules &rules, const professionentry &profession, const quorlen_table *stats) {
    uint32_t dice = 0;
    for (const std::string &abbreviation : statsof(stats).abbreviations)
        dice += isprime(profession, abbreviation) ? rules.prime.dice : rules.other.dice;
    return dice;
}

result<newcharacter> makecharacter(const quorlen_game &game, const creationrules &rules,
                                   const developrules &development, const newrequest &request) {
    const result<std::string> name = charactername(request.name);
    if (!name) return name.error();
    const result<const peopleentry *> people = named(rules.peoples, request.people, FIELDPEOPLE);
    if (!people) return people.error();
    const result<const professionentry *> profession = named(rules.professions, request.profession, FIELDPROFESSION);
    if (!profession) return profession.error();
    if (request.dice && request.seed) return makeerror(errorcode::notboth, FIELDDICE, "", {"seed"});
    const uint32_t needed = newcharacterdice(rules, **profession, game.stats);
    // This exact count is what keeps the unchecked index into request.dice in the loop below
    // within its range.
    if (request.dice && request.dice->size() != needed)
        return makeerror(errorcode::dicecount, FIELDDICE, "",
                         {std::to_string(request.dice->size()), std::to_string(needed)});

    // The people and the profession are stored as the tables spell them, not as the request did,
    // because startingranks compares the names exactly.
    newcharacter made{*name, (*people)->name, (*profession)->name, {}, 0, "", {}};
    quorlen_dicegenerator generator;
    // A seed is drawn even when dice were given; it is then neither used for a roll nor recorded.
    const uint32_t seed = request.seed ? *request.seed : entropyseed();
    quorlen_seeddice(&generator, seed);
    size_t used = 0;
    const statnames stats = statsof(game.stats);
    for (size_t s = 0; s < stats.names.size(); s++) {
        const bool prime = isprime(**profession, stats.abbreviations[s]);
        const statrollrule &rule = prime ? rules.prime : rules.other;
        rolledstat stat{stats.names[s], stats.abbreviations[s], prime, {}, 0, 0, (*people)->bonuses[s]};
        // Given dice are used up in the order of the stats, a whole stat at a time, which is also
        // the order the ledger entry records them in.
        for (uint32_t d = 0; d < rule.dice; d++)
            stat.dice.push_back(request.dice ? (*request.dice)[used++] : quorlen_rolldie(&generator, D100SIDES));
        std::vector<int32_t> counted;
        // The floor changes only the copy that is counted; stat.dice keeps the dice as they fell.
        // With a floor of 20, dice of 12, 85 and 40 count as 85, 40 and 20: potential 85, score
        // 40.
        for (const uint32_t die : stat.dice) counted.push_back(static_cast<int32_t>(std::max(die, rule.floor)));
        std::sort(counted.begin(), counted.end(), std::greater<int32_t>());
        // Needs a rule of at least one die. Sorting from the highest means the potential is never
        // below the score, and a single die serves as both.
        stat.potential = counted[0];
        stat.score = counted.size() > 1 ? counted[1] : counted[0];
        made.entry.dice.insert(made.entry.dice.end(), stat.dice.begin(), stat.dice.end());
        made.stats.push_back(std::move(stat));
    }
    made.text = filetext(made, rules, **people, **profession);

    charactersheet sheet;
    // The points come from loading the very text that will be written, so they rest on what the
    // file says and not on a second calculation. The text must therefore be complete by now.
    loadsheet(game, made.text, "", &sheet);
    made.points = developmentpoints(development, sheet.character);
    made.entry.time = request.time;
    made.entry.action = ledgeraction::created;
    made.entry.level = 1;
    // Nothing has been spent yet, so all the points are also the points left.
    made.entry.points = made.entry.left = made.points;
    // An entry without a seed is how later output knows that the dice were thrown at the table.
    if (!request.dice) made.entry.seed = seed;
    made.entry.people = made.people;
    made.entry.profession = made.profession;
    return made;
}

// Works on the folded name and turns each run of other bytes into one dash, with none at either
// end: a folded "sir  bor, 2" gives "sir-bor-2.char". A name with no such letter or digit gives an
// empty string, which the caller must not take for a file name.
std::string characterfilename(const std::string &name) {
    std::string base;
    for (const char c : foldedname(name)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            base += c;
        else if (!base.empty() && base.back() != '-')
            base += '-';
    }
    while (!base.empty() && base.back() == '-') base.pop_back();
    return base.empty() ? "" : base + ".char";
}

std::optional<coreerror> writenewcharacter(const std::string &path, const newcharacter &made) {
    const std::filesystem::path file(path);
    // A bare file name has no parent, and the current folder is locked instead.
    const std::string folder = file.parent_path().empty() ? "." : file.parent_path().string();
    std::string error;
    folderlock lock;
    switch (lockfolder(AT_FDCWD, folder, COMMANDLOCKMS, &lock, &error)) {
        case lockstatus::ok:
            break;
        case lockstatus::busy:
            return makeerror(errorcode::busy, "", validutf8(path));
        case lockstatus::failed:
            return makeerror(errorcode::cannotwrite, "", path, {error});
    }
    std::error_code failed;
    // Both names must be free, since a ledger left from another character would otherwise get this
    // one's first line. symlink_status does not follow links, so a dangling link counts as taken,
    // and so does a path whose status cannot be read.
    for (const std::string &taken : {path, ledgerpath(path)})
        if (std::filesystem::symlink_status(taken, failed).type() != std::filesystem::file_type::not_found)
            return makeerror(errorcode::fileexists, "", validutf8(taken));
    // Kept in a variable because taking the line back needs the same text that was appended.
    const std::string line = jsontext(ledgerjson(made.entry));
    rolllog ledgerfile;
    // Opened through the locked folder's descriptor, so that the files land in the folder that is
    // locked even if its path comes to mean another. The ledger goes first: if the work stops
    // between the two writes, no character is left without its record.
    if (!openlogat(lock.fd, file.filename().string() + ".log", &ledgerfile, &error) ||
        !appendlines(&ledgerfile, line, &error))
        return makeerror(errorcode::cannotwrite, "", validutf8(ledgerpath(path)), {error});
    const replacestatus written =
        replacefileat(lock.fd, file.filename().string(), made.text, newfilemode(), true, &error);
    if (written == replacestatus::ok) return std::nullopt;
    // The failure to undo goes into a string of its own, so that error still holds the reason the
    // character file was not written.
    std::string undone;
    takebacklines(&ledgerfile, line, &undone);
    if (written == replacestatus::exists) return makeerror(errorcode::fileexists, "", validutf8(path));
    return makeerror(errorcode::cannotwrite, "", validutf8(path), {error});
}

nlohmann::ordered_json creationlistjson(const creationrules &rules) {
    nlohmann::ordered_json list = {{"peoples", nlohmann::ordered_json::array()},
                                   {"professions", nlohmann::ordered_json::array()}};
    for (const peopleentry &people : rules.peoples) list["peoples"].push_back(validutf8(people.name));
    for (const professionentry &profession : rules.professions)
        list["professions"].push_back(validutf8(profession.name));
    return list;
}

std::string creationlisttext(const creationrules &rules, const quorlen_table *stats) {
    const statnames names = statsof(stats);
    std::string text = "Peoples (bonuses to the stats; body and power-point progressions):\n";
    for (const peopleentry &people : rules.peoples) {
        std::string bonuses;
        for (size_t s = 0; s < names.abbreviations.size(); s++)
            if (people.bonuses[s] != 0)
                bonuses += (bonuses.empty() ? "" : " ") + names.abbreviations[s] + (people.bonuses[s] > 0 ? "+" : "") +
                           std::to_string(people.bonuses[s]);
        text += "  " + validutf8(people.name) + ": " + (bonuses.empty() ? "no bonuses" : bonuses) + "; body " +
                people.body + "; power " + people.power + "\n";
    }
    text += "Professions (prime stats):\n";
    for (const professionentry &profession : rules.professions) {
        std::string primes;
        for (const std::string &prime : profession.primes) primes += (primes.empty() ? "" : "/") + prime;
        text += "  " + validutf8(profession.name) + ": " + primes + "\n";
    }
    return text;
}

nlohmann::ordered_json newcharacterjson(const newcharacter &made, const std::string &file) {
    nlohmann::ordered_json stats = nlohmann::ordered_json::array();
    for (const rolledstat &stat : made.stats)
        stats.push_back({{"name", stat.name},
                         {"abbreviation", stat.abbreviation},
                         {"prime", stat.prime},
                         {"dice", stat.dice},
                         {"score", stat.score},
                         {"potential", stat.potential},
                         {"bonus", stat.bonus}});
    // The dice appear twice: under each stat, and as one flat list in the order they were used.
    // The seed is null when the dice came with the request, so the key is present either way.
    return {{"file", validutf8(file)},
            {"name", validutf8(made.name)},
            {"people", validutf8(made.people)},
            {"profession", validutf8(made.profession)},
            {"level", made.entry.level},
            {"points", made.points},
            {"stats", std::move(stats)},
            {"dice", made.entry.dice},
            {"seed", made.entry.seed ? nlohmann::ordered_json(*made.entry.seed) : nlohmann::ordered_json(nullptr)}};
}

std::string newcharactertext(const newcharacter &made, const std::string &file) {
    std::string text =
        validutf8(made.name) + ": " + validutf8(made.people) + ", " + validutf8(made.profession) + ", level 1, " +
        (made.entry.seed ? "seed " + std::to_string(*made.entry.seed) : std::string("dice at the table")) + "\n";
    size_t width = 0;
    // Measured as width on the screen and not in bytes, so that names with accented letters still
    // line up.
    for (const rolledstat &stat : made.stats) width = std::max(width, displaywidth(stat.name));
    for (const rolledstat &stat : made.stats) {
        std::string dice;
        for (const uint32_t die : stat.dice) dice += (dice.empty() ? "" : " ") + padded(std::to_string(die), 3, true);
        text += "  " + padded(stat.name, width) + "  d100 " + dice + "  score " +
                padded(std::to_string(stat.score), 3, true) + "  potential " +
                padded(std::to_string(stat.potential), 3, true) +
                (stat.bonus != 0 ? "  people " + std::string(stat.bonus > 0 ? "+" : "") + std::to_string(stat.bonus)
                                 : std::string()) +
                (stat.prime ? "  (prime)" : "") + "\n";
    }
    // States that the file was written, so this text belongs after a successful writenewcharacter.
    return text + "  points of level 1: " + std::to_string(made.points) + "\n" + "wrote " + validutf8(file) + "\n";
}
