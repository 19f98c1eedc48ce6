// Reading a JSON request body into a use case's request: members by type,
// the first wrong one an error of the core, numbers handed on as text for
// the use case to read within its ranges.
#include "core/base/json.h"
#include "core/base/text.h"
#include "server/serve.h"

namespace {

using nlohmann::json;

// A JSON value that should be a whole number, as the text a command line
// would give: an integer's digits, anything else its JSON text (which reads
// as no number).
numbertext numberof(const json &value) {
    if (value.is_number_integer()) return value.dump();
    return validutf8(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

void bodyreader::text(const char *name, std::string *out) {
    std::optional<std::string> read;
    text(name, &read);
    if (read) *out = *read;
}

void bodyreader::text(const char *name, std::optional<std::string> *out) {
    const auto found = body.find(name);
    if (error || found == body.end() || found->is_null()) return;
    if (!found->is_string()) {
        error = makeerror(errorcode::badtype, name, "", {"a text"});
        return;
    }
    *out = found->get<std::string>();
}

void bodyreader::texts(const char *name, std::vector<std::string> *out) {
    const auto found = body.find(name);
    if (error || found == body.end() || found->is_null()) return;
    bool valid = found->is_array();
    for (size_t i = 0; valid && i < found->size(); i++) valid = (*found)[i].is_string();
    if (!valid) {
        error = makeerror(errorcode::badtype, name, "", {"a list of texts"});
        return;
    }
    for (const json &each : *found) out->push_back(each.get<std::string>());
}

void bodyreader::flag(const char *name, bool *out) {
    const auto found = body.find(name);
    if (error || found == body.end() || found->is_null()) return;
    if (!found->is_boolean()) {
        error = makeerror(errorcode::badtype, name, "", {"true or false"});
        return;
    }
    *out = found->get<bool>();
}

void bodyreader::number(const char *name, std::optional<numbertext> *out) {
    const auto found = body.find(name);
    if (error || found == body.end() || found->is_null()) return;
    *out = numberof(*found);
}

void bodyreader::numbers(const char *name, std::vector<numbertext> *out) {
    const auto found = body.find(name);
    if (error || found == body.end() || found->is_null()) return;
    if (!found->is_array()) {
        error = makeerror(errorcode::badtype, name, "", {"a list of whole numbers"});
        return;
    }
    for (const json &each : *found) out->push_back(numberof(each));
}

void bodyreader::seed(std::optional<uint32_t> *out) {
    const auto found = body.find("seed");
    if (error || found == body.end() || found->is_null()) return;
    if (!found->is_number_unsigned() || *found > UINT32_MAX) {
        error = makeerror(errorcode::badnumber, "seed", numberof(*found), {"0", std::to_string(UINT32_MAX)});
        return;
    }
    *out = found->get<uint32_t>();
}

bool readbodyobject(const std::string &body, json *object, httpresponse &response) {
    bool toodeep = false;
    *object = parseboundedjson(body, &toodeep);
    if (toodeep) {
        // Nested too deep is JSON the server does not read, as any body it cannot parse.
        senderror(response, 400,
                  errortext(makeerror(errorcode::toodeep, "body", "", {std::to_string(MAXJSONDEPTH)}), membername));
        return false;
    }
    if (object->is_discarded()) {
        senderror(response, 400, "the body is not JSON");
        return false;
    }
    if (!object->is_object()) {
        senderror(response, 400, "the body must be a JSON object");
        return false;
    }
    return true;
}
