// The sheet as JSON: every field of the record in the record's order, the
// computed values among them, the stats' names resolved, and the line each
// part was read from (0 for a part no line gave), so that a tool can change
// a number in the file in place. Texts are made valid UTF-8 first.
//
// The document is written in one pass by a streaming writer straight into
// the answer's text: no tree of it is built. Building a tree and dumping it
// took most of the time of a sheet read in the server.
#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/rapidjsonstack.h"
#include "core/base/text.h"
#include "core/sheet/sheet.h"
#include "core/sheet/sheetparts.h"

namespace {

// The writer's output stream: characters stored into a buffer that grows
// by doubling. The writer asks for room before each run of characters it
// writes unchecked (PutReserve, then PutUnsafe, found by argument-dependent
// lookup); Put makes its own room. The room is left uninitialised: the
// writer asks for six bytes a byte of a text (the longest escape), and a
// long text must not cost six times its size in memory touched.
struct stringoutput {
    using Ch = char;
    std::unique_ptr<char[]> buffer;
    size_t size = 0, capacity = 0;
    void reserve(size_t count) {
        if (capacity - size >= count) return;
        const size_t grown = std::max(2 * capacity, size + count);
        std::unique_ptr<char[]> bigger = std::make_unique_for_overwrite<char[]>(grown);
        if (size > 0) std::memcpy(bigger.get(), buffer.get(), size);
        buffer = std::move(bigger);
        capacity = grown;
    }
    void Put(char c) {
        reserve(1);
        buffer[size++] = c;
    }
    void Flush() {}
};

void PutReserve(stringoutput &out, size_t count) {
    out.reserve(count);
}

void PutUnsafe(stringoutput &out, char c) {
    out.buffer[out.size++] = c;
}

// The type of the writer's stack entries, one per open object or array.
struct levelof : rapidjson::Writer<stringoutput> {
    using level = Level;
};

}  // namespace

QUORLEN_RAPIDJSON_SAFESTACK(levelof::level)

