// What the engine's pieces share: the engine's state (its sockets, threads,
// counters and the ring of events) and the one thing the engine asks of
// every open connection, an HTTP session or an event stream: to stop.
#pragma once

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/engine.h"
#include "server/wire.h"

class eventstream;

// An open connection as the stop sees it.
class connection {
  public:
    virtual ~connection() = default;
    // From any thread: the stop's first step closes what is not under way.
    virtual void stopidle() = 0;
    // From any thread: closes it, whatever it is doing.
    virtual void stopall() = 0;
};

// An event as sent, kept for the streams that reconnect after it.
struct keptevent {
    uint64_t id;
    replayto replay;
    std::shared_ptr<const std::string> text;
    eventreaders readers;
};

// The members are destroyed bottom up: the file pool (joined by then) before
// the io_context, whose pending handlers hold the last connections, before
// what a connection's end updates.
struct httpengine {
    httphandlers handlers;
    unsigned threads;
    gzipmemo gzipped;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{true};     // false once the io threads are done
    std::atomic<size_t> largebodies{0};  // bytes held for large bodies under way
    std::atomic<size_t> filework{0};     // requests given to the file pool and not yet answered

    std::mutex lock;  // guards what follows
    std::map<std::string, size_t> peraddress;
    std::list<std::weak_ptr<connection>> connections;
    std::list<std::weak_ptr<eventstream>> streams;
    size_t streamsopen = 0;      // streams open or reserved, at most EVENTSTREAMS
    uint64_t lastid = 0;         // of the last event published
    std::deque<keptevent> kept;  // the last events, oldest first
    size_t keptbytes = 0;        // their texts' bytes

    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor{io};
    boost::asio::steady_timer retry{io};  // accepting again after a failure (no free descriptor)
    boost::asio::strand<boost::asio::io_context::executor_type> control{io.get_executor()};  // the stop, its grace
    boost::asio::steady_timer grace{control};
    boost::asio::thread_pool filepool;

    httpengine(unsigned count, httphandlers given)
        : handlers(std::move(given)), threads(count), filepool(std::max(count, FILETHREADS)) {}
};

// A connection's place among the engine's: counted for its address and in
// all from its accepting to its end, whichever object holds it then (a
// session, then the event stream it became). Its end may finish a stop.
class connectionslot {
  public:
    connectionslot(httpengine *engine, std::string address, std::list<std::weak_ptr<connection>>::iterator place)
        : engine_(engine), address_(std::move(address)), place_(place) {}
    ~connectionslot();
    connectionslot(const connectionslot &) = delete;
    connectionslot &operator=(const connectionslot &) = delete;
    // Hands the place to the connection that now holds the socket.
    void moveto(std::weak_ptr<connection> holder);
    const std::string &address() const {
        return address_;
    }

  private:
    httpengine *engine_;
    std::string address_;
    std::list<std::weak_ptr<connection>>::iterator place_;
};
