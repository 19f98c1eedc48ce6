// POST /api/treasure, /api/roll, /api/attack and /api/skill: the treasure,
// dice, attack and skill commands' draws and JSON, through the same
// functions, so an answer equals the command line's output for its seed
// byte for byte. The tables' d100 rolls draw
// from the C library's one generator: a treasure holds dicelock() from the
// seeding to its last draw, so concurrent requests never mix their draws.
// Every roll (not the odds) is shared: an event "roll" on the event streams,
// {"route", "asked", "answer", "visibility", "by", "time"} to the streams
// that may see it, and with --log a line per roll as the command line's
// --log writes it, with its visibility and roller. A player's key rolls
// for its own character alone.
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
#include "core/rolls/rollact.h"
#include "core/rolls/skillact.h"
#include "core/sheet/sheet.h"
#include "core/treasure/treasureact.h"
#include "server/serve.h"

namespace {

using nlohmann::json;

// A request names at most this many treasures: each answer stays small.
constexpr size_t MAXCODES = 100;
// The defender an attack names for the feed, at most this long.
constexpr size_t MAXTARGET = 200;

// A text member that must be there, from 1 to most bytes; false, after
// answering 400, otherwise.
bool readrequired(bodyreader &read, const char *name, size_t most, std::string *text, httpresponse &response) {
    read.text(name, text);
    if (!read.error && text->empty()) read.error = makeerror(errorcode::missingfield, name, "");
    if (!read.error && text->size() > most)
        read.error = makeerror(errorcode::toolong, name, "", {std::to_string(most)});
    if (read.error) senderror(response, *read.error);
    return !read.error;
}

// Shares a roll and answers it: its lines in the log (command, seed, null
// for dice rolled at the table as the command line's, and each input with
// its document, in order, each with its visibility and roller), then its
// event, under one lock so that the log and the events keep one order. The
// streams that may see the roll get it whole; a blind roll's roller gets
// only that it was rolled, and so does its answer when the roller may not
// see the result. A log that cannot be written is said on standard error;
// the roll's answer stands.
void shareroll(servecontext &context, httpresponse &response, const actor &who, const char *route, const char *command,
               const nlohmann::ordered_json &asked, const nlohmann::ordered_json &answer, std::optional<uint32_t> seed,
               const std::vector<std::string> &inputs, const nlohmann::ordered_json &documents) {
    const nlohmann::ordered_json by = who.by.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(who.by);
    const nlohmann::ordered_json hidden{
        {"route", route}, {"visibility", visibilityname(who.seen)}, {"by", by}, {"hidden", true}, {"time", utcnow()}};
    const viewer roller{true, who.by.empty() ? keyrole::gm : keyrole::player, who.by};
    if (sightof(roller, who.seen, who.by) == sight::full)
        sendorderedjson(response, answer);
    else
        sendorderedjson(response, hidden);
    const std::lock_guard<std::mutex> held(context.rollslock);
    for (size_t i = 0; context.log.fd >= 0 && i < inputs.size() && i < documents.size(); i++) {
        std::string error;
        nlohmann::ordered_json entry = logentry(command, seed, ++context.rolls, inputs[i], documents[i]);
        entry["visibility"] = visibilityname(who.seen);
        entry["by"] = by;
        if (!appendlog(&context.log, entry, &error)) std::fprintf(stderr, "quorlen serve: %s\n", error.c_str());
    }
    const nlohmann::ordered_json event{{"route", route},   {"asked", asked},
                                       {"answer", answer}, {"visibility", visibilityname(who.seen)},
                                       {"by", by},         {"time", hidden["time"]}};
    for (const auto &[data, wanted] : {std::pair{&event, sight::full}, std::pair{&hidden, sight::rolled}}) {
        const eventreaders readers = readersfor(who, wanted);
        if (readers && readers->empty()) continue;
        std::string text = jsontext(*data);
        text.pop_back();  // its newline: the event's data is one line
        publish(context, "roll", text, replayto::always, readers);
    }
}

// Whether a player's key acts for its own character only: a request naming
// another's is answered 403 and false returned.
bool actsforown(servecontext &context, const routeargs &args, const std::vector<std::string> &characters,
                httpresponse &response) {
    const viewer who = requestviewer(context, args.request);
    if (isgm(who)) return true;
    for (const std::string &file : characters)
        if (file != who.character) {
            senderror(response, makeerror(errorcode::notownkey, "", ""));
            return false;
        }
    return true;
}

void treasure(servecontext &context, const routeargs &args, httpresponse &response) {
    json body;
    std::string codes;
    std::optional<uint32_t> asked;
    if (!readbodyobject(args.body, &body, response)) return;
    bodyreader read{body};
    read.seed(&asked);
    if (!readrequired(read, "codes", MAXCODES, &codes, response)) return;
    actor who;
    if (!readactor(context, args.request, body, &who, response)) return;
    storesource source(context);
    const result<treasureready> ready = treasureact(source, treasureask{{codes}, 1, false, asked});
    if (!ready) return senderror(response, ready.error());
    std::vector<rolledtreasure> treasures;
    std::optional<coreerror> failed;
    {
        const std::lock_guard<std::mutex> held(dicelock());
        failed = drawtreasuresof(*ready, [&](rolledtreasure treasure) {
            treasures.push_back(std::move(treasure));
            return true;
        });
    }
    if (failed) return senderror(response, *failed);
    const nlohmann::ordered_json answer = treasurejson(treasures, ready->seed);
    std::vector<std::string> inputs;
    for (const char code : ready->codes) inputs.emplace_back(1, code);
    shareroll(context, response, who, "/api/treasure", "treasure",
              nlohmann::ordered_json{{"codes", codes}, {"seed", asked ? json(*asked) : json()}}, answer, ready->seed,
              inputs, answer["treasures"]);
}

// POST /api/roll: {"expr"} or {"table", "column"}, "odds", "dice" as
// --dice takes them, or a seed; answers the roll command's JSON for one
// roll of each (with "odds", the expression's odds).
void roll(servecontext &context, const routeargs &args, httpresponse &response) {
    json body;
    if (!readbodyobject(args.body, &body, response)) return;
    rollask ask;
    std::string expr;
    bodyreader read{body};
    read.members({{"expr", &expr},
                  {"table", &ask.table},
                  {"column", &ask.column},
                  {"odds", &ask.odds},
                  {"dice", &ask.dice},
                  {"seed", &ask.seed}});
    if (read.error) return senderror(response, *read.error);
    if (!expr.empty()) ask.exprs.push_back(expr);
    actor who;
    if (!readactor(context, args.request, body, &who, response)) return;
    storesource source(context);
    const result<rollready> ready = rollact(source, ask);
    if (!ready) return senderror(response, ready.error());
    if (ask.odds) return sendorderedjson(response, oddsjson(ready->sources[0], ready->odds[0]));
    // The dice generator is the request's own: no lock is needed.
    std::vector<std::string> inputs;
    nlohmann::ordered_json rolls = nlohmann::ordered_json::array();
    drawrolls(*ready, [&](const rolldrawn &drawn) {
        inputs.push_back(drawn.input);
        rolls.push_back(drawn.document);
        return true;
    });
    const nlohmann::ordered_json answer{{"seed", ready->seed ? json(*ready->seed) : json()}, {"rolls", rolls}};
    nlohmann::ordered_json asked =
        ask.table.empty() ? nlohmann::ordered_json{{"expr", expr}} : nlohmann::ordered_json{{"table", ask.table}};
    if (!ask.column.empty()) asked["column"] = ask.column;
    if (ask.dice) asked["dice"] = *ask.dice;
    asked["seed"] = ask.seed ? json(*ask.seed) : json();
    shareroll(context, response, who, "/api/roll", "roll", asked, answer, ready->seed, inputs, rolls);
}

// POST /api/attack: the attack command's fields, "attacker" naming a file
// of the characters folder; "dice" as --dice takes them ("97,41"), or a
// seed. Answers the command's JSON; the event and the log line give the
// request as checked. With "roll": false, {"odds"} alone, before the roll,
// unshared.
void attack(servecontext &context, const routeargs &args, httpresponse &response) {
    json body;
    if (!readbodyobject(args.body, &body, response)) return;
    attackask ask;
    bool rolled = true;
    std::optional<std::string> target;
    bodyreader read{body};
    read.members({{"roll", &rolled},
                  {"weapon", &ask.weapon},
                  {"armor", &ask.armor},
                  {"attacker", &ask.attacker},
                  {"ob", &ask.ob},
                  {"skill", &ask.skill},
                  {"db", &ask.db},
                  {"parry", &ask.parry},
                  {"modifiers", &ask.modifiers},
                  {"dice", &ask.dice},
                  {"seed", &ask.seed},
                  {"odds", &ask.odds},
                  {"nopenalty", &ask.nopenalty},
                  {"target", &target, MAXTARGET}});
    if (read.error) return senderror(response, *read.error);
    ask.odds |= !rolled;
    actor who;
    if (!readactor(context, args.request, body, &who, response)) return;
    if (ask.attacker && !actsforown(context, args, {*ask.attacker}, response)) return;
    storesource source(context);
    const result<attackdone> done = attackact(source, ask);
    if (!done) return senderror(response, done.error());
    const nlohmann::ordered_json answer = attackjson(done->result);
    if (!rolled) return sendorderedjson(response, nlohmann::ordered_json{{"odds", answer["odds"]}});
    nlohmann::ordered_json asked = attackasked(ask, *done);
    std::string input = jsontext(asked);
    input.pop_back();
    // The defender the table named, for the feed: the attack itself reads only its armor and DB.
    if (target) asked["target"] = validutf8(*target);
    shareroll(context, response, who, "/api/attack", "attack", asked, answer, done->seed, {input},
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
    read.members({{"skill", &ask.skill},
                  {"characters", &ask.characters},
                  {"difficulty", &ask.difficulty},
                  {"modifiers", &ask.modifiers},
                  {"moving", &ask.moving},
                  {"odds", &ask.odds},
                  {"roll", &ask.roll},
                  {"nopenalty", &ask.nopenalty},
                  {"dice", &ask.dice},
                  {"seed", &ask.seed}});
    if (read.error) return senderror(response, *read.error);
    actor who;
    if (!readactor(context, args.request, body, &who, response) || !actsforown(context, args, ask.characters, response))
        return;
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
    const nlohmann::ordered_json what{
        {"skill", ask.skill},
        {"characters", ask.characters},
        {"difficulty", done->request.difficulty ? json(done->request.difficulty->name) : json()},
        {"modifiers", done->request.modifiers},
        {"moving", ask.moving},
        {"dice", ask.dice ? json(*ask.dice) : json()},
        {"seed", ask.seed ? json(*ask.seed) : json()},
    };
    shareroll(context, response, who, "/api/skill", "skill", what, answer, done->seed,
              std::vector<std::string>(done->rolls.size(), done->input), answer);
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
