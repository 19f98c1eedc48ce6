// POST /api/skill: a skill roll of quorlen skill for characters of the
// folder, through the same core functions, so that its answer is the JSON of
// quorlen skill --format json for the same input and seed. The roll is
// shared as every roll is (shareroll). With "roll": false it rolls nothing
// and answers the chances before the roll alone, for a page setting one up.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/sheet.h"
#include "core/skillroll.h"
#include "core/text.h"
#include "server/serve.h"

namespace {

using nlohmann::json;

// A party roll names at most this many characters, and a roll at most this
// many modifiers: each answer stays small.
constexpr size_t MAXCHARACTERS = 64;
constexpr size_t MAXMODIFIERS = 20;
// No skill or difficulty name is longer, and no list of dice.
constexpr size_t MAXNAME = 200;
constexpr size_t MAXDICETEXT = 2000;

// What the body asks, read and checked.
struct skillasked {
    std::string skill;
    std::vector<std::string> characters;
    skillrequest request;
    std::string dice;  // as --dice takes them, "" for none
    bool roll = true;
};

// A member that is absent or null.
bool absent(const json &body, const char *name) {
    const auto found = body.find(name);
    return found == body.end() || found->is_null();
}

// A true-or-false member, false when absent; false (after answering 400)
// for anything else.
bool readflag(const json &body, const char *name, bool fallback, bool *flag, httpresponse &response) {
    *flag = fallback;
    if (absent(body, name)) return true;
    if (!body[name].is_boolean()) {
        senderror(response, 400, std::string("\"") + name + "\" must be true or false");
        return false;
    }
    *flag = body[name].get<bool>();
    return true;
}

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

bool readmodifiers(const json &body, std::vector<int32_t> *modifiers, httpresponse &response) {
    if (absent(body, "modifiers")) return true;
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

bool readasked(servecontext &context, const json &body, skillasked *asked, httpresponse &response) {
    if (!readtext(body, "skill", MAXNAME, &asked->skill, response) ||
        !readcharacters(body, &asked->characters, response) ||
        !readmodifiers(body, &asked->request.modifiers, response) ||
        !readflag(body, "moving", false, &asked->request.moving, response) ||
        !readflag(body, "odds", false, &asked->request.odds, response) ||
        !readflag(body, "roll", true, &asked->roll, response))
        return false;
    if (!absent(body, "dice") && !readtext(body, "dice", MAXDICETEXT, &asked->dice, response)) return false;
    if (!asked->dice.empty() && !absent(body, "seed")) {
        senderror(response, 400, "give \"dice\" or \"seed\", not both");
        return false;
    }
    if (absent(body, "difficulty")) return true;
    std::string name, error;
    if (!readtext(body, "difficulty", MAXNAME, &name, response)) return false;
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
        const std::vector<std::string> nearest = nearestnames(file, listcharacters(&context.store), NEARESTNAMES);
        std::string names;
        for (const std::string &name : nearest) names += (names.empty() ? "" : ", ") + name;
        senderror(response, 400,
                  "no character file \"" + validutf8(file) + "\" in the characters folder" +
                      (names.empty() ? std::string(", which has none") : "; the nearest: " + names));
        return false;
    }
    loadsheet(context.game, bytes, file, sheet);
    if (findskill(*sheet, skill, found, &error)) return true;
    senderror(response, 400, error);
    return false;
}

void skill(servecontext &context, const routeargs &args, httpresponse &response) {
    json body;
    skillasked asked;
    if (!readobject(args.body, &body, response) || !readasked(context, body, &asked, response)) return;
    uint32_t seed = 0;
    if (asked.dice.empty() && !readseed(body, &seed, response)) return;
    if (!context.rulesproblem.empty())
        return senderror(response, 500, "the rules tables cannot be read: " + context.rulesproblem);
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
    {"POST", "/api/skill", skill, false, bodykind::json},
};

}  // namespace

std::span<const route> skillroutes() {
    return ROUTES;
}
