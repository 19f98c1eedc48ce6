// The route table of quorlen serve and the one dispatcher behind it. The
// HTTP library hands every request of every method to dispatch(), which
// reads the body itself, never more than MAXFILEBYTES of it (413), finds the
// route by path and method (404, 405 with Allow), checks the token of a
// write (401) and the body's media type (415), then runs the route's
// handler. Every answer carries the security headers, and every error
// answer a JSON body.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "server/serve.h"

namespace {

std::vector<route> routetable() {
    std::vector<route> table;
    for (const std::span<const route> group :
         {characterroutes(), tableroutes(), checkroutes(), rollroutes(), pageroutes()})
        table.insert(table.end(), group.begin(), group.end());
    return table;
}

const std::vector<route> &routes() {
    static const std::vector<route> table = routetable();
    return table;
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

bool bodyaccepted(bodykind kind, const httplib::Request &request) {
    const std::string type = mediatype(request.get_header_value("Content-Type"));
    if (kind == bodykind::text) return type == "text/plain";
    if (kind == bodykind::json) return type == "application/json";
    return true;
}

bool authorised(const servecontext &context, const httplib::Request &request) {
    if (context.token.empty()) return true;
    const std::string value = request.get_header_value("Authorization");
    constexpr std::string_view BEARER = "Bearer ";
    if (value.size() < BEARER.size() || lowercase(value.substr(0, BEARER.size())) != "bearer ") return false;
    return sametoken(std::string_view(value).substr(BEARER.size()), context.token);
}

// The message of an error the HTTP library answered by itself.
const char *librarymessage(int status) {
    switch (status) {
        case 400:
            return "malformed request";
        case 404:
            return "no such page or resource";
        case 413:
            return "the body is larger than 1 MiB";
        case 414:
            return "the request line is too long";
        case 416:
            return "unsatisfiable range";
        default:
            return "request refused";
    }
}

// Reads a request's body, a chunked one too, stopping past MAXFILEBYTES.
// Returns 0, or the status of the refusal: 413 too large, 400 malformed.
int readbody(const httplib::Request &request, const httplib::ContentReader &reader, std::string *body,
             httplib::Response &response) {
    // A declared length over MAXFILEBYTES is read past by the library, which
    // then answers 413 with the connection still in step; a length beyond
    // any upload is refused at once, before a byte of it is read, and one
    // that is no number ("-5") is malformed.
    const std::string declared = request.get_header_value("Content-Length");
    if (!std::all_of(declared.begin(), declared.end(), [](char c) { return c >= '0' && c <= '9'; })) return 400;
    if (declared.size() > 8) return 413;
    bool fits = true;
    const bool read = reader([&](const char *data, size_t length) {
        fits = body->size() + length <= MAXFILEBYTES;
        if (fits) body->append(data, length);
        return fits;
    });
    if (read) return 0;
    return !fits || response.status == 413 ? 413 : 400;
}

void dispatch(servecontext &context, const httplib::Request &request, const std::string &body,
              httplib::Response &response) {
    // HEAD is answered as GET, without the body.
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    std::string allowed;
    std::vector<std::string> params;
    for (const route &each : routes()) {
        if (!matchroute(each.pattern, request.path, &params)) continue;
        if (method != each.method) {
            allowed += allowed.empty() ? each.method : std::string(", ") + each.method;
            continue;
        }
        if (each.writes && !authorised(context, request)) {
            response.set_header("WWW-Authenticate", "Bearer");
            return senderror(response, 401, "this change needs the server's token (Authorization: Bearer TOKEN)");
        }
        if (!bodyaccepted(each.body, request))
            return senderror(
                response, 415,
                each.body == bodykind::text ? "the body must be text/plain" : "the body must be application/json");
        return each.handler(context, routeargs{request, params, body}, response);
    }
    if (allowed.empty()) return senderror(response, 404, "no such page or resource");
    if (allowed.find("GET") != std::string::npos) allowed += ", HEAD";
    response.set_header("Allow", allowed);
    senderror(response, 405, "method " + request.method + " is not allowed here");
}

}  // namespace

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

void installroutes(httplib::Server &server, servecontext &context) {
    server.set_default_headers({
        {"Content-Security-Policy", "default-src 'self'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    });
    const auto handler = [&context](const httplib::Request &request, httplib::Response &response) {
        dispatch(context, request, std::string(), response);
    };
    // The methods that take a body read it here, within its limit; a body
    // left unread ends the connection, for its bytes are no next request.
    const auto withbody = [&context](const httplib::Request &request, httplib::Response &response,
                                     const httplib::ContentReader &reader) {
        std::string body;
        const int refused = readbody(request, reader, &body, response);
        if (refused == 0) return dispatch(context, request, body, response);
        response.set_header("Connection", "close");
        senderror(response, refused, refused == 413 ? librarymessage(413) : "malformed body");
    };
    // Every path goes to the one dispatcher ([\s\S] also takes a decoded newline).
    const std::string everything = "[\\s\\S]*";
    server.Get(everything, handler);
    server.Post(everything, withbody);
    server.Put(everything, withbody);
    server.Patch(everything, withbody);
    server.Delete(everything, handler);
    server.Options(everything, handler);
    // The library's own refusals (a bad request line, 413, a path no
    // pattern took) get a JSON body too; a handler's error keeps its own.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &response) {
            if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            senderror(response, response.status, librarymessage(response.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
        senderror(response, 500, "internal error");
    });
}

void senderror(httplib::Response &response, int status, const std::string &message) {
    sendjson(response, nlohmann::json{{"error", message}}, status);
}

void sendjson(httplib::Response &response, const nlohmann::json &body, int status) {
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                         "application/json");
}

void sendorderedjson(httplib::Response &response, const nlohmann::ordered_json &body, int status) {
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
                         "application/json");
}

void sendjsontext(httplib::Response &response, const std::string &body, int status) {
    response.status = status;
    response.set_content(body, "application/json");
}

nlohmann::json parsejson(const std::string &body) {
    return nlohmann::json::parse(body, nullptr, false);
}
