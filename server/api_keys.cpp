// Keys on the served game: the key a request offers (Authorization: Bearer
// KEY, or the cookie its link set), the role it speaks for, the check of
// each route's audience in the route table's admission, the link /k/KEY
// that sets the cookie and lands on the role's page, and the page that
// says how to join to a request without a valid key.
#include <string>
#include <string_view>

#include "core/base/text.h"
#include "server/html.h"
#include "server/pages.h"
#include "server/serve.h"

namespace {

constexpr std::string_view COOKIE = "quorlen_key";
constexpr int COOKIESECONDS = 365 * 24 * 3600;

// The value of the cookie named COOKIE in a Cookie header, "" when none.
std::string cookiekey(std::string_view header) {
    while (!header.empty()) {
        const size_t end = header.find(';');
        std::string_view pair = header.substr(0, end);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        if (pair.size() > COOKIE.size() && pair.substr(0, COOKIE.size()) == COOKIE && pair[COOKIE.size()] == '=')
            return std::string(pair.substr(COOKIE.size() + 1));
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return "";
}

// Who a key speaks for: the token of --token-file (or the one printed at
// start) is the game master's key; else the keys file says. Unknown keys
// are counted against the address.
std::optional<viewer> keyviewer(servecontext &context, const std::string &key, const std::string &address) {
    if (!context.token.empty() && sametoken(key, context.token)) return everyonesviewer();
    std::optional<viewer> found = lookupkey(&context.keys, key);
    if (!found) keyfailed(&context.throttle, address, std::chrono::steady_clock::now());
    return found;
}

void sendjoinpage(httpresponse &response, int status) {
    static const std::string page =
        pagehtml(viewer{}, "Join the game", "join", "",
                 "<h1>Join the game</h1><p>This table's server opens only with a link of your own. Ask the game "
                 "master for yours (made with <code>quorlen keys add CHARFILE</code>) and open it on this device: the "
                 "link keeps your key in this browser.</p>");
    response.status = status;
    response.setcontent(page, "text/html; charset=utf-8");
}

// An address that gave too many wrong keys of late.
coreerror wrongkeys() {
    return makeerror(errorcode::toomanywrongkeys, "", "", {std::to_string(FAILEDKEYWINDOW.count())});
}

// A refusal: for a page without a key the join page, for a page the key
// may not open a page that says so, its bar leading back to what it may;
// else the error as JSON.
void refuse(const httprequest &request, httpresponse &response, const coreerror &error, const viewer &who = viewer{}) {
    const bool page = request.path.rfind("/api/", 0) != 0;
    const int status = httpstatus(error);
    if (status == 401) response.setheader("WWW-Authenticate", "Bearer");
    if (status == 429) response.setheader("Retry-After", std::to_string(FAILEDKEYWINDOW.count()));
    if (page && status == 401) return sendjoinpage(response, status);
    if (!page || status != 403) return senderror(response, error);
    response.status = status;
    response.setcontent(
        pagehtml(who, "Not for this key", "join", "",
                 "<main><h1>Not for this key</h1><p>" + htmlescape(errortext(error, membername)) + ".</p></main>"),
        "text/html; charset=utf-8");
}

// GET /k/KEY: the link a key is given as. It keeps the key in an HttpOnly,
// SameSite=Strict cookie and sends the browser to the role's page: the
// game master's screen, or the player's own sheet.
void openlink(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &address = args.request.remoteaddress;
    if (!keyallowed(&context.throttle, address, std::chrono::steady_clock::now()))
        return refuse(args.request, response, wrongkeys());
    const std::optional<viewer> who = keyviewer(context, args.params[0], address);
    if (!who) return sendjoinpage(response, 404);
    response.setheader("Set-Cookie", std::string(COOKIE) + "=" + args.params[0] + "; Path=/; Max-Age=" +
                                         std::to_string(COOKIESECONDS) + "; HttpOnly; SameSite=Strict");
    response.setheader("Location", isgm(*who) ? "/gm" : "/sheet/" + who->character);
    response.status = 303;
}

// A key made by the game master's page: its JSON as the command line's,
// with the whole link for the Host the page was reached at and its QR code.
void sendmadekey(const httprequest &request, const keyshown &shown, httpresponse &response) {
    nlohmann::ordered_json answer = keyjson(shown);
    const std::string link = "http://" + request.headervalue("Host") + keypath(*shown.key);
    answer["link"] = link;
    answer["qr"] =
        qrsvg(link, "QR code of the link of " + (shown.character.empty() ? "the game master" : shown.character));
    sendorderedjson(response, answer, 201);
}

// GET /api/keys: every key kept, none shown, as quorlen keys list --format json.
void keylist(servecontext &context, const routeargs &, httpresponse &response) {
    const result<std::vector<keyshown>> listed = listkeys(context.charactersdir);
    if (!listed) return senderror(response, listed.error());
    nlohmann::ordered_json answer = nlohmann::ordered_json::array();
    for (const keyshown &each : *listed) answer.push_back(keyjson(each));
    sendorderedjson(response, answer);
}

// POST /api/keys {"character": FILE, "renew": bool}: a player's key made,
// 201 with its link and QR code; a character with a key already is 409
// (its key cannot be shown again) unless renew ends that key first.
void makekey(servecontext &context, const routeargs &args, httpresponse &response) {
    nlohmann::json body;
    if (!readbodyobject(args.body, &body, response)) return;
    std::string character;
    bool renew = false;
    bodyreader read{body};
    read.text("character", &character);
    read.flag("renew", &renew);
    if (!read.error && character.empty()) read.error = makeerror(errorcode::missingfield, "character", "");
    if (read.error) return senderror(response, *read.error);
    if (renew) {
        const result<keyshown> ended = revokekey(context.charactersdir, character);
        if (!ended && ended.error().code != errorcode::nokey) return senderror(response, ended.error());
        if (ended) endrevokedstreams(context);
    }
    const result<keyshown> made = giveplayerkey(context.charactersdir, character);
    if (!made) return senderror(response, made.error());
    if (!made->key) return senderror(response, makeerror(errorcode::keyexists, "", made->character));
    sendmadekey(args.request, *made, response);
}

// DELETE /api/keys/{file}: the character's key ended, its open streams closed.
void endkey(servecontext &context, const routeargs &args, httpresponse &response) {
    const result<keyshown> ended = revokekey(context.charactersdir, args.params[0]);
    if (!ended) return senderror(response, ended.error());
    endrevokedstreams(context);
    sendorderedjson(response, keyjson(*ended));
}

const route ROUTES[] = {
    {"GET", "/k/{}", openlink, false, bodykind::none, audience::anyone},
    {"GET", "/api/keys", keylist, false, bodykind::none},
    {"POST", "/api/keys", makekey, true, bodykind::json},
    {"DELETE", "/api/keys/{}", endkey, true, bodykind::none},
};

// The character file a route is about: the first segment of the routes of
// one character, "" for the others.
std::string routecharacter(const route &each, const std::vector<std::string> &params) {
    const std::string_view pattern = each.pattern;
    const bool ofone = pattern.rfind("/api/characters/{}", 0) == 0 || pattern.rfind("/sheet/{}", 0) == 0;
    return ofone && !params.empty() ? params[0] : "";
}

}  // namespace

std::span<const route> keyroutes() {
    return ROUTES;
}

std::string offeredkey(const httprequest &request) {
    if (std::optional<std::string> bearer = bearerkey(request); bearer && !bearer->empty()) return *bearer;
    return cookiekey(request.headervalue("Cookie"));
}

void endrevokedstreams(servecontext &context) {
    if (context.engine == nullptr) return;
    closestreams(context.engine, [&context](const std::string &key) {
        return !(!context.token.empty() && sametoken(key, context.token)) && !lookupkey(&context.keys, key);
    });
}

viewer requestviewer(servecontext &context, const httprequest &request) {
    if (!context.keysrequired) return everyonesviewer();
    const std::string key = offeredkey(request);
    if (!context.token.empty() && sametoken(key, context.token)) return everyonesviewer();
    return lookupkey(&context.keys, key).value_or(viewer{});
}

bool admitbykey(servecontext &context, const httprequest &request, const route &each,
                const std::vector<std::string> &params, httpresponse &response) {
    if (!context.keysrequired || each.who == audience::anyone) return true;
    const std::string key = offeredkey(request);
    viewer who;
    if (!key.empty()) {
        if (!keyallowed(&context.throttle, request.remoteaddress, std::chrono::steady_clock::now())) {
            refuse(request, response, wrongkeys());
            return false;
        }
        if (std::optional<viewer> found = keyviewer(context, key, request.remoteaddress)) who = *found;
    }
    switch (accessfor(who, each.who, each.writes, routecharacter(each, params), context.others)) {
        case grant::allowed:
            return true;
        case grant::summary:
            refuse(request, response, makeerror(errorcode::othersonparty, "", ""), who);
            return false;
        case grant::refused:
            break;
    }
    if (!who.known)
        refuse(request, response, makeerror(key.empty() ? errorcode::needskey : errorcode::unknownkey, "", ""));
    else
        refuse(request, response, makeerror(errorcode::keynotfor, "", ""), who);
    return false;
}
