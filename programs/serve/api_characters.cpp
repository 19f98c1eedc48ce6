// The characters API: the party list, each sheet as JSON, the file's text
// to read and to replace, and value changes by line. Every change names the
// ETag it was made against (If-Match), so a save over a file that changed
// meanwhile, in another browser or in a text editor, is refused (412).
#include <memory>
#include <string>
#include <vector>

#include "programs/serve/serve.h"
#include "programs/serve/sheets.h"

namespace {

using nlohmann::json;

// The tags of an If-Match or If-None-Match value ("*", or a list).
std::vector<std::string> splittags(const std::string &value) {
    // Cuts the value at commas and trims spaces and tabs around each piece, so `"a", "b"` gives
    // two tags with their quotes kept. A header that was not sent reads as an empty string and
    // gives an empty list, which the callers take to mean that no condition was named.
    std::vector<std::string> tags;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(',', start);
        // Without a further comma the piece runs to the end of the value; start then becomes size
        // + 1, which ends the loop.
        if (end == std::string::npos) end = value.size();
        std::string tag = value.substr(start, end - start);
        const size_t first = tag.find_first_not_of(" \t");
        const size_t last = tag.find_last_not_of(" \t");
        // A piece of blanks, as after a trailing comma, is dropped and does not count as a tag.
        if (first != std::string::npos) tags.push_back(tag.substr(first, last - first + 1));
        start = end + 1;
    }
    return tags;
}

// Reads a character for a handler; answers 404 or 500 itself and returns
// false when there is no file to show.
bool readforanswer(servecontext &context, const std::string &file, std::string *bytes, httplib::Response &response) {
    if (!validcharname(file)) {
        // A refused name that still ends in .char, with something before it, is answered as a bad
        // request; other refused names, such as notes.txt, count as files that do not exist.
        senderror(response, file.size() > 5 && file.ends_with(".char") ? 400 : 404,
                  "not a character file name (plain NAME.char expected)");
        return false;
    }
    switch (readcharacter(&context.store, file, bytes)) {
        case readstatus::ok:
            return true;
        case readstatus::notfound:
        case readstatus::notplain:
            senderror(response, 404, "no character file " + file);
            return false;
        case readstatus::toolarge:
            senderror(response, 500, file + " is larger than 1 MiB");
            return false;
        case readstatus::failed:
            senderror(response, 500, "cannot read " + file);
            return false;
    }
    return false;
}

// A conditional GET: true (after answering 304) when the client's copy is current.
bool notmodified(const httplib::Request &request, const std::string &etag, httplib::Response &response) {
    // Tags are compared as exact text. The callers have read the file by now, so "*" matches
    // whatever version it holds. Without the header the list is empty and the full answer goes
    // out.
    for (const std::string &tag : splittags(request.get_header_value("If-None-Match")))
        if (tag == etag || tag == "*") {
            response.status = 304;
            response.set_header("ETag", etag);
            return true;
        }
    return false;
}

// A party entry: the file, and the name and level its reader finds.
json partyentry(servecontext &context, const std::string &file) {
    json entry = {{"file", file}, {"name", nullptr}, {"nivel", nullptr}};
    std::string bytes;
    auto character = std::make_unique<quorlen_character>();
    if (readcharacter(&context.store, file, &bytes) == readstatus::ok &&
        computesheet(&context.game, bytes, character.get())) {
        entry["name"] = character->name;
        entry["nivel"] = character->nivel;
    }
    return entry;
}

void listparty(servecontext &context, const routeargs &, httplib::Response &response) {
    // Made an array at the start, so a folder without characters answers [] and not null.
    json out = json::array();
    for (const std::string &file : listcharacters(&context.store)) out.push_back(partyentry(context, file));
    sendjson(response, out);
}

void getsource(servecontext &context, const routeargs &args, httplib::Response &response) {
    std::string bytes;
    if (!readforanswer(context, args.params[0], &bytes, response)) return;
    // The tag is taken from the same bytes that are sent, not from a second read, so it cannot
    // belong to another version than the text beside it.
    const std::string etag = etagof(bytes);
    if (notmodified(args.request, etag, response)) return;
    response.set_header("ETag", etag);
    response.set_content(bytes, "text/plain; charset=utf-8");
}

// The precondition of a change from its headers; false (after answering
// 428) when it names none.
bool readprecondition(const httplib::Request &request, precondition *expected, httplib::Response &response) {
    const std::vector<std::string> nonematch = splittags(request.get_header_value("If-None-Match"));
    const std::vector<std::string> match = splittags(request.get_header_value("If-Match"));
    // Creating needs "If-None-Match: *" alone. When If-Match is sent too, it decides and
    // If-None-Match is ignored; an If-None-Match with ordinary tags and no If-Match ends in the
    // 428 below.
    if (nonematch.size() == 1 && nonematch[0] == "*" && match.empty()) {
        expected->mustnotexist = true;
        return true;
    }
    if (!match.empty()) {
        // "*" counts as any existing version just when it is the sole tag; in a longer list it
        // stays one entry of etags.
        expected->anyexisting = match.size() == 1 && match[0] == "*";
        expected->etags = match;
        return true;
    }
    senderror(response, 428,
              "a change must name the version it was made against (If-Match: ETAG, or If-None-Match: * to create)");
    return false;
}

// Saves bytes under a precondition and answers: 200 with the new ETag (201
// for a new file), 412 when the file is not the expected one.
void save(servecontext &context, const std::string &file, const std::string &bytes, const precondition &expected,
          httplib::Response &response) {
    std::string etag;
    // The precondition is handed to the store and not tested here, so the comparison belongs to
    // the write. The etag is sent to the client on success only.
    switch (writecharacter(&context.store, file, bytes, expected, &etag)) {
        case writestatus::ok:
            response.set_header("ETag", etag);
            // A successful write under mustnotexist means the file is new, hence 201.
            return sendjson(response, {{"file", file}, {"etag", etag}}, expected.mustnotexist ? 201 : 200);
        case writestatus::stale:
            return senderror(response, 412,
                             expected.mustnotexist
                                 ? file + " already exists"
                                 : file + " changed since it was loaded: reload it, nothing was saved");
        case writestatus::notplain:
            return senderror(response, 404, file + " is not a plain file of the folder");
        case writestatus::failed:
            return senderror(response, 500, "cannot save " + file);
    }
}

void putsource(servecontext &context, const routeargs &args, httplib::Response &response) {
    const std::string &file = args.params[0];
    if (!validcharname(file)) return senderror(response, 400, "not a character file name (plain NAME.char expected)");
    precondition expected;
    if (!readprecondition(args.request, &expected, response)) return;
    save(context, file, args.request.body, expected, response);
}

const route ROUTES[] = {
    {"GET", "/api/characters", listparty, false, bodykind::none},
    {"GET", "/api/characters/{}/source", getsource, false, bodykind::none},
    {"PUT", "/api/characters/{}/source", putsource, true, bodykind::text},
};

}  // namespace

// The span points into an array that lives as long as the program, so the caller may keep it.
std::span<const route> characterroutes() {
    return ROUTES;
}
