// quorlen serve: what the route table, the API groups and the pages share.
// One server holds one game, loaded once and only read afterwards, and one
// characters folder; a request changes neither the working directory nor
// any process-wide state, except the C library's random generator, which a
// seeded roll holds under dicelock() from its seeding to its last draw.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.h"
#include "core/base/numbers.h"
#include "core/base/rolllog.h"
#include "core/encounter/encounterfile.h"
#include "core/game/ruletables.h"
#include "core/game/source.h"
#include "core/keys/access.h"
#include "quorlen/quorlen.h"
#include "server/engine.h"
#include "server/sheetmemo.h"
#include "server/store.h"
#include "server/wire.h"

struct servecontext {
    quorlen_game game{};        // the tables, shared read-only by every request
    ruletables rules;           // the rules tables, loaded with them, read-only too
    std::string datadir;        // the tables' folder
    std::string charactersdir;  // the characters folder, as given
    charstore store;            // the characters folder
    sheetmemo sheets;           // the sheets computed last, one per file
    std::string token;          // empty: writes need no token
    // What loading the tables gave, table by table (the check says it).
    quorlen_gamereport loaded{};
    // Keys: whether every request needs one (listening beyond loopback, or
    // --require-keys), what players see of the others' sheets, the keys
    // file as it is now, and the failed keys per address.
    bool keysrequired = false;
    othersview others = othersview::summary;
    keycache keys;
    keythrottle throttle;
    std::string listenhost;                 // the host of --listen
    std::vector<std::string> allowedhosts;  // --allow-host names, lower case
    httpengine *engine = nullptr;           // null until the socket is bound

    // The encounters folder beside the characters folder (fd -1: none could
    // be opened, and the encounter routes say so) and the size of each
    // encounter's log last announced (a log only grows, so its size is its
    // version).
    std::string encountersdir;
    int encountersfd = -1;
    std::mutex encounterslock;
    std::map<std::string, uint64_t> encounterversions;
    // The actions of the API under way on each encounter: while one is, a
    // change seen on disk is not put in the feed (the action puts its own,
    // with its visibility).
    std::map<std::string, unsigned> encounteracting;
    // The logs' replays kept between requests, so that reading or acting
    // on a long fight replays only what was appended since.
    encountercache encounterreplays;

    // The version of each file last announced on the event streams (none:
    // removed), so that a save's own write is not announced again as a
    // change on disk. At most ANNOUNCEDFILES names, then forgotten.
    std::mutex announcedlock;
    std::map<std::string, std::optional<std::string>> announced;
    // The condition event last sent for each character file, under the same lock.
    std::map<std::string, std::string> conditionsannounced;

    // The roll log of --log (fd -1: none) and the number of its last line,
    // under the lock, which also keeps the rolls' events in the log's order.
    std::mutex rollslock;
    rolllog log;
    uint64_t rolls = 0;
};
constexpr size_t ANNOUNCEDFILES = 4096;

// The lock of the C library's one random generator.
std::mutex &dicelock();

// What a handler gets: the request, the path's {} segments, in order (as
// the admitting step matched them), and the body (at most MAXFILEBYTES,
// read by the engine; a JSON body nests at most MAXJSONDEPTH levels).
struct routeargs {
    const httprequest &request;
    const std::vector<std::string> &params;
    const std::string &body;
};
using routehandler = void (*)(servecontext &context, const routeargs &args, httpresponse &response);

// The media type a route's body must have, if it takes one.
enum class bodykind { none, text, json };

// One line of the route table: method, path pattern ("{}" matches one
// segment), handler, whether it writes (and so needs the token when the
// server has one), the body it takes, and who may use it when keys are
// required (none declared: the game master alone).
struct route {
    const char *method;
    const char *pattern;
    routehandler handler;
    bool writes;
    bodykind body;
    audience who = audience::gm;
};

// The routes of each group, gathered by the route table.
std::span<const route> characterroutes();
std::span<const route> tableroutes();
std::span<const route> checkroutes();
std::span<const route> rollroutes();
std::span<const route> developmentroutes();
std::span<const route> conditionroutes();
// Announces the condition of a character file as event "condition"
// {"file", "condition"} when it is not the one announced last.
void announcecondition(servecontext &context, const std::string &file);
std::span<const route> pageroutes();
std::span<const route> encounterroutes();
std::span<const route> keyroutes();

// Opens (making it when missing) the encounters folder beside the
// characters folder; a folder that cannot be opened is a warning on
// standard error.
void openencounters(servecontext *context);
void closeencounters(servecontext *context);
// The valid encounter names of the encounters folder, regular files only, sorted.
std::vector<std::string> listencounters(const servecontext &context);
// Announces an encounter changed (by an action of the API or beside the
// server) as event "encounter" {"name", "state"} when its log grew since
// last announced; a log removed is {"name", "state": null}. state: the
// state an action of the server returned, published as it is; without it
// the log is read (from where its kept replay stopped), and each action
// appended beside the server since last announced is an entry of the
// table's feed.
void announceencounter(servecontext &context, const std::string &name, const encounterstate *state = nullptr);

