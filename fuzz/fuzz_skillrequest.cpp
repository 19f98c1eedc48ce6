// Fuzzes the skill route of quorlen serve on any body, over the example
// characters and the game's rules tables: it answers 200 with one roll (or
// one set of chances) per character named, each total the sum of its roll,
// bonus, difficulty and modifiers and its chances adding up to one, or a
// JSON error with a 4xx or 5xx status; nothing else, and nothing shared
// outside the answer (no engine, no log).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/rolls/skillroll.h"
#include "fuzz/fuzzutil.h"
#include "server/serve.h"

namespace {

// One server's state, made once: the game and the rules loaded from the
// data folder, its characters folder opened to read.
servecontext &context() {
    static servecontext *made = [] {
        silencestdout();
        auto *opened = new servecontext;
        opened->datadir = QUORLEN_DATA_DIR;
        std::string error;
        check(openstore(&opened->store, opened->datadir + "/characters", &error));
        quorlen_gamereport loaded;
        quorlen_newgamesized(&opened->game, QUORLEN_DATA_DIR, 1, &loaded);
        loadruletables(opened->datadir, &opened->rules);
        check(groupproblem(opened->rules, rulegroup::maneuvers).empty());
        return opened;
    }();
    return *made;
}

// A roll of the answer holds together.
void checkroll(const nlohmann::json &roll) {
    if (roll.contains("total")) {
        int64_t sum = roll["roll"].get<int64_t>() + roll["bonus"].get<int64_t>();
        if (!roll["difficulty"].is_null()) sum += roll["difficulty"]["modifier"].get<int64_t>();
        for (const nlohmann::json &modifier : roll["modifiers"]) sum += modifier.get<int64_t>();
        check(roll["total"].get<int64_t>() == sum);
        check(!roll["dice"].empty());
    }
    if (!roll.contains("odds")) return;
    double chance = 0;
    for (const nlohmann::json &row : roll["odds"]) chance += row["chance"].get<double>();
    check(std::fabs(chance - 1) < 1e-9);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string body(reinterpret_cast<const char *>(data), size);
    const httprequest request;
    for (const route &each : rollroutes()) {
        if (std::string(each.pattern) != "/api/skill") continue;
        httpresponse response;
        each.handler(context(), routeargs{request, {}, body}, response);
        const nlohmann::json answer = nlohmann::json::parse(response.body, nullptr, false);
        check(!answer.is_discarded());
        if (response.status != 200) {
            check(response.status >= 400 && response.status < 600 && answer.contains("error"));
            continue;
        }
        const nlohmann::json asked = nlohmann::json::parse(body, nullptr, false);
        check(answer.is_array() && answer.size() == asked["characters"].size());
        for (const nlohmann::json &roll : answer) checkroll(roll);
    }
    return 0;
}
