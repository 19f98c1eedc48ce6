// POST /api/treasure and /api/roll: the treasure and dice commands' draws
// and JSON, through the same functions, so an answer equals the command
// line's output for its seed byte for byte. The tables' d100 rolls draw
// from the C library's one generator: a treasure holds dicelock() from the
// seeding to its last draw, so concurrent requests never mix their draws.
// Every roll (not the odds) is shared by shareroll(), which the skill route
// uses too.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/json.h"
#include "core/rolllog.h"
#include "core/rolls.h"
#include "core/seeds.h"
#include "core/treasure.h"
#include "server/serve.h"

namespace {

using nlohmann::json;

// A request names at most this many treasures: each answer stays small.
constexpr size_t MAXCODES = 100;
// An expression longer than this is no dice expression anyway.
constexpr size_t MAXEXPR = 200;

void treasure(servecontext &context, const routeargs &args, httpresponse &response) {
    json body;
    std::string codes;
    uint32_t seed = 0;
    if (!readobject(args.body, &body, response) || !readtext(body, "codes", MAXCODES, &codes, response) ||
        !readseed(body, &seed, response))
        return;
    if (context.game.tesoro == nullptr) return senderror(response, 500, "tesoros/tesoro.table did not load");
    std::string error;
    nlohmann::ordered_json answer;
    {
        const std::lock_guard<std::mutex> held(dicelock());
        answer = treasurejson(context.game, codes, seed, &error);
    }
    if (answer.is_null()) return senderror(response, error == "out of memory" ? 500 : 400, error);
    sendorderedjson(response, answer);
    std::vector<std::string> inputs;
    for (const char code : codes) inputs.emplace_back(1, code);
    shareroll(context, "/api/treasure", "treasure",
              nlohmann::ordered_json{{"codes", codes}, {"seed", body.value("seed", json())}}, answer, seed, inputs,
              answer["treasures"]);
}

void roll(servecontext &context, const routeargs &args, httpresponse &response) {
    json body;
    std::string expr;
    if (!readobject(args.body, &body, response) || !readtext(body, "expr", MAXEXPR, &expr, response)) return;
    const auto odds = body.find("odds");
    if (odds != body.end() && !odds->is_boolean()) return senderror(response, 400, "\"odds\" must be true or false");
    std::string error;
    if (odds != body.end() && odds->get<bool>()) {
        const nlohmann::ordered_json answer = oddsjson(expr, &error);
        return answer.is_null() ? senderror(response, 400, error) : sendorderedjson(response, answer);
    }
    uint32_t seed = 0;
    if (!readseed(body, &seed, response)) return;
    // The dice generator is the request's own: no lock is needed.
    const nlohmann::ordered_json answer = rolljson(expr, seed, &error);
    if (answer.is_null()) return senderror(response, 400, error);
    sendorderedjson(response, answer);
    shareroll(context, "/api/roll", "roll",
              nlohmann::ordered_json{{"expr", expr}, {"seed", body.value("seed", json())}}, answer, seed, {expr},
              answer["rolls"]);
}

const route ROUTES[] = {
    {"POST", "/api/treasure", treasure, false, bodykind::json},
    {"POST", "/api/roll", roll, false, bodykind::json},
};

}  // namespace

bool readobject(const std::string &body, nlohmann::json *object, httpresponse &response) {
    *object = parsejson(body);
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

bool readtext(const nlohmann::json &object, const char *name, size_t most, std::string *text, httpresponse &response) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string() || found->get_ref<const std::string &>().empty() ||
        found->get_ref<const std::string &>().size() > most) {
        senderror(response, 400,
                  std::string("\"") + name + "\" must be a text of 1 to " + std::to_string(most) + " characters");
        return false;
    }
    *text = found->get<std::string>();
    return true;
}

bool readseed(const nlohmann::json &object, uint32_t *seed, httpresponse &response) {
    const auto found = object.find("seed");
    if (found == object.end() || found->is_null()) {
        *seed = entropyseed();
        return true;
    }
    if (!found->is_number_unsigned() || *found > UINT32_MAX) {
        senderror(response, 400, "\"seed\" must be a whole number from 0 to 4294967295");
        return false;
    }
    *seed = found->get<uint32_t>();
    return true;
}

void shareroll(servecontext &context, const char *route, const char *command, const nlohmann::ordered_json &asked,
               const nlohmann::ordered_json &answer, std::optional<uint32_t> seed,
               const std::vector<std::string> &inputs, const nlohmann::ordered_json &documents) {
    const std::lock_guard<std::mutex> held(context.rollslock);
    for (size_t i = 0; context.log.fd >= 0 && i < inputs.size() && i < documents.size(); i++) {
        std::string error;
        if (!appendlog(&context.log, logentry(command, seed, ++context.rolls, inputs[i], documents[i]), &error))
            std::fprintf(stderr, "quorlen serve: %s\n", error.c_str());
    }
    const nlohmann::ordered_json event{{"route", route}, {"asked", asked}, {"answer", answer}, {"time", utcnow()}};
    std::string data = jsontext(event);
    data.pop_back();  // its newline: the event's data is one line
    publish(context, "roll", data, replayto::always);
}

std::mutex &dicelock() {
    static std::mutex lock;
    return lock;
}

std::span<const route> rollroutes() {
    return ROUTES;
}