// What the engine asks of the route table: admitting a request (Host,
// route, method, Origin, token, body type), answering it, the error bodies
// and the common headers.
httphandlers routehandlers(servecontext &context);
// The keys' step of admission, where keys are required: a request whose
// key may not use the route is answered here (401 without a valid key,
// the join page for a page; 403 for a key of another role or character;
// 429 for an address whose keys failed too often) and false returned.
// The key of an "Authorization: Bearer KEY" header (the scheme's case
// ignored); none without such a header.
std::optional<std::string> bearerkey(const httprequest &request);
// The key a request offers: the Authorization header's bearer key, else
// the cookie's; "" when it offers none.
std::string offeredkey(const httprequest &request);
// Closes the event streams opened with a key that is no longer one (the
// keys file changed: a key revoked), at once.
void endrevokedstreams(servecontext &context);
// Who a request admitted by admitbykey speaks for: the game master where
// no keys are required.
viewer requestviewer(servecontext &context, const httprequest &request);
bool admitbykey(servecontext &context, const httprequest &request, const route &each,
                const std::vector<std::string> &params, httpresponse &response);
// Whether a Host value names this server: the listen address, the address
// the client reached, localhost, a loopback address or an --allow-host name.
bool ownhost(const servecontext &context, const std::string &host, const std::string &localaddress);
// Whether an Origin (or Referer) value is this server's own origin for the
// request's Host value.
bool ownorigin(std::string_view origin, std::string_view host);
// Sends an event to every open event stream (GET /api/events) its readers
// name: every stream, or only the game master's and those of the
// characters named.
void publish(const servecontext &context, std::string_view event, std::string_view data, replayto replay,
             const eventreaders &readers = std::nullopt);
// The readers of what only the game master sees: the streams of every
// event (reader "").
eventreaders gmreaders();
// Announces a file's new version (null: removed) as event with data
// {"file", "etag"}; with onlynew, only when it is not the version announced last.
void announcefile(servecontext &context, std::string_view event, const std::string &file,
                  const std::optional<std::string> &etag, bool onlynew);

// Matches a decoded path against a pattern; fills params on a match.
bool matchroute(std::string_view pattern, std::string_view path, std::vector<std::string> *params);
// Compares two texts in time that depends on their lengths only.
bool sametoken(std::string_view given, std::string_view expected);

// ---- The table's feed -------------------------------------------------------

// Who made an act (a character file, "" for the game master) and who may
// see it.
struct actor {
    std::string by;
    visibility seen = visibility::all;
};
// The actor of a request: the viewer its key speaks for, with the body's
// "visibility" ("all" when absent or null); false, after answering 400,
// for a visibility that is none of the four.
bool readactor(servecontext &context, const httprequest &request, const nlohmann::json &body, actor *who,
               httpresponse &response);
// The streams that see an act of who with sight wanted (sightof): for
// sight::full every stream (none named) or those named; for sight::rolled
// the roller's alone, or no stream at all (an empty list).
eventreaders readersfor(const actor &who, sight wanted);
// One entry of the table's feed: {"kind", "line" (what was done, in
// words, lines apart by newlines), "by" (null for the game master),
// "visibility", "time"}, then the members of about (the encounter, the
// character file).
nlohmann::ordered_json feedentry(std::string_view kind, const std::string &line, const actor &who,
                                 const nlohmann::ordered_json &about = nlohmann::ordered_json::object());
// Shares an act that is not a roll: its entry as a line of the roll log
// (with --log) and as the event "feed" to the streams that may see it,
// replayed to every new stream, under the log's lock so that both keep
// one order.
void publishfeed(servecontext &context, const nlohmann::ordered_json &entry, const actor &who);

// ---- Characters -------------------------------------------------------------

// The server's source of what the acts read: the game and the rules tables
// loaded at start, character files by their names in the characters folder.
class storesource : public gamesource {
  public:
    explicit storesource(servecontext &context) : context(context) {}
    const std::string &datafolder() const override;
    const std::string &tablesfolder() const override;
    const quorlen_game &game() override;
    std::string gamefailure(const char *reader) override;
    std::vector<std::string> gamewarnings(const char *reader) override;
    const ruletables &rules() override;
    // nosuchname, naming the nearest files, for a name that is not a
    // plain file of the folder; cannotread or filetoolarge otherwise.
    result<std::string> characterfile(const std::string &name) override;
    // A plain file of the folder under the name, of at most MAXFILEBYTES,
    // as characterfile would read it; only its kind and size looked at.
    bool hascharacter(const std::string &name) override;
    // Beside the file in the characters folder; "" for a name that is not a character file's.
    std::string conditionlog(const std::string &name) override;
    const quorlen_gamereport &gamereport() override;
    // NAME.char.log of the characters folder, as development reads it:
    // ledgernotplain for anything but a plain file under its name.
    result<std::optional<std::string>> ledgerfile(const std::string &name) override;

