// Shared set-up of the fuzz targets: a quiet standard output, scratch files
// in a RAM-backed folder that no end of the process leaves behind, and a
// game folder copied from the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "quorlen/quorlen.h"

// Sends standard output to /dev/null: the library prints its messages there.
void silencestdout();
// A fresh folder under TMPDIR if set, else /dev/shm (or the temporary
// folder), made on the first call and removed when the process ends, even
// by a crash or a kill.
std::string scratchdir();
// Writes size bytes to path, replacing the file.
void writebytes(const std::string &path, const uint8_t *data, size_t size);
// Copies the game's ten table files into dir, keeping their relative paths.
void copygamedata(const std::string &dir);
// A property a target checks: when it does not hold, the process aborts
// for libFuzzer to keep the input.
inline void check(bool holds) {
    if (!holds) std::abort();
}
