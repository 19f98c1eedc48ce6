// The development API: a character's budget (GET), one action of quorlen
// develop (POST: a rank bought, a level gained, the last change taken back)
// against the version the client names (If-Match), and the ledger. An
// answer is the JSON the command line prints for the same action and seed.
// The act is the core's (core/development/commit.h): this reads the body
// into its request, renders its answer and announces a change as "saved"
// and as a "development" event.
#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/atomicfile.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/rolllog.h"
#include "core/development/commit.h"
#include "core/development/development.h"
#include "core/development/ledger.h"
#include "server/serve.h"

namespace {

using nlohmann::json;

// The ledger of a file as read from the folder; false (after answering)
// when it cannot be read: 409 naming what stands under its name when that
// is not a plain file.
bool readledgerforanswer(servecontext &context, const std::string &file, std::shared_ptr<const ledger> *found,
                         httpresponse &response) {
    std::string kind;
    *found = std::make_shared<ledger>();
    switch (readledgerof(&context.store, file, found, &kind)) {
        case readstatus::ok:
        case readstatus::notfound:
            return true;
        case readstatus::notplain:
            senderror(response, makeerror(errorcode::ledgernotplain, "", file, {kind}));
            return false;
        case readstatus::toolarge:
            senderror(response, makeerror(errorcode::filetoolarge, "", ledgerpath(file), {sizetext(MAXLEDGERBYTES)}));
            return false;
        case readstatus::failed:
            break;
    }
    senderror(response, makeerror(errorcode::cannotread, "", ledgerpath(file), {"the read failed"}));
    return false;
}

// The development rules of the server's data; false (after answering 500)
// when its tables keep development from being read.
bool rulesforanswer(servecontext &context, developrules *rules, httpresponse &response) {
    const std::string problem = groupproblem(context.rules, rulegroup::development, context.game.stats);
    if (!problem.empty()) {
        senderror(response, makeerror(errorcode::tablesbroken, "", context.datadir, {"development", problem}));
        return false;
    }
    *rules = {&context.rules, context.game.stats};
    return true;
}

// The action of a POST body: {"action": "buy", "name"}, {"action":
// "level-up"} with "seed" or "dice" and "force", {"action": "award",
// "experience", "reason"}, or {"action": "undo"}; and "dryrun". Without
// dice or a seed, the core draws one. False (after answering 400)
// otherwise.
bool readaction(const std::string &body, developrequest *request, bool *dryrun, httpresponse &response) {
    constexpr size_t MAXNAME = 200, MAXDICE = 64;
    json object;
    if (!readbodyobject(body, &object, response)) return false;
    const auto refuse = [&](coreerror why) {
        senderror(response, why);
        return false;
    };
    const coreerror noaction = makeerror(errorcode::badtype, "action", "", {"buy, level-up, award or undo"});
    const auto action = object.find("action"), name = object.find("name"), dry = object.find("dryrun");
    if (action == object.end() || !action->is_string()) return refuse(noaction);
    if (dry != object.end() && !dry->is_boolean())
        return refuse(makeerror(errorcode::badtype, "dryrun", "", {"true or false"}));
    *dryrun = dry != object.end() && dry->get<bool>();
    const std::string named = action->get<std::string>();
    if (named == "buy") {
        if (name == object.end() || !name->is_string() || name->get<std::string>().empty() ||
            name->get<std::string>().size() > MAXNAME)
            return refuse(makeerror(errorcode::devbuyname, "name", ""));
        request->buys.push_back(name->get<std::string>());
    } else if (named == "level-up") {
        request->levelup = true;
    } else if (named == "undo") {
        request->undo = true;
    } else if (named == "award") {
        const auto experience = object.find("experience");
        if (experience == object.end() || !experience->is_number_unsigned() ||
            experience->get<uint64_t>() > MAXEXPERIENCE)
            return refuse(makeerror(errorcode::devawardexperience, "experience", "", {std::to_string(MAXEXPERIENCE)}));
        request->award = experience->get<uint32_t>();
        bodyreader read{object};
        read.text("reason", &request->reason, MAXNAME);
        if (read.error) return refuse(*read.error);
    } else {
        return refuse(noaction);
    }
    if (const auto force = object.find("force"); force != object.end()) {
        if (!force->is_boolean() || !request->levelup) return refuse(makeerror(errorcode::devforce, "force", ""));
        request->force = force->get<bool>();
    }
    bodyreader read{object};
    read.seed(&request->seed);
    read.d100s(MAXDICE, &request->dice);
    if (read.error) return refuse(*read.error);
    return true;
}

void getdevelopment(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &file = args.params[0];
    std::string bytes;
    std::shared_ptr<const ledger> found;
    developrules rules;
    // The file before its ledger, as every reader of the pair reads them.
    if (!readforanswer(context, file, &bytes, response) || !readledgerforanswer(context, file, &found, response) ||
        !rulesforanswer(context, &rules, response))
        return;
    const result<developresult> done = develop(context.game, rules, bytes, file, *found, developrequest{});
    if (!done) return senderror(response, done.error());
    response.setheader("ETag", etagof(bytes));
    sendorderedjson(response, developjson(*done, false));
}

void postdevelopment(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &file = args.params[0];
    developrequest request;
    bool dryrun = false;
    if (!readaction(args.body, &request, &dryrun, response)) return;
    std::string bytes;
    developrules rules;
    if (!readforanswer(context, file, &bytes, response) || !rulesforanswer(context, &rules, response)) return;
    const std::string etag = etagof(bytes);
    if (const std::optional<coreerror> refused = versionrefusal(args.request, file, etag, !dryrun))
        return senderror(response, *refused);
    const std::vector<std::string> match = splittags(args.request.headervalue("If-Match"));
    const bool anyversion = !match.empty() && match[0] == "*";
    request.time = utcnow();
    const result<developresult> done =
        developfile(context.game, rules, placeof(&context.store, file), request, dryrun,
                    anyversion || match.empty() ? std::nullopt : std::optional<std::string>(fileversion(bytes)));
    if (!done && done.error().code == errorcode::stale)
        return senderror(response, makeerror(errorcode::savedmeanwhile, "", file));
    if (!done) return senderror(response, done.error());
    const nlohmann::ordered_json answer = developjson(*done, dryrun);
    if (dryrun || done->changes.empty()) {
        response.setheader("ETag", "\"" + done->versionbefore + "\"");
        return sendorderedjson(response, answer);
    }
    const std::string newetag = "\"" + done->versionafter + "\"";
    announcefile(context, "saved", file, newetag, false);
    std::string event =
        jsontext(nlohmann::ordered_json{{"file", file}, {"etag", newetag}, {"changes", answer["changes"]}});
    event.pop_back();  // an event's data is one line
    publish(context, "development", event, replayto::missed);
    const viewer speaker = requestviewer(context, args.request);
    const actor who{isgm(speaker) ? "" : speaker.character, visibility::all};
    publishfeed(context, feedentry("development", developtext(*done, false), who, {{"file", file}}), who);
    response.setheader("ETag", newetag);
    sendorderedjson(response, answer);
}

// The ledger as the file holds it: lines a stopped change never committed
// are left out.
void getledger(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &file = args.params[0];
    std::string bytes;
    std::shared_ptr<const ledger> found;
    if (!readforanswer(context, file, &bytes, response) || !readledgerforanswer(context, file, &found, response))
        return;
    auto sheet = std::make_unique<charactersheet>();
    loadsheet(context.game, bytes, file, sheet.get());
    const size_t committed = committedentries(*sheet, bytes, *found);
    nlohmann::ordered_json entries = nlohmann::ordered_json::array(), problems = nlohmann::ordered_json::array();
    for (size_t e = 0; e < committed; e++) {
        nlohmann::ordered_json line = {{"number", found->entries[e].number}};
        line.update(ledgerjson(found->entries[e]));
        entries.push_back(std::move(line));
    }
    for (const ledgerproblem &problem : found->problems)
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
