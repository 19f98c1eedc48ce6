// The route table of quorlen serve and the two steps the engine asks of
// it. Once a request's header is in, admit() refuses a Host that is not
// this server's (421), finds the route by path and method (404, 405 with
// Allow), refuses a write from another site's page (403), without the
// token (401) or without a Host naming this server (421), and a body of the
// wrong media type (415), all before a byte of the body is read; it leaves
// the route, its path segments and whether it works on files in the
// request. answer() then refuses a JSON body nested too deep (400) and runs
// the route's handler with the body. Every answer carries the security
// headers, and every error answer a JSON body.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "core/base/numbers.h"
#include "core/base/text.h"
#include "server/serve.h"
#include "server/server.h"

namespace {

// GET /api/events: a stream of server-sent events, kept by the engine,
// for the game master's key all of them, for a player's what it may see.
void events(servecontext &context, const routeargs &args, httpresponse &response) {
    response.setheader("Content-Type", "text/event-stream");
    response.eventstream = true;
    const viewer who = requestviewer(context, args.request);
    if (!isgm(who)) response.streamreader = who.character.empty() ? "-" : who.character;
    // A key's stream ends with the key.
    if (context.keysrequired) response.streamkey = offeredkey(args.request);
}
constexpr route EVENTROUTES[] = {{"GET", "/api/events", events, false, bodykind::none, audience::anykey}};

std::vector<route> routetable() {
    std::vector<route> table;
    for (const std::span<const route> group :
         {characterroutes(), tableroutes(), checkroutes(), rollroutes(), developmentroutes(), conditionroutes(),
          pageroutes(), encounterroutes(), keyroutes(), std::span<const route>(EVENTROUTES)})
        table.insert(table.end(), group.begin(), group.end());
    return table;
}

const std::vector<route> &routes() {
    static const std::vector<route> table = routetable();
    return table;
}

// The routes whose handlers never wait on a file or a lock: the assets,
// the pages and reads of the party and of the tables, dice rolls (but with
// --log, whose every line is synced). Every other route (a save's fsync, a
// log or ledger read under its lock, a character read for a roll, a
// treasure under the dice lock) runs on the engine's file pool, so that it
// never holds the threads these answer on.
bool quickroute(const servecontext &context, const route &each) {
    struct quick {
        std::string_view method, pattern;
        bool logged;  // a roll the roll log takes a line of
    };
    static constexpr quick QUICK[] = {
        {"GET", "/", false},
        {"GET", "/sheet/{}", false},
        {"GET", "/static/{}", false},
        {"GET", "/sheet/{}/manifest.webmanifest", false},
        {"GET", "/new", false},
        {"GET", "/api/creation", false},
        {"GET", "/api/characters", false},
        {"GET", "/api/characters/{}", false},
        {"GET", "/api/characters/{}/source", false},
        {"POST", "/api/characters/{}/preview", false},
        {"GET", "/api/tables", false},
        {"GET", "/api/tables/{}", false},
        {"POST", "/api/roll", true},
        {"GET", "/api/events", false},
    };
    return std::any_of(std::begin(QUICK), std::end(QUICK), [&](const quick &one) {
        return one.method == each.method && one.pattern == each.pattern && (!one.logged || context.log.fd < 0);
    });
}

// The number of {} segments of a route's pattern.
size_t segments(std::string_view pattern) {
    size_t count = 0;
    for (size_t at = pattern.find("{}"); at != std::string_view::npos; at = pattern.find("{}", at + 2)) count++;
    return count;
}

std::string lowercase(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The media type of a Content-Type value, without parameters, lower case.
std::string mediatype(const std::string &value) {
    std::string type = lowercase(value.substr(0, value.find(';')));
    type.erase(std::remove_if(type.begin(), type.end(), [](char c) { return c == ' ' || c == '\t'; }), type.end());
    return type;
}

bool bodyaccepted(bodykind kind, const httprequest &request) {
    const std::string type = mediatype(request.headervalue("Content-Type"));
    if (kind == bodykind::text) return type == "text/plain";
    if (kind == bodykind::json) return type == "application/json";
    // A route without a body takes none of any type.
    const std::string length = request.headervalue("Content-Length");
    return !request.hasheader("Transfer-Encoding") && (length.empty() || length == "0");
}

bool authorised(const servecontext &context, const httprequest &request) {
    if (context.token.empty()) return true;
    const std::optional<std::string> key = bearerkey(request);
    return key && sametoken(*key, context.token);
}

// Everything that can refuse a request before its body is read: a Host
// not ours (421), no route (404) or not this method (405, with Allow), a
// write from another site's page (403), without the token (401) or with an
// empty or no Host (421: its Origin could not be checked against it), and a
// body of the wrong type (415).
bool admit(servecontext &context, httprequest &request, httpresponse &response) {
    const std::string host = request.headervalue("Host");
    if (!host.empty() && !ownhost(context, host, request.localaddress)) {
        senderror(response, makeerror(errorcode::otherhost, "", ""));
        return false;
    }
    // HEAD is answered as GET, without the body.
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    std::string allowed;
    std::vector<std::string> params;
    for (size_t index = 0; index < routes().size(); index++) {
        const route &each = routes()[index];
        if (!matchroute(each.pattern, request.path, &params)) continue;
        if (method != each.method) {
            allowed += allowed.empty() ? each.method : std::string(", ") + each.method;
            continue;
        }
        if (!admitbykey(context, request, each, params, response)) return false;
        if (each.writes) {
            if (host.empty()) {
                senderror(response, makeerror(errorcode::nohost, "", ""));
                return false;
            }
            const std::string origin =
                request.hasheader("Origin") ? request.headervalue("Origin") : request.headervalue("Referer");
            if ((request.hasheader("Origin") || request.hasheader("Referer")) && !ownorigin(origin, host)) {
                senderror(response, makeerror(errorcode::othersite, "", ""));
                return false;
            }
            // Where keys are required, the key's role decided above.
            if (!context.keysrequired && !authorised(context, request)) {
                response.setheader("WWW-Authenticate", "Bearer");
                senderror(response, makeerror(errorcode::needstoken, "", ""));
                return false;
            }
        }
        if (!bodyaccepted(each.body, request)) {
            senderror(response, each.body == bodykind::none
                                    ? makeerror(errorcode::takesnobody, "", "")
                                    : makeerror(errorcode::mediatype, "", "",
                                                {each.body == bodykind::text ? "text/plain" : "application/json"}));
            return false;
        }
        request.route = index;
        request.params = std::move(params);
        request.filework = !quickroute(context, each);
        return true;
    }
    if (allowed.empty()) {
        senderror(response, makeerror(errorcode::noresource, "", ""));
        return false;
    }
    if (allowed.find("GET") != std::string::npos) allowed += ", HEAD";
    response.setheader("Allow", allowed);
    senderror(response, makeerror(errorcode::notallowed, "", validutf8(request.method)));
    return false;
}

// A request that read more character files than this, took a body or gave
// an answer larger than this is a large one: once it is answered, the
// memory the allocator holds free goes back to the system, so that large
// requests do not keep the server's resident size up for good.
constexpr size_t TRIMBYTES = 1024 * 1024;
// File work may read much more than it answers (a long log replayed): the
// free memory is also given back after file work at most once a second.
constexpr std::chrono::seconds TRIMSECONDS{1};

// Whether TRIMSECONDS passed since the last time this said so.
bool trimdue() {
    static std::atomic<std::chrono::steady_clock::rep> last{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    auto seen = last.load();
    return now - seen >= std::chrono::steady_clock::duration(TRIMSECONDS).count() &&
           last.compare_exchange_strong(seen, now);
}

// Gives the free memory back TRIMSECONDS from now, from a thread of its own,
// unless such a trim is already waiting: the file work of a burst that
// ended inside the second after a trim would otherwise keep what it freed.
void trimlater() {
    static std::atomic<bool> waiting{false};
    if (waiting.exchange(true)) return;
    std::thread([] {
        std::this_thread::sleep_for(TRIMSECONDS);
        waiting = false;
        malloc_trim(0);
    }).detach();
}

// Runs the admitted route's handler. A JSON body nested deeper than
// MAXJSONDEPTH is refused first, whatever the route, so that no handler
// ever parses, copies or dumps one.
void answer(servecontext &context, const httprequest &request, const std::string &body, httpresponse &response) {
    // What admit() left: a request not admitted by it has no route to run.
    if (request.route >= routes().size() || request.params.size() != segments(routes()[request.route].pattern))
        return senderror(response, makeerror(errorcode::internal, "", "the request was not admitted"));
    const route &chosen = routes()[request.route];
    if (chosen.body == bodykind::json && jsondepth(body) > MAXJSONDEPTH)
        return senderror(response, makeerror(errorcode::toodeep, "body", "", {std::to_string(MAXJSONDEPTH)}));
    // A request with a body names the characters it reads: their bytes
    // are bounded, and a request that would pass the bound is a 413,
    // whatever its handler made of the refused read.
    std::optional<readbudget> budget;
    if (chosen.body == bodykind::json) budget.emplace(REQUESTREADBYTES);
    chosen.handler(context, routeargs{request, request.params, body}, response);
    if (budget && budget->exceeded()) {
        response = httpresponse{};
        senderror(response, makeerror(errorcode::filetoolarge, "", "the character files this request reads",
                                      {sizetext(REQUESTREADBYTES)}));
    }
    if ((budget && budget->spent() > TRIMBYTES) || body.size() > TRIMBYTES || response.body.size() > TRIMBYTES ||
        (request.filework && trimdue()))
        malloc_trim(0);
    else if (request.filework)
        trimlater();
}

}  // namespace

std::optional<std::string> bearerkey(const httprequest &request) {
    const std::string value = request.headervalue("Authorization");
    constexpr std::string_view BEARER = "bearer ";
    if (value.size() < BEARER.size() || lowercase(value.substr(0, BEARER.size())) != BEARER) return std::nullopt;
    return value.substr(BEARER.size());
}

bool matchroute(std::string_view pattern, std::string_view path, std::vector<std::string> *params) {
    params->clear();
    while (!pattern.empty() && !path.empty()) {
        if (pattern.substr(0, 2) == "{}") {
            const size_t end = std::min(path.find('/'), path.size());
            if (end == 0) return false;
            params->emplace_back(path.substr(0, end));
            pattern.remove_prefix(2);
            path.remove_prefix(end);
        } else if (pattern[0] == path[0]) {
            pattern.remove_prefix(1);
            path.remove_prefix(1);
        } else {
            return false;
        }
    }
    return pattern.empty() && path.empty();
}

bool sametoken(std::string_view given, std::string_view expected) {
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); i++)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i % (expected.empty() ? 1 : expected.size())]);
    return difference == 0 && !expected.empty();
}

