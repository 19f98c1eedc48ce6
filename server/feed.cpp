// The table's feed: who made an act and who may see it, the streams that
// get it, and the entries of the acts that are not rolls (an encounter's
// actions, a character's development) on the event streams and in the
// roll log of --log.
#include <cstdio>
#include <string>

#include "core/base/json.h"
#include "core/base/rolllog.h"
#include "core/base/text.h"
#include "server/serve.h"

bool readactor(servecontext &context, const httprequest &request, const nlohmann::json &body, actor *who,
               httpresponse &response) {
    const viewer speaker = requestviewer(context, request);
    who->by = isgm(speaker) ? "" : speaker.character;
    std::optional<std::string> asked;
    bodyreader read{body};
    read.text("visibility", &asked);
    if (!read.error && asked && !readvisibility(*asked, &who->seen))
        read.error = makeerror(errorcode::actionunknown, "visibility", validutf8(*asked), {"all, gm, blind, self"});
    if (read.error) senderror(response, *read.error);
    return !read.error;
}

eventreaders readersfor(const actor &who, sight wanted) {
    if (wanted == sight::full && who.seen == visibility::all) return std::nullopt;
    std::vector<std::string> readers;
    if (wanted == sight::full) readers.emplace_back();  // the game master's streams
    const viewer roller{true, keyrole::player, who.by};
    if (!who.by.empty() && sightof(roller, who.seen, who.by) == wanted) readers.push_back(who.by);
    return readers;
}

nlohmann::ordered_json feedentry(std::string_view kind, const std::string &line, const actor &who,
                                 const nlohmann::ordered_json &about) {
    nlohmann::ordered_json entry{{"kind", kind},
                                 {"line", line},
                                 {"by", who.by.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(who.by)},
                                 {"visibility", visibilityname(who.seen)},
                                 {"time", utcnow()}};
    for (const auto &[name, value] : about.items()) entry[name] = value;
    return entry;
}

void publishfeed(servecontext &context, const nlohmann::ordered_json &entry, const actor &who) {
    const std::lock_guard<std::mutex> held(context.rollslock);
    std::string error;
    if (context.log.fd >= 0 && !appendlog(&context.log, nlohmann::ordered_json{{"feed", entry}}, &error))
        std::fprintf(stderr, "quorlen serve: %s\n", error.c_str());
    std::string data = jsontext(nlohmann::ordered_json{{"feed", entry}});
    data.pop_back();  // an event's data is one line
    publish(context, "feed", data, replayto::always, readersfor(who, sight::full));
}
