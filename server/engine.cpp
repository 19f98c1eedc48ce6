// The HTTP engine: one session object per connection, on a strand of one
// io_context run by a few threads. A session waits for a request's first
// byte under the idle deadline, gathers the header itself (so its size and
// line count are bounded before the parser allocates anything), has it
// parsed, asks the route table whether to go on, reads the body under its
// own deadline, hands the work to the handler pool and writes the answer.
// The io threads never run a handler: a save's fsync or the check would
// otherwise hold up every connection that shares the thread.
#include "server/engine.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <charconv>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

bool samename(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

const char *reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Content Too Large";
        case 429:
            return "Too Many Requests";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 421:
            return "Misdirected Request";
        case 428:
            return "Precondition Required";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Where "\r\n\r\n" ends in text, searching from from; 0 when absent.
size_t headerend(std::string_view text, size_t from) {
    const size_t found = text.find("\r\n\r\n", from);
    return found == std::string_view::npos ? 0 : found + 4;
}

class session;

// The gzipped forms of the last bodies sent: a sheet read again and again,
// and the stylesheet and script of every page, are compressed once. A body
// is found by its hash and then compared whole; bodies above MEMOBYTES are
// compressed each time, so the memo stays within MEMOENTRIES * 2 * MEMOBYTES.
class gzipmemo {
  public:
    // The gzipped form of body, from the memo or made now.
    bool find(const std::string &body, std::string *packed) {
        const size_t hash = std::hash<std::string_view>()(body);
        {
            const std::lock_guard<std::mutex> guard(lock_);
            for (entry &each : entries_)
                if (each.hash == hash && each.plain == body) {
                    each.used = ++clock_;
                    *packed = each.packed;
                    return true;
                }
        }
        if (!gzipbody(body, packed)) return false;
        if (body.size() > MEMOBYTES) return true;
        const std::lock_guard<std::mutex> guard(lock_);
        if (entries_.size() < MEMOENTRIES) entries_.emplace_back();
        entry &oldest = *std::min_element(entries_.begin(), entries_.end(),
                                          [](const entry &a, const entry &b) { return a.used < b.used; });
        oldest = entry{hash, body, *packed, ++clock_};
        return true;
    }

  private:
    static constexpr size_t MEMOENTRIES = 32;
    static constexpr size_t MEMOBYTES = 64 * 1024;
    struct entry {
        size_t hash = 0;
        std::string plain, packed;
        unsigned long long used = 0;
    };
    std::mutex lock_;
    std::vector<entry> entries_;
    unsigned long long clock_ = 0;
};

}  // namespace

// The members are destroyed bottom up: the pool (joined by then) before
// the io_context, whose pending handlers hold the last sessions, before
// what a session's end updates.
// An event as sent, kept for the streams that reconnect after it.
struct keptevent {
    uint64_t id;
    replayto replay;
    std::shared_ptr<const std::string> text;
    eventreaders readers;
};

struct httpengine {
    httphandlers handlers;
    unsigned threads;
    gzipmemo gzipped;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{true};     // false once the io threads are done
    std::atomic<size_t> largebodies{0};  // bytes held for large bodies under way

    std::mutex lock;  // guards what follows
    std::map<std::string, size_t> peraddress;
    size_t connections = 0;
    size_t streams = 0;
    std::list<std::weak_ptr<session>> sessions;
    uint64_t lastid = 0;         // of the last event published
    std::deque<keptevent> kept;  // the last events, oldest first
    size_t keptbytes = 0;        // their texts' bytes

    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer retry{io};  // accepting again after a failure (no free descriptor)
    asio::strand<asio::io_context::executor_type> control{io.get_executor()};  // the stop and its grace timer
    asio::steady_timer grace{control};
    asio::thread_pool pool;

    httpengine(unsigned count, httphandlers given) : handlers(std::move(given)), threads(count), pool(count) {}
};

namespace {

class session : public std::enable_shared_from_this<session> {
  public:
    session(httpengine *engine, tcp::socket socket, std::string address)
        : engine_(engine),
          stream_(std::move(socket)),
          address_(std::move(address)),
          heartbeat_(stream_.get_executor()) {}

