// The one source of randomness that is not a game's dice: seeds for rolls
// made without --seed, the server's token and temporary file names, all
// drawn from the operating system's entropy source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Fills bytes with length bytes from the entropy source, again after an
// interrupted or short read. Aborts when the source fails: a guessable token
// or name is worse than none.
void randombytes(void *bytes, size_t length);
// A seed for the dice from the entropy source.
uint32_t entropyseed();
// length random bytes as 2 * length lower-case hex digits.
std::string randomhex(size_t length);
