// The engine: one io_context run by a few threads, which also run the
// handlers that only compute, the file pool for the others, the acceptor
// that counts connections per address and in all, and the stop:
// no more accepting, idle connections and streams closed, the requests
// under way given GRACESECONDS, then every connection closed.
#include "server/engine.h"

#include <sys/resource.h>

#include <algorithm>
#include <boost/beast/core.hpp>
#include <thread>

#include "server/enginestate.h"
#include "server/session.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// Gives back what accept counted, under the same lock. An address whose count falls to 0 is
// erased, so the map holds only addresses with open connections.
connectionslot::~connectionslot() {
    const std::lock_guard<std::mutex> guard(engine_->lock);
    if (--engine_->peraddress[address_] == 0) engine_->peraddress.erase(address_);
    engine_->connections.erase(place_);
    // The last connection gone, a stop need not wait out its grace.
    if (engine_->stopping && engine_->running && engine_->connections.empty())
        asio::post(engine_->control, [engine = engine_] { engine->grace.cancel(); });
}

// accept reserves the place with an empty pointer before the connection exists, and this fills it
// in. Until then the place counts towards the limits, but liveconnections passes over it.
void connectionslot::moveto(std::weak_ptr<connection> holder) {
    const std::lock_guard<std::mutex> guard(engine_->lock);
    *place_ = std::move(holder);
}

namespace {

// One accept is pending at a time, and its handler starts the next. Once stopping is set the
// handler returns without doing so, which ends the chain. Each socket gets a strand of its own, so
// handlers run through it never overlap, whatever the number of threads.
void accept(httpengine *engine) {
    engine->acceptor.async_accept(asio::make_strand(engine->io), [engine](beast::error_code ec, tcp::socket socket) {
        if (engine->stopping) return;
        if (ec) {
            // Out of descriptors, most likely: try again shortly rather than spin.
            engine->retry.expires_after(std::chrono::milliseconds(50));
            // stopengine cancels this timer, and the wait then ends with an error, so accepting
            // does not start again.
            engine->retry.async_wait([engine](beast::error_code waited) {
                if (!waited) accept(engine);
            });
            return;
        }
        // The peer may already be gone, and then its address cannot be read. Such connections
        // share the empty address and its one count.
        beast::error_code peer;
        const tcp::endpoint remote = socket.remote_endpoint(peer);
        std::string address = peer ? std::string() : remote.address().to_string();
        // Declared outside the locked block because the slot's destructor takes the same lock.
        std::unique_ptr<connectionslot> slot;
        {
            const std::lock_guard<std::mutex> guard(engine->lock);
            // The lookup creates a count of 0 for a new address. If the total limit then refuses
            // the connection, that entry is erased again below; an address refused at its own
            // limit keeps its count.
            size_t &mine = engine->peraddress[address];
            if (engine->connections.size() < CONNECTIONS && mine < ADDRESSCONNECTIONS) {
                mine++;
                const auto place = engine->connections.insert(engine->connections.end(), std::weak_ptr<connection>());
                slot = std::make_unique<connectionslot>(engine, address, place);
            } else if (mine == 0) {
                engine->peraddress.erase(address);
            }
        }
        if (slot)
            startsession(engine, std::move(socket), std::move(slot));
        else
            refuseconnection(socket, engine->handlers);
        accept(engine);
    });
}

// Collects owning pointers under the lock so that callers can stop the connections after releasing
// it. A connection that ends meanwhile destroys its slot, which needs that lock.
std::vector<std::shared_ptr<connection>> liveconnections(httpengine *engine) {
    std::vector<std::shared_ptr<connection>> live;
    const std::lock_guard<std::mutex> guard(engine->lock);
    for (const std::weak_ptr<connection> &each : engine->connections)
        if (std::shared_ptr<connection> one = each.lock()) live.push_back(std::move(one));
    return live;
}

}  // namespace

// The first header of that name wins. An absent header and an empty one both give "", and
// hasheader tells them apart.
std::string httprequest::headervalue(std::string_view name) const {
    for (const httpheader &each : headers)
        if (samename(each.name, name)) return each.value;
    return std::string();
}

bool httprequest::hasheader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [name](const httpheader &each) { return samename(each.name, name); });
}

void httpresponse::setheader(std::string_view name, std::string_view value) {
    for (httpheader &each : headers)
        if (samename(each.name, name)) {
            each.value = std::string(value);
            return;
        }
    headers.push_back({std::string(name), std::string(value)});
}

void httpresponse::setcontent(std::string text, std::string_view type) {
    body = std::move(text);
    setheader("Content-Type", type);
}

void httpresponse::setcontent(const char *data, size_t size, std::string_view type) {
    setcontent(std::string(data, size), type);
}

// Returns a listening engine that the caller owns and frees with destroyengine, or null with
// *error set. Nothing is accepted until runengine. The port is read back from the socket, so
// asking for port 0 reports the one the system chose.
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
    // Only the first address the host resolves to is bound.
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

// Blocks until the engine has stopped. The calling thread is one of the workers, so 4 threads
// means 3 started here.
void runengine(httpengine *engine) {
    accept(engine);
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < engine->threads; i++) threads.emplace_back([engine] { engine->io.run(); });
    engine->io.run();
    for (std::thread &thread : threads) thread.join();
    // Cleared before waiting for the file pool: a connection let go from now on must not post to
    // an io_context that no longer runs.
    engine->running = false;
    engine->filepool.join();
}

// With now, pending handlers are abandoned where they stand. Otherwise the stop runs through
// control, and a second call finds stopping already set and does nothing.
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
        const std::vector<std::shared_ptr<connection>> live = liveconnections(engine);
        // With no connection left there is nothing to wait for, and an unarmed timer lets the
        // io_context run out of work.
        if (live.empty()) return;
        for (const std::shared_ptr<connection> &each : live) each->stopidle();
        engine->grace.expires_after(GRACESECONDS);
        // The error is ignored on purpose: the wait ends when the grace runs out or when the last
        // slot cancels it, and in the second case the list is simply empty.
        engine->grace.async_wait([engine](beast::error_code) {
            for (const std::shared_ptr<connection> &each : liveconnections(engine)) each->stopall();
        });
    });
}

void destroyengine(httpengine *engine) {
    delete engine;
}

// Raises the soft limit on open files to the hard one and returns the limit in force. It is read
// again because setrlimit may fail: from 1024 with a hard limit of 4096 the answer is 4096, or
// still 1024 if the raise was refused.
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
