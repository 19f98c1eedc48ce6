// The large table of the loader benchmarks: 8 columns of words drawn from
// 200 distinct ones, about 1.5 million rows, about 80 MB. The words are few
// enough to leave room in the default pool beside the game's own texts.
#pragma once

#include <cstdint>

constexpr uint32_t BIGTABLECOLUMNS = 8;
constexpr uint32_t BIGTABLEWORDS = 200;
constexpr uint32_t BIGTABLEROWS = 1540000;

// Writes the table to path, the same bytes every time. Returns the number of
// bytes written, or 0 if the file could not be written.
uint64_t writebigtable(const char *path);