    ~session() {
        releasebody();
        const std::lock_guard<std::mutex> guard(engine_->lock);
        if (--engine_->peraddress[address_] == 0) engine_->peraddress.erase(address_);
        engine_->connections--;
        if (streaming_) engine_->streams--;
        engine_->sessions.erase(place_);
        // The last connection gone, a stop need not wait out its grace.
        if (engine_->stopping && engine_->running && engine_->sessions.empty())
            asio::post(engine_->control, [engine = engine_] { engine->grace.cancel(); });
    }

    void start(std::list<std::weak_ptr<session>>::iterator place) {
        place_ = place;
        beast::error_code ec;
        const tcp::endpoint local = stream_.socket().local_endpoint(ec);
        if (!ec) local_ = local.address().to_string();
        const tcp::endpoint remote = stream_.socket().remote_endpoint(ec);
        if (!ec) remote_ = remote.address().to_string();
        stream_.socket().set_option(tcp::no_delay(true), ec);
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->waitrequest(); });
    }

    // From any thread: the stop's first step closes what is not under way.
    void stopidle() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->streaming_ || self->idle_) self->close();
        });
    }
    void stopall() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
    }
    // Events arrive in the order of their ids; one the replay already sent is skipped.
    void sendevent(uint64_t id, std::shared_ptr<const std::string> text, std::shared_ptr<const eventreaders> readers) {
        asio::post(stream_.get_executor(), [self = shared_from_this(), id, text, readers] {
            if (id <= self->lastsent_) return;
            self->lastsent_ = id;
            if (!readerof(self->reader_, *readers)) return;
            self->queue(text);
        });
    }

  private:
    httpengine *engine_;
    beast::tcp_stream stream_;
    std::string address_, local_, remote_;
    std::list<std::weak_ptr<session>>::iterator place_;
    std::string buffer_;  // bytes read and not yet parsed
    size_t scanned_ = 0;  // of buffer_, searched for the header's end
    std::chrono::steady_clock::time_point started_;
    std::optional<http::request_parser<http::string_body>> parser_;
    httprequest request_;
    httpresponse response_;
    std::string out_;
    bool idle_ = false, closed_ = false, keepalive_ = true;
    bool streaming_ = false, writing_ = false;
    std::deque<std::shared_ptr<const std::string>> events_;
    size_t exempt_ = 0;      // events at the front of events_ beyond its limit: the head and the replay
    uint64_t lastsent_ = 0;  // the id of the last event queued
    std::string reader_;     // who the stream is for (httpresponse::streamreader)
    asio::steady_timer heartbeat_;
    size_t heldbody_ = 0;  // of the engine's large bodies, for this request

    // Holds room for a large body among all connections' (see
    // LARGEBODIESBYTES); false when there is none.
    bool holdbody() {
        const auto length = parser_->content_length();
        const size_t bytes = length ? static_cast<size_t>(*length) : engine_->handlers.bodybytes;
        if (parser_->is_done() || bytes <= SMALLBODYBYTES) return true;
        if (engine_->largebodies.fetch_add(bytes) + bytes > LARGEBODIESBYTES) {
            engine_->largebodies -= bytes;
            return false;
        }
        heldbody_ = bytes;
        return true;
    }
    void releasebody() {
        engine_->largebodies -= heldbody_;
        heldbody_ = 0;
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        heartbeat_.cancel();
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }

    // Waits for the next request's first byte under the idle deadline.
    void waitrequest() {
        if (closed_) return;
        if (engine_->stopping) return close();
        parser_.reset();
        releasebody();
        request_ = httprequest{};
        response_ = httpresponse{};
        scanned_ = 0;
        if (!buffer_.empty()) {
            idle_ = false;
            started_ = std::chrono::steady_clock::now();
            return readheader();
        }
        idle_ = true;
        stream_.expires_after(IDLESECONDS);
        // An idle connection holds a small buffer: most requests fit it.
        buffer_.shrink_to_fit();
        readsome(FIRSTREAD, [this] {
            idle_ = false;
            started_ = std::chrono::steady_clock::now();
            readheader();
        });
    }

    // Reads what the socket has, at most most bytes, into buffer_, then
    // goes on with next.
    static constexpr size_t FIRSTREAD = 2048, READ = 16 * 1024;
    template <class next>
    void readsome(size_t most, next then) {
        const size_t before = buffer_.size();
        const size_t room = std::min(most, HEADERBYTES + 4 - std::min(before, HEADERBYTES));
        buffer_.resize(before + room);
        stream_.async_read_some(asio::buffer(buffer_.data() + before, room),
                                [self = shared_from_this(), before, then](beast::error_code ec, size_t got) {
                                    self->buffer_.resize(before + got);
                                    if (ec) return self->close();
                                    then();
                                });
    }

    // Gathers the header: its end within HEADERBYTES and HEADERCOUNT lines
    // and HEADERSECONDS of the first byte.
    void readheader() {
        const std::string_view text(buffer_);
        const size_t end = headerend(text, scanned_ > 3 ? scanned_ - 3 : 0);
        const std::string_view header = text.substr(0, end == 0 ? std::min(text.size(), HEADERBYTES) : end);
        if (std::count(header.begin(), header.end(), '\n') > static_cast<long>(HEADERCOUNT + 2))
            return refuse(431, "more than 100 header lines");
        if (end > HEADERBYTES || (end == 0 && text.size() >= HEADERBYTES))
            return refuse(431, "the request's header is larger than 64 KiB");
        if (end == 0) {
            scanned_ = text.size();
            stream_.expires_at(started_ + HEADERSECONDS);
            return readsome(READ, [this] { readheader(); });
        }
        parseheader(end);
    }

    void parseheader(size_t end) {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(HEADERBYTES + 4));
        parser_->body_limit(static_cast<std::uint64_t>(engine_->handlers.bodybytes));
        parser_->eager(false);
        beast::error_code ec;
        const size_t used = parser_->put(asio::buffer(buffer_.data(), end), ec);
        if (ec == http::error::body_limit) {
            unreadbody_ = true;
            return refuse(413, "the body is larger than 1 MiB");
        }
        if (ec || !parser_->is_header_done()) return refuse(400, "malformed request");
        buffer_.erase(0, used);
        const auto &message = parser_->get();
        if (message.version() != 10 && message.version() != 11) return refuse(400, "malformed request");
        const std::string_view target = message.target();
        if (target.size() > TARGETBYTES) return refuse(414, "the request line is too long");
        if (target.empty() || target[0] != '/') return refuse(400, "malformed request");
        if (message.version() == 11 && message.count(http::field::host) != 1)
            return refuse(400, "the request must name one Host");
        request_.method = std::string(message.method_string());
        request_.target = std::string(target);
        request_.path = decodepath(target.substr(0, target.find('?')));
        request_.localaddress = local_;
        request_.remoteaddress = remote_;
        for (const auto &field : message)
            request_.headers.push_back({std::string(field.name_string()), std::string(field.value())});
        keepalive_ = message.keep_alive();
        if (!engine_->handlers.admit(request_, &response_)) {
            // The body stays unread: its bytes are no next request.
            if (!parser_->is_done()) keepalive_ = false, unreadbody_ = true;
            return write();
        }
        if (!holdbody()) {
            unreadbody_ = true;
            return refuse(503, "too many large requests under way: try again in a moment");
        }
        readbody();
    }

    void readbody() {
        if (parser_->is_done()) return answer();
        const auto go = [this] {
            stream_.expires_after(BODYSECONDS);
            http::async_read(stream_, bodybuffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
                if (ec == http::error::body_limit) {
                    self->unreadbody_ = true;
                    return self->refuse(413, "the body is larger than 1 MiB");
                }
                if (ec == beast::error::timeout || ec == asio::error::eof) return self->close();
                if (ec) return self->refuse(400, "malformed body");
                self->answer();
            });
        };
        // What was read past the header is the body's start.
        bodybuffer_.consume(bodybuffer_.size());
        const size_t moved = std::min(buffer_.size(), bodybuffer_.max_size());
        asio::buffer_copy(bodybuffer_.prepare(moved), asio::buffer(buffer_.data(), moved));
        bodybuffer_.commit(moved);
        buffer_.erase(0, moved);
        if (!samename(request_.get_header_value("Expect"), "100-continue")) return go();
        auto interim = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
        stream_.expires_after(WRITESECONDS);
        asio::async_write(stream_, asio::buffer(*interim),
                          [self = shared_from_this(), interim, go](beast::error_code ec, size_t) {
                              if (ec) return self->close();
                              go();
                          });
    }
    beast::flat_buffer bodybuffer_{64 * 1024};

    // The handler runs on the pool; the answer comes back to the strand.
    void answer() {
        // Bytes of a next request read along with the body stay for it.
        const auto rest = bodybuffer_.data();
        buffer_.insert(0, static_cast<const char *>(rest.data()), rest.size());
        bodybuffer_.consume(bodybuffer_.size());
        asio::post(engine_->pool, [self = shared_from_this(), work = asio::make_work_guard(engine_->io)] {
            try {
                self->engine_->handlers.answer(self->request_, self->parser_->get().body(), &self->response_);
            } catch (...) {
                self->response_ = httpresponse{};
                self->engine_->handlers.error(500, "internal error", &self->response_);
            }
            asio::post(self->stream_.get_executor(), [self] { self->write(); });
        });
    }

    void refuse(int status, const char *message) {
        keepalive_ = false;
        response_ = httpresponse{};
        engine_->handlers.error(status, message, &response_);
        write();
    }

    void write() {
        if (closed_) return;
        const bool head = request_.method == "HEAD";
        if (response_.eventstream && response_.status == 200 && !head) return openstream();
        if (engine_->stopping) keepalive_ = false;
        std::string body = std::move(response_.body);
        const bool compressible = body.size() >= GZIPBYTES;
        bool gzipped = false;
        if (compressible && acceptsgzip(request_.get_header_value("Accept-Encoding"))) {
            std::string packed;
            if (engine_->gzipped.find(body, &packed) && packed.size() < body.size()) {
                body = std::move(packed);
                gzipped = true;
            }
        }
        out_ = "HTTP/1.1 " + std::to_string(response_.status) + " " + reason(response_.status) + "\r\n";
        const auto add = [this](std::string_view name, std::string_view value) {
            out_.append(name).append(": ").append(value).append("\r\n");
        };
        // A header the answer sets itself (an asset's Cache-Control) stands for the common one.
        for (const httpheader &each : engine_->handlers.common)
            if (std::none_of(response_.headers.begin(), response_.headers.end(),
                             [&each](const httpheader &own) { return samename(own.name, each.name); }))
                add(each.name, each.value);
        for (const httpheader &each : response_.headers) add(each.name, each.value);
        if (compressible) add("Vary", "Accept-Encoding");
        if (gzipped) add("Content-Encoding", "gzip");
        if (response_.status != 304) add("Content-Length", std::to_string(body.size()));
        if (!keepalive_) add("Connection", "close");
        out_ += "\r\n";
        if (!head && response_.status != 304) out_ += body;
        stream_.expires_after(WRITESECONDS);
        asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (!ec && self->unreadbody_) return self->linger();
            if (ec || !self->keepalive_) return self->close();
            self->waitrequest();
        });
    }

    // A refused request's body may still be on its way: closing at once
    // would reset the connection and lose the answer for a client that
    // reads only once it has sent everything. Its bytes are read and
    // dropped, within LINGERBYTES and LINGERSECONDS.
    void linger() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.expires_after(LINGERSECONDS);
        lingered_ = 0;
        discard();
    }
    void discard() {
        buffer_.clear();
        readsome(READ, [this] {
            lingered_ += buffer_.size();
            if (lingered_ > LINGERBYTES) return close();
            discard();
        });
    }
    size_t lingered_ = 0;
    bool unreadbody_ = false;

    // ---- Event streams ----

    void openstream() {
        bool room = false;
        {
            const std::lock_guard<std::mutex> guard(engine_->lock);
            room = engine_->streams < EVENTSTREAMS;
            if (room) engine_->streams++;
        }
        if (!room) {
            response_ = httpresponse{};
            engine_->handlers.error(503, "too many event streams", &response_);
            keepalive_ = false;
            return write();
        }
        streaming_ = true;
        reader_ = response_.streamreader;
        std::string head = "HTTP/1.1 200 OK\r\n";
        for (const httpheader &each : engine_->handlers.common) head += each.name + ": " + each.value + "\r\n";
        for (const httpheader &each : response_.headers) head += each.name + ": " + each.value + "\r\n";
        head += "Connection: close\r\n\r\n: stream open\n\n";
        events_.push_back(std::make_shared<const std::string>(std::move(head)));
        replay();
        exempt_ = events_.size();
        writeevent();
        beat();
        // A closed client shows as the end of what it sends.
        stream_.expires_never();
        readsome(READ, [this] { drain(); });
    }

    // The kept events after the request's Last-Event-ID; without one, or
    // with an id this run never gave, those kept for every new stream.
    void replay() {
        const std::string given = request_.get_header_value("Last-Event-ID");
        uint64_t after = 0;
        const auto [end, failure] = std::from_chars(given.data(), given.data() + given.size(), after);
        const std::lock_guard<std::mutex> guard(engine_->lock);
        const bool resumed =
            !given.empty() && failure == std::errc() && end == given.data() + given.size() && after <= engine_->lastid;
        for (const keptevent &each : engine_->kept)
            if ((resumed ? each.id > after : each.replay == replayto::always) && readerof(reader_, each.readers))
                events_.push_back(each.text);
        lastsent_ = engine_->lastid;
    }

    void drain() {
        buffer_.clear();
        readsome(READ, [this] { drain(); });
    }

    void beat() {
        heartbeat_.expires_after(HEARTBEATSECONDS);
        heartbeat_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->closed_) return;
            static const auto comment = std::make_shared<const std::string>(": heartbeat\n\n");
            self->queue(comment);
            self->beat();
        });
    }

    void queue(std::shared_ptr<const std::string> text) {
        if (!streaming_ || closed_) return;
        if (events_.size() - exempt_ >= STREAMQUEUE) return close();  // it cannot keep up
        events_.push_back(std::move(text));
        if (!writing_) writeevent();
    }

    void writeevent() {
        if (events_.empty() || closed_) {
            writing_ = false;
            return;
        }
        writing_ = true;
        // The socket's own timer also bounds the reads of a stream, and a
        // write must not shorten them; the write is bounded by the queue.
        asio::async_write(stream_.socket(), asio::buffer(*events_.front()),
                          [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (ec) return self->close();
                              self->events_.pop_front();
                              if (self->exempt_ > 0) self->exempt_--;
                              self->writeevent();
                          });
    }
};

