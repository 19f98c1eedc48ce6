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
#include "core/combat/attack.h"
#include "core/rolls/rolls.h"
#include "core/rolls/skillroll.h"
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

// A whole number from min to MAXATTACKBONUS, the value of name; false
// (after answering 400) otherwise.
bool readbonus(const json &value, const char *name, int32_t min, int32_t *number, httpresponse &response) {
    if (!value.is_number_integer() || value < min || value > MAXATTACKBONUS) {
        senderror(response, 400,
                  std::string("\"") + name + "\" must hold whole numbers from " + std::to_string(min) + " to " +
                      std::to_string(MAXATTACKBONUS));
        return false;
    }
    *number = value.get<int32_t>();
    return true;
}

// Such a member of the body, left as it is when missing.
bool readbonusof(const json &object, const char *name, int32_t min, int32_t *number, httpresponse &response) {
    const auto found = object.find(name);
    return found == object.end() || readbonus(*found, name, min, number, response);
}

// An optional text member of the body, "" when missing.
bool readoptionaltext(const json &object, const char *name, size_t most, std::string *text, httpresponse &response) {
    return object.find(name) == object.end() || readtext(object, name, most, text, response);
}

// The numbers of an attack's body: "ob" (without "attacker"), "db",
// "parry", "modifiers" (an array) and "odds".
bool readattacknumbers(const json &body, bool byattacker, attackrequest *request, httpresponse &response) {
    if (byattacker == body.contains("ob")) {
        senderror(response, 400, "give \"attacker\" (a character file) or \"ob\" (a number)");
        return false;
    }
    if ((!byattacker && !readbonusof(body, "ob", -MAXATTACKBONUS, &request->ob, response)) ||
        !readbonusof(body, "db", -MAXATTACKBONUS, &request->db, response) ||
        !readbonusof(body, "parry", 0, &request->parry, response))
        return false;
    const json modifiers = body.value("modifiers", json::array());
    if (!modifiers.is_array() || modifiers.size() > MAXMODIFIERS) {
        senderror(response, 400, "\"modifiers\" must be an array of at most 100 whole numbers");
        return false;
    }
    for (const json &modifier : modifiers) {
        int32_t value;
        if (!readbonus(modifier, "modifiers", -MAXATTACKBONUS, &value, response)) return false;
        request->modifiers.push_back(value);
    }
    const json odds = body.value("odds", json(false));
    if (!odds.is_boolean()) {
        senderror(response, 400, "\"odds\" must be true or false");
        return false;
    }
    request->odds = odds.get<bool>();
    return true;
}

// POST /api/attack: the attack command's fields, "attacker" naming a file
// of the characters folder; "dice" as --dice takes them ("97,41"), or a
// seed. Answers the command's JSON.
void attack(servecontext &context, const routeargs &args, httpresponse &response) {
    json body;
    std::string weapon, armor, attackerfile, skill, dicetext;
    if (!readobject(args.body, &body, response) || !readtext(body, "weapon", MAXNAME, &weapon, response) ||
        !readtext(body, "armor", MAXNAME, &armor, response) ||
        !readoptionaltext(body, "attacker", MAXNAME, &attackerfile, response) ||
        !readoptionaltext(body, "skill", MAXNAME, &skill, response) ||
        !readoptionaltext(body, "dice", MAXEXPR, &dicetext, response))
        return;
    attackrequest request;
    if (!readattacknumbers(body, !attackerfile.empty(), &request, response)) return;
    if (!skill.empty() && attackerfile.empty()) return senderror(response, 400, "\"skill\" needs \"attacker\"");
    std::string error;
    std::vector<uint32_t> dice;
    if (!dicetext.empty() && body.contains("seed"))
        return senderror(response, 400, "give \"dice\" or \"seed\", not both");
    if (!dicetext.empty() && !parsed100list(dicetext, &dice, &error)) return senderror(response, 400, error);
    uint32_t seed = 0;
    if (dicetext.empty() && !readseed(body, &seed, response)) return;
    const std::string problem = groupproblem(context.rules, rulegroup::combat);
    if (!problem.empty()) return senderror(response, 500, "the combat tables cannot be read: " + problem);
    std::unique_ptr<charactersheet> sheet;
    if (!attackerfile.empty()) {
        std::string bytes;
        if (!readforanswer(context, attackerfile, &bytes, response)) return;
        sheet = std::make_unique<charactersheet>();
        loadsheet(context.game, bytes, attackerfile, sheet.get());
    }
    if (!nameattack(context.rules, weapon, armor, sheet.get(), skill, &request, &error))
        return senderror(response, 400, error);
    const std::optional<uint32_t> drawn = dicetext.empty() ? std::optional<uint32_t>(seed) : std::nullopt;
    if (drawn) dice = drawattackdice(seed);
    attackresult result;
    size_t used = 0;
    if (!resolveattack(context.rules, request, dice, drawn, &result, &used))
        return senderror(response, 400, dicecounterror(dice.size(), used, true));
    if (!drawn && used != dice.size()) return senderror(response, 400, dicecounterror(dice.size(), used, false));
    const nlohmann::ordered_json answer = attackjson(result);
    sendorderedjson(response, answer);
    // The body as asked, a valid JSON object: the event's "asked", the log's input.
    nlohmann::ordered_json asked = parseboundedorderedjson(args.body);
    if (!asked.contains("seed")) asked["seed"] = nullptr;
    std::string input = jsontext(asked);
    input.pop_back();
    shareroll(context, "/api/attack", "attack", asked, answer, drawn, {input}, nlohmann::ordered_json::array({answer}));
}

