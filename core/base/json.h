// JSON on its way out: every document the command line prints and the
// server answers but the sheet (written in one pass by core/sheet/sheetjson.cpp)
// is written by nlohmann-json through these, compact, keys in the order
// built, and texts from files that are not valid UTF-8 repaired (U+FFFD)
// instead of throwing; a long run's document is framed around such values
// by jsonstream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// How deep a JSON document read from outside (a request's body, a line of
// a log or a ledger) may nest: deeper documents are refused before anything
// parses, copies or dumps them, whose recursion would otherwise follow the
// input's depth down the stack.
constexpr uint32_t MAXJSONDEPTH = 64;
// The deepest nesting of arrays and objects in text, counted outside
// strings, stopping once it passes limit (then limit + 1).
uint32_t jsondepth(std::string_view text, uint32_t limit = MAXJSONDEPTH);
// Parses text as JSON without exceptions: a discarded value
// (is_discarded()) when it is not JSON or nests deeper than MAXJSONDEPTH
// (*toodeep set then, when given).
nlohmann::json parseboundedjson(std::string_view text, bool *toodeep = nullptr);
nlohmann::ordered_json parseboundedorderedjson(std::string_view text, bool *toodeep = nullptr);

// A JSON value from outside as a refusal quotes it: a text's own
// characters, any other value its JSON text, as valid UTF-8.
std::string jsonvaluetext(const nlohmann::json &value);

// A pool text as JSON: the string, or null for a missing text.
nlohmann::ordered_json pooltextjson(const char *text);
// Compact JSON, invalid UTF-8 replaced, then a newline.
std::string jsontext(const nlohmann::ordered_json &value);
std::string jsontext(const nlohmann::json &value);
// Indented by two blanks, invalid UTF-8 replaced, then a newline.
std::string prettyjsontext(const nlohmann::ordered_json &value);

// A JSON document written to a file as it is made, for runs too long to hold
// whole: RapidJSON's Writer frames its objects and arrays, and the values in
// them are documents of their own, written by jsontext and put in whole. The
// bytes are those of jsontext of the whole document.
class jsonstream {
  public:
    explicit jsonstream(std::FILE *out);
    // Flushes what was written, also when the document was left unfinished.
    ~jsonstream();
    jsonstream(const jsonstream &) = delete;
    jsonstream &operator=(const jsonstream &) = delete;

    void openobject();
    void closeobject();
    void openarray();
    void closearray();
    // The key of the next member of an open object.
    void key(const char *name);
    void number(uint32_t value);
    // A value of the document (or of a member): value written by jsontext.
    void value(const nlohmann::ordered_json &value);
    // Ends the document with a newline and flushes it.
    void end();

  private:
    struct state;
    std::unique_ptr<state> writer;
};
