// The HTTP engine of quorlen serve: HTTP/1.1 on asynchronous sockets, a few
// threads for every connection and for the handlers that only compute, and
// a pool for the handlers that work on files, so that an idle, slow or
// streaming connection holds a socket and never a thread, and a handler
// waiting on a file never holds up the others. Every limit is checked where the bytes
// arrive, before a handler runs; the route table above it sees only the two
// small types below. The pieces: server/session.* (one HTTP connection),
// server/eventstream.* (a stream of events and the ring replayed to new
// ones), server/wire.* (paths, hosts, compression, the head of an answer).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- Limits -------------------------------------------------------------------

// The request line and every header must arrive within HEADERSECONDS of the
// request's first byte and fit HEADERBYTES and HEADERCOUNT (beyond: 431).
constexpr std::chrono::seconds HEADERSECONDS{10};
constexpr size_t HEADERBYTES = 64 * 1024;
constexpr size_t HEADERCOUNT = 100;
// The request target, path and query (beyond: 414).
constexpr size_t TARGETBYTES = 8 * 1024;
// The body, after its header (its size is the route table's, httphandlers::bodybytes).
constexpr std::chrono::seconds BODYSECONDS{30};
// Bodies larger than SMALLBODYBYTES, or of a length not given, count
// against LARGEBODIESBYTES for all connections together (a chunked one at
// the route table's size), from their header until their answer is written;
// beyond, a request is answered 503. Small bodies are bounded by the
// connection limits alone.
constexpr size_t SMALLBODYBYTES = 64 * 1024;
constexpr size_t LARGEBODIESBYTES = 64 * 1024 * 1024;
// The body of a refused request is read and dropped, up to this much,
// before the connection closes (so that the client reads the refusal).
constexpr size_t LINGERBYTES = 4 * 1024 * 1024;
constexpr std::chrono::seconds LINGERSECONDS{2};
// A kept-alive connection with no request under way is closed after this.
constexpr std::chrono::seconds IDLESECONDS{60};
// Writing one answer, or one event of a stream.
constexpr std::chrono::seconds WRITESECONDS{30};
// Connections from one client address and in all; beyond, a new one is
// answered 503 and closed at once.
constexpr size_t ADDRESSCONNECTIONS = 128;
constexpr size_t CONNECTIONS = 2048;
// Event streams open at once, events waiting per stream (a stream that
// falls further behind is closed), and the comment sent when nothing else is.
constexpr size_t EVENTSTREAMS = 256;
constexpr size_t STREAMQUEUE = 64;
constexpr std::chrono::seconds HEARTBEATSECONDS{15};
// The last events kept for replay to a stream that reconnects (Last-Event-ID),
// by count and by their bytes together. One event's text is at most
// EVENTBYTES (a larger one is not sent): a roll of the most treasures one
// request may name fits, and it takes 64 of the largest events to push the
// others out of the ring, not a few that a client sends with a large body.
constexpr size_t EVENTRING = 200;
constexpr size_t EVENTBYTES = 256 * 1024;
constexpr size_t EVENTRINGBYTES = 16 * 1024 * 1024;
static_assert(EVENTRINGBYTES >= 64 * EVENTBYTES);
// Handlers that work on files (filework) run on a pool of their own, of
// FILETHREADS threads or as many as the io threads if more: they spend
// their time waiting on the disk (a save's fsyncs) or on a file's lock, so
// more of them than cores keep the disk busy. At most FILEWAITING such
// requests wait for a thread of it, beyond which a request is answered 503.
constexpr unsigned FILETHREADS = 16;
constexpr size_t FILEWAITING = 256;
// The file pool's threads run at this nice value: a fight's replay or a
// large log's reading takes the processor only when the pages and the
// sheets have had it.
constexpr int FILENICE = 10;
// After SIGINT or SIGTERM, requests under way may finish for this long;
// a handler still blocked on a file ABANDONSECONDS later is left behind:
// the process ends without it.
constexpr std::chrono::seconds GRACESECONDS{5};
constexpr std::chrono::seconds ABANDONSECONDS{2};
// Bodies from this size go out gzipped to a client that accepts it.
constexpr size_t GZIPBYTES = 1400;

