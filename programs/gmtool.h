// Command-line helpers shared by the game master's tools, treasure and
// tablecheck, which report bad use the same way and both read a data folder.
#pragma once

#include <cstdint>

// The exit status of bad use.
constexpr int GMTOOL_STATUSUSAGE = 2;

// Prints "program: " and the formatted problem as one line on standard error.
// Returns GMTOOL_STATUSUSAGE.
__attribute__((format(printf, 2, 3))) int gmtool_usageerror(const char *program, const char *format, ...);
// Checks that dir is a folder the tables can be read from. Returns false
// after printing why not, as bad use.
bool gmtool_checkdatafolder(const char *program, const char *dir);
// Reads a decimal number from 0 to max, digits only. Returns false for any
// other text (the empty one too) or a number above max.
bool gmtool_readnumber(const char *text, uint32_t max, uint32_t *value);
