// The encounters API: the encounters of the folder beside the characters,
// each one's state, a new one, and one action appended, as the command line
// appends it (the same core call, the same answer), and the odds of its
// fight. Every change is an event "encounter" with the new state, so the
// game master's tracker follows it live, and an entry of the table's feed
// in words, which the players' views follow.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/text.h"
#include "core/encounter/encounteractions.h"
#include "core/encounter/encounterlog.h"
#include "core/encounter/encountertext.h"
#include "core/encounter/simulate.h"
#include "server/serve.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

bool haveencounters(const servecontext &context, httpresponse &response) {
    if (context.encountersfd >= 0) return true;
    senderror(response, makeerror(errorcode::noencountersfolder, "", ""));
    return false;
}

uint64_t logsize(const servecontext &context, const std::string &name, bool *present) {
    struct stat info;
    *present = fstatat(context.encountersfd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    return *present ? static_cast<uint64_t>(info.st_size) : 0;
}

// GET /api/encounters: [{"name", "round", "combatants"}], round and count
// null for a file that cannot be read.
void listall(servecontext &context, const routeargs &, httpresponse &response) {
    if (!haveencounters(context, response)) return;
    ordered_json list = ordered_json::array();
    for (const std::string &name : listencounters(context)) {
        const result<encounterlog> log = showencounter(context.encountersfd, name, &context.encounterreplays);
        list.push_back({{"name", name},
                        {"round", log ? ordered_json(log->state.round) : ordered_json(nullptr)},
                        {"combatants", log ? ordered_json(log->state.combatants.size()) : ordered_json(nullptr)}});
    }
    sendorderedjson(response, list);
}

// GET /api/encounters/{name}: the state, as quorlen encounter show --format json prints it.
void showone(servecontext &context, const routeargs &args, httpresponse &response) {
    if (!haveencounters(context, response)) return;
    const result<encounterlog> log = showencounter(context.encountersfd, args.params[0], &context.encounterreplays);
    if (!log) return senderror(response, log.error());
    sendorderedjson(response, encounterjson(log->state));
}

// POST /api/encounters {"name"}: 201 and what quorlen encounter new --format json prints.
void create(servecontext &context, const routeargs &args, httpresponse &response) {
    if (!haveencounters(context, response)) return;
    json body;
    if (!readbodyobject(args.body, &body, response)) return;
    std::optional<std::string> given;
    bodyreader read{body};
    read.text("name", &given);
    if (!read.error && !given) read.error = makeerror(errorcode::missingfield, "name", "");
    if (read.error) return senderror(response, *read.error);
    const std::string name = *given;
    actor who;
    if (!readactor(context, args.request, body, &who, response)) return;
    const result<appended> made = newencounter(context.encountersfd, name);
    if (!made) return senderror(response, made.error());
    sendorderedjson(response, appendedjson(*made), 201);
    announceencounter(context, name, &made->state);
    publishfeed(context, feedentry("encounter", appendedtext(*made), who, {{"encounter", name}}), who);
}

// An action of the API under way on an encounter, from its start to its
// feed entry.
class acting {
  public:
    acting(servecontext &context, std::string name) : context_(context), name_(std::move(name)) {
        const std::lock_guard<std::mutex> guard(context_.encounterslock);
        context_.encounteracting[name_]++;
    }
    ~acting() {
        const std::lock_guard<std::mutex> guard(context_.encounterslock);
        if (--context_.encounteracting[name_] == 0) context_.encounteracting.erase(name_);
    }
    acting(const acting &) = delete;
    acting &operator=(const acting &) = delete;

  private:
    servecontext &context_;
    std::string name_;
};

// The new lines of an encounter's log, from byte from to at most
// MAXFEEDBYTES further, whole lines only.
constexpr size_t MAXFEEDBYTES = 256 * 1024;
std::string appendedlines(const servecontext &context, const std::string &name, uint64_t from, uint64_t to) {
    std::string bytes(static_cast<size_t>(std::min<uint64_t>(to - from, MAXFEEDBYTES)), '\0');
    const int fd = openat(context.encountersfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return "";
    const ssize_t got = pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(from));
    close(fd);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    const size_t end = bytes.rfind('\n');
    bytes.resize(end == std::string::npos ? 0 : end + 1);
    return bytes;
}

// POST /api/encounters/{name}/actions: one action, as the command line's,
// answered as quorlen encounter ACTION --format json prints it.
void act(servecontext &context, const routeargs &args, httpresponse &response) {
    json body;
    if (!haveencounters(context, response) || !readbodyobject(args.body, &body, response)) return;
    const result<encounterrequest> request = requestfromjson(body);
    if (!request) return senderror(response, request.error());
    actor who;
    if (!readactor(context, args.request, body, &who, response)) return;
    acting under(context, args.params[0]);
    storesource source(context);
    const result<appended> done =
        actencounter(context.encountersfd, args.params[0], *request,
                     sourcesfrom(source, request->kind, context.encountersdir), &context.encounterreplays);
    if (!done) return senderror(response, done.error());
    sendorderedjson(response, appendedjson(*done));
    announceencounter(context, args.params[0], &done->state);
    // Each action is an entry of the table's feed, in the words the command
    // line prints: an attack names attacker and target, a round's end who
    // bled, whose stun ran out and who fell.
    publishfeed(context,
                feedentry("encounter", appendedtext(*done), who,
                          {{"encounter", args.params[0]}, {"action", actionname(done->action.kind)}}),
                who);
    for (const combatant &fighter : done->before.combatants)
        if (fighter.character) announcecondition(context, fighter.from);
}

// POST /api/encounters/{name}/simulate {"fights", "seed"}: the fight's odds
// from its state, as quorlen simulate --format json prints them; nothing
// is written.
void simulate(servecontext &context, const routeargs &args, httpresponse &response) {
    json body;
    if (!haveencounters(context, response) || !readbodyobject(args.body, &body, response)) return;
    const result<simulaterequest> request = simulaterequestfromjson(body);
    if (!request) return senderror(response, request.error());
    storesource source(context);
    const result<simulation> counted =
        simulateencounter(context.encountersfd, args.params[0], *request,
                          sourcesfrom(source, actionkind::attack, context.encountersdir), &context.encounterreplays);
    if (!counted) return senderror(response, counted.error());
    sendorderedjson(response, simulationjson(*counted));
}

constexpr route ROUTES[] = {
    {"GET", "/api/encounters", listall, false, bodykind::none},
    {"POST", "/api/encounters", create, true, bodykind::json},
    {"GET", "/api/encounters/{}", showone, false, bodykind::none},
    {"POST", "/api/encounters/{}/actions", act, true, bodykind::json},
    {"POST", "/api/encounters/{}/simulate", simulate, false, bodykind::json},
};

}  // namespace