  private:
    servecontext &context;
};

// Reads a character file of the folder for a handler; answers 404 or 500
// itself and returns false when there is no file to read.
bool readforanswer(servecontext &context, const std::string &file, std::string *bytes, httpresponse &response);

// The refusal of a change to file whose If-Match names no version (when
// needed) or none that is etag, the file's now; none when it may go on.
std::optional<coreerror> versionrefusal(const httprequest &request, const std::string &file, const std::string &etag,
                                        bool needed);
// A save of file that failed, reason the system's.
coreerror savefailure(const std::string &file, const std::string &reason);

// ---- Request bodies ---------------------------------------------------------

// Reads the members of a JSON request body into a use case's request; the
// first member of the wrong type stops it as badtype, and every later read
// leaves its target as it was. A member that is missing or null is left
// unset: null asks for what its absence asks ("seed": null draws a seed).
// One member of a body and where its value goes, read as the target's
// type asks (a seed's member is "seed"); a text at most most bytes long.
struct bodymember {
    const char *name;
    std::variant<std::string *, std::optional<std::string> *, std::vector<std::string> *, bool *,
                 std::optional<numbertext> *, std::vector<numbertext> *, std::optional<uint32_t> *>
        into;
    size_t most = SIZE_MAX;
};
struct bodyreader {
    const nlohmann::json &body;
    std::optional<coreerror> error{};
    // A text, toolong beyond most bytes.
    void text(const char *name, std::string *out, size_t most = SIZE_MAX);
    void text(const char *name, std::optional<std::string> *out, size_t most = SIZE_MAX);
    // A list of texts.
    void texts(const char *name, std::vector<std::string> *out);
    // true or false.
    void flag(const char *name, bool *out);
    // A whole number, as its text (which the use case reads and checks).
    void number(const char *name, std::optional<numbertext> *out);
    // A list of whole numbers, as their texts.
    void numbers(const char *name, std::vector<numbertext> *out);
    // A seed, 0 to 4294967295.
    void seed(std::optional<uint32_t> *out);
    // "dice": the d100s rolled at the table, a list of at most most
    // numbers from 1 to 100.
    void d100s(size_t most, std::optional<std::vector<uint32_t>> *out);
    // Each member of the list, in its order.
    void members(std::initializer_list<bodymember> list);
};
// The body of a request as a JSON object (parseboundedjson); false, after
// answering 400, when it is not one.
bool readbodyobject(const std::string &body, nlohmann::json *object, httpresponse &response);

// ---- Tables -----------------------------------------------------------------

// The texts of a data row of a loaded table (row -1: the header), null for
// a cell whose text found no room in the pool.
std::vector<const char *> tablerow(const quorlen_table *table, int32_t row);
// The chance in percent of each data row of a loaded d100 table, read from
// the game's index, and the rolls that no row covers.
struct d100odds {
    std::vector<int> chances;
    int uncovered;
};
d100odds tableodds(const quorlen_game &game, const quorlen_tablefile &file);

// ---- Answers ----------------------------------------------------------------

// A JSON error body {"error": message} with status.
void senderror(httpresponse &response, int status, const std::string &message);
// A request's field as the API spells it: "dice" is "\"dice\"".
std::string membername(std::string_view field);
// The HTTP status of an error of the core, by its kind: the one table.
int httpstatus(const coreerror &error);
// An error of the core as {"error": its text in the API's words, "code":
// its code's name}, with its status.
void senderror(httpresponse &response, const coreerror &error);
// A JSON body, compact, invalid UTF-8 replaced (never an exception).
void sendjson(httpresponse &response, const nlohmann::json &body, int status = 200);
// The same for JSON whose keys keep their order (the treasure's).
void sendorderedjson(httpresponse &response, const nlohmann::ordered_json &body, int status = 200);
// A JSON body already written as text, newline included (the sheet's).
void sendjsontext(httpresponse &response, const std::string &body, int status = 200);
// The tags of an If-Match or If-None-Match value ("*", or a list).
std::vector<std::string> splittags(const std::string &value);
// A conditional GET: true (after answering 304) when the client's copy is current.
bool notmodified(const httprequest &request, const std::string &etag, httpresponse &response);
// Parses a request body as JSON, without exceptions and within
// MAXJSONDEPTH; a discarded value (is_discarded()) when it is not JSON.
nlohmann::json parsejson(const std::string &body);
