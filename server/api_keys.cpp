// Keys on the served game: the key a request offers (Authorization: Bearer
// KEY, or the cookie its link set), the role it speaks for, the check of
// each route's audience in the route table's admission, the link /k/KEY
// that sets the cookie and lands on the role's page, and the page that
// says how to join to a request without a valid key.
#include <string>
#include <string_view>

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
        pagehtml("Join the game", "join", "",
                 "<h1>Join the game</h1><p>This table's server opens only with a link of your own. Ask the game "
                 "master for yours (made with <code>quorlen keys add CHARFILE</code>) and open it on this device: the "
                 "link keeps your key in this browser.</p>");
    response.status = status;
    response.setcontent(page, "text/html; charset=utf-8");
}

void refuse(const httprequest &request, httpresponse &response, int status, const std::string &message) {
    const bool page = request.path.rfind("/api/", 0) != 0;
    if (status == 401) response.setheader("WWW-Authenticate", "Bearer");
    if (status == 429) response.setheader("Retry-After", std::to_string(FAILEDKEYWINDOW.count()));
    if (page && status == 401)
        sendjoinpage(response, status);
    else
        senderror(response, status, message);
}

// GET /k/KEY: the link a key is given as. It keeps the key in an HttpOnly,
// SameSite=Strict cookie and sends the browser to the role's page: the
// game master's screen, or the player's own sheet.
void openlink(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &address = args.request.remoteaddress;
    if (!keyallowed(&context.throttle, address, std::chrono::steady_clock::now()))
        return refuse(args.request, response, 429, "too many wrong keys from this address: wait a minute");
    const std::optional<viewer> who = keyviewer(context, args.params[0], address);
    if (!who) return sendjoinpage(response, 404);
    response.setheader("Set-Cookie", std::string(COOKIE) + "=" + args.params[0] + "; Path=/; Max-Age=" +
                                         std::to_string(COOKIESECONDS) + "; HttpOnly; SameSite=Strict");
    response.setheader("Location", isgm(*who) ? "/gm" : "/sheet/" + who->character);
    response.status = 303;
}

const route ROUTES[] = {{"GET", "/k/{}", openlink, false, bodykind::none, audience::anyone}};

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
            refuse(request, response, 429, "too many wrong keys from this address: wait a minute");
            return false;
        }
        if (std::optional<viewer> found = keyviewer(context, key, request.remoteaddress)) who = *found;
    }
    switch (accessfor(who, each.who, each.writes, routecharacter(each, params), context.others)) {
        case grant::allowed:
            return true;
        case grant::summary:
            refuse(request, response, 403, "the game master shows the other characters on the party page only");
            return false;
        case grant::refused:
            break;
    }
    if (!who.known)
        refuse(request, response, 401,
               key.empty() ? "this server needs a key (Authorization: Bearer KEY)"
                           : "this key is not one of the server's");
    else
        refuse(request, response, 403, "this key may not use this page or resource");
    return false;
}