// A refused connection gets a short 503 if its socket takes it at once.
void refuseconnection(tcp::socket &socket, const httphandlers &handlers) {
    httpresponse response;
    handlers.error(503, "too many connections", &response);
    std::string out = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(response.body.size()) + "\r\n";
    for (const httpheader &each : response.headers) out += each.name + ": " + each.value + "\r\n";
    out += "\r\n" + response.body;
    ::send(socket.native_handle(), out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    beast::error_code ec;
    socket.close(ec);
}

void accept(httpengine *engine) {
    engine->acceptor.async_accept(asio::make_strand(engine->io), [engine](beast::error_code ec, tcp::socket socket) {
        if (engine->stopping) return;
        if (ec) {
            // Out of descriptors, most likely: try again shortly rather than spin.
            engine->retry.expires_after(std::chrono::milliseconds(50));
            engine->retry.async_wait([engine](beast::error_code waited) {
                if (!waited) accept(engine);
            });
            return;
        }
        beast::error_code peer;
        const tcp::endpoint remote = socket.remote_endpoint(peer);
        std::string address = peer ? std::string() : remote.address().to_string();
        std::shared_ptr<session> made;
        std::list<std::weak_ptr<session>>::iterator place;
        {
            const std::lock_guard<std::mutex> guard(engine->lock);
            size_t &mine = engine->peraddress[address];
            if (engine->connections < CONNECTIONS && mine < ADDRESSCONNECTIONS) {
                mine++;
                engine->connections++;
                made = std::make_shared<session>(engine, std::move(socket), address);
                place = engine->sessions.insert(engine->sessions.end(), made);
            } else if (mine == 0) {
                engine->peraddress.erase(address);
            }
        }
        if (made)
            made->start(place);
        else
            refuseconnection(socket, engine->handlers);
        accept(engine);
    });
}

std::vector<std::shared_ptr<session>> livesessions(httpengine *engine) {
    std::vector<std::shared_ptr<session>> live;
    const std::lock_guard<std::mutex> guard(engine->lock);
    for (const std::weak_ptr<session> &each : engine->sessions)
        if (std::shared_ptr<session> one = each.lock()) live.push_back(std::move(one));
    return live;
}

}  // namespace

