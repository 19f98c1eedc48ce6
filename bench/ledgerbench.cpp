// What a character's development costs to bring up to date with the length
// of its ledger: the budget read through the ledger's kept reading (what
// the server does for the development API, the sheet and the party page)
// on a ledger of 10 and of 10,000 lines, beside its peer, the whole ledger
// parsed from its bytes, and an award committed on both lengths.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bench/benchfolder.h"
#include "core/base/json.h"
#include "core/development/commit.h"
#include "core/development/development.h"
#include "core/development/ledger.h"
#include "core/game/ruletables.h"

namespace {

// The game, its rules and Brenna's file, read once.
struct developgame {
    quorlen_game game{};
    ruletables tables;
    developrules rules{};
    std::string text;
    developgame() {
        quorlen_newgamein(&game, QUORLEN_DATA_DIR, 1);
        loadruletables(QUORLEN_DATA_DIR, &tables);
        rules = {&tables, game.stats};
        std::stringstream bytes;
        bytes << std::ifstream(QUORLEN_DATA_DIR "/characters/brenna.char").rdbuf();
        text = bytes.str();
    }
};
const developgame &thegame() {
    static const developgame loaded;
    return loaded;
}

// A ledger of lines awards, as a long campaign leaves one.
std::string awards(size_t lines) {
    std::string ledger;
    uint64_t experience = 0;
    for (size_t i = 0; i < lines; i++) {
        ledgerentry entry;
        entry.time = "2026-01-01T00:00:00Z";
        entry.action = ledgeraction::award;
        entry.level = 6;
        entry.award = 10;
        entry.experience = experience += 10;
        entry.reason = "a session";
        ledger += jsontext(ledgerjson(entry));
    }
    return ledger;
}

// A folder holding Brenna's file and a ledger of lines awards.
struct ledgerfolder : benchfolder {
    explicit ledgerfolder(size_t lines)
        : benchfolder({{"brenna.char", thegame().text}, {"brenna.char.log", awards(lines)}}) {}
};

void keptbudget(benchmark::State &state) {
    const developgame &game = thegame();
    ledgerfolder folder(static_cast<size_t>(state.range(0)));
    ledgercache cache;
    std::shared_ptr<const ledger> read;
    (void)readledgerat(folder.fd, "brenna.char.log", &cache, &read);
    for (auto _ : state) {
        (void)readledgerat(folder.fd, "brenna.char.log", &cache, &read);
        benchmark::DoNotOptimize(develop(game.game, game.rules, game.text, "brenna.char", *read, {}));
    }
}

void fullparse(benchmark::State &state) {
    const developgame &game = thegame();
    const std::string bytes = awards(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        const ledger read = parseledger(bytes);
        benchmark::DoNotOptimize(develop(game.game, game.rules, game.text, "brenna.char", read, {}));
    }
}

void keptaward(benchmark::State &state) {
    const developgame &game = thegame();
    ledgerfolder folder(static_cast<size_t>(state.range(0)));
    ledgercache cache;
    const developplace place{folder.fd, "brenna.char", folder.fd, "brenna.char.log", "brenna.char", 2000, &cache};
    developrequest request;
    request.award = 10;
    request.time = "2026-01-01T00:00:00Z";
    (void)developfile(game.game, game.rules, place, request, false);
    for (auto _ : state) benchmark::DoNotOptimize(developfile(game.game, game.rules, place, request, false));
}

BENCHMARK(keptbudget)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(fullparse)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(keptaward)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
