// The page routes, the frame every page shares and the assets. The pages
// are built on the server from the templates of server/assets: the scripts
// only add what needs the API (live totals, saving, rolls). The
// Content-Security-Policy allows no inline script or style, so every
// script, the stylesheet, the icons and the web app manifest are served
// from /static/, each under a name that holds the hash of its bytes and
// cached for good; a page is revalidated by its ETag.
#include "server/pages.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/rolls/skillroll.h"
#include "core/sheet/sheet.h"
#include "server/html.h"
#include "server/store.h"

namespace {

// Characters of a content hash kept in an asset's name.
constexpr size_t HASHCHARS = 12;

// How an asset is sent, by the end of its file's name; files of other
// kinds (the templates) are never served.
struct assetkind {
    std::string_view extension;
    std::string_view type;
};
constexpr assetkind ASSETKINDS[] = {
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".webmanifest", "application/manifest+json"},
};

const embeddedfile *embedded(std::string_view name) {
    for (const embeddedfile &file : embeddedfiles())
        if (file.name == name) return &file;
    return nullptr;
}

// "/static/STEM.HASH.EXT" for a file's name and its bytes as sent.
std::string hashedpath(std::string_view source, std::string_view bytes) {
    const size_t dot = source.find('.');
    const std::string hash = etagof(bytes).substr(1, HASHCHARS);
    return "/static/" + std::string(source.substr(0, dot)) + "." + hash + std::string(source.substr(dot));
}

// A web app manifest, so that a phone can put a page on its home screen
// under name, opening start; the icons by their hashed paths, as pathof
// gives them.
template <typename paths>
std::string manifestjson(std::string_view name, std::string_view start, const paths &pathof) {
    nlohmann::ordered_json icons = nlohmann::ordered_json::array();
    icons.push_back({{"src", pathof("icon.svg")}, {"sizes", "any"}, {"type", "image/svg+xml"}});
    for (const char *size : {"192", "512"})
        icons.push_back({{"src", pathof(std::string("icon-") + size + ".png")},
                         {"sizes", std::string(size) + "x" + size},
                         {"type", "image/png"},
                         {"purpose", "any maskable"}});
    const nlohmann::ordered_json manifest = {
        {"name", name},
        {"short_name", name},
        {"description", "The table's sheets, rolls and fights"},
        {"start_url", start},
        {"scope", "/"},
        {"display", "standalone"},
        {"background_color", "#fbf8f2"},
        {"theme_color", "#6b3f1d"},
        {"icons", icons},
    };
    return manifest.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string assetpath(std::string_view source) {
    const servedasset *found = assetof(source);
    return found != nullptr ? found->path : std::string();
}

// Builds the served assets once: each script's imports ("./api.js") are
// rewritten to the hashed names of the modules they name, whose hashes are
// known first, so that a module's name changes whenever any module it
// loads does.
class assetbuilder {
  public:
    std::vector<servedasset> assets;

    assetbuilder() {
        for (const embeddedfile &file : embeddedfiles()) {
            const std::string_view name = file.name;
            // The sheet renderer's rules first, which the pages' own then
            // set in their colours.
            if (name.ends_with(".js"))
                script(name);
            else if (name.ends_with(".css"))
                add(name, SHEETCSS + std::string(file.bytes, file.size));
            else if (kindof(name) != nullptr)
                add(name, std::string(file.bytes, file.size));
        }
        add("manifest.webmanifest", manifest());
    }

  private:
    std::map<std::string, size_t, std::less<>> made_;
    std::vector<std::string> visiting_;

    static const assetkind *kindof(std::string_view name) {
        for (const assetkind &kind : ASSETKINDS)
            if (name.ends_with(kind.extension)) return &kind;
        return nullptr;
    }

    size_t add(std::string_view source, std::string bytes, std::vector<std::string> modules = {}) {
        servedasset asset{std::string(source), hashedpath(source, bytes), std::string(kindof(source)->type),
                          std::move(bytes), std::move(modules)};
        made_[asset.source] = assets.size();
        assets.push_back(std::move(asset));
        return assets.size() - 1;
    }

    // A script made with its imports hashed, by its place in assets; none
    // for a name that is no embedded script, or one that imports itself in
    // a loop.
    std::optional<size_t> script(std::string_view name) {
        if (const auto known = made_.find(name); known != made_.end()) return known->second;
        const embeddedfile *file = embedded(name);
        if (file == nullptr || std::find(visiting_.begin(), visiting_.end(), name) != visiting_.end()) return {};
        visiting_.emplace_back(name);
        const std::string_view text(file->bytes, file->size);
        std::string bytes;
        std::vector<std::string> modules;
        size_t at = 0;
        for (size_t open = text.find("\"./"); open != std::string_view::npos; open = text.find("\"./", at)) {
            const size_t close = text.find('"', open + 3);
            if (close == std::string_view::npos) break;
            const std::optional<size_t> imported = script(text.substr(open + 3, close - open - 3));
            bytes.append(text.substr(at, open + 1 - at));
            at = open + 1;
            if (!imported) continue;
            const servedasset &module = assets[*imported];
            bytes += "./" + module.path.substr(module.path.rfind('/') + 1);
            at = close;
            for (const std::string &each : module.modules)
                if (std::find(modules.begin(), modules.end(), each) == modules.end()) modules.push_back(each);
        }
        bytes.append(text.substr(at));
        visiting_.pop_back();
        const std::string path = hashedpath(name, bytes);
        modules.push_back(path);
        return add(name, std::move(bytes), std::move(modules));
    }

    std::string pathof(std::string_view source) const {
        const auto known = made_.find(source);
        return known != made_.end() ? assets[known->second].path : std::string();
    }

    // The manifest of the pages as a whole, opening on the party.
    std::string manifest() const {
        return manifestjson("quorlen", "/", [this](std::string_view source) { return pathof(source); });
    }
};

void asset(servecontext &, const routeargs &args, httpresponse &response) {
    for (const servedasset &each : servedassets())
        if (each.path == args.request.path) {
            response.setcontent(each.bytes, each.type);
            response.setheader("Cache-Control", "public, max-age=31536000, immutable");
            return;
        }
    senderror(response, makeerror(errorcode::noresource, "", ""));
}

const route ROUTES[] = {
    {"GET", "/", partypage, false, bodykind::none, audience::anykey},
    {"GET", "/sheet/{}", sheetpage, false, bodykind::none, audience::characters},
    {"GET", "/sheet/{}/manifest.webmanifest", sheetmanifestpage, false, bodykind::none, audience::characters},
    {"GET", "/new", newcharacterpage, false, bodykind::none},
    {"GET", "/gm", gmpage, false, bodykind::none},
    {"GET", "/encounter/{}", encounterpage, false, bodykind::none},
    {"GET", "/encounter/{}/view", encounterview, false, bodykind::none, audience::anykey},
    {"GET", "/static/{}", asset, false, bodykind::none, audience::anyone},
};

}  // namespace