// What the body asks, read and checked.
struct skillasked {
    std::string skill;
    std::vector<std::string> characters;
    skillrequest request;
    std::string dice;  // as --dice takes them, "" for none
    bool roll = true;
};

// A true-or-false member, false when absent; false (after answering 400)
// for anything else.
bool readflag(const json &body, const char *name, bool fallback, bool *flag, httpresponse &response) {
    *flag = fallback;
    if (!body.contains(name)) return true;
    if (!body[name].is_boolean()) {
        senderror(response, 400, std::string("\"") + name + "\" must be true or false");
        return false;
    }
    *flag = body[name].get<bool>();
    return true;
}

// "characters": 1 to MAXCHARACTERS file names.
bool readcharacters(const json &body, std::vector<std::string> *files, httpresponse &response) {
    const auto found = body.find("characters");
    bool valid = found != body.end() && found->is_array() && !found->empty() && found->size() <= MAXCHARACTERS;
    for (size_t i = 0; valid && i < found->size(); i++) {
        valid = (*found)[i].is_string();
        if (valid) files->push_back((*found)[i].get<std::string>());
    }
    if (!valid)
        senderror(response, 400,
                  "\"characters\" must be a list of 1 to " + std::to_string(MAXCHARACTERS) + " character file names");
    return valid;
}

// "modifiers": at most MAXMODIFIERS whole numbers within MAXSKILLMODIFIER.
bool readmodifiers(const json &body, std::vector<int32_t> *modifiers, httpresponse &response) {
    if (!body.contains("modifiers")) return true;
    const json &list = body["modifiers"];
    bool valid = list.is_array() && list.size() <= MAXMODIFIERS;
    for (size_t i = 0; valid && i < list.size(); i++) {
        valid = list[i].is_number_integer() && list[i] >= -MAXSKILLMODIFIER && list[i] <= MAXSKILLMODIFIER;
        if (valid) modifiers->push_back(list[i].get<int32_t>());
    }
    if (!valid)
        senderror(response, 400,
                  "\"modifiers\" must be a list of at most " + std::to_string(MAXMODIFIERS) +
                      " whole numbers from -1000 to 1000");
    return valid;
}

// The body of a skill roll, the difficulty found among the rules'.
bool readskillasked(servecontext &context, const json &body, skillasked *asked, httpresponse &response) {
    if (!readtext(body, "skill", MAXNAME, &asked->skill, response) ||
        !readcharacters(body, &asked->characters, response) ||
        !readmodifiers(body, &asked->request.modifiers, response) ||
        !readflag(body, "moving", false, &asked->request.moving, response) ||
        !readflag(body, "odds", false, &asked->request.odds, response) ||
        !readflag(body, "roll", true, &asked->roll, response))
        return false;
    if (!readoptionaltext(body, "dice", MAXDICETEXT, &asked->dice, response)) return false;
    if (!asked->dice.empty() && body.contains("seed")) {
        senderror(response, 400, "give \"dice\" or \"seed\", not both");
        return false;
    }
    std::string name, error;
    if (!readoptionaltext(body, "difficulty", MAXNAME, &name, response)) return false;
    if (name.empty()) return true;
    difficultyentry found;
    if (!finddifficulty(context.rules, name, &found, &error)) {
        senderror(response, 400, error);
        return false;
    }
    asked->request.difficulty = found;
    return true;
}

