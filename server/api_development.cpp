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
bool readledgerforanswer(servecontext &context, const std::string &file, ledger *found, httpresponse &response) {
    std::string bytes, kind;
    switch (readledgerfile(&context.store, file, &bytes, &kind)) {
        case readstatus::ok:
            *found = parseledger(bytes);
            return true;
        case readstatus::notfound:
            return true;
        case readstatus::notplain:
            senderror(response, makeerror(errorcode::ledgernotplain, "", file, {kind}));
            return false;
        case readstatus::toolarge:
            senderror(response, makeerror(errorcode::filetoolarge, "", ledgerpath(file),
                                          {std::to_string(MAXLEDGERBYTES >> 20) + " MiB"}));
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
// "level-up"} with "seed" or "dice", or {"action": "undo"}; and "dryrun".
// A null "seed" is none. The error of the first member that is wrong.
std::optional<coreerror> readaction(const std::string &body, developrequest *request, bool *dryrun) {
    constexpr size_t MAXNAME = 200, MAXDICE = 64;
    bool toodeep = false;
    const json object = parseboundedjson(body, &toodeep);
    if (toodeep) return makeerror(errorcode::toodeep, "body", "", {std::to_string(MAXJSONDEPTH)});
    if (object.is_discarded() || !object.is_object())
        return makeerror(errorcode::badvalue, "body", "not a JSON object");
    const auto member = [&](const char *name) {
        const auto found = object.find(name);
        return found != object.end() && !found->is_null() ? &*found : nullptr;
    };
    const json *action = member("action"), *name = member("name"), *seed = member("seed"), *dice = member("dice"),
               *dry = member("dryrun");
    const std::string named = action != nullptr && action->is_string() ? action->get<std::string>() : "";
    if (named == "buy") {
        if (name == nullptr || !name->is_string() || name->get<std::string>().empty() ||
            name->get<std::string>().size() > MAXNAME)
            return makeerror(errorcode::badvalue, "name", "a buy names a category or skill");
        request->buys.push_back(name->get<std::string>());
    } else if (named == "level-up") {
        request->levelup = true;
    } else if (named == "undo") {
        request->undo = true;
    } else {
        return makeerror(errorcode::badvalue, "action", "buy, level-up or undo");
    }
    if (dry != nullptr && !dry->is_boolean()) return makeerror(errorcode::badvalue, "dryrun", "true or false");
    *dryrun = dry != nullptr && dry->get<bool>();
    if (seed != nullptr && (!seed->is_number_unsigned() || seed->get<uint64_t>() > UINT32_MAX))
        return makeerror(errorcode::badnumber, "seed", seed->dump(), {"0", std::to_string(UINT32_MAX)});
    if (seed != nullptr) request->seed = seed->get<uint32_t>();
    if (dice != nullptr) {
        if (!dice->is_array() || dice->size() > MAXDICE)
            return makeerror(errorcode::badvalue, "dice", "a list of d100s, one per stat");
        request->dice.emplace();
        for (const json &die : *dice) {
            if (!die.is_number_unsigned() || die.get<uint64_t>() < 1 || die.get<uint64_t>() > 100)
                return makeerror(errorcode::baddie, "dice", die.dump());
            request->dice->push_back(die.get<uint32_t>());
        }
    }
    return std::nullopt;
}

void getdevelopment(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &file = args.params[0];
    std::string bytes;
    ledger found;
    developrules rules;
    // The file before its ledger, as every reader of the pair reads them.
    if (!readforanswer(context, file, &bytes, response) || !readledgerforanswer(context, file, &found, response) ||
        !rulesforanswer(context, &rules, response))
        return;
    const result<developresult> done = develop(context.game, rules, bytes, file, found, developrequest{});
    if (!done) return senderror(response, done.error());
    response.set_header("ETag", etagof(bytes));
    sendorderedjson(response, developjson(*done, false));
}

void postdevelopment(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &file = args.params[0];
    developrequest request;
    bool dryrun = false;
    if (const std::optional<coreerror> wrong = readaction(args.body, &request, &dryrun))
        return senderror(response, *wrong);
    std::string bytes;
    developrules rules;
    if (!readforanswer(context, file, &bytes, response) || !rulesforanswer(context, &rules, response)) return;
    const std::string etag = etagof(bytes);
    const std::vector<std::string> match = splittags(args.request.get_header_value("If-Match"));
    if (match.empty() && !dryrun)
        return senderror(response, 428, "a change must name the version it was made against (If-Match: ETAG)");
    const bool anyversion = !match.empty() && match[0] == "*";
    if (!match.empty() && !anyversion && std::find(match.begin(), match.end(), etag) == match.end())
        return senderror(response, 412, file + " changed since it was loaded: reload it, nothing was saved");
    request.time = utcnow();
    const developplace place{context.store.dirfd, file, context.store.dirfd, ledgerpath(file), file, SERVERLOCKMS};
    const result<developresult> done =
        developfile(context.game, rules, place, request, dryrun,
                    anyversion || match.empty() ? std::nullopt : std::optional<std::string>(fileversion(bytes)));
    if (!done && done.error().code == errorcode::stale)
        return senderror(response, 412, file + " changed while saving: reload it, nothing was saved");
    if (!done) return senderror(response, done.error());
    const nlohmann::ordered_json answer = developjson(*done, dryrun);
    if (dryrun || done->changes.empty()) {
        response.set_header("ETag", "\"" + done->versionbefore + "\"");
        return sendorderedjson(response, answer);
    }
    const std::string newetag = "\"" + done->versionafter + "\"";
    announcefile(context, "saved", file, newetag, false);
    std::string event =
        jsontext(nlohmann::ordered_json{{"file", file}, {"etag", newetag}, {"changes", answer["changes"]}});
    event.pop_back();  // an event's data is one line
    publish(context, "development", event, replayto::missed);
    response.set_header("ETag", newetag);
    sendorderedjson(response, answer);
}

// The ledger as the file holds it: lines a stopped change never committed
// are left out.
void getledger(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &file = args.params[0];
    std::string bytes;
    ledger found;
    if (!readforanswer(context, file, &bytes, response) || !readledgerforanswer(context, file, &found, response))
        return;
    auto sheet = std::make_unique<charactersheet>();
    loadsheet(context.game, bytes, file, sheet.get());
    const size_t committed = committedentries(*sheet, bytes, found);
    nlohmann::ordered_json entries = nlohmann::ordered_json::array(), problems = nlohmann::ordered_json::array();
    for (size_t e = 0; e < committed; e++) {
        nlohmann::ordered_json line = {{"number", found.entries[e].number}};
        line.update(ledgerjson(found.entries[e]));
        entries.push_back(std::move(line));
    }
    for (const ledgerproblem &problem : found.problems)
        problems.push_back({{"number", problem.line}, {"message", problem.message}});
    sendorderedjson(response, {{"file", file}, {"entries", std::move(entries)}, {"problems", std::move(problems)}});
}

const route ROUTES[] = {
    {"GET", "/api/characters/{}/development", getdevelopment, false, bodykind::none},
    {"POST", "/api/characters/{}/development", postdevelopment, true, bodykind::json},
    {"GET", "/api/characters/{}/ledger", getledger, false, bodykind::none},
};

}  // namespace

std::span<const route> developmentroutes() {
    return ROUTES;
}