std::string httprequest::get_header_value(std::string_view name) const {
    for (const httpheader &each : headers)
        if (samename(each.name, name)) return each.value;
    return std::string();
}

bool httprequest::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [name](const httpheader &each) { return samename(each.name, name); });
}

void httpresponse::set_header(std::string_view name, std::string_view value) {
    for (httpheader &each : headers)
        if (samename(each.name, name)) {
            each.value = std::string(value);
            return;
        }
    headers.push_back({std::string(name), std::string(value)});
}

void httpresponse::set_content(std::string text, std::string_view type) {
    body = std::move(text);
    set_header("Content-Type", type);
}

void httpresponse::set_content(const char *data, size_t size, std::string_view type) {
    set_content(std::string(data, size), type);
}

httpengine *newengine(const std::string &host, int port, unsigned threads, httphandlers handlers, int *boundport,
                      std::string *error) {
    auto engine = std::make_unique<httpengine>(std::max(1u, threads), std::move(handlers));
    beast::error_code ec;
    tcp::resolver resolver(engine->io);
    const auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, ec);
    if (ec || found.empty()) {
        *error = "unknown address";
        return nullptr;
    }
    const tcp::endpoint endpoint = found.begin()->endpoint();
    tcp::acceptor &acceptor = engine->acceptor;
    // SO_REUSEADDR alone: a restarted server binds at once over its old
    // connections in TIME_WAIT, while a port that another server listens
    // on stays refused (SO_REUSEPORT would share it silently).
    if (!acceptor.open(endpoint.protocol(), ec) && !acceptor.set_option(tcp::acceptor::reuse_address(true), ec) &&
        !acceptor.bind(endpoint, ec) && !acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
        *boundport = acceptor.local_endpoint().port();
        return engine.release();
    }
    *error = ec == asio::error::address_in_use ? "the port is in use by another program" : ec.message();
    return nullptr;
}

