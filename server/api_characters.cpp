// The characters API: the party list, each sheet as JSON, the file's text
// to read and to replace, and value changes by line. Every change names the
// ETag it was made against (If-Match), so a save over a file that changed
// meanwhile, in another browser or in a text editor, is refused (412).
#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/rolllog.h"
#include "core/base/seeds.h"
#include "core/base/text.h"
#include "core/creation/creation.h"
#include "core/game/creationtables.h"
#include "core/sheet/patch.h"
#include "core/sheet/sheet.h"
#include "server/serve.h"

using nlohmann::json;

// The tags of an If-Match or If-None-Match value ("*", or a list).
std::vector<std::string> splittags(const std::string &value) {
    std::vector<std::string> tags;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        std::string tag = value.substr(start, end - start);
        const size_t first = tag.find_first_not_of(" \t");
        const size_t last = tag.find_last_not_of(" \t");
        if (first != std::string::npos) tags.push_back(tag.substr(first, last - first + 1));
        start = end + 1;
    }
    return tags;
}

// A conditional GET: true (after answering 304) when the client's copy is current.
bool notmodified(const httprequest &request, const std::string &etag, httpresponse &response) {
    for (const std::string &tag : splittags(request.headervalue("If-None-Match")))
        if (tag == etag || tag == "*") {
            response.status = 304;
            response.setheader("ETag", etag);
            return true;
        }
    return false;
}

std::optional<coreerror> versionrefusal(const httprequest &request, const std::string &file, const std::string &etag,
                                        bool needed) {
    const std::vector<std::string> match = splittags(request.headervalue("If-Match"));
    if (match.empty()) return needed ? std::optional(makeerror(errorcode::versionneeded, "", "")) : std::nullopt;
    if (match[0] == "*" || std::find(match.begin(), match.end(), etag) != match.end()) return std::nullopt;
    return makeerror(errorcode::versionstale, "", file);
}

coreerror savefailure(const std::string &file, const std::string &reason) {
    return makeerror(errorcode::cannotwrite, "", file, {reason.empty() ? "the write failed" : reason});
}