bool ownhost(const servecontext &context, const std::string &host, const std::string &localaddress) {
    const std::string name = hostname(host);
    if (name.empty()) return false;
    return name == lowercase(context.listenhost) || name == localaddress || isloopback(name) ||
           std::find(context.allowedhosts.begin(), context.allowedhosts.end(), name) != context.allowedhosts.end();
}

bool ownorigin(std::string_view origin, std::string_view host) {
    constexpr std::string_view SCHEME = "http://";
    if (host.empty() || lowercase(origin.substr(0, SCHEME.size())) != SCHEME) return false;
    origin.remove_prefix(SCHEME.size());
    // A Referer goes on with a path; an Origin ends at the host.
    return lowercase(origin.substr(0, origin.find('/'))) == lowercase(host);
}

void publish(const servecontext &context, std::string_view event, std::string_view data, replayto replay,
             const eventreaders &readers) {
    if (context.engine != nullptr && !publishevent(context.engine, event, data, replay, readers))
        std::fprintf(stderr, "quorlen serve: warning: an event \"%.*s\" of %zu bytes was not sent (at most %s)\n",
                     static_cast<int>(std::min<size_t>(event.size(), 64)), event.data(), data.size(),
                     sizetext(EVENTBYTES).c_str());
}

eventreaders gmreaders() {
    return std::vector<std::string>{""};
}