void runengine(httpengine *engine) {
    accept(engine);
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < engine->threads; i++) threads.emplace_back([engine] { engine->io.run(); });
    engine->io.run();
    for (std::thread &thread : threads) thread.join();
    engine->running = false;
    engine->pool.join();
}

void stopengine(httpengine *engine, bool now) {
    if (now) {
        engine->stopping = true;
        engine->io.stop();
        return;
    }
    asio::post(engine->control, [engine] {
        if (engine->stopping.exchange(true)) return;
        beast::error_code ec;
        engine->acceptor.close(ec);
        engine->retry.cancel();
        const std::vector<std::shared_ptr<session>> live = livesessions(engine);
        if (live.empty()) return;
        for (const std::shared_ptr<session> &each : live) each->stopidle();
        engine->grace.expires_after(GRACESECONDS);
        engine->grace.async_wait([engine](beast::error_code) {
            for (const std::shared_ptr<session> &each : livesessions(engine)) each->stopall();
        });
    });
}

bool readerof(const std::string &reader, const eventreaders &readers) {
    return !readers || reader.empty() || std::find(readers->begin(), readers->end(), reader) != readers->end();
}

void publishevent(httpengine *engine, std::string_view event, std::string_view data, replayto replay,
                  const eventreaders &readers) {
    std::string fields = "event: " + std::string(event.substr(0, event.find_first_of("\r\n"))) + "\n";
    size_t start = 0;
    while (start <= data.size()) {
        const size_t end = std::min(data.find('\n', start), data.size());
        fields.append("data: ").append(data.substr(start, end - start)).append("\n");
        start = end + 1;
    }
    fields += "\n";
    // The id, the ring and the sending are under one lock, so that every
    // stream gets the events in the order of their ids; the sessions are
    // released after it, as a session's end takes the lock.
    std::vector<std::shared_ptr<session>> live;
    const std::lock_guard<std::mutex> guard(engine->lock);
    const uint64_t id = ++engine->lastid;
    const auto shared = std::make_shared<const std::string>("id: " + std::to_string(id) + "\n" + fields);
    engine->kept.push_back({id, replay, shared, readers});
    const auto sharedreaders = std::make_shared<const eventreaders>(readers);
    engine->keptbytes += shared->size();
    while (engine->kept.size() > EVENTRING || (engine->keptbytes > EVENTRINGBYTES && engine->kept.size() > 1)) {
        engine->keptbytes -= engine->kept.front().text->size();
        engine->kept.pop_front();
    }
    for (const std::weak_ptr<session> &each : engine->sessions)
        if (std::shared_ptr<session> one = each.lock()) live.push_back(std::move(one));
    for (const std::shared_ptr<session> &each : live) each->sendevent(id, shared, sharedreaders);
}

