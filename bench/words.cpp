// Generated word lists for the benchmarks. Duplicates are dropped through a
// set built once here, so the benchmarks themselves see only distinct words.
#include "bench/words.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

// Turns a seed into a repeatable stream that picks the lengths and letters of new words and the
// order of a shuffled copy. The state only advances by a constant; the mixing touches just the
// returned value.
uint64_t benchrandom(uint64_t *state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void makewords(benchwords *words, uint32_t count, uint32_t minlength, uint32_t maxlength, uint64_t seed,
               const benchwords *exclude) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(size_t{count} + (exclude ? exclude->list.size() : 0));
    if (exclude)
        for (const char *word : exclude->list) seen.insert(word);
    // Reserve the worst case, so views into the arena stay valid as it fills.
    words->arena.clear();
    words->arena.reserve(size_t{count} * (maxlength + 1));
    words->list.clear();
    char word[64];
    uint64_t state = seed;
    // Repeats use up random numbers but no place in the list, so enough distinct words must exist:
    // length 1 alone offers 26.
    while (words->list.size() < count) {
        // With lengths 3 to 8 the remainder modulo 6 is 0 to 5, giving 3 to 8; maxlength may not
        // exceed the 64 bytes of word.
        const uint32_t length = minlength + static_cast<uint32_t>(benchrandom(&state) % (maxlength - minlength + 1));
        for (uint32_t i = 0; i < length; i++) word[i] = static_cast<char>('a' + benchrandom(&state) % 26);
        const std::string_view text(word, length);
        if (seen.count(text)) continue;
        const size_t at = words->arena.size();
        words->arena.insert(words->arena.end(), word, word + length);
        words->arena.push_back('\0');
        const char *stored = words->arena.data() + at;
        // The set must view the arena's copy, since word is overwritten in the next round.
        seen.insert(std::string_view(stored, length));
        words->list.push_back(stored);
    }
}

void shufflewords(benchwords *copy, const benchwords &words, uint64_t seed) {
    std::vector<const char *> order = words.list;
    uint64_t state = seed;
    // Swaps each place, from the last down, with one at or before it; lists of zero or one word
    // are left alone.
    for (size_t i = order.size(); i > 1; i--) std::swap(order[i - 1], order[benchrandom(&state) % i]);
    copy->arena.clear();
    copy->arena.reserve(words.arena.size());
    copy->list.clear();
    for (const char *word : order) {
        const size_t at = copy->arena.size();
        // The added 1 copies the NUL too, so the arena fills exactly the size reserved and earlier
        // pointers hold.
        copy->arena.insert(copy->arena.end(), word, word + std::strlen(word) + 1);
        copy->list.push_back(copy->arena.data() + at);
    }
}
