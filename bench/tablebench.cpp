// The table loader on a large generated table, beside the limits of the
// machine for the same bytes (reading them, and reading them while hashing
// every token) and beside the loader a C++ programmer would write with
// streams and a map; then the searches on the game's own tables: d100 and
// open indexes, and finding columns and rows by text, beside a strcmp scan.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bigtable.h"
#include "bench/floor.h"
#include "bench/ratios.h"
#include "quorlen/quorlen.h"

namespace {

constexpr size_t READSIZE = 256 * 1024;

struct bigfile {
    std::string path;
    uint64_t bytes;
};

double peakresidentmb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void countbytes(benchmark::State &state, const bigfile *file) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->bytes));
}

// --- Loading the large table.

void loadquorlen(benchmark::State &state, const bigfile *file) {
    size_t tablebytes = 0;
    for (auto _ : state) {
        lexpool pool;
        createlexpool(&pool);
        quorlen_table *table = quorlen_loadtable(&pool, file->path.c_str());
        if (table == nullptr) {
            state.SkipWithError("the large table did not load");
            destroylexpool(&pool);
            break;
        }
        tablebytes = offsetof(quorlen_table, cells) + sizeof(uint32_t) * (size_t{table->nrows} + 1) * table->ncols;
        std::free(table);
        destroylexpool(&pool);
    }
    countbytes(state, file);
    state.counters["table_MB"] = static_cast<double>(tablebytes) / (1024.0 * 1024.0);
    state.counters["file_MB"] = static_cast<double>(file->bytes) / (1024.0 * 1024.0);
    state.counters["peakrss_MB"] = peakresidentmb();
}

// Reads the file through a buffer and does nothing else, as cat to
// /dev/null does: the cost of getting the bytes at all.
void loadreadonly(benchmark::State &state, const bigfile *file) {
    std::vector<char> buffer(READSIZE);
    for (auto _ : state) {
        FILE *in = std::fopen(file->path.c_str(), "r");
        size_t total = 0;
        for (size_t got; (got = std::fread(buffer.data(), 1, READSIZE, in)) > 0;) total += got;
        std::fclose(in);
        benchmark::DoNotOptimize(total);
    }
    countbytes(state, file);
}

// Reads the file and hashes every token with the pool's hash, interning
// nothing: the floor of loading it (bench/floor.h).
void loadhashonly(benchmark::State &state, const bigfile *file) {
    for (auto _ : state) {
        const floorresult result = hashfile(file->path.c_str());
        if (!result.read) {
            state.SkipWithError("the large table could not be read");
            break;
        }
        benchmark::DoNotOptimize(result.hashsum);
    }
    countbytes(state, file);
}

// The loader of a C++ programmer in a hurry: the header line through
// getline, the tokens through operator>>, each interned in an unordered_map
// that numbers the distinct texts, the cells in a vector.
void loadstreams(benchmark::State &state, const bigfile *file) {
    for (auto _ : state) {
        std::ifstream in(file->path);
        std::unordered_map<std::string, uint32_t> numbers;
        std::vector<uint32_t> cells;
        const auto intern = [&](const std::string &text) {
            cells.push_back(numbers.try_emplace(text, static_cast<uint32_t>(numbers.size())).first->second);
        };
        std::string line;
        std::getline(in, line);
        size_t ncols = 0;
        for (size_t start = line.find_first_not_of(" \t\r"); start != std::string::npos; ncols++) {
            const size_t stop = line.find_first_of(" \t\r", start);
            intern(line.substr(start, stop - start));
            start = line.find_first_not_of(" \t\r", stop);
        }
        for (std::string word; in >> word;) intern(word);
        if (ncols == 0 || (cells.size() - ncols) % ncols != 0) state.SkipWithError("the streams loader miscounted");
        benchmark::DoNotOptimize(cells.data());
    }
    countbytes(state, file);
}

// --- Searches on the game's tables.

struct gametables {
    quorlen_game game{};
    bool loaded;
};

bool missingtables(benchmark::State &state, const gametables *tables) {
    if (tables->loaded) return false;
    state.SkipWithError("the game's tables are missing from data/");
    return true;
}

std::vector<quorlen_table *> alltables(const quorlen_game &game) {
    return {game.tesoro,     game.composicion,    game.tamanno,     game.tipo,  game.propiedades,
            game.dintamanno, game.dincomposicion, game.adicionales, game.stats, game.statbonus};
}

const char *headertext(const quorlen_table *table, uint32_t column) {
    return quorlen_title(table, column);
}

