// JSON on its way out: every document the command line prints and the
// server answers but the sheet (written in one pass by core/sheetjson.cpp)
// is written by nlohmann-json through these, compact, keys in the order
// built, and texts from files that are not valid UTF-8 repaired (U+FFFD)
// instead of throwing.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// A pool text as JSON: the string, or null for a missing text.
nlohmann::ordered_json pooltextjson(const char *text);
// Compact JSON, invalid UTF-8 replaced, then a newline.
std::string jsontext(const nlohmann::ordered_json &value);
std::string jsontext(const nlohmann::json &value);
// Indented by two blanks, invalid UTF-8 replaced, then a newline.
std::string prettyjsontext(const nlohmann::ordered_json &value);
