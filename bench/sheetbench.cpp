// The work of one sheet read of the web server, step by step, on the game's
// own tables and example character: completing the sheet from the file's
// text, building its JSON, and writing the JSON out.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/sheet.h"

namespace {

struct example {
    quorlen_game game{};
    std::string text;
    example() {
        quorlen_newgamein(&game, QUORLEN_DATA_DIR, 1);
        std::string error;
        readcharacterfile(QUORLEN_DATA_DIR "/characters/brenna.char", &text, &error);
    }
    ~example() {
        quorlen_destroygame(&game);
    }
    example(const example &) = delete;
    example &operator=(const example &) = delete;
};

const example &theexample() {
    static const example loaded;
    return loaded;
}

std::unique_ptr<charactersheet> completed(const example &from) {
    auto sheet = std::make_unique<charactersheet>();
    loadsheet(from.game, from.text, "brenna.char", sheet.get());
    return sheet;
}

void complete(benchmark::State &state) {
    const example &from = theexample();
    for (auto _ : state) benchmark::DoNotOptimize(completed(from));
}

void build(benchmark::State &state) {
    const std::unique_ptr<charactersheet> sheet = completed(theexample());
    for (auto _ : state) benchmark::DoNotOptimize(sheettojson(*sheet));
}

void write(benchmark::State &state) {
    const nlohmann::ordered_json json = sheettojson(*completed(theexample()));
    for (auto _ : state) benchmark::DoNotOptimize(json.dump());
}

void wholeanswer(benchmark::State &state) {
    const example &from = theexample();
    for (auto _ : state) benchmark::DoNotOptimize(sheettojson(*completed(from)).dump());
}

}  // namespace

BENCHMARK(complete);
BENCHMARK(build);
BENCHMARK(write);
BENCHMARK(wholeanswer);
BENCHMARK_MAIN();
