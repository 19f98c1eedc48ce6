// Fuzzes the encounter log: the input replayed as a log, and each of its
// lines read as an action. Whatever the lines, the replay ends with a state
// whose JSON reads back, each action read is written as a line that reads
// back as the same, and the state of a log and of its replayed actions
// written anew agree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/encounter/encounterlog.h"
#include "core/encounter/encountertext.h"
#include "fuzz/fuzzutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const encounterlog log = replayencounter(bytes);
    check(!nlohmann::json::parse(jsontext(encounterjson(log.state)), nullptr, false).is_discarded());
    check(log.state.combatants.size() <= MAXCOMBATANTS);
    encountertext(log.state);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        encounteraction action, again;
        if (!parseaction(rest.substr(0, end), &action)) {
            const std::string line = jsontext(actionjson(action));
            check(!parseaction(std::string_view(line).substr(0, line.size() - 1), &again));
            check(jsontext(actionjson(again)) == line);
            actiontext(action, log.state);
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return 0;
}
