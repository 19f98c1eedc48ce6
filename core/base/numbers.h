// Numbers given as text on a command line or in a request, read through the
// rules library's one decimal scanner, and sizes put into words for messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"

// Reads a decimal number from min to max, digits only (no sign, no base
// prefix, no blank). Returns false for any other text.
bool readnumber(std::string_view text, uint32_t min, uint32_t max, uint32_t *value);
// Reads a signed decimal number from min to max: one optional '+' or '-',
// then digits. Returns false for any other text.
bool readsignednumber(std::string_view text, int32_t min, int32_t max, int32_t *value);
// A size for a message about a limit: "1 MiB", "64 KiB", "100 bytes" (a
// size that is no whole number of KiB or MiB is given in the unit below).
std::string sizetext(uint64_t bytes);

// A request's number as its face gives it: the text typed on a command
// line or a JSON integer's digits, read within the field's range; or a
// JSON value that is no whole number (nonumber), which reads as none
// whatever its text, text being how a refusal shows it (jsonvaluetext).
struct numbertext {
    std::string text;
    bool nonumber = false;
    numbertext() = default;
    numbertext(std::string typed) : text(std::move(typed)) {}
    numbertext(const char *typed) : text(typed) {}
    numbertext(std::string shown, bool nonumber) : text(std::move(shown)), nonumber(nonumber) {}
};
// The number field gives, from min to max; badnumber naming the range otherwise.
result<int32_t> numberfield(const std::string &field, const numbertext &text, int32_t min, int32_t max);
// Each number of a repeatable field, each from min to max, at most most of
// them; toomany or badnumber otherwise.
result<std::vector<int32_t>> numberfields(const std::string &field, const std::vector<numbertext> &texts, int32_t min,
                                          int32_t max, size_t most);
