// The page routes, the frame every page shares and the assets. The pages
// are built on the server: the script only adds what needs the API (live
// totals, saving, rolls), and the Content-Security-Policy allows no inline
// script or style, so both assets are served from /static/.
#include "server/pages.h"

#include "core/rolls/skillroll.h"
#include "core/sheet/sheet.h"
#include "server/html.h"

extern const char STYLESHEET[];
extern const size_t STYLESHEETSIZE;
extern const char SCRIPT[];
extern const size_t SCRIPTSIZE;
extern const char NEWSCRIPT[];
extern const size_t NEWSCRIPTSIZE;
extern const char ICON[];
extern const size_t ICONSIZE;

namespace {

// The pages' own rules, then the sheet renderer's (which the sheet page's
// markup uses as quorlen sheet --format html does).
void stylesheet(servecontext &, const routeargs &, httpresponse &response) {
    static const std::string both = std::string(STYLESHEET, STYLESHEETSIZE) + SHEETCSS;
    response.set_content(both, "text/css; charset=utf-8");
}

void script(servecontext &, const routeargs &, httpresponse &response) {
    response.set_content(SCRIPT, SCRIPTSIZE, "text/javascript; charset=utf-8");
}

void newscript(servecontext &, const routeargs &, httpresponse &response) {
    response.set_content(NEWSCRIPT, NEWSCRIPTSIZE, "text/javascript; charset=utf-8");
}

void icon(servecontext &, const routeargs &, httpresponse &response) {
    response.set_content(ICON, ICONSIZE, "image/svg+xml");
}

const route ROUTES[] = {
    {"GET", "/", partypage, false, bodykind::none, audience::anykey},
    {"GET", "/sheet/{}", sheetpage, false, bodykind::none, audience::characters},
    {"GET", "/new", newcharacterpage, false, bodykind::none},
    {"GET", "/gm", gmpage, false, bodykind::none},
    {"GET", "/encounter/{}", encounterpage, false, bodykind::none},
    {"GET", "/encounter/{}/view", encounterview, false, bodykind::none, audience::anykey},
    {"GET", "/static/style.css", stylesheet, false, bodykind::none, audience::anyone},
    {"GET", "/static/app.js", script, false, bodykind::none, audience::anyone},
    {"GET", "/static/new.js", newscript, false, bodykind::none, audience::anyone},
    {"GET", "/static/icon.svg", icon, false, bodykind::none, audience::anyone},
};

}  // namespace

std::span<const route> pageroutes() {
    return ROUTES;
}

std::string pagestart(const std::string &title, const char *page) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           htmlescape(title) +
           " · quorlen</title>\n<link rel=\"stylesheet\" href=\"/static/style.css\">\n<link rel=\"icon\" "
           "href=\"/static/icon.svg\">\n"
           "<script src=\"/static/app.js\" defer></script>\n</head>\n<body data-page=\"" +
           htmlescape(page) +
           "\">\n<nav class=\"top\"><a href=\"/\">Party</a><a href=\"/gm\">Game master</a>"
           "<span id=\"status\" role=\"status\"></span></nav>\n";
}

std::string pageend() {
    return "</body>\n</html>\n";
}

void sendpage(httpresponse &response, const std::string &html) {
    response.set_content(html, "text/html; charset=utf-8");
}

std::string skillfields(const servecontext &context, const std::string &prefix) {
    std::string html = "<label>Difficulty <select id=\"" + prefix + "difficulty\"><option value=\"\">none</option>";
    for (const difficultyentry &entry : difficultiesof(context.rules)) {
        const std::string modifier = (entry.modifier > 0 ? "+" : "") + std::to_string(entry.modifier);
        html += "<option value=\"" + htmlescape(entry.name) + "\">" + htmlescape(entry.name) + " (" + modifier +
                ")</option>";
    }
    return html + "</select></label>\n<label>Modifiers <input id=\"" + prefix +
           "modifiers\" autocomplete=\"off\" placeholder=\"+10 -5\"><small>whole numbers, blanks "
           "apart</small></label>\n<label class=\"check\"><input "
           "type=\"checkbox\" id=\"" +
           prefix + "moving\"> Moving maneuver</label>\n";
}
