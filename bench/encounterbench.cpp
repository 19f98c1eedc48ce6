// What an encounter costs to bring up to date with the length of its
// history: reading a log of 10 and of 10,000 actions through a kept replay
// (what the server does for an action, the tracker page and the list),
// beside its peer, the whole log replayed from its bytes, and an action
// appended through the kept replay on both lengths.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bench/benchfolder.h"
#include "core/base/json.h"
#include "core/encounter/encounteractions.h"
#include "core/encounter/encounterlog.h"

namespace {

// A log of actions lines: four creatures, then damage, next and undo in turn.
std::string fightlog(size_t actions) {
    const auto line = [](const nlohmann::ordered_json &action) { return jsontext(action); };
    std::string log = line({{"action", "new"}, {"time", "2026-01-01T00:00:00Z"}});
    nlohmann::ordered_json added = nlohmann::ordered_json::array();
    for (int i = 0; i < 4; i++)
        added.push_back({{"id", "c" + std::to_string(i)},
                         {"name", "c" + std::to_string(i)},
                         {"kind", "creature"},
                         {"from", "Lobo"},
                         {"maxhits", 100000},
                         {"db", 0},
                         {"armor", "Ninguna"},
                         {"initiativebonus", i},
                         {"weapons", nlohmann::ordered_json::array()}});
    log += line({{"action", "add"}, {"time", "2026-01-01T00:00:00Z"}, {"combatants", added}});
    for (size_t i = 0; i < actions; i++) {
        if (i % 3 == 2) {
            log += line({{"action", "next"}, {"time", "2026-01-01T00:00:00Z"}, {"round", false}});
            continue;
        }
        log += line({{"action", "damage"},
                     {"time", "2026-01-01T00:00:00Z"},
                     {"target", "c" + std::to_string(i % 4)},
                     {"wound",
                      {{"hits", 1},
                       {"stun", 0},
                       {"bleed", 0},
                       {"penalty", 0},
                       {"rounds", 0},
                       {"parryonly", 0},
                       {"out", false},
                       {"dead", false}}}});
    }
    return log;
}

// A folder holding fight.enc, a log of actions lines.
struct logfolder : benchfolder {
    explicit logfolder(size_t actions) : benchfolder({{"fight.enc", fightlog(actions)}}) {}
};

void keptread(benchmark::State &state) {
    logfolder folder(static_cast<size_t>(state.range(0)));
    encountercache cache;
    (void)showencounter(folder.fd, "fight.enc", &cache);
    for (auto _ : state) benchmark::DoNotOptimize(showencounter(folder.fd, "fight.enc", &cache));
}

void fullreplay(benchmark::State &state) {
    logfolder folder(static_cast<size_t>(state.range(0)));
    std::stringstream bytes;
    bytes << std::ifstream(folder.path / "fight.enc").rdbuf();
    const std::string log = bytes.str();
    for (auto _ : state) benchmark::DoNotOptimize(replayencounter(log));
}

void keptaction(benchmark::State &state) {
    logfolder folder(static_cast<size_t>(state.range(0)));
    encountercache cache;
    const encountersources none{
        []() -> result<const ruletables *> { return makeerror(errorcode::internal, "", "no tables"); },
        [](const std::string &) -> result<std::shared_ptr<const charactersheet>> {
            return makeerror(errorcode::internal, "", "no sheets");
        }};
    encounterrequest request;
    request.kind = actionkind::next;
    (void)showencounter(folder.fd, "fight.enc", &cache);
    for (auto _ : state) benchmark::DoNotOptimize(actencounter(folder.fd, "fight.enc", request, none, &cache));
}

BENCHMARK(keptread)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(fullreplay)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(keptaction)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
