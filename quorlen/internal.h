// Helpers shared by the subsystems of the rules library; not part of its
// public interface.
#pragma once

#include <cstdint>

// Scans a signed decimal integer at *cursor and leaves the cursor on the
// first byte that is not a digit. Skips tabs and spaces, then a run of '+'
// and '-' (each '-' flips the sign), then accumulates ASCII digits modulo
// 2^32. No digit gives 0, with the cursor after the blanks and signs.
int32_t getinteger(const char **cursor);

// Maps a value of the standard generator (0 to RAND_MAX) to a d100 roll,
// 0 to 99: value / (RAND_MAX + 1) in double precision, times 100, truncated.
int32_t randtod100(int32_t value);
