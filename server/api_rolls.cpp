// POST /api/treasure, /api/roll, /api/attack and /api/skill: the treasure,
// dice, attack and skill commands' draws and JSON, through the same
// functions, so an answer equals the command line's output for its seed
// byte for byte. The tables' d100 rolls draw
// from the C library's one generator: a treasure holds dicelock() from the
// seeding to its last draw, so concurrent requests never mix their draws.
// Every roll (not the odds) is shared: an event "roll" on the event streams,
// {"route", "asked", "answer", "time"}, and with --log a line per roll as the
// command line's --log writes it.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/base/rolllog.h"
#include "core/base/seeds.h"
#include "core/base/text.h"
#include "core/combat/attackact.h"
#include "core/rolls/rolls.h"
#include "core/rolls/skillact.h"
#include "core/sheet/sheet.h"
#include "core/treasure/treasure.h"
#include "server/serve.h"

namespace {

using nlohmann::json;

// A request names at most this many treasures: each answer stays small.
constexpr size_t MAXCODES = 100;
// An expression longer than this is no dice expression anyway.
constexpr size_t MAXEXPR = 200;
// A weapon's, an armor's, a skill's or a file's name is shorter.
constexpr size_t MAXNAME = 200;
// An attack or a skill roll takes at most this many modifiers.
constexpr size_t MAXMODIFIERS = 100;
// A party roll names at most this many characters: each answer stays small.
constexpr size_t MAXCHARACTERS = 64;
// The d100s rolled at the table for a party roll fit in this.
constexpr size_t MAXDICETEXT = 2000;

// The body of a roll: a JSON object; false (after answering 400) otherwise.
bool readobject(const std::string &body, json *object, httpresponse &response) {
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

// A text member of the body, from 1 to most bytes; false (after answering
// 400) when it is missing, not a text or too long.
bool readtext(const json &object, const char *name, size_t most, std::string *text, httpresponse &response) {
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

// The seed of the body, or a fresh one when it names none; false (after
// answering 400) when it is not a whole number from 0 to 4294967295.
bool readseed(const json &object, uint32_t *seed, httpresponse &response) {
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

// Shares a roll: its lines in the log (command, seed, null for dice rolled
// at the table as the command line's, and each input with its document, in
// order), then its event, under one lock so that the log
// and the events keep one order. A log that cannot be written is said on
// standard error; the roll's answer stands.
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

void treasure(servecontext &context, const routeargs &args, httpresponse &response) {
    json body;
    std::string codes;
    uint32_t seed = 0;
    if (!readobject(args.body, &body, response) || !readtext(body, "codes", MAXCODES, &codes, response) ||
        !readseed(body, &seed, response))
        return;
    if (context.game.tesoro == nullptr) return senderror(response, 500, "tesoros/tesoro.table did not load");
    result<nlohmann::ordered_json> drawn = makeerror(errorcode::internal, "", "");
    {
        const std::lock_guard<std::mutex> held(dicelock());
        drawn = treasurejson(context.game, codes, seed);
    }
    if (!drawn) return senderror(response, drawn.error());
    const nlohmann::ordered_json &answer = *drawn;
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

// POST /api/attack: the attack command's fields, "attacker" naming a file
// of the characters folder; "dice" as --dice takes them ("97,41"), or a
// seed. Answers the command's JSON; the event and the log line give the
// request as checked.
void attack(servecontext &context, const routeargs &args, httpresponse &response) {
    json body;
    if (!readbodyobject(args.body, &body, response)) return;
    attackask ask;
    bodyreader read{body};
    read.text("weapon", &ask.weapon);
    read.text("armor", &ask.armor);
    read.text("attacker", &ask.attacker);
    read.number("ob", &ask.ob);
    read.text("skill", &ask.skill);
    read.number("db", &ask.db);
    read.number("parry", &ask.parry);
    read.numbers("modifiers", &ask.modifiers);
    read.text("dice", &ask.dice);
    read.seed(&ask.seed);
    read.flag("odds", &ask.odds);
    if (read.error) return senderror(response, *read.error);
    storesource source(context);
    const result<attackdone> done = attackact(source, ask);
    if (!done) return senderror(response, done.error());
    const nlohmann::ordered_json answer = attackjson(done->result);
    sendorderedjson(response, answer);
    const nlohmann::ordered_json asked = attackasked(ask, *done);
    std::string input = jsontext(asked);
    input.pop_back();
    shareroll(context, "/api/attack", "attack", asked, answer, done->seed, {input},
              nlohmann::ordered_json::array({answer}));
}

// POST /api/skill: the skill command's fields, "characters" naming files of
// the characters folder; "dice" as --dice takes them, or a seed. Answers
// the command's JSON; with "roll": false, the chances alone, unshared.
void skill(servecontext &context, const routeargs &args, httpresponse &response) {
    json body;
    if (!readbodyobject(args.body, &body, response)) return;
    skillask ask;
    bodyreader read{body};
    read.text("skill", &ask.skill);
    read.texts("characters", &ask.characters);
    read.text("difficulty", &ask.difficulty);
    read.numbers("modifiers", &ask.modifiers);
    read.flag("moving", &ask.moving);
    read.flag("odds", &ask.odds);
    read.flag("roll", &ask.roll);
    read.text("dice", &ask.dice);
    read.seed(&ask.seed);
    if (read.error) return senderror(response, *read.error);
    storesource source(context);
    const result<skilldone> done = skillact(source, ask);
    if (!done) return senderror(response, done.error());
    if (!ask.roll) {
        nlohmann::ordered_json answer = nlohmann::ordered_json::array();
        for (size_t i = 0; i < done->sheets.size(); i++)
            answer.push_back(skilloddsjson(*done->rules, done->request, *done->sheets[i], done->skills[i]));
        return sendorderedjson(response, answer);
    }
    const nlohmann::ordered_json answer = skillsjson(done->rolls);
    sendorderedjson(response, answer);
    const nlohmann::ordered_json what{
        {"skill", ask.skill},
        {"characters", ask.characters},
        {"difficulty", done->request.difficulty ? json(done->request.difficulty->name) : json()},
        {"modifiers", done->request.modifiers},
        {"moving", ask.moving},
        {"dice", ask.dice ? json(*ask.dice) : json()},
        {"seed", ask.seed ? json(*ask.seed) : json()},
    };
    shareroll(context, "/api/skill", "skill", what, answer, done->seed,
              std::vector<std::string>(done->rolls.size(), done->input), answer);
}

const route ROUTES[] = {
    {"POST", "/api/treasure", treasure, false, bodykind::json},
    {"POST", "/api/roll", roll, false, bodykind::json},
    {"POST", "/api/attack", attack, false, bodykind::json},
    {"POST", "/api/skill", skill, false, bodykind::json},
};

}  // namespace

std::mutex &dicelock() {
    static std::mutex lock;
    return lock;
}

std::span<const route> rollroutes() {
    return ROUTES;
}
