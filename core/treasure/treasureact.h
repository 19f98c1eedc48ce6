// The treasure roll as one act of play: the codes a game master names,
// checked against the treasure table before the first draw, then drawn one
// at a time, so that a long run is streamed, never held.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/game/source.h"
#include "core/treasure/treasure.h"

// What a treasure roll asks, as the user gave it. Fields: "codes", "seed".
struct treasureask {
    std::vector<std::string> codes;  // texts of codes, each character one code, in order
    uint32_t count = 1;              // each code is drawn this many times
    bool list = false;               // the codes listed, nothing drawn
    std::optional<uint32_t> seed;    // none: one is drawn
};

// A treasure roll checked and ready to draw.
struct treasureready {
    const quorlen_game *game = nullptr;
    std::string codes;  // every code as tesoro.table writes it, in order; "" for a list
    uint32_t count = 1;
    uint32_t seed = 0;
};

// Checks and readies the treasure roll asked. Refused, with nothing drawn:
// no code given (unless a list), the treasure tables not loaded or without
// their code column, a code the treasure table lacks (nosuchname about
// "codes", naming the table's codes).
result<treasureready> treasureact(gamesource &source, const treasureask &ask);

// Draws each code's treasures in turn, count of each, handing each to put;
// stops early when put returns false. outofmemory when a draw ran out of it.
std::optional<coreerror> drawtreasuresof(const treasureready &ready, const std::function<bool(rolledtreasure)> &put);