void announcefile(servecontext &context, std::string_view event, const std::string &file,
                  const std::optional<std::string> &etag, bool onlynew) {
    {
        const std::lock_guard<std::mutex> guard(context.announcedlock);
        const auto known = context.announced.find(file);
        if (onlynew && known != context.announced.end() && known->second == etag) return;
        if (known == context.announced.end() && context.announced.size() >= ANNOUNCEDFILES) context.announced.clear();
        context.announced[file] = etag;
    }
    const nlohmann::json data{{"file", file}, {"etag", etag ? nlohmann::json(*etag) : nlohmann::json(nullptr)}};
    publish(context, event, data.dump(), replayto::missed);
}

httphandlers routehandlers(servecontext &context) {
    httphandlers handlers;
    handlers.admit = [&context](httprequest &request, httpresponse *response) {
        return admit(context, request, *response);
    };
    handlers.answer = [&context](const httprequest &request, const std::string &body, httpresponse *response) {
        answer(context, request, body, *response);
    };
    handlers.error = [](int status, const std::string &message, httpresponse *response) {
        senderror(*response, status, message);
    };
    handlers.common = {
        {"Content-Security-Policy", "default-src 'self'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    };
    handlers.bodybytes = MAXFILEBYTES;
    return handlers;
}

void senderror(httpresponse &response, int status, const std::string &message) {
    sendjson(response, nlohmann::json{{"error", message}}, status);
}

std::string membername(std::string_view field) {
    return "\"" + std::string(field) + "\"";
}

// The codes whose status HTTP gives a name of its own: a request's
// admission (its credentials, its site, its method, its body's type, its
// host), a change's version (If-Match) not the file's or missing; every
// other code's status follows its kind.
constexpr std::pair<errorcode, int> CODESTATUSES[] = {
    {errorcode::needstoken, 401},       {errorcode::needskey, 401},       {errorcode::unknownkey, 401},
    {errorcode::othersite, 403},        {errorcode::othersonparty, 403},  {errorcode::keynotfor, 403},
    {errorcode::notownkey, 403},        {errorcode::notallowed, 405},     {errorcode::versionsclash, 412},
    {errorcode::versionstale, 412},     {errorcode::savedmeanwhile, 412}, {errorcode::existsalready, 412},
    {errorcode::mediatype, 415},        {errorcode::takesnobody, 415},    {errorcode::otherhost, 421},
    {errorcode::nohost, 421},           {errorcode::versionneeded, 428},  {errorcode::versionorcreate, 428},
    {errorcode::toomanywrongkeys, 429},
};

int httpstatus(const coreerror &error) {
    for (const auto &[code, status] : CODESTATUSES)
        if (code == error.code) return status;
    switch (kindof(error.code)) {
        case errorkind::usage:
            return 400;
        case errorkind::notfound:
            return 404;
        case errorkind::conflict:
            return 409;
        case errorkind::refused:
            return 409;
        case errorkind::busy:
            return 503;
        case errorkind::toolarge:
            return 413;
        case errorkind::broken:
            return 500;
        case errorkind::system:
            return 500;
    }
    return 500;
}

void senderror(httpresponse &response, const coreerror &error) {
    sendjson(response, nlohmann::json{{"error", errortext(error, membername)}, {"code", codename(error.code)}},
             httpstatus(error));
}

void sendjson(httpresponse &response, const nlohmann::json &body, int status) {
    response.status = status;
    response.setcontent(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", "application/json");
}

void sendorderedjson(httpresponse &response, const nlohmann::ordered_json &body, int status) {
    response.status = status;
    response.setcontent(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
                        "application/json");
}

void sendjsontext(httpresponse &response, const std::string &body, int status) {
    response.status = status;
    response.setcontent(body, "application/json");
}

nlohmann::json parsejson(const std::string &body) {
    return parseboundedjson(body);
}
