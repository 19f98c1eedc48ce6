// An HTTP session: one connection on a strand of the engine's io_context.
// It waits for a request's first byte under the idle deadline, gathers the
// header itself (so its size and line count are bounded before the parser
// allocates anything), has it parsed, asks the route table whether to go
// on, reads the body under its own deadline, has it answered and writes
// the answer. A handler that works on files runs on the file pool, so that
// a save's fsync, a lock or a slow file never holds an io thread; every
// other handler only computes, and runs where the body was read, on
// whichever io thread is free: handing it to another thread and back costs
// two wake-ups, more than most answers take to compute.
#include "server/session.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>

#include "core/base/numbers.h"
#include "server/eventstream.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Lowers the calling thread's priority to FILENICE, once per thread (a
// thread's nice value is its own on Linux).
void yieldtoio() {
    thread_local const bool lowered = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), FILENICE) == 0;
    (void)lowered;
}

// Where "\r\n\r\n" ends in text, searching from from; 0 when absent.
size_t headerend(std::string_view text, size_t from) {
    const size_t found = text.find("\r\n\r\n", from);
    return found == std::string_view::npos ? 0 : found + 4;
}

class session : public connection, public std::enable_shared_from_this<session> {
  public:
    session(httpengine *engine, tcp::socket socket, std::unique_ptr<connectionslot> slot)
        : engine_(engine), stream_(std::move(socket)), slot_(std::move(slot)) {}

    ~session() override {
        releasebody();
        releasefile();
    }