namespace {

// The body of a new character: its texts, "seed" or "dice", "file"; false
// (after answering 400) when a member is not what it must be.
bool readnewrequest(const std::string &body, newrequest *request, std::string *file, httpresponse &response) {
    constexpr size_t MAXTEXT = 1024, MAXDICE = 64;
    json object;
    if (!readbodyobject(body, &object, response)) return false;
    bodyreader read{object};
    read.members({{"name", &request->name, MAXTEXT},
                  {"people", &request->people, MAXTEXT},
                  {"profession", &request->profession, MAXTEXT},
                  {"file", file, MAXTEXT}});
    read.seed(&request->seed);
    read.d100s(MAXDICE, &request->dice);
    if (read.error) senderror(response, *read.error);
    return !read.error;
}

// A party entry: the file, and the name and level its reader finds.
json partyentry(servecontext &context, const std::string &file) {
    json entry = {{"file", file}, {"name", nullptr}, {"nivel", nullptr}};
    std::string bytes;
    if (readcharacter(&context.store, file, &bytes) != readstatus::ok) return entry;
    auto sheet = std::make_unique<charactersheet>();
    loadsheet(context.game, bytes, file, sheet.get());
    entry["name"] = validutf8(sheet->character.name);
    entry["nivel"] = sheet->character.nivel;
    return entry;
}

void listparty(servecontext &context, const routeargs &, httpresponse &response) {
    json out = json::array();
    for (const std::string &file : listcharacters(&context.store)) out.push_back(partyentry(context, file));
    sendjson(response, out);
}

void getsource(servecontext &context, const routeargs &args, httpresponse &response) {
    std::string bytes;
    if (!readforanswer(context, args.params[0], &bytes, response)) return;
    const std::string etag = etagof(bytes);
    if (notmodified(args.request, etag, response)) return;
    response.setheader("ETag", etag);
    response.setcontent(bytes, "text/plain; charset=utf-8");
}

// The precondition of a change from its headers; false (after answering
// 428) when it names none, or (after answering 412) when it names two that
// cannot both hold: If-Match wants the file, If-None-Match: * wants none.
bool readprecondition(const httprequest &request, precondition *expected, httpresponse &response) {
    const std::vector<std::string> nonematch = splittags(request.headervalue("If-None-Match"));
    const std::vector<std::string> match = splittags(request.headervalue("If-Match"));
    if (!match.empty() && std::find(nonematch.begin(), nonematch.end(), "*") != nonematch.end()) {
        senderror(response, makeerror(errorcode::versionsclash, "", ""));
        return false;
    }
    if (nonematch.size() == 1 && nonematch[0] == "*" && match.empty()) {
        expected->mustnotexist = true;
        return true;
    }
    if (!match.empty()) {
        expected->anyexisting = match.size() == 1 && match[0] == "*";
        expected->etags = match;
        return true;
    }
    senderror(response, makeerror(errorcode::versionorcreate, "", ""));
    return false;
}

// Tells the open event streams that a file was saved.
void announcesave(servecontext &context, const std::string &file, const std::string &etag) {
    announcefile(context, "saved", file, etag, false);
}

// Saves bytes under a precondition and answers: 200 with the new ETag (201
// for a new file), 412 when the file is not the expected one.
void save(servecontext &context, const std::string &file, const std::string &bytes, const precondition &expected,
          httpresponse &response) {
    std::string etag, reason;
    switch (writecharacter(&context.store, file, bytes, expected, &etag, &reason)) {
        case writestatus::ok:
            announcesave(context, file, etag);
            response.setheader("ETag", etag);
            return sendjson(response, {{"file", file}, {"etag", etag}}, expected.mustnotexist ? 201 : 200);
        case writestatus::stale:
            return senderror(
                response,
                makeerror(expected.mustnotexist ? errorcode::existsalready : errorcode::versionstale, "", file));
        case writestatus::notplain:
            return senderror(response, makeerror(errorcode::notplainfile, "", file));
        case writestatus::busy:
            return senderror(response, makeerror(errorcode::busy, "", file));
        case writestatus::failed:
            return senderror(response, savefailure(file, reason));
    }
}

void putsource(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &file = args.params[0];
    if (!validcharname(file)) return senderror(response, makeerror(errorcode::notcharname, "", validutf8(file)));
    precondition expected;
    if (!readprecondition(args.request, &expected, response)) return;
    save(context, file, args.body, expected, response);
}

void getsheet(servecontext &context, const routeargs &args, httpresponse &response) {
    std::string bytes;
    if (!readforanswer(context, args.params[0], &bytes, response)) return;
    const std::string etag = etagof(bytes);
    if (notmodified(args.request, etag, response)) return;
    const std::string &file = args.params[0];
    const auto sheet = context.sheets.find(file, etag, [&] {
        auto read = std::make_unique<charactersheet>();
        loadsheet(context.game, bytes, file, read.get());
        return sheettojson(*read, 0);
    });
    response.setheader("ETag", etag);
    sendjsontext(response, *sheet);
}

// The changes of a PATCH or preview body; false (after answering 400) when
// the body is not a list of {"line", "field", "value"}.
bool readchanges(const std::string &body, std::vector<valuechange> *changes, httpresponse &response) {
    const json list = parsejson(body);
    const auto refuse = [&](coreerror why) {
        senderror(response, why);
        return false;
    };
    if (list.is_discarded()) return refuse(makeerror(errorcode::notjson, "", ""));
    if (!list.is_array()) return refuse(makeerror(errorcode::bodytype, "", "", {"a list of changes"}));
    if (list.size() > MAXCHANGES)
        return refuse(makeerror(errorcode::toomanychanges, "", "", {std::to_string(MAXCHANGES)}));
    for (const json &change : list) {
        if (!change.is_object()) return refuse(makeerror(errorcode::changeshape, "", "", {"line", "field", "value"}));
        const auto line = change.find("line"), field = change.find("field"), value = change.find("value");
        if (line == change.end() || !line->is_number_unsigned() || *line < 1 || *line > UINT32_MAX)
            return refuse(makeerror(errorcode::changemember, "line", "", {"a line number from 1"}));
        if (field == change.end() || !field->is_string())
            return refuse(makeerror(errorcode::changemember, "field", "", {"a text"}));
        if (value == change.end() || !value->is_number_integer() || *value < INT32_MIN || *value > INT32_MAX)
            return refuse(makeerror(errorcode::changemember, "value", "", {"a whole number"}));
        changes->push_back({line->get<uint32_t>(), field->get<std::string>(), value->get<int32_t>()});
    }
    return true;
}

// The current text of a file with the changes made, and the sheet it gives
// (editsheet). Answers (and returns false) 404, 412 when the file is not
// the version If-Match names, 400 when a change cannot be made.
bool edit(servecontext &context, const routeargs &args, const std::vector<valuechange> &changes, bool needmatch,
          std::string *etag, std::optional<sheetedit> *edited, httpresponse &response) {
    const std::string &file = args.params[0];
    std::string bytes;
    if (!readforanswer(context, file, &bytes, response)) return false;
    *etag = etagof(bytes);
    const std::vector<std::string> match = splittags(args.request.headervalue("If-Match"));
    if (const std::optional<coreerror> refused = versionrefusal(args.request, file, *etag, needmatch)) {
        senderror(response, *refused);
        return false;
    }
    result<sheetedit> made = editsheet(context.game, file, bytes, changes);
    if (!made) {
        senderror(response, made.error());
        return false;
    }
    edited->emplace(std::move(*made));
    return true;
}

void preview(servecontext &context, const routeargs &args, httpresponse &response) {
    std::vector<valuechange> changes;
    if (!readchanges(args.body, &changes, response)) return;
    std::string etag;
    std::optional<sheetedit> edited;
    if (!edit(context, args, changes, false, &etag, &edited, response)) return;
    response.setheader("ETag", etag);
    sendjsontext(response, sheettojson(*edited->sheet, 0));
}

void patchsheet(servecontext &context, const routeargs &args, httpresponse &response) {
    std::vector<valuechange> changes;
    if (!readchanges(args.body, &changes, response)) return;
    std::string etag;
    std::optional<sheetedit> edited;
    if (!edit(context, args, changes, true, &etag, &edited, response)) return;
    precondition expected;
    expected.etags = {etag};
    std::string newetag, reason;
    switch (writecharacter(&context.store, args.params[0], edited->text, expected, &newetag, &reason)) {
        case writestatus::ok:
            announcesave(context, args.params[0], newetag);
            response.setheader("ETag", newetag);
            return sendjsontext(response, sheettojson(*edited->sheet, 0));
        case writestatus::stale:
            return senderror(response, makeerror(errorcode::savedmeanwhile, "", args.params[0]));
        case writestatus::busy:
            return senderror(response, makeerror(errorcode::busy, "", args.params[0]));
        case writestatus::notplain:
        case writestatus::failed:
            return senderror(response, savefailure(args.params[0], reason));
    }
}

// A new character (quorlen new): the body {"name", "people", "profession",
// "seed" or "dice", "file"}, the file named by "file" or else by the name,
// created only where no file or ledger is (409). Answers 201 with the JSON
// quorlen new prints.
void createcharacter(servecontext &context, const routeargs &args, httpresponse &response) {
    newrequest request;
    std::string file;
    if (!readnewrequest(args.body, &request, &file, response)) return;
    const creationrules creation = creationrulesof(context.rules, context.game.stats);
    for (const rulegroup group : {rulegroup::creation, rulegroup::development}) {
        const std::string problem = groupproblem(context.rules, group, context.game.stats);
        if (!problem.empty()) return senderror(response, makeerror(errorcode::creationtables, "", "", {problem}));
    }
    request.time = utcnow();
    const result<newcharacter> made =
        makecharacter(context.game, creation, developrules{&context.rules, context.game.stats}, request);
    if (!made) return senderror(response, made.error());
    if (file.empty()) file = characterfilename(made->name);
    if (!validcharname(file)) return senderror(response, makeerror(errorcode::notcharname, "", validutf8(file)));
    std::string ledgerbytes, etag, reason;
    const coreerror exists = makeerror(errorcode::fileexists, "", file);
    if (readledgerfile(&context.store, file, &ledgerbytes) != readstatus::notfound) return senderror(response, exists);
    precondition expected;
    expected.mustnotexist = true;
    switch (
        writecharacter(&context.store, file, made->text, expected, &etag, &reason, jsontext(ledgerjson(made->entry)))) {
        case writestatus::ok:
            break;
        case writestatus::stale:
        case writestatus::notplain:
            return senderror(response, exists);
        case writestatus::busy:
            return senderror(response, makeerror(errorcode::busy, "", file));
        case writestatus::failed:
            return senderror(response, savefailure(file, reason));
    }
    announcefile(context, "saved", file, etag, false);
    response.setheader("ETag", etag);
    sendorderedjson(response, newcharacterjson(*made, file), 201);
}

// The peoples and professions a character can be made of (quorlen new --list).
void creationlist(servecontext &context, const routeargs &, httpresponse &response) {
    sendorderedjson(response, creationlistjson(creationrulesof(context.rules, context.game.stats)));
}

const route ROUTES[] = {
    {"GET", "/api/characters", listparty, false, bodykind::none, audience::anykey},
    {"POST", "/api/characters", createcharacter, true, bodykind::json},
    {"GET", "/api/creation", creationlist, false, bodykind::none},
    {"GET", "/api/characters/{}", getsheet, false, bodykind::none, audience::characters},
    {"PATCH", "/api/characters/{}", patchsheet, true, bodykind::json, audience::characters},
    {"POST", "/api/characters/{}/preview", preview, false, bodykind::json, audience::characters},
    {"GET", "/api/characters/{}/source", getsource, false, bodykind::none, audience::characters},
    {"PUT", "/api/characters/{}/source", putsource, true, bodykind::text, audience::characters},
};

}  // namespace

bool readforanswer(servecontext &context, const std::string &file, std::string *bytes, httpresponse &response) {
    // A name that is no file's name of the folder names nothing there; one
    // that only looks like one (a path, a hidden file) is a wrong request.
    if (!validcharname(file)) {
        senderror(response, file.size() > 5 && file.ends_with(".char")
                                ? makeerror(errorcode::notcharname, "", validutf8(file))
                                : makeerror(errorcode::charactermissing, "", validutf8(file)));
        return false;
    }
    switch (readcharacter(&context.store, file, bytes)) {
        case readstatus::ok:
            return true;
        case readstatus::notfound:
        case readstatus::notplain:
            senderror(response, makeerror(errorcode::charactermissing, "", file));
            return false;
        case readstatus::toolarge:
            // A file of the folder too large to serve is the server's fault, not the request's.
            senderror(response, makeerror(errorcode::storedtoolarge, "", file, {sizetext(MAXFILEBYTES)}));
            return false;
        case readstatus::failed:
            senderror(response, makeerror(errorcode::cannotread, "", file, {"the read failed"}));
            return false;
    }
    return false;
}

std::span<const route> characterroutes() {
    return ROUTES;
}
