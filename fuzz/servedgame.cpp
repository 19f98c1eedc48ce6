// Shared set-up of the targets that drive the route table.
#include "fuzz/servedgame.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "fuzz/fuzzutil.h"

namespace {

// The bytes of every file of the characters and encounters folders as set up.
std::map<std::string, std::string> characterfiles, encounterfiles;

// Only joins the path under the scratch folder; nothing is created here.
std::string folderof(const std::string &name) {
    return scratchdir() + "/" + name;
}

// Removes every entry of a folder, keeping the folder itself (the server
// holds it open).
void emptyfolder(const std::string &dir) {
    DIR *listing = opendir(dir.c_str());
    check(listing != nullptr);
    // The names are gathered before anything is removed, because readdir leaves it unspecified
    // whether entries deleted during a listing still turn up.
    std::vector<std::string> names;
    while (const dirent *entry = readdir(listing))
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    closedir(listing);
    std::error_code ignored;
    for (const std::string &name : names) std::filesystem::remove_all(dir + "/" + name, ignored);
}

// Reads one level only. The keys are bare file names, which writefolder joins to a folder again,
// so the two together restore a folder's files byte for byte.
std::map<std::string, std::string> readfolder(const std::string &dir) {
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // The subscript makes the entry even when there is nothing to read, so an empty file is
        // kept and later written back empty.
        files[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

void writefolder(const std::string &dir, const std::map<std::string, std::string> &files) {
    for (const auto &[name, bytes] : files)
        writebytes(dir + "/" + name, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

const std::vector<httpheader> &writeheaders() {
    static const std::vector<httpheader> headers = {{"Host", "127.0.0.1"},
                                                    {"Content-Type", "application/json"},
                                                    {"Authorization", std::string("Bearer ") + SERVEDTOKEN}};
    return headers;
}

// Takes the game as a parameter instead of calling served(), because makeencounter uses it while
// served() is still initialising its static, and re-entering that initialisation is undefined.
httpresponse askof(servedgame &game, const std::string &method, const std::string &target,
                   const std::vector<httpheader> &headers, const std::string &body) {
    httprequest request;
    request.method = method;
    request.target = target;
    // Only the part before the query is decoded: "/api/skill?x=1" gives "/api/skill". Without a
    // '?', find returns npos and substr keeps the whole target.
    request.path = decodepath(std::string_view(target).substr(0, target.find('?')));
    request.localaddress = "127.0.0.1";
    request.headers = headers;
    httpresponse response;
    // When admit refuses, answer is not run and the response stays as admit left it.
    if (game.handlers.admit(request, &response)) game.handlers.answer(request, body, &response);
    if (method == "HEAD") response.body.clear();
    return response;
}

// The starting encounter, made through the routes as a client makes it.
void makeencounter(servedgame &game) {
    const std::string actions = std::string("/api/encounters/") + SERVEDENCOUNTER + "/actions";
    const std::string create = std::string("{\"name\":\"") + SERVEDENCOUNTER + "\"}";
    check(askof(game, "POST", "/api/encounters", writeheaders(), create).status == 201);
    // The order matters: everyone is added before initiative is rolled, and "next" comes last to
    // start the first turn. The seed is fixed rather than chosen per process.
    for (const char *body :
         {R"({"action":"add","character":"brenna.char"})", R"({"action":"add","character":"idris.char"})",
          R"({"action":"add","creature":"Salteador","count":2})", R"({"action":"add","creature":"Lobo de la estepa"})",
          R"({"action":"initiative","seed":7})", R"({"action":"next"})"})
        check(askof(game, "POST", actions, writeheaders(), body).status == 200);
}

// The data folder is copied first and every path points into the copy, so requests that write
// leave QUORLEN_DATA_DIR untouched. The object is never freed, so references to its context stay
// good until the process ends.
servedgame *setup() {
    silencestdout();
    auto *made = new servedgame;
    servecontext &context = made->context;
    const std::string data = folderof("data");
    std::filesystem::copy(QUORLEN_DATA_DIR, data, std::filesystem::copy_options::recursive);
    context.datadir = data;
    context.charactersdir = data + "/characters";
    std::string error;
    check(openstore(&context.store, context.charactersdir, &error));
    quorlen_newgamesized(&context.game, data.c_str(), 1, &context.loaded);
    loadruletables(data, &context.rules);
    openencounters(&context);
    check(context.encountersfd >= 0);
    check(openlog(folderof("rolls.log"), {}, &context.log, &error));
    context.token = SERVEDTOKEN;
    context.listenhost = "127.0.0.1";
    context.allowedhosts = {"mesa.local"};
    made->handlers = routehandlers(context);
    // Taken before any request has run, so it holds the characters as copied.
    characterfiles = readfolder(context.charactersdir);
    return made;
}

}  // namespace

servedgame &served() {
    static servedgame *made = [] {
        servedgame *game = setup();
        makeencounter(*game);
        // Taken after makeencounter, so restoring brings back the encounter already under way, not
        // an empty folder.
        encounterfiles = readfolder(game->context.encountersdir);
        return game;
    }();
    return *made;
}

httpresponse ask(const std::string &method, const std::string &target, const std::vector<httpheader> &headers,
                 const std::string &body) {
    return askof(served(), method, target, headers, body);
}

void checkanswer(const httpresponse &response, bool api) {
    check(response.status >= 100 && response.status < 600);
    std::string type;
    for (const httpheader &header : response.headers)
        if (header.name == "Content-Type") type = header.value;
    // A prefix test, so a type with parameters such as "application/json; charset=utf-8" counts
    // too. With no Content-Type header, type stays empty and isjson is false.
    const bool isjson = type.rfind("application/json", 0) == 0;
    if (response.status >= 400) check(isjson || (!api && type.rfind("text/html", 0) == 0));
    // An empty body passes even when labelled JSON, as in the answer to a HEAD request, whose body
    // askof clears.
    if (!isjson || response.body.empty()) return;
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // check catches.
    const nlohmann::json read = nlohmann::json::parse(response.body, nullptr, false);
    check(!read.is_discarded());
    if (response.status >= 400) check(read.is_object() && read.contains("error") && read["error"].is_string());
}

void restoreserved() {
    servecontext &context = served().context;
    // Emptying comes before writing, since writing alone would leave behind files the last input
    // created.
    emptyfolder(context.charactersdir);
    writefolder(context.charactersdir, characterfiles);
    emptyfolder(context.encountersdir);
    writefolder(context.encountersdir, encounterfiles);
    check(ftruncate(context.log.fd, 0) == 0);
    // State held in memory is cleared along with the files, so that one input's entries don't
    // carry over into the next. The game and the rules tables stay as loaded.
    context.announced.clear();
    context.encounterversions.clear();
}
