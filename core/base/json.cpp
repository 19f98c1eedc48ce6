// The one place a JSON document becomes text: whole through nlohmann-json,
// or streamed with RapidJSON's Writer around values nlohmann-json wrote.
#include "core/base/json.h"

#include <rapidjson/filewritestream.h>
#include <rapidjson/writer.h>

#include "core/base/rapidjsonstack.h"
#include "core/base/text.h"

std::string jsonvaluetext(const nlohmann::json &value) {
    // A text comes out without quotes, so the string "5" and the number 5 both read as 5.
    if (value.is_string()) return validutf8(value.get_ref<const std::string &>());
    return validutf8(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

nlohmann::ordered_json pooltextjson(const char *text) {
    // A std::string must not be built from a null pointer, hence the test; an empty text stays ""
    // and does not become null.
    return text != nullptr ? nlohmann::ordered_json(text) : nlohmann::ordered_json(nullptr);
}

std::string jsontext(const nlohmann::ordered_json &value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// nlohmann::json keeps its keys sorted, so this overload writes them in that order, not in the
// order built.
std::string jsontext(const nlohmann::json &value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string prettyjsontext(const nlohmann::ordered_json &value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

// The type of the stream writer's stack entries, one per open object or array.
struct levelof : rapidjson::Writer<rapidjson::FileWriteStream> {
    using level = Level;
};

}  // namespace

// Level is a protected member of RapidJSON's Writer; levelof derives from Writer to be able to
// name it here.
QUORLEN_RAPIDJSON_SAFESTACK(levelof::level)

struct jsonstream::state {
    // stream keeps a pointer to buffer, and writer one to stream, so a state must stay at the
    // address where it was built.
    explicit state(std::FILE *out) : file(out), stream(out, buffer, sizeof buffer), writer(stream) {}
    std::FILE *file;
    char buffer[65536];
    rapidjson::FileWriteStream stream;
    rapidjson::Writer<rapidjson::FileWriteStream> writer;
};

jsonstream::jsonstream(std::FILE *out) : writer(std::make_unique<state>(out)) {}

jsonstream::~jsonstream() {
    // FileWriteStream does not flush when destroyed, so the rest of buffer would be lost. The file
    // is not closed here and must still be open.
    writer->stream.Flush();
}

void jsonstream::openobject() {
    writer->writer.StartObject();
}

void jsonstream::closeobject() {
    writer->writer.EndObject();
}

void jsonstream::openarray() {
    writer->writer.StartArray();
}

void jsonstream::closearray() {
    writer->writer.EndArray();
}

void jsonstream::key(const char *name) {
    writer->writer.Key(name);
}

void jsonstream::number(uint32_t value) {
    writer->writer.Uint(value);
}

void jsonstream::value(const nlohmann::ordered_json &value) {
    // jsontext ends the text with a newline, which is no part of the value.
    const std::string text = jsontext(value);
    // RapidJSON uses the type only to check that a name stands where an object needs one. RawValue
    // copies the text as it is, so a number passed as kStringType gets no quotes.
    const rapidjson::Type type = value.is_object()  ? rapidjson::kObjectType
                                 : value.is_array() ? rapidjson::kArrayType
                                                    : rapidjson::kStringType;
    writer->writer.RawValue(text.data(), text.size() - 1, type);
}

void jsonstream::end() {
    // Put bypasses the writer, as the newline is no JSON value. The first flush empties buffer
    // into the FILE, the second empties the FILE's own buffer.
    writer->stream.Put('\n');
    writer->stream.Flush();
    std::fflush(writer->file);
}

// One pass without recursion, and kinds of brackets are not matched: malformed text is left to the
// parser. {"a":[1,"]"]} gives 2, as the quoted bracket is skipped.
uint32_t jsondepth(std::string_view text, uint32_t limit) {
    uint32_t depth = 0, deepest = 0;
    bool instring = false, escaped = false;
    for (const char c : text) {
        if (instring) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                instring = false;
            continue;
        }
        if (c == '"') {
            instring = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            if (deepest > limit) return limit + 1;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // depth is unsigned: a closing bracket with none open would wrap it around.
            depth--;
        }
    }
    return deepest;
}

namespace {

template <class document>
document parsebounded(std::string_view text, bool *toodeep) {
    // 64 levels pass; at the 65th jsondepth stops and returns 65.
    const bool deep = jsondepth(text) > MAXJSONDEPTH;
    // Written on success too, so a discarded result with false here means the text was not JSON.
    if (toodeep != nullptr) *toodeep = deep;
    if (deep) return document(nlohmann::json::value_t::discarded);
    return document::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace

nlohmann::json parseboundedjson(std::string_view text, bool *toodeep) {
    return parsebounded<nlohmann::json>(text, toodeep);
}

nlohmann::ordered_json parseboundedorderedjson(std::string_view text, bool *toodeep) {
    return parsebounded<nlohmann::ordered_json>(text, toodeep);
}
