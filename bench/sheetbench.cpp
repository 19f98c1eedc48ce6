// The work of one sheet read of the web server, step by step, on the game's
// own tables and example character: completing the sheet from the file's
// text, then its JSON written in one pass, beside its peer, the tree the
// renderer built before (tests/support/sheettree.cpp) and that tree's dump. The
// answer whole both ways, and quorlen sheet's indented layout both ways.
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/sheet/sheet.h"
#include "tests/support/sheettree.h"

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

// The server's compact body from the tree, as it was sent.
std::string treebody(const nlohmann::ordered_json &tree) {
    return tree.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void complete(benchmark::State &state) {
    const example &from = theexample();
    for (auto _ : state) benchmark::DoNotOptimize(completed(from));
}

void written(benchmark::State &state) {
    const std::unique_ptr<charactersheet> sheet = completed(theexample());
    for (auto _ : state) benchmark::DoNotOptimize(sheettojson(*sheet, 0));
}

void treebuild(benchmark::State &state) {
    const std::unique_ptr<charactersheet> sheet = completed(theexample());
    for (auto _ : state) benchmark::DoNotOptimize(sheettree(*sheet));
}

void treedump(benchmark::State &state) {
    const nlohmann::ordered_json tree = sheettree(*completed(theexample()));
    for (auto _ : state) benchmark::DoNotOptimize(treebody(tree));
}

void writtenanswer(benchmark::State &state) {
    const example &from = theexample();
    for (auto _ : state) benchmark::DoNotOptimize(sheettojson(*completed(from), 0));
}

void treeanswer(benchmark::State &state) {
    const example &from = theexample();
    for (auto _ : state) benchmark::DoNotOptimize(treebody(sheettree(*completed(from))));
}

void writtenindented(benchmark::State &state) {
    const std::unique_ptr<charactersheet> sheet = completed(theexample());
    for (auto _ : state) benchmark::DoNotOptimize(sheettojson(*sheet, 2));
}

void treeindented(benchmark::State &state) {
    const std::unique_ptr<charactersheet> sheet = completed(theexample());
    for (auto _ : state) benchmark::DoNotOptimize(sheettree(*sheet).dump(2) + "\n");
}

}  // namespace

BENCHMARK(complete);
BENCHMARK(written);
BENCHMARK(treebuild);
BENCHMARK(treedump);
BENCHMARK(writtenanswer);
BENCHMARK(treeanswer);
BENCHMARK(writtenindented);
BENCHMARK(treeindented);
BENCHMARK_MAIN();
