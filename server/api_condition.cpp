// The routes of a character's condition: GET /api/characters/{file}/condition
// answers quorlen condition's object, POST heals it as quorlen heal does;
// every change is announced as the event "condition" {"file", "condition"},
// and a heal joins the table's feed.
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/numbers.h"
#include "core/base/text.h"
#include "core/condition/conditionfile.h"
#include "server/serve.h"

namespace {

// The heal asked: {"hits": N, "clear": [KIND...], "wake": bool, "all": bool}.
result<healrequest> healfromjson(const nlohmann::json &body) {
    healrequest heal;
    bodyreader read{body};
    std::optional<numbertext> hits;
    std::vector<std::string> cleared;
    read.number("hits", &hits);
    read.texts("clear", &cleared);
    read.flag("wake", &heal.wake);
    read.flag("all", &heal.all);
    if (read.error) return *read.error;
    if (hits) {
        result<int32_t> given = numberfield("hits", *hits, 0, MAXCONDITIONHITS);
        if (!given) return given.error();
        heal.hits = *given;
    }
    for (const std::string &text : cleared) {
        const auto kind = conditionnamed(text);
        if (!kind) return makeerror(errorcode::badvalue, "clear", "is a list of stun, parry, bleed or penalty");
        heal.cleared.push_back(*kind);
    }
    return heal;
}

void answer(servecontext &context, const std::string &file, const std::optional<healrequest> &heal,
            httpresponse &response) {
    storesource source(context);
    const result<std::vector<charactercondition>> done = conditionact(source, {file}, heal);
    if (!done) return senderror(response, done.error());
    sendorderedjson(response, conditionsjson(*done)[0]);
    if (!heal) return;
    announcecondition(context, file);
    // The table's feed names the character, not its file: "Brenna
    // Punta-Gris is healed", then the condition's lines. Healing is the game
    // master's, seen by all.
    const charactercondition &healed = (*done)[0];
    std::string text = conditiontext(healed.place.file, healed.place.name, healed.place.maxhits, healed.state);
    text = validutf8(healed.place.name) + " is healed\n" + text.substr(text.find('\n') + 1);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const actor who{"", visibility::all};
    publishfeed(context, feedentry("condition", text, who, {{"file", file}}), who);
}

void getcondition(servecontext &context, const routeargs &args, httpresponse &response) {
    answer(context, args.params[0], std::nullopt, response);
}

void postcondition(servecontext &context, const routeargs &args, httpresponse &response) {
    nlohmann::json body;
    if (!readbodyobject(args.body, &body, response)) return;
    const result<healrequest> heal = healfromjson(body);
    if (!heal) return senderror(response, heal.error());
    answer(context, args.params[0], *heal, response);
}

const route ROUTES[] = {
    {"GET", "/api/characters/{}/condition", getcondition, false, bodykind::none, audience::characters},
    {"POST", "/api/characters/{}/condition", postcondition, true, bodykind::json},
};

}  // namespace

void announcecondition(servecontext &context, const std::string &file) {
    storesource source(context);
    const result<std::vector<charactercondition>> done = conditionact(source, {file}, std::nullopt);
    if (!done) return;
    std::string data = jsontext(nlohmann::ordered_json{{"file", file}, {"condition", conditionsjson(*done)[0]}});
    data.pop_back();  // an event's data is one line
    {
        const std::lock_guard<std::mutex> guard(context.announcedlock);
        std::string &last = context.conditionsannounced[file];
        if (last == data) return;
        if (context.conditionsannounced.size() > ANNOUNCEDFILES) context.conditionsannounced.clear();
        context.conditionsannounced[file] = data;
    }
    publish(context, "condition", data, replayto::missed);
}

std::span<const route> conditionroutes() {
    return ROUTES;
}
