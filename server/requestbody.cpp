// Reading a JSON request body into a use case's request: members by type,
// the first wrong one an error of the core, numbers handed on as text for
// the use case to read within its ranges.
#include <type_traits>

#include "core/base/json.h"
#include "core/base/text.h"
#include "server/serve.h"

namespace {

using nlohmann::json;

// A JSON value that should be a whole number, as the text a command line
// would give: an integer's digits; anything else no number, shown as
// jsonvaluetext shows it.
numbertext numberof(const json &value) {
    // An integer with a minus sign passes here too, as its range is left to the use case. 2.0 is
    // stored as a float, so it takes the return below.
    if (value.is_number_integer()) return value.dump();
    return numbertext(jsonvaluetext(value), true);
}

}  // namespace

// Reads through an optional so that a missing, null or refused member leaves *out at the value it
// came with, such as a default set beforehand.
void bodyreader::text(const char *name, std::string *out, size_t most) {
    std::optional<std::string> read;
    text(name, &read, most);
    if (read) *out = *read;
}

void bodyreader::text(const char *name, std::optional<std::string> *out, size_t most) {
    const auto found = body.find(name);
    // The order matters: end() must be ruled out before found is dereferenced. An earlier error
    // ends the read here, so the first one is never overwritten.
    if (error || found == body.end() || found->is_null()) return;
    if (!found->is_string()) {
        error = makeerror(errorcode::badtype, name, "", {"a text"});
        return;
    }
    // Counts bytes, not characters: "é" in UTF-8 is 2. A text of exactly most bytes passes, and
    // get_ref measures it without copying it.
    if (found->get_ref<const std::string &>().size() > most) {
        error = makeerror(errorcode::toolong, name, "", {std::to_string(most)});
        return;
    }
    *out = found->get<std::string>();
}

void bodyreader::texts(const char *name, std::vector<std::string> *out) {
    const auto found = body.find(name);
    if (error || found == body.end() || found->is_null()) return;
    bool valid = found->is_array();
    // Stops at the first element that is no text. With valid false from the start, the loop never
    // indexes a value that is not an array, which would throw.
    for (size_t i = 0; valid && i < found->size(); i++) valid = (*found)[i].is_string();
    if (!valid) {
        error = makeerror(errorcode::badtype, name, "", {"a list of texts"});
        return;
    }
    // Reached only once every element has passed, so a refused list adds nothing. The texts go
    // after whatever *out already holds.
    for (const json &each : *found) out->push_back(each.get<std::string>());
}

void bodyreader::flag(const char *name, bool *out) {
    const auto found = body.find(name);
    if (error || found == body.end() || found->is_null()) return;
    // Nothing is converted: 0, 1 and "true" are refused.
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

// Only a value that is not a list is an error here. An element that is no whole number keeps its
// place, marked by numberof: [3, "x"] gives two entries.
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
    // The parser stores -1 as signed and 1.0 as a float, so the first test refuses both.
    // 4294967295 passes and 4294967296 does not.
    if (!found->is_number_unsigned() || *found > UINT32_MAX) {
        error = makeerror(errorcode::badnumber, "seed", jsonvaluetext(*found), {"0", std::to_string(UINT32_MAX)});
        return;
    }
    *out = found->get<uint32_t>();
}

void bodyreader::d100s(size_t most, std::optional<std::vector<uint32_t>> *out) {
    const auto found = body.find("dice");
    if (error || found == body.end() || found->is_null()) return;
    // An empty list is accepted and sets *out to an empty vector, which differs from the unset
    // optional of a missing member.
    if (!found->is_array() || found->size() > most) {
        error = makeerror(errorcode::notd100list, "dice", "", {std::to_string(most)});
        return;
    }
    // Gathered apart, so that a bad die late in the list leaves *out untouched.
    std::vector<uint32_t> dice;
    for (const json &die : *found) {
        // Compared as 64 bits before narrowing: 4294967297 cut to 32 bits would be 1 and pass as a
        // die.
        if (!die.is_number_unsigned() || die.get<uint64_t>() < 1 || die.get<uint64_t>() > 100) {
            error = makeerror(errorcode::notd100item, "dice", jsonvaluetext(die));
            return;
        }
        dice.push_back(die.get<uint32_t>());
    }
    *out = std::move(dice);
}

// After an error the remaining reads return at once, so the error kept is the first in the list's
// order, whatever the order in the body.
void bodyreader::members(std::initializer_list<bodymember> list) {
    for (const bodymember &member : list)
        std::visit(
            [&](auto *into) {
                // The target's pointer type picks the reader at compile time; both string targets
                // fall to the last branch, the only one that uses most.
                if constexpr (std::is_same_v<decltype(into), std::optional<uint32_t> *>)
                    seed(into);
                else if constexpr (std::is_same_v<decltype(into), bool *>)
                    flag(member.name, into);
                else if constexpr (std::is_same_v<decltype(into), std::vector<std::string> *>)
                    texts(member.name, into);
                else if constexpr (std::is_same_v<decltype(into), std::optional<numbertext> *>)
                    number(member.name, into);
                else if constexpr (std::is_same_v<decltype(into), std::vector<numbertext> *>)
                    numbers(member.name, into);
                else
                    text(member.name, into, member.most);
            },
            member.into);
}

bool readbodyobject(const std::string &body, json *object, httpresponse &response) {
    bool toodeep = false;
    *object = parseboundedjson(body, &toodeep);
    // Nested too deep is JSON the server does not read, as any body it cannot parse.
    if (toodeep)
        senderror(response, makeerror(errorcode::toodeep, "body", "", {std::to_string(MAXJSONDEPTH)}));
    else if (object->is_discarded())
        senderror(response, makeerror(errorcode::notjson, "", ""));
    else if (!object->is_object())
        senderror(response, makeerror(errorcode::bodytype, "", "", {"a JSON object"}));
    // A discarded value is no object, so is_object() covers both the notjson and the bodytype
    // refusal. True means that no answer has been written.
    return !toodeep && object->is_object();
}
