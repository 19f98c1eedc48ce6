// Fuzzes the rules tables and development. The first input byte chooses
// what the rest is. Any byte but 0xFF names a rules table (its place in the
// list, modulo their number), whose file the rest replaces in a copy of the
// data folder's tables of its group (a folder without the other groups'
// tables holds none of their rules, so that a run loads only the tables its
// group needs): the registry loads the folder and judges it, and the rules
// of the table's group are read from it: where the group stands without
// problems, a maneuver's odds are taken, or a level gained and ranks bought.
// After 0xFF the rest is a character file, its ledger and the names to buy,
// apart by NUL bytes, and the next byte says whether to gain a level, with
// dice or a seed, or to undo: development runs on them against the game's
// own rules. Whatever the bytes, a result holds together: the points left
// are those not spent, each change is a ledger line that reads back, the
// text it gives loads.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/development/development.h"
#include "core/rolls/skillroll.h"
#include "fuzzutil.h"

namespace {

quorlen_game game;
std::string rulesdir;                // a folder for each group's tables, named by its number
ruletables *own;                     // the data folder's rules, loaded once
std::string brenna;                  // an example character's text
std::string originals[NRULETABLES];  // each rules table's own bytes

// The first byte that asks for development rather than a table.
constexpr uint8_t DEVELOPING = 0xFF;

std::string readwhole(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder of the copies of the tables of file's group.
std::string groupdir(const ruletablefile &file) {
    return rulesdir + "/" + std::to_string(static_cast<size_t>(file.group));
}

std::string_view cut(std::string_view *rest) {
    const size_t end = rest->find('\0');
    const std::string_view part = rest->substr(0, end);
    rest->remove_prefix(end == std::string_view::npos ? rest->size() : end + 1);
    return part;
}

// Runs development and checks what it gives.
void developchecked(const ruletables &tables, std::string_view text, const ledger &read,
                    const developrequest &request) {
    const developrules rules{&tables, game.stats};
    const result<developresult> done = develop(game, rules, text, "fuzz.char", read, request);
    if (!done) return;
    const developresult &result = *done;
    developjson(result, false);
    developtext(result, true);
    check(result.budget.left == result.budget.points - result.budget.spent);
    for (const ledgerentry &change : result.changes) {
        const ledger again = parseledger(jsontext(ledgerjson(change)));
        check(again.entries.size() == 1 && again.problems.empty());
        // The line read back writes the same line (a name that is no valid
        // UTF-8 is written, and so read back, with U+FFFD in place).
        check(jsontext(ledgerjson(again.entries[0])) == jsontext(ledgerjson(change)));
    }
    auto sheet = std::make_unique<charactersheet>();
    loadsheet(game, result.text, "fuzz.char", sheet.get());
}

// What the registry makes of a folder whose table chosen was replaced: its
// problems, and the rules of the table's group read from it, used where the
// group stands without problems.
void fuzzedtables(const ruletablefile &chosen) {
    ruletables tables;
    loadruletables(groupdir(chosen), &tables);
    ruletableproblems(tables, game.stats);
    switch (chosen.group) {
        case rulegroup::maneuvers: {
            difficultiesof(tables);
            const bool moving = chosen.which == ruletable::movingmaneuvers;
            fumblerangeof(tables, moving ? ruletable::movingmaneuvers : ruletable::staticmaneuvers);
            if (!groupproblem(tables, rulegroup::maneuvers).empty()) return;
            double chance = 0;
            for (const resultodds &row : maneuverodds(tables, moving, 35, QUORLENOPEN_BOTH)) chance += row.chance;
            check(std::fabs(chance - 1) < 1e-9);
            return;
        }
        case rulegroup::combat:
            armorsof(tables);
            weaponsof(tables);
            return;
        case rulegroup::development: {
            if (!groupproblem(tables, rulegroup::development, game.stats).empty()) return;
            developrequest request;
            request.levelup = true;
            request.seed = 7;
            request.buys = {"Trepar", "Trepar", "Percepcion"};
            developchecked(tables, brenna, ledger{}, request);
            return;
        }
        case rulegroup::encounters:
            creaturesof(tables);
            initiativedice(tables);
            return;
        case rulegroup::creation:
            // Their rules are read and used where a character is made.
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    silencestdout();
    quorlen_newgamein(&game, QUORLEN_DATA_DIR, 1);
    own = new ruletables;
    loadruletables(QUORLEN_DATA_DIR, own);
    rulesdir = scratchdir();
    for (size_t i = 0; i < NRULETABLES; i++) {
        const std::filesystem::path target = std::filesystem::path(groupdir(RULETABLES[i])) / RULETABLES[i].path;
        std::filesystem::create_directories(target.parent_path());
        originals[i] = readwhole(std::filesystem::path(QUORLEN_DATA_DIR) / RULETABLES[i].path);
        writebytes(target.string(), reinterpret_cast<const uint8_t *>(originals[i].data()), originals[i].size());
    }
    brenna = readwhole(std::filesystem::path(QUORLEN_DATA_DIR) / "characters/brenna.char");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    if (data[0] != DEVELOPING) {
        const size_t chosen = data[0] % NRULETABLES;
        const std::string path = groupdir(RULETABLES[chosen]) + "/" + RULETABLES[chosen].path;
        writebytes(path, data + 1, size - 1);
        fuzzedtables(RULETABLES[chosen]);
        writebytes(path, reinterpret_cast<const uint8_t *>(originals[chosen].data()), originals[chosen].size());
        return 0;
    }
    if (size < 2) return 0;
    const uint8_t flags = data[1];
    std::string_view rest(reinterpret_cast<const char *>(data + 2), size - 2);
    const std::string_view text = cut(&rest), ledgertext = cut(&rest);
    developrequest request;
    request.undo = (flags & 1) != 0;
    request.levelup = (flags & 2) != 0;
    request.seed = flags >> 3;
    if ((flags & 4) != 0) {
        // Dice rolled at the table: a few, maybe not as many as the stats.
        request.dice.emplace();
        for (uint32_t i = 0; i < (flags >> 3) % 16; i++) request.dice->push_back((i * 37 + flags) % 101);
    }
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        request.buys.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    developchecked(*own, text, parseledger(ledgertext), request);
    return 0;
}