// The sheet of a character file of the folder and its skill; false (after
// answering 400, 404 or 500) when there is none.
bool readskill(servecontext &context, const std::string &file, const std::string &skill, charactersheet *sheet,
               skillbonus *found, httpresponse &response) {
    std::string bytes, error;
    const readstatus status = validcharname(file) ? readcharacter(&context.store, file, &bytes) : readstatus::notfound;
    if (status == readstatus::toolarge || status == readstatus::failed) {
        senderror(response, 500, "cannot read " + file);
        return false;
    }
    if (status != readstatus::ok) {
        senderror(response, 400,
                  "no character file \"" + validutf8(file) + "\" in the characters folder" +
                      nearestclause(listcharacters(&context.store), file));
        return false;
    }
    loadsheet(context.game, bytes, file, sheet);
    if (findskill(*sheet, skill, found, &error)) return true;
    senderror(response, 400, error);
    return false;
}

// POST /api/skill: the skill command's fields, "characters" naming files of
// the characters folder; "dice" as --dice takes them, or a seed. Answers
// the command's JSON; with "roll": false, the chances alone, unshared.
void skill(servecontext &context, const routeargs &args, httpresponse &response) {
    json body;
    skillasked asked;
    if (!readobject(args.body, &body, response) || !readskillasked(context, body, &asked, response)) return;
    uint32_t seed = 0;
    if (asked.dice.empty() && !readseed(body, &seed, response)) return;
    const std::string problem = groupproblem(context.rules, rulegroup::maneuvers);
    if (!problem.empty()) return senderror(response, 500, "the maneuver tables cannot be read: " + problem);
    std::vector<std::unique_ptr<charactersheet>> sheets;
    std::vector<const charactersheet *> rolled;
    std::vector<skillbonus> skills;
    for (const std::string &file : asked.characters) {
        sheets.push_back(std::make_unique<charactersheet>());
        skills.emplace_back();
        if (!readskill(context, file, asked.skill, sheets.back().get(), &skills.back(), response)) return;
        rolled.push_back(sheets.back().get());
    }
    if (!asked.roll) {
        nlohmann::ordered_json answer = nlohmann::ordered_json::array();
        for (size_t i = 0; i < sheets.size(); i++)
            answer.push_back(skilloddsjson(context.rules, asked.request, *sheets[i], skills[i]));
        return sendorderedjson(response, answer);
    }
    std::vector<skillroll> rolls;
    std::string error;
    if (!rollskills(context.rules, asked.request, rolled, skills, asked.dice, seed, &rolls, &error))
        return senderror(response, 400, error);
    const nlohmann::ordered_json answer = skillsjson(rolls);
    sendorderedjson(response, answer);
    const nlohmann::ordered_json what{
        {"skill", asked.skill},
        {"characters", asked.characters},
        {"difficulty", asked.request.difficulty ? json(asked.request.difficulty->name) : json()},
        {"modifiers", asked.request.modifiers},
        {"moving", asked.request.moving},
        {"dice", asked.dice.empty() ? json() : json(asked.dice)},
        {"seed", body.value("seed", json())},
    };
    const std::string input =
        skillinput(asked.skill, asked.request.difficulty, asked.request.modifiers, asked.request.moving, asked.dice);
    shareroll(context, "/api/skill", "skill", what, answer,
              asked.dice.empty() ? std::optional<uint32_t>(seed) : std::nullopt,
              std::vector<std::string>(rolls.size(), input), answer);
}

const route ROUTES[] = {
    {"POST", "/api/treasure", treasure, false, bodykind::json},
    {"POST", "/api/roll", roll, false, bodykind::json, audience::anykey},
    {"POST", "/api/attack", attack, false, bodykind::json, audience::anykey},
    {"POST", "/api/skill", skill, false, bodykind::json, audience::anykey},
};

}  // namespace

std::mutex &dicelock() {
    static std::mutex lock;
    return lock;
}

std::span<const route> rollroutes() {
    return ROUTES;
}