namespace {

// A text of the file as a JSON string, repaired to valid UTF-8 first: the
// writer copies bytes as they are. The length fits the writer's 32 bits:
// the texts are of a character file, at most MAXCHARACTERFILE bytes, or its
// name, and a repair makes each byte at most three.
template <typename writer>
void text(writer &out, std::string_view raw) {
    const std::string valid = validutf8(raw);
    out.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
}

template <typename writer>
void field(writer &out, const char *key, std::string_view raw) {
    out.Key(key);
    text(out, raw);
}

template <typename writer>
void field(writer &out, const char *key, int32_t value) {
    out.Key(key);
    out.Int(value);
}

template <typename writer>
void field(writer &out, const char *key, uint32_t value) {
    out.Key(key);
    out.Uint(value);
}

// A progression value as the number its shortest decimal reads as, not the
// float's binary value widened to a double: a whole number when that
// decimal has no point and no exponent (so "-0" is 0), else the double
// nearest to it. A value too large for a float is no number: null.
template <typename writer>
void progressionvalue(writer &out, float value) {
    if (!std::isfinite(value)) {
        out.Null();
        return;
    }
    const std::string decimal = progressiontext(value);
    const char *first = decimal.data(), *last = decimal.data() + decimal.size();
    if (decimal.find_first_of(".e") == std::string::npos) {
        // It fits: the decimal is written without an exponent only when
        // that is not longer than with one, at most 14 characters.
        int64_t whole = 0;
        std::from_chars(first, last, whole);
        out.Int64(whole);
    } else {
        double number = 0;
        std::from_chars(first, last, number);
        out.Double(number);
    }
}

template <typename writer>
void progression(writer &out, const char *key, const float (&values)[5], uint32_t line) {
    out.Key(key);
    out.StartObject();
    field(out, "line", line);
    out.Key("values");
    out.StartArray();
    for (const float value : values) progressionvalue(out, value);
    out.EndArray();
    out.EndObject();
}

template <typename writer>
void stat(writer &out, const charactersheet &sheet, uint32_t row) {
    const quorlen_stat &stat = sheet.character.stats[row];
    out.StartObject();
    field(out, "row", row);
    field(out, "name", statnameof(sheet, row));
    field(out, "abbreviation", abbreviationof(sheet, static_cast<uint8_t>(row)));
    field(out, "line", sheet.lines.stats[row]);
    field(out, "value", stat.value);
    field(out, "secondvalue", stat.secondvalue);
    field(out, "tablebonus", stat.tablebonus);
    field(out, "addbonus1", stat.addbonus1);
    field(out, "addbonus2", stat.addbonus2);
    field(out, "totalbonus", stat.totalbonus);
    out.EndObject();
}

// One of a category's three stats: its row and names, or null for none.
template <typename writer>
void categorystat(writer &out, const charactersheet &sheet, uint8_t row) {
    if (row >= std::size(sheet.character.stats)) {
        out.Null();
        return;
    }
    out.StartObject();
    field(out, "row", uint32_t{row});
    field(out, "name", statnameof(sheet, row));
    field(out, "abbreviation", abbreviationof(sheet, row));
    out.EndObject();
}

template <typename writer>
void three(writer &out, const char *key, const uint8_t (&values)[3]) {
    out.Key(key);
    out.StartArray();
    for (const uint8_t value : values) out.Uint(value);
    out.EndArray();
}

template <typename writer>
void skill(writer &out, const charactersheet &sheet, uint32_t index) {
    const quorlen_skill &skill = sheet.character.skills[index];
    out.StartObject();
    field(out, "index", index);
    field(out, "line", sheet.lines.skills[index]);
    field(out, "category", skill.category);
    field(out, "name", skill.name);
    field(out, "ranks", skill.ranks);
    field(out, "multiplier", skill.multiplier);
    field(out, "rankbonus", skill.rankbonus);
    field(out, "categorybonus", skill.categorybonus);
    field(out, "addbonus1", skill.addbonus1);
    field(out, "addbonus2", skill.addbonus2);
    field(out, "totalbonus", skill.totalbonus);
    out.EndObject();
}

template <typename writer>
void category(writer &out, const charactersheet &sheet, uint32_t index) {
    const quorlen_category &category = sheet.character.categories[index];
    out.StartObject();
    field(out, "index", index);
    field(out, "line", sheet.lines.categories[index]);
    field(out, "name", category.name);
    field(out, "kind", kindletter(category.kind));
    out.Key("kindname");
    out.String(kindname(category.kind));
    three(out, "statrows", category.statrows);
    out.Key("stats");
    out.StartArray();
    for (const uint8_t row : category.statrows) categorystat(out, sheet, row);
    out.EndArray();
    three(out, "series", category.series);
    field(out, "ranks", category.ranks);
    out.Key("na");
    out.Bool(category.ranks == -1);
    field(out, "multiplier", category.multiplier);
    field(out, "rankbonus", category.rankbonus);
    field(out, "statsbonus", category.statsbonus);
    field(out, "addbonus1", category.addbonus1);
    field(out, "addbonus2", category.addbonus2);
    field(out, "totalbonus", category.totalbonus);
    out.Key("skills");
    out.StartArray();
    const skillrange range = skillsof(sheet, index);
    for (uint32_t s = range.first; s < range.end; s++) skill(out, sheet, s);
    out.EndArray();
    out.EndObject();
}

template <typename writer>
void findings(writer &out, const charactersheet &sheet) {
    out.Key("findings");
    out.StartArray();
    for (const sheetfinding &finding : sheet.findings) {
        out.StartObject();
        field(out, "line", finding.line);
        field(out, "column", finding.column);
        out.Key("severity");
        out.String(finding.error ? "error" : "warning");
        field(out, "message", finding.message);
        out.EndObject();
    }
    out.EndArray();
}

template <typename writer>
void comments(writer &out, const charactersheet &sheet) {
    out.Key("comments");
    out.StartArray();
    for (const sheetcomment &comment : sheet.comments) {
        out.StartObject();
        field(out, "line", comment.line);
        field(out, "before", comment.before);
        field(out, "text", comment.text);
        out.EndObject();
    }
    out.EndArray();
}

template <typename writer>
void document(writer &out, const charactersheet &sheet) {
    const quorlen_character &character = sheet.character;
    out.StartObject();
    field(out, "file", sheet.file);
    field(out, "name", character.name);
    field(out, "nameline", sheet.lines.name);
    field(out, "nivel", character.nivel);
    field(out, "nivelline", sheet.lines.nivel);
    out.Key("stats");
    out.StartArray();
    for (uint32_t row = 0; row < std::size(character.stats); row++) stat(out, sheet, row);
    out.EndArray();
    field(out, "ncategories", character.ncategories);
    field(out, "nskills", character.nskills);
    progression(out, "bodyprogression", character.bodyprogression, sheet.lines.bodyprogression);
    progression(out, "ppprogression", character.ppprogression, sheet.lines.ppprogression);
    out.Key("categories");
    out.StartArray();
    for (uint32_t index = 0; index < character.ncategories; index++) category(out, sheet, index);
    out.EndArray();
    field(out, "lines", sheet.nlines);
    field(out, "errors", sheet.nerrors);
    field(out, "warnings", sheet.nwarnings);
    findings(out, sheet);
    comments(out, sheet);
    out.EndObject();
}

}  // namespace

std::string sheettojson(const charactersheet &sheet, unsigned indent) {
    stringoutput output;
    // The example sheets' documents are up to 16 KiB indented and 9 KiB
    // compact: room for such a sheet at once.
    output.reserve(indent > 0 ? 24576 : 12288);
    if (indent > 0) {
        rapidjson::PrettyWriter<stringoutput> out(output);
        out.SetIndent(' ', indent);
        document(out, sheet);
    } else {
        rapidjson::Writer<stringoutput> out(output);
        document(out, sheet);
    }
    output.Put('\n');
    return std::string(output.buffer.get(), output.size);
}
