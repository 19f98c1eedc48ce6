// The development API: a character's budget (GET), one action of quorlen
// develop (POST: a rank bought, a level gained, the last change taken back)
// against the version the client names (If-Match), and the ledger. An
// answer is the JSON the command line prints for the same action and seed;
// a change appends its ledger line and replaces the file under the file's
// lock, is announced as "saved" and as a "development" event.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/rolllog.h"
#include "core/base/seeds.h"
#include "core/development/development.h"
#include "core/development/ledger.h"
#include "server/serve.h"

namespace {

using nlohmann::json;

// The ledger of a file as read from the folder; false (after answering 500)
// when it cannot be read.
bool readledgerforanswer(servecontext &context, const std::string &file, ledger *found, httpresponse &response) {
    std::string bytes;
    switch (readledgerfile(&context.store, file, &bytes)) {
        case readstatus::ok:
            *found = parseledger(bytes);
            return true;
        case readstatus::notfound:
            return true;
        case readstatus::notplain:
        case readstatus::toolarge:
        case readstatus::failed:
            break;
    }
    senderror(response, 500, "cannot read the ledger of " + file);
    return false;
}

// The development rules of the server's data; false (after answering 500)
// when its tables keep development from being read.
bool rulesforanswer(servecontext &context, developrules *rules, httpresponse &response) {
    const std::string problem = groupproblem(context.rules, rulegroup::development, context.game.stats);
    if (!problem.empty()) {
        senderror(response, 500, "the development tables cannot be read: " + problem);
        return false;
    }
    *rules = {&context.rules, context.game.stats};
    return true;
}

// What development reads of a file: its bytes, its ledger and the rules;
// false (after answering) when one of them cannot be had.
bool readallforanswer(servecontext &context, const std::string &file, std::string *bytes, ledger *found,
                      developrules *rules, httpresponse &response) {
    return readforanswer(context, file, bytes, response) && readledgerforanswer(context, file, found, response) &&
           rulesforanswer(context, rules, response);
}

// The action of a POST body: {"action": "buy", "name"}, {"action":
// "level-up"} with "seed" or "dice" and "force", {"action": "award",
// "experience", "reason"}, or {"action": "undo"}; and "dryrun".
// False (after answering 400) otherwise.
bool readaction(const std::string &body, developrequest *request, bool *dryrun, httpresponse &response) {
    constexpr size_t MAXNAME = 200, MAXDICE = 64;
    const json object = parsejson(body);
    const auto refuse = [&](const std::string &why) {
        senderror(response, 400, why);
        return false;
    };
    if (object.is_discarded() || !object.is_object()) return refuse("the body must be a JSON object");
    const auto action = object.find("action"), name = object.find("name"), seed = object.find("seed"),
               dice = object.find("dice"), dry = object.find("dryrun");
    if (action == object.end() || !action->is_string())
        return refuse("\"action\" must be buy, level-up, award or undo");
    if (dry != object.end() && !dry->is_boolean()) return refuse("\"dryrun\" must be true or false");
    *dryrun = dry != object.end() && dry->get<bool>();
    const std::string named = action->get<std::string>();
    if (named == "buy") {
        if (name == object.end() || !name->is_string() || name->get<std::string>().empty() ||
            name->get<std::string>().size() > MAXNAME)
            return refuse("a buy needs \"name\", a category or skill");
        request->buys.push_back(name->get<std::string>());
    } else if (named == "level-up") {
        request->levelup = true;
    } else if (named == "undo") {
        request->undo = true;
    } else if (named == "award") {
        const auto experience = object.find("experience"), reason = object.find("reason");
        if (experience == object.end() || !experience->is_number_unsigned() ||
            experience->get<uint64_t>() > MAXEXPERIENCE)
            return refuse("an award needs \"experience\", a whole number from 0 to " + std::to_string(MAXEXPERIENCE));
        request->award = experience->get<uint32_t>();
        if (reason != object.end() && (!reason->is_string() || reason->get<std::string>().size() > MAXNAME))
            return refuse("\"reason\" must be a text of at most " + std::to_string(MAXNAME) + " bytes");
        if (reason != object.end()) request->reason = reason->get<std::string>();
    } else {
        return refuse("\"action\" must be buy, level-up, award or undo");
    }
    if (const auto force = object.find("force"); force != object.end()) {
        if (!force->is_boolean() || !request->levelup) return refuse("\"force\" goes with level-up, true or false");
        request->force = force->get<bool>();
    }
    std::optional<uint32_t> seeded;
    const std::string wrong = readseedanddice(object, MAXDICE, &seeded, &request->dice);
    if (!wrong.empty()) return refuse(wrong);
    if (seeded) request->seed = *seeded;
    if (request->levelup && seed == object.end() && dice == object.end()) request->seed = entropyseed();
    return true;
}

void getdevelopment(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &file = args.params[0];
    std::string bytes;
    ledger found;
    developrules rules;
    if (!readallforanswer(context, file, &bytes, &found, &rules, response)) return;
    const developresult result = develop(context.game, rules, bytes, file, found, developrequest{});
    response.set_header("ETag", etagof(bytes));
    sendorderedjson(response, developjson(result, false));
}

void postdevelopment(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &file = args.params[0];
    developrequest request;
    bool dryrun = false;
    if (!readaction(args.body, &request, &dryrun, response)) return;
    std::string bytes;
    ledger found;
    developrules rules;
    if (!readallforanswer(context, file, &bytes, &found, &rules, response)) return;
    const std::string etag = etagof(bytes);
    const std::vector<std::string> match = splittags(args.request.get_header_value("If-Match"));
    if (match.empty() && !dryrun)
        return senderror(response, 428, "a change must name the version it was made against (If-Match: ETAG)");
    if (!match.empty() && match[0] != "*" && std::find(match.begin(), match.end(), etag) == match.end())
        return senderror(response, 412, file + " changed since it was loaded: reload it, nothing was saved");
    request.time = utcnow();
    const developresult result = develop(context.game, rules, bytes, file, found, request);
    if (result.status == developstatus::baduse) return senderror(response, 400, result.reason);
    if (result.status == developstatus::refused) return senderror(response, 409, result.reason + "; nothing was saved");
    if (dryrun || result.changes.empty()) {
        response.set_header("ETag", etag);
        return sendorderedjson(response, developjson(result, dryrun));
    }
    std::string lines, newetag, reason;
    for (const ledgerentry &entry : result.changes) lines += jsontext(ledgerjson(entry));
    precondition expected;
    expected.etags = {etag};
    switch (writecharacter(&context.store, file, result.text, expected, &newetag, &reason, lines)) {
        case writestatus::ok:
            break;
        case writestatus::stale:
            return senderror(response, 412, file + " changed while saving: reload it, nothing was saved");
        case writestatus::notplain:
        case writestatus::failed:
            return senderror(response, 500, "cannot save " + file + (reason.empty() ? "" : ": " + reason));
    }
    announcefile(context, "saved", file, newetag, false);
    const nlohmann::ordered_json answer = developjson(result, false);
    std::string event =
        jsontext(nlohmann::ordered_json{{"file", file}, {"etag", newetag}, {"changes", answer["changes"]}});
    event.pop_back();  // an event's data is one line
    publish(context, "development", event, replayto::missed);
    response.set_header("ETag", newetag);
    sendorderedjson(response, answer);
}

void getledger(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &file = args.params[0];
    std::string bytes;
    ledger found;
    if (!readforanswer(context, file, &bytes, response) || !readledgerforanswer(context, file, &found, response))
        return;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array(), problems = nlohmann::ordered_json::array();
    for (const ledgerentry &entry : found.entries) {
        nlohmann::ordered_json line = {{"number", entry.number}};
        line.update(ledgerjson(entry));
        entries.push_back(std::move(line));
    }
    for (const ledgerproblem &problem : found.problems)
        problems.push_back({{"number", problem.line}, {"message", problem.message}});
    sendorderedjson(response, {{"file", file}, {"entries", std::move(entries)}, {"problems", std::move(problems)}});
}

const route ROUTES[] = {
    {"GET", "/api/characters/{}/development", getdevelopment, false, bodykind::none, audience::characters},
    {"POST", "/api/characters/{}/development", postdevelopment, true, bodykind::json, audience::characters},
    {"GET", "/api/characters/{}/ledger", getledger, false, bodykind::none, audience::characters},
};

}  // namespace

std::span<const route> developmentroutes() {
    return ROUTES;
}