    void start() {
        slot_->moveto(weak_from_this());
        beast::error_code ec;
        const tcp::endpoint local = stream_.socket().local_endpoint(ec);
        if (!ec) local_ = local.address().to_string();
        const tcp::endpoint remote = stream_.socket().remote_endpoint(ec);
        if (!ec) remote_ = remote.address().to_string();
        stream_.socket().set_option(tcp::no_delay(true), ec);
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->waitrequest(); });
    }

    void stopidle() override {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->idle_) self->close();
        });
    }
    void stopall() override {
        asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
    }

  private:
    httpengine *engine_;
    beast::tcp_stream stream_;
    std::unique_ptr<connectionslot> slot_;  // null once handed to an event stream
    std::string local_, remote_;
    std::string buffer_;  // bytes read and not yet parsed
    size_t scanned_ = 0;  // of buffer_, searched for the header's end
    std::chrono::steady_clock::time_point started_;
    std::optional<http::request_parser<http::string_body>> parser_;
    beast::flat_buffer bodybuffer_{SMALLBODYBYTES};
    httprequest request_;
    httpresponse response_;
    std::string out_;
    bool idle_ = false, closed_ = false, keepalive_ = true;
    bool unreadbody_ = false;  // the refused request's body may still be arriving
    size_t heldbody_ = 0;      // of the engine's large bodies, for this request
    bool heldfile_ = false;    // counted among the engine's file work
    size_t lingered_ = 0;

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
    // Holds a place among the file work under way or waiting (see
    // FILEWAITING); false when there is none.
    bool holdfile() {
        if (engine_->filework.fetch_add(1) >= FILEWAITING + std::max(engine_->threads, FILETHREADS)) {
            engine_->filework--;
            return false;
        }
        heldfile_ = true;
        return true;
    }
    void releasefile() {
        if (heldfile_) engine_->filework--;
        heldfile_ = false;
    }

    void close() {
        if (closed_) return;
        closed_ = true;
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
        releasefile();
        request_ = httprequest{};
        response_ = httpresponse{};
        unreadbody_ = false;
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
            return refuse(431, "more than " + std::to_string(HEADERCOUNT) + " header lines");
        if (end > HEADERBYTES || (end == 0 && text.size() >= HEADERBYTES))
            return refuse(431, "the request's header is larger than " + sizetext(HEADERBYTES));
        if (end == 0) {
            scanned_ = text.size();
            stream_.expires_at(started_ + HEADERSECONDS);
            return readsome(READ, [this] { readheader(); });
        }
        parseheader(end);
    }

    std::string bodytoolarge() const {
        return "the body is larger than " + sizetext(engine_->handlers.bodybytes);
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
            return refuse(413, bodytoolarge());
        }
        if (ec || !parser_->is_header_done()) return refuse(400, "malformed request");
        buffer_.erase(0, used);
        const auto &message = parser_->get();
        if (message.version() != 10 && message.version() != 11) return refuse(400, "malformed request");
        const std::string_view target = message.target();
        if (target.size() > TARGETBYTES)
            return refuse(414, "the request's target is longer than " + sizetext(TARGETBYTES));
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
        if (request_.filework && !holdfile()) {
            unreadbody_ = !parser_->is_done();
            return refuse(503, "the server is busy with files: try again in a moment");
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
                    return self->refuse(413, self->bodytoolarge());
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
        if (!samename(request_.headervalue("Expect"), "100-continue")) return go();
        auto interim = std::make_shared<std::string>(headwriter(100).end());
        stream_.expires_after(WRITESECONDS);
        asio::async_write(stream_, asio::buffer(*interim),
                          [self = shared_from_this(), interim, go](beast::error_code ec, size_t) {
                              if (ec) return self->close();
                              go();
                          });
    }

    // The handler runs here, or on the file pool for file work, from which
    // the answer comes back to the strand.
    void answer() {
        // Bytes of a next request read along with the body stay for it.
        const auto rest = bodybuffer_.data();
        buffer_.insert(0, static_cast<const char *>(rest.data()), rest.size());
        bodybuffer_.consume(bodybuffer_.size());
        if (!request_.filework) {
            run();
            return write();
        }
        asio::post(engine_->filepool, [self = shared_from_this(), work = asio::make_work_guard(engine_->io)] {
            yieldtoio();
            self->run();
            asio::post(self->stream_.get_executor(), [self] {
                self->releasefile();
                self->write();
            });
        });
    }

    void run() {
        try {
            engine_->handlers.answer(request_, parser_->get().body(), &response_);
        } catch (...) {
            response_ = httpresponse{};
            engine_->handlers.error(500, "internal error", &response_);
        }
    }

    void refuse(int status, const std::string &message) {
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
        if (compressible && acceptsgzip(request_.headervalue("Accept-Encoding"))) {
            std::string packed;
            if (engine_->gzipped.find(body, &packed) && packed.size() < body.size()) {
                body = std::move(packed);
                gzipped = true;
            }
        }
        headwriter writer(response_.status);
        writer.add(engine_->handlers.common, response_.headers);
        if (compressible) writer.add("Vary", "Accept-Encoding");
        if (gzipped) writer.add("Content-Encoding", "gzip");
        if (response_.status != 304) writer.add("Content-Length", std::to_string(body.size()));
        if (!keepalive_) writer.add("Connection", "close");
        out_ = writer.end();
        if (!head && response_.status != 304) out_ += body;
        // A large answer's memory goes back to the system once it is out.
        response_ = httpresponse{};
        stream_.expires_after(WRITESECONDS);
        asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, size_t) {
            std::string().swap(self->out_);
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

    // The request admitted as an event stream: the socket goes to a stream
    // of its own, with the answer's head, and this session ends.
    void openstream() {
        if (engine_->stopping || !reservestream(engine_)) {
            response_ = httpresponse{};
            engine_->handlers.error(503, "too many event streams", &response_);
            keepalive_ = false;
            return write();
        }
        headwriter writer(200);
        writer.add(engine_->handlers.common, response_.headers);
        writer.add("Connection", "close");
        closed_ = true;
        openeventstream(engine_, std::move(stream_), std::move(slot_), writer.end(),
                        request_.headervalue("Last-Event-ID"), response_.streamreader, response_.streamkey);
    }
};

}  // namespace

void startsession(httpengine *engine, tcp::socket socket, std::unique_ptr<connectionslot> slot) {
    std::make_shared<session>(engine, std::move(socket), std::move(slot))->start();
}

void refuseconnection(tcp::socket &socket, const httphandlers &handlers) {
    httpresponse response;
    handlers.error(503, "too many connections", &response);
    headwriter writer(503);
    writer.add(response.headers);
    writer.add("Content-Length", std::to_string(response.body.size()));
    writer.add("Connection", "close");
    const std::string out = writer.end() + response.body;
    ::send(socket.native_handle(), out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    beast::error_code ec;
    socket.close(ec);
}
