// What the odds of a fight cost: 1,000 and 10,000 fights of six combatants
// (the three example characters against three bandits) played from the
// start, beside their peer, one attack appended to the same encounter's
// file through its kept replay (what the tracker does for one action), and
// one fight alone.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/fightfolder.h"
#include "core/encounter/simulate.h"

namespace {

// An encounter file of the three characters and three bandits in a folder
// of its own, with the tables and characters the actions read.
struct fightsetup : fightfolder {
    encounterstate start = encounter("fight.enc", {"brenna.char", "idris.char", "ysolde.char"}, {"Salteador"}, 3);
};

// The fights of one simulation.
void fights(benchmark::State &state) {
    fightsetup folder;
    uint32_t seed = 1;
    const auto count = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(simulatefights(folder.tables, folder.start, {count, seed++}));
}

void onefight(benchmark::State &state) {
    fightsetup folder;
    uint64_t seed = 1;
    for (auto _ : state) benchmark::DoNotOptimize(playfight(folder.tables, folder.start, seed++));
}

// The peer: one attack of the fight appended to its file, synced, as the
// tracker appends it (the log grows by a line each time).
void oneaction(benchmark::State &state) {
    fightsetup folder;
    encounterrequest attack;
    attack.kind = actionkind::attack;
    attack.attacker = "salteador-1";
    attack.target = "salteador-2";
    attack.seed = 1;
    attack.force = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(actencounter(folder.fd, "fight.enc", attack, folder.sources, &folder.cache));
}

BENCHMARK(fights)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(onefight)->Unit(benchmark::kMicrosecond);
BENCHMARK(oneaction)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