std::span<const route> pageroutes() {
    return ROUTES;
}

std::string_view templatepart(std::string_view file, std::string_view part) {
    const embeddedfile *found = embedded(file);
    if (found == nullptr) return {};
    const std::string_view text(found->bytes, found->size);
    const std::string marker = "<!-- part " + std::string(part) + " -->\n";
    const size_t start = text.find(marker);
    if (start == std::string_view::npos || (start > 0 && text[start - 1] != '\n')) return {};
    const size_t from = start + marker.size();
    const size_t next = text.find("\n<!-- part ", from);
    return text.substr(from, next == std::string_view::npos ? std::string_view::npos : next + 1 - from);
}

const std::vector<servedasset> &servedassets() {
    static const std::vector<servedasset> assets = assetbuilder().assets;
    return assets;
}

const servedasset *assetof(std::string_view source) {
    for (const servedasset &each : servedassets())
        if (each.source == source) return &each;
    return nullptr;
}

std::string pagehtml(const viewer &who, const std::string &title, const char *page, std::string_view script,
                     const std::string &body, const std::string &manifest) {
    std::string scripts;
    if (const servedasset *entry = script.empty() ? nullptr : assetof(script)) {
        for (const std::string &module : entry->modules)
            if (module != entry->path) scripts += filltemplate(templatepart("page.html", "preload"), {{"src", module}});
        scripts += filltemplate(templatepart("page.html", "script"), {{"src", entry->path}});
    }
    return filltemplate(templatepart("page.html", "frame"),
                        {{"title", title},
                         {"theme", assetpath("theme.js")},
                         {"stylesheet", assetpath("style.css")},
                         {"icon", assetpath("icon.svg")},
                         {"touchicon", assetpath("icon-192.png")},
                         {"manifest", manifest.empty() ? assetpath("manifest.webmanifest") : manifest},
                         {"scripts", scripts},
                         {"page", page},
                         {"links", !who.known  ? std::string()
                                   : isgm(who) ? std::string(templatepart("page.html", "gmlinks"))
                                               : filltemplate(templatepart("page.html", "playerlinks"),
                                                              {{"file", urlsegment(who.character)}})},
                         {"body", body}});
}

void sendpage(const httprequest &request, httpresponse &response, const std::string &html, std::string_view type) {
    // A page is drawn from files that may change at any time: the browser
    // asks again each time, and is spared the bytes when they are the same.
    response.setheader("Cache-Control", "no-cache");
    const std::string etag = etagof(html);
    if (response.status == 200 && notmodified(request, etag, response)) return;
    response.setheader("ETag", etag);
    response.setcontent(html, type);
}

std::string sheetmanifest(const std::string &name, const std::string &file) {
    return manifestjson(name, "/sheet/" + urlsegment(file), assetpath);
}

std::string optionshtml(const std::vector<std::string> &names) {
    std::string html;
    for (const std::string &name : names)
        html += "<option value=\"" + htmlescape(name) + "\">" + htmlescape(name) + "</option>";
    return html;
}

std::string skillfields(const servecontext &context, const std::string &prefix) {
    std::string difficulties;
    for (const difficultyentry &entry : difficultiesof(context.rules)) {
        const std::string modifier = (entry.modifier > 0 ? "+" : "") + std::to_string(entry.modifier);
        difficulties += "<option value=\"" + htmlescape(entry.name) + "\">" + htmlescape(entry.name) + " (" + modifier +
                        ")</option>";
    }
    return filltemplate(templatepart("page.html", "skillfields"), {{"prefix", prefix}, {"difficulties", difficulties}});
}
