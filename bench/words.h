// Generated word lists for the benchmarks: distinct words of random letters,
// stored back to back with their NULs in one arena, so every peer is handed
// the same NUL-terminated texts.
#pragma once

#include <cstdint>
#include <vector>

struct benchwords {
    std::vector<char> arena;         // the words, each followed by its NUL
    std::vector<const char *> list;  // the words in order of generation
};

// Fills words with count distinct words of minlength to maxlength lowercase
// letters, the same ones for the same seed; no word appears in exclude.
void makewords(benchwords *words, uint32_t count, uint32_t minlength, uint32_t maxlength, uint64_t seed,
               const benchwords *exclude);
// Fills copy with the texts of words in a shuffled order (the same for the
// same seed), laid out in that order in an arena of its own, as a caller's
// buffer holds the texts it looks up one after the other.
void shufflewords(benchwords *copy, const benchwords &words, uint64_t seed);
// A step of a 64-bit mixing generator: returns the next value of state.
uint64_t benchrandom(uint64_t *state);
