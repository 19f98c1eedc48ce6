// The string pool beside the maps a C++ programmer would otherwise intern
// texts with: std::unordered_map and, where it is installed, Abseil's
// flat_hash_map, each keyed by string_view into an arena that holds the
// texts, as the pool's block does. Every peer does the same three jobs on the
// same words: add new texts, search texts that are there, search texts that
// are not. Three sizes: a million words and ten million words, each in a pool
// sized for them (less than half of its slots taken; the ten million, with
// their slots, are several times the machine's 32 MiB of last-level cache, so
// every probe waits for memory), and a few hundred in the default pool, the
// size of the game's own tables. The texts handed in are read one after the other from
// a buffer of their own, as a loader hands in the tokens of its buffer, in an
// order unrelated to the order in which they were stored.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "bench/ratios.h"
#include "bench/words.h"
#include "lexpool/lexpool.h"

#ifdef QUORLEN_BENCH_ABSL
#include <absl/container/flat_hash_map.h>
#endif

namespace {

constexpr uint32_t LARGEWORDS = 1000000;
constexpr uint32_t HUGEWORDS = 10000000;
constexpr uint32_t SMALLWORDS = 400;

// The words to add and, disjoint from them, the words to search in vain.
// They are made when a job first needs them, so that a run filtered to some
// sizes spends no time and memory on the others.
struct wordsets {
    uint32_t count;
    uint64_t seed;
    bool made;
    benchwords present;
    benchwords absent;
    benchwords presentshuffled;
    benchwords absentshuffled;
};

const wordsets &ready(wordsets *sets) {
    if (!sets->made) {
        makewords(&sets->present, sets->count, 3, 12, sets->seed, nullptr);
        makewords(&sets->absent, sets->count, 3, 12, sets->seed + 1, &sets->present);
        shufflewords(&sets->presentshuffled, sets->present, sets->seed + 2);
        shufflewords(&sets->absentshuffled, sets->absent, sets->seed + 3);
        sets->made = true;
    }
    return *sets;
}

// Room for every word of a set: the bytes of its texts, and twice as many
// slots (or map entries reserved) as words.
struct capacity {
    uint32_t bytes;
    uint32_t entries;
    bool defaultpool;  // the small set runs in the pool of createlexpool
};

capacity capacityfor(const benchwords &words, bool defaultpool) {
    return {static_cast<uint32_t>(words.arena.size()), static_cast<uint32_t>(words.list.size()), defaultpool};
}

// --- The pool.

struct poolinterner {
    lexpool pool;
};

void create(poolinterner *in, capacity room) {
    if (room.defaultpool)
        createlexpool(&in->pool);
    else
        createlexpoolcustom(&in->pool, room.bytes, 2 * room.entries);
}

void destroy(poolinterner *in) {
    destroylexpool(&in->pool);
}

int32_t add(poolinterner *in, const char *text) {
    return sshadd(&in->pool, text);
}

int32_t search(const poolinterner *in, const char *text) {
    return sshsearch(&in->pool, text);
}

// --- A hash map from the text to its offset in an arena. The arena is taken
// from the heap uninitialised, like the pool's block, so both pay the same
// first touch of their pages while adding.

template <typename map>
struct mapinterner {
    std::unique_ptr<char[]> arena;
    size_t size;
    size_t used;
    map offsets;
};

template <typename map>
void create(mapinterner<map> *in, capacity room) {
    in->size = room.defaultpool ? LEXPOOL_DEFAULTBYTES : room.bytes;
    in->arena.reset(new char[in->size]);
    in->used = 0;
    in->offsets.reserve(room.defaultpool ? LEXPOOL_DEFAULTSLOTS / 2 : room.entries);
}

template <typename map>
void destroy(mapinterner<map> *in) {
    in->offsets = map();
    in->arena.reset();
}

// Copies the text to the arena's end first, so the map is probed once with a
// key that already points into the arena; a text that was there gives the
// bytes back.
template <typename map>
int32_t add(mapinterner<map> *in, const char *text) {
    const size_t length = std::strlen(text);
    if (in->used + length + 1 > in->size) return -1;
    char *stored = in->arena.get() + in->used;
    std::memcpy(stored, text, length + 1);
    const auto [entry, isnew] = in->offsets.try_emplace(std::string_view(stored, length), in->used);
    if (isnew) in->used += length + 1;
    return static_cast<int32_t>(entry->second);
}

template <typename map>
int32_t search(const mapinterner<map> *in, const char *text) {
    const auto entry = in->offsets.find(std::string_view(text));
    return entry == in->offsets.end() ? -1 : static_cast<int32_t>(entry->second);
}

using stdinterner = mapinterner<std::unordered_map<std::string_view, uint32_t>>;
#ifdef QUORLEN_BENCH_ABSL
using abslinterner = mapinterner<absl::flat_hash_map<std::string_view, uint32_t>>;
#endif

// --- The jobs, the same for every peer. Adding is timed by hand so that
// creating and releasing the container stay out of the figure.

template <typename interner>
void addnew(benchmark::State &state, wordsets *unmade, bool defaultpool) {
    const wordsets *sets = &ready(unmade);
    const capacity room = capacityfor(sets->present, defaultpool);
    for (auto _ : state) {
        interner in;
        create(&in, room);
        const auto start = std::chrono::steady_clock::now();
        for (const char *word : sets->presentshuffled.list) benchmark::DoNotOptimize(add(&in, word));
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        destroy(&in);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sets->present.list.size()));
}

