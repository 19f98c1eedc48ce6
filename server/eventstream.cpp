// Event streams: each one writes its head, the kept events it is owed and
// then every event published, in the order of their ids, a comment when
// nothing else was sent for HEARTBEATSECONDS; it reads only to see the
// client go. A stream more than STREAMQUEUE events behind is closed (the
// client reconnects with its Last-Event-ID and gets the replay). The ring
// keeps the last EVENTRING events, each at most EVENTBYTES.
#include "server/eventstream.h"

#include <charconv>
#include <deque>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

class eventstream : public connection, public std::enable_shared_from_this<eventstream> {
  public:
    eventstream(httpengine *engine, beast::tcp_stream stream, std::unique_ptr<connectionslot> slot, std::string reader,
                std::string key)
        : engine_(engine),
          stream_(std::move(stream)),
          slot_(std::move(slot)),
          reader_(std::move(reader)),
          key_(std::move(key)),
          heartbeat_(stream_.get_executor()) {}

    ~eventstream() override {
        const std::lock_guard<std::mutex> guard(engine_->lock);
        engine_->streamsopen--;
        if (listed_) engine_->streams.erase(place_);
    }

    // Starts it: listed among the streams, the head and the replay queued
    // under the engine's lock, so that no event published meanwhile is
    // lost or sent twice.
    void start(std::string head, const std::string &lasteventid) {
        slot_->moveto(weak_from_this());
        events_.push_back(std::make_shared<const std::string>(std::move(head) + ": stream open\n\n"));
        uint64_t after = 0;
        const auto [end, failure] = std::from_chars(lasteventid.data(), lasteventid.data() + lasteventid.size(), after);
        {
            const std::lock_guard<std::mutex> guard(engine_->lock);
            place_ = engine_->streams.insert(engine_->streams.end(), weak_from_this());
            listed_ = true;
            // Without a Last-Event-ID, or with an id this run never gave,
            // the events kept for every new stream.
            const bool resumed = !lasteventid.empty() && failure == std::errc() &&
                                 end == lasteventid.data() + lasteventid.size() && after <= engine_->lastid;
            for (const keptevent &each : engine_->kept)
                if ((resumed ? each.id > after : each.replay == replayto::always) && readerof(reader_, each.readers))
                    events_.push_back(each.text);
            lastsent_ = engine_->lastid;
        }
        exempt_ = events_.size();
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            self->writeevent();
            self->beat();
            // A closed client shows as the end of what it sends.
            self->stream_.expires_never();
            self->drain();
        });
    }

    void stopidle() override {
        stopall();
    }
    void stopall() override {
        asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
    }
    // The key it was opened with: set once, before it is listed.
    const std::string &key() const {
        return key_;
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
    std::unique_ptr<connectionslot> slot_;
    std::string reader_;  // who the stream is for: "" every event
    std::string key_;     // the key it was opened with, "" none
    std::list<std::weak_ptr<eventstream>>::iterator place_;
    bool listed_ = false;
    std::deque<std::shared_ptr<const std::string>> events_;
    size_t exempt_ = 0;      // events at the front of events_ beyond its limit: the head and the replay
    uint64_t lastsent_ = 0;  // the id of the last event queued
    asio::steady_timer heartbeat_;
    char drained_[4096];
    bool writing_ = false, closed_ = false;

    void close() {
        if (closed_) return;
        closed_ = true;
        heartbeat_.cancel();
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(drained_), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->close();
            self->drain();
        });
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
        if (closed_) return;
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

bool reservestream(httpengine *engine) {
    const std::lock_guard<std::mutex> guard(engine->lock);
    if (engine->streamsopen >= EVENTSTREAMS) return false;
    engine->streamsopen++;
    return true;
}

void openeventstream(httpengine *engine, beast::tcp_stream stream, std::unique_ptr<connectionslot> slot,
                     std::string head, const std::string &lasteventid, std::string reader, std::string key) {
    std::make_shared<eventstream>(engine, std::move(stream), std::move(slot), std::move(reader), std::move(key))
        ->start(std::move(head), lasteventid);
}

void closestreams(httpengine *engine, const std::function<bool(const std::string &key)> &ended) {
    std::vector<std::shared_ptr<eventstream>> live;
    {
        const std::lock_guard<std::mutex> guard(engine->lock);
        for (const std::weak_ptr<eventstream> &each : engine->streams)
            if (std::shared_ptr<eventstream> one = each.lock(); one && !one->key().empty())
                live.push_back(std::move(one));
    }
    // Asked outside the engine's lock: ended() may read the keys file.
    for (const std::shared_ptr<eventstream> &each : live)
        if (ended(each->key())) each->stopall();
}

bool readerof(const std::string &reader, const eventreaders &readers) {
    return !readers || std::find(readers->begin(), readers->end(), reader) != readers->end();
}

bool publishevent(httpengine *engine, std::string_view event, std::string_view data, replayto replay,
                  const eventreaders &readers) {
    // Room for the id line the event gets under the lock.
    constexpr size_t IDBYTES = sizeof "id: 18446744073709551615\n" - 1;
    std::string fields = "event: " + std::string(event.substr(0, event.find_first_of("\r\n"))) + "\n";
    size_t start = 0;
    while (start <= data.size()) {
        const size_t end = std::min(data.find('\n', start), data.size());
        fields.append("data: ").append(data.substr(start, end - start)).append("\n");
        start = end + 1;
        if (IDBYTES + fields.size() + 1 > EVENTBYTES) return false;
    }
    fields += "\n";
    // The id, the ring and the sending are under one lock, so that every
    // stream gets the events in the order of their ids; the streams are
    // released after it, as a stream's end takes the lock.
    std::vector<std::shared_ptr<eventstream>> live;
    const std::lock_guard<std::mutex> guard(engine->lock);
    const uint64_t id = ++engine->lastid;
    const auto shared = std::make_shared<const std::string>("id: " + std::to_string(id) + "\n" + fields);
    engine->kept.push_back({id, replay, shared, readers});
    const auto sharedreaders = std::make_shared<const eventreaders>(readers);
    engine->keptbytes += shared->size();
    while (engine->kept.size() > EVENTRING || engine->keptbytes > EVENTRINGBYTES) {
        engine->keptbytes -= engine->kept.front().text->size();
        engine->kept.pop_front();
    }
    for (const std::weak_ptr<eventstream> &each : engine->streams)
        if (std::shared_ptr<eventstream> one = each.lock()) live.push_back(std::move(one));
    for (const std::shared_ptr<eventstream> &each : live) each->sendevent(id, shared, sharedreaders);
    return true;
}