// ---- Requests and answers ---------------------------------------------------------

struct httpheader {
    std::string name;
    std::string value;
};

struct httprequest {
    std::string method;         // as sent, HEAD included
    std::string target;         // as sent: path and query
    std::string path;           // the target's path, percent-decoded
    std::string localaddress;   // the address of this machine the client reached
    std::string remoteaddress;  // the client's address
    std::vector<httpheader> headers;
    // Left by the admitting step for the answering one: the route matched,
    // the path's segments it took, and whether its handler works on files.
    size_t route = 0;
    std::vector<std::string> params;
    bool filework = false;

    // The value of a header (names compare without case), "" when absent.
    std::string headervalue(std::string_view name) const;
    bool hasheader(std::string_view name) const;
};

struct httpresponse {
    int status = 200;
    std::vector<httpheader> headers;  // Content-Type among them
    std::string body;
    bool eventstream = false;  // a 200 that stays open as a stream of events
    std::string streamreader;  // who a stream is for: "" every event, else a reader name (eventreaders)
    std::string streamkey;     // the key a stream was opened with ("" none), to end it with the key

    // Sets a header, replacing one of the same name.
    void setheader(std::string_view name, std::string_view value);
    // Sets the body and its Content-Type.
    void setcontent(std::string text, std::string_view type);
    void setcontent(const char *data, size_t size, std::string_view type);
};

// What the engine asks of the routes above it.
struct httphandlers {
    // After the header, before any byte of the body: false refuses the
    // request with *response filled in (the body then stays unread).
    std::function<bool(httprequest &request, httpresponse *response)> admit;
    // The answer, with the body read; runs on an io thread, or on the file
    // pool when admit set request.filework.
    std::function<void(const httprequest &request, const std::string &body, httpresponse *response)> answer;
    // An error answer of the engine's own (a bad request, a limit passed).
    std::function<void(int status, const std::string &message, httpresponse *response)> error;
    // Headers every answer carries.
    std::vector<httpheader> common;
    // The largest body taken (beyond: 413).
    size_t bodybytes = 0;
};

// ---- The engine ---------------------------------------------------------------

struct httpengine;

// Binds host:port (port 0: a free one) with SO_REUSEADDR alone. Returns
// null with *error set when it cannot; *port gets the port bound.
httpengine *newengine(const std::string &host, int port, unsigned threads, httphandlers handlers, int *boundport,
                      std::string *error);
// Serves until stopengine(); then returns, with every connection closed.
void runengine(httpengine *engine);
// From any thread. The first call stops accepting, closes idle connections
// and event streams, lets requests under way finish for GRACESECONDS and
// then closes the rest; with now, everything stops at once.
void stopengine(httpengine *engine, bool now);
// Which streams a kept event is replayed to: only those that reconnect with
// a Last-Event-ID before it (missed), or also every newly opened one (always).
enum class replayto { missed, always };
// Which streams an event goes to: every one (none), or only those whose
// reader is named ("" the streams of every event, the game master's).
using eventreaders = std::optional<std::vector<std::string>>;
// Whether a stream for reader gets an event for readers.
bool readerof(const std::string &reader, const eventreaders &readers);
// Sends an event to every open event stream its readers name (from any
// thread), with the next id of the engine's counter, and keeps it for
// replay to the same streams. An event whose text would pass EVENTBYTES is
// not sent: false.
bool publishevent(httpengine *engine, std::string_view event, std::string_view data, replayto replay,
                  const eventreaders &readers = std::nullopt);
// Closes every open event stream whose key ended(key) says has ended (from
// any thread); a stream opened without a key is never asked about.
void closestreams(httpengine *engine, const std::function<bool(const std::string &key)> &ended);
void destroyengine(httpengine *engine);

// Raises this process's limit of open files to its hard limit; returns the
// limit now in force.
size_t raisefilelimit();