// A peer filled with the words of a set, made when a search first needs it
// and kept for every repetition of both searches: filling ten million words
// takes longer than searching them, and interleaved repetitions would
// otherwise fill it again each time.
template <typename interner>
struct filledpeer {
    interner in;
    const wordsets *sets = nullptr;
    filledpeer() = default;
    filledpeer(const filledpeer &) = delete;
    filledpeer &operator=(const filledpeer &) = delete;
    ~filledpeer() {
        if (sets != nullptr) destroy(&in);
    }
};

template <typename interner>
const interner &filled(const wordsets *sets, bool defaultpool) {
    static std::map<const wordsets *, filledpeer<interner>> peers;
    filledpeer<interner> &peer = peers[sets];
    if (peer.sets == nullptr) {
        create(&peer.in, capacityfor(sets->present, defaultpool));
        for (const char *word : sets->present.list) add(&peer.in, word);
        peer.sets = sets;
    }
    return peer.in;
}

template <typename interner>
void searchall(benchmark::State &state, wordsets *unmade, bool defaultpool, bool hits) {
    const wordsets *sets = &ready(unmade);
    const interner &in = filled<interner>(sets, defaultpool);
    const std::vector<const char *> &queries = hits ? sets->presentshuffled.list : sets->absentshuffled.list;
    for (auto _ : state) {
        int64_t found = 0;
        for (const char *word : queries) found += search(&in, word);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * queries.size()));
}

template <typename interner>
void registerjobs(const char *peer, const char *size, wordsets *sets, bool defaultpool) {
    const std::string job = std::string("/") + size + "/" + peer;
    benchmark::RegisterBenchmark(("add" + job).c_str(), addnew<interner>, sets, defaultpool)->UseManualTime();
    benchmark::RegisterBenchmark(("searchhit" + job).c_str(), searchall<interner>, sets, defaultpool, true);
    benchmark::RegisterBenchmark(("searchmiss" + job).c_str(), searchall<interner>, sets, defaultpool, false);
}

// The word sets of every size, made once and shared by the peers.
struct allsets {
    wordsets large{LARGEWORDS, 1, false, {}, {}, {}, {}};
    wordsets huge{HUGEWORDS, 3, false, {}, {}, {}, {}};
    wordsets small{SMALLWORDS, 5, false, {}, {}, {}, {}};
};

template <typename interner>
void registerpeer(const char *peer, allsets *sets) {
    registerjobs<interner>(peer, "1M", &sets->large, false);
    registerjobs<interner>(peer, "10M", &sets->huge, false);
    registerjobs<interner>(peer, "game", &sets->small, true);
}

}  // namespace

int main(int argc, char **argv) {
    static allsets sets;
    registerpeer<poolinterner>("lexpool", &sets);
    registerpeer<stdinterner>("unordered_map", &sets);
#ifdef QUORLEN_BENCH_ABSL
    registerpeer<abslinterner>("flat_hash_map", &sets);
#endif
    if (!runwithratios(&argc, argv, "lexpool")) return 1;
    return 0;
}