void destroyengine(httpengine *engine) {
    delete engine;
}

size_t raisefilelimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<size_t>(limit.rlim_cur);
}

std::string decodepath(std::string_view path) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); i++) {
        if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
            out += static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2]));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

std::string hostname(std::string_view host) {
    std::string name;
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos) return std::string();
        name = std::string(host.substr(1, close - 1));
        host.remove_prefix(close + 1);
    } else {
        const size_t colon = host.find(':');
        name = std::string(host.substr(0, colon));
        host.remove_prefix(colon == std::string_view::npos ? host.size() : colon);
    }
    // What may follow the name: nothing, or ":" and digits.
    if (!host.empty() &&
        (host[0] != ':' || !std::all_of(host.begin() + 1, host.end(), [](char c) { return c >= '0' && c <= '9'; })))
        return std::string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_';
        }))
        return std::string();
    for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

bool acceptsgzip(std::string_view value) {
    while (!value.empty()) {
        const size_t comma = std::min(value.find(','), value.size());
        std::string_view item = value.substr(0, comma);
        value.remove_prefix(std::min(comma + 1, value.size()));
        const auto trim = [](std::string_view text) {
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
            return text;
        };
        const size_t semicolon = item.find(';');
        const std::string_view coding = trim(item.substr(0, semicolon));
        if (!samename(coding, "gzip")) continue;
        if (semicolon == std::string_view::npos) return true;
        // q=0 (0.0, 0.00, ...) refuses it.
        std::string_view parameter = trim(item.substr(semicolon + 1));
        if (parameter.size() < 2 || !samename(parameter.substr(0, 2), "q=")) return true;
        parameter.remove_prefix(2);
        return parameter.find_first_not_of("0.") != std::string_view::npos;
    }
    return false;
}

bool gzipbody(std::string_view body, std::string *out) {
    // One compressor per thread, reset for each body: setting one up costs
    // more than compressing a sheet. 15 + 16: a gzip wrapper; level 1: the
    // fastest.
    struct compressor {
        z_stream zs{};
        bool ready = deflateInit2(&zs, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        ~compressor() {
            if (ready) deflateEnd(&zs);
        }
    };
    thread_local compressor mine;
    if (!mine.ready || deflateReset(&mine.zs) != Z_OK) return false;
    z_stream &zs = mine.zs;
    out->resize(deflateBound(&zs, static_cast<uLong>(body.size())));
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.data()));
    zs.avail_in = static_cast<uInt>(body.size());
    zs.next_out = reinterpret_cast<Bytef *>(out->data());
    zs.avail_out = static_cast<uInt>(out->size());
    const int done = deflate(&zs, Z_FINISH);
    out->resize(zs.total_out);
    return done == Z_STREAM_END;
}
