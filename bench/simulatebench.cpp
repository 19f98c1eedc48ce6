// What the odds of a fight cost: 1,000 and 10,000 fights of six combatants
// (the three example characters against three bandits) played from the
// start, beside their peer, one attack appended to the same encounter's
// file through its kept replay (what the tracker does for one action), and
// one fight alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/encounter/simulate.h"
#include "core/sheet/sheet.h"

namespace {

namespace fs = std::filesystem;

// An encounter file of the three characters and three bandits in a folder
// of its own, with the tables and characters the actions read.
struct fightfolder {
    fs::path path;
    int fd = -1;
    ruletables tables;
    quorlen_game game{};
    encountersources sources;
    encountercache cache;
    encounterstate start;

    fightfolder() {
        char name[] = "/tmp/simulatebenchXXXXXX";
        path = mkdtemp(name);
        fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        loadruletables(QUORLEN_DATA_DIR, &tables);
        quorlen_gamereport report;
        quorlen_newgamesized(&game, QUORLEN_DATA_DIR, 1, &report);
        sources = {
            [this]() -> result<const ruletables *> { return &tables; },
            [this](const std::string &file) -> result<std::unique_ptr<charactersheet>> {
                auto sheet = std::make_unique<charactersheet>();
                std::string error;
                if (!loadsheetfile(game, std::string(QUORLEN_DATA_DIR) + "/characters/" + file, sheet.get(), &error))
                    return makeerror(errorcode::encounterrule, "character", error);
                return sheet;
            }};
        (void)newencounter(fd, "fight.enc");
        for (const char *file : {"brenna.char", "idris.char", "ysolde.char"}) {
            encounterrequest add;
            add.kind = actionkind::add;
            add.character = file;
            (void)actencounter(fd, "fight.enc", add, sources, &cache);
        }
        encounterrequest bandits;
        bandits.kind = actionkind::add;
        bandits.creature = "Salteador";
        bandits.count = 3;
        const result<appended> added = actencounter(fd, "fight.enc", bandits, sources, &cache);
        if (!added || added->state.combatants.size() != 6) std::abort();
        start = added->state;
    }
    ~fightfolder() {
        quorlen_destroygame(&game);
        close(fd);
        fs::remove_all(path);
    }
};

// The fights of one simulation.
void fights(benchmark::State &state) {
    fightfolder folder;
    uint32_t seed = 1;
    const auto count = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(simulatefights(folder.tables, folder.start, {count, seed++}));
}

void onefight(benchmark::State &state) {
    fightfolder folder;
    uint64_t seed = 1;
    for (auto _ : state) benchmark::DoNotOptimize(playfight(folder.tables, folder.start, seed++));
}

// The peer: one attack of the fight appended to its file, synced, as the
// tracker appends it (the log grows by a line each time).
void oneaction(benchmark::State &state) {
    fightfolder folder;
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
