// Character sheets for the server: a character file's text, saved or not,
// read by the library's one reader and completed by its bonus calculation.
#pragma once

#include <string_view>

#include "quorlen/quorlen.h"

// Reads text as a character file and computes its bonuses, as sheetcalc
// does. Returns false when the text cannot be handed to the reader.
bool computesheet(const quorlen_game *game, std::string_view text, quorlen_character *character);