std::vector<std::string> listencounters(const servecontext &context) {
    std::vector<std::string> names;
    // A descriptor of its own: a listing's place in the folder is never shared.
    const int fd =
        context.encountersfd >= 0 ? openat(context.encountersfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0) close(fd);
        return names;
    }
    while (const dirent *entry = readdir(dir)) {
        struct stat info;
        if (validencountername(entry->d_name) &&
            fstatat(context.encountersfd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::span<const route> encounterroutes() {
    return ROUTES;
}

void openencounters(servecontext *context) {
    const std::filesystem::path characters(context->charactersdir);
    const std::filesystem::path parent =
        characters.has_parent_path() && characters.filename() != "" ? characters.parent_path() : characters / "..";
    context->encountersdir = (parent / "encounters").string();
    mkdir(context->encountersdir.c_str(), 0755);
    context->encountersfd = open(context->encountersdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (context->encountersfd < 0)
        std::fprintf(stderr, "quorlen serve: warning: cannot open the encounters folder %s: %s\n",
                     context->encountersdir.c_str(), std::strerror(errno));
}

void closeencounters(servecontext *context) {
    if (context->encountersfd >= 0) close(context->encountersfd);
    context->encountersfd = -1;
}

void announceencounter(servecontext &context, const std::string &name, const encounterstate *state) {
    if (context.encountersfd < 0 || !validencountername(name)) return;
    bool present = false;
    const uint64_t size = logsize(context, name, &present);
    std::optional<uint64_t> grewfrom;  // the size last announced, when the log grew beside the server
    {
        const std::lock_guard<std::mutex> guard(context.encounterslock);
        const auto known = context.encounterversions.find(name);
        const uint64_t version = present ? size : UINT64_MAX;
        if (known != context.encounterversions.end() && known->second == version) return;
        if (state == nullptr && present && known != context.encounterversions.end() && known->second < size &&
            context.encounteracting.count(name) == 0)
            grewfrom = known->second;
        if (known == context.encounterversions.end() && context.encounterversions.size() >= ANNOUNCEDFILES)
            context.encounterversions.clear();
        context.encounterversions[name] = version;
    }
    ordered_json data{{"name", name}, {"state", nullptr}};
    if (state != nullptr) {
        data["state"] = encounterjson(*state);
    } else if (present) {
        const result<encounterlog> log = showencounter(context.encountersfd, name, &context.encounterreplays);
        if (log) data["state"] = encounterjson(log->state);
        // The actions the command line appended, in its words; their names
        // as the encounter has them now.
        const std::string lines = log && grewfrom ? appendedlines(context, name, *grewfrom, size) : "";
        for (size_t at = 0; at < lines.size();) {
            const size_t end = lines.find('\n', at);
            encounteraction action;
            if (!parseaction(std::string_view(lines).substr(at, end - at), &action)) {
                const actor gm;
                publishfeed(context,
                            feedentry("encounter", actiontext(action, log->state), gm,
                                      {{"encounter", name}, {"action", actionname(action.kind)}}),
                            gm);
            }
            at = end + 1;
        }
    }
    const std::string text = jsontext(data);
    // The state holds the creatures' hits: the game master's alone.
    publish(context, "encounter", std::string_view(text).substr(0, text.size() - 1), replayto::missed, gmreaders());
}