void d100quorlen(benchmark::State &state, const gametables *tables) {
    if (missingtables(state, tables)) return;
    const quorlen_d100index *indexes[] = {
        &tables->game.tamannoindex,    &tables->game.composicionindex,    &tables->game.propiedadesindex,
        &tables->game.dintamannoindex, &tables->game.dincomposicionindex, &tables->game.adicionalesindex,
    };
    for (auto _ : state) {
        int64_t rows = 0;
        for (const quorlen_d100index *index : indexes)
            for (uint32_t roll = 0; roll < 100; roll++) rows += quorlen_searchd100index(index, roll);
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 600));
}

void openquorlen(benchmark::State &state, const gametables *tables) {
    if (missingtables(state, tables)) return;
    const quorlen_openindex *index = tables->game.statbonusindex;
    if (index == nullptr) {
        state.SkipWithError("statbonus.table has no open index");
        return;
    }
    for (auto _ : state) {
        int64_t rows = 0;
        for (int32_t value = index->low; value <= index->high; value++) rows += quorlen_searchdopenindex(index, value);
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (int64_t{index->high} - index->low + 1)));
}

// Every title of every table, searched by its text.
template <bool bypool>
void searchcolumns(benchmark::State &state, const gametables *tables) {
    if (missingtables(state, tables)) return;
    const std::vector<quorlen_table *> all = alltables(tables->game);
    std::vector<std::pair<const quorlen_table *, std::string>> queries;
    for (const quorlen_table *table : all)
        if (table != nullptr)
            for (uint32_t c = 0; c < table->ncols; c++) queries.emplace_back(table, headertext(table, c));
    for (auto _ : state) {
        int64_t found = 0;
        for (const auto &[table, title] : queries) {
            if (bypool) {
                found += quorlen_searchcol(table, title.c_str());
                continue;
            }
            for (uint32_t c = 0; c < table->ncols; c++)
                if (std::strcmp(headertext(table, c), title.c_str()) == 0) {
                    found += c;
                    break;
                }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * queries.size()));
}

// Every key of every table (its column 0), searched by its text.
template <bool bypool>
void searchrows(benchmark::State &state, const gametables *tables) {
    if (missingtables(state, tables)) return;
    std::vector<std::pair<const quorlen_table *, std::string>> queries;
    for (const quorlen_table *table : alltables(tables->game))
        if (table != nullptr)
            for (uint32_t r = 0; r < table->nrows; r++) queries.emplace_back(table, quorlen_getelement(table, 0, r));
    for (auto _ : state) {
        int64_t found = 0;
        for (const auto &[table, key] : queries) {
            if (bypool) {
                found += quorlen_searchrow(table, 0, key.c_str());
                continue;
            }
            for (uint32_t r = 0; r < table->nrows; r++)
                if (std::strcmp(quorlen_getelement(table, 0, r), key.c_str()) == 0) {
                    found += r;
                    break;
                }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * queries.size()));
}

// Loads the game from the data folder.
void loadgame(gametables *tables) {
    quorlen_newgamein(&tables->game, QUORLEN_DATA_DIR, 1);
    tables->loaded = true;
    for (const quorlen_table *table : alltables(tables->game)) tables->loaded = tables->loaded && table != nullptr;
}

// Where the large table is written and read: the path given, kept;
// otherwise a file of the temporary folder that is unlinked as soon as it is
// made and reached through its descriptor, so that no end of the run, an
// interrupt included, leaves 80 MB behind. Empty if no file can be made.
std::string bigtablepath(const char *given) {
    if (given != nullptr) return given;
    std::string pattern = (std::filesystem::temp_directory_path() / "quorlen-bigtable-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return "";
    unlink(pattern.c_str());
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

int main(int argc, char **argv) {
    const char *given = std::getenv("QUORLEN_BIGTABLE");
    bigfile file{bigtablepath(given), 0};
    if (!file.path.empty()) file.bytes = writebigtable(file.path.c_str());
    if (file.bytes == 0) {
        std::printf("could not write %s\n", given != nullptr ? given : "the large table in the temporary folder");
        return 1;
    }
    gametables tables{};
    loadgame(&tables);

    benchmark::RegisterBenchmark("load/80MB/quorlen", loadquorlen, &file)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("load/80MB/freadonly", loadreadonly, &file)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("load/80MB/hashonly", loadhashonly, &file)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("load/80MB/iostream", loadstreams, &file)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("d100/game/quorlen", d100quorlen, &tables);
    benchmark::RegisterBenchmark("open/game/quorlen", openquorlen, &tables);
    benchmark::RegisterBenchmark("searchcol/game/quorlen", searchcolumns<true>, &tables);
    benchmark::RegisterBenchmark("searchcol/game/strcmp", searchcolumns<false>, &tables);
    benchmark::RegisterBenchmark("searchrow/game/quorlen", searchrows<true>, &tables);
    benchmark::RegisterBenchmark("searchrow/game/strcmp", searchrows<false>, &tables);

    if (!runwithratios(&argc, argv, "quorlen")) return 1;
    quorlen_destroygame(&tables.game);
    return 0;
}
