// Starting quorlen serve: the folders, the token, the game loaded once, the
// socket bound (a free port for ":0"), then the HTTP library's thread pool
// until a signal. SIGINT and SIGTERM are blocked in every thread and taken
// by one waiting thread, which stops the server: the library then stops
// accepting, lets the requests in flight finish and joins its workers.
#include "server/server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/gamedata.h"
#include "core/numbers.h"
#include "core/seeds.h"
#include "server/serve.h"

namespace {

// How long an idle kept-alive connection may hold a worker thread.
constexpr time_t KEEPALIVESECONDS = 2;

// Why host:port cannot be bound, found by trying it (the HTTP library
// keeps errno to itself).
std::string bindproblem(const listenaddress &address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo *found = nullptr;
    if (getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found) != 0)
        return "unknown address";
    std::string problem = "cannot bind";
    const int fd = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    const int yes = 1;
    if (fd >= 0) {
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(fd, found->ai_addr, found->ai_addrlen) != 0)
            problem = errno == EADDRINUSE ? "the port is in use by another program" : std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(found);
    return problem;
}

std::string urlhost(const std::string &host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// The token writes need: from its file, or a fresh one when the server
// listens beyond loopback. Returns false with *error set for a bad file.
bool settoken(const serveoptions &options, const listenaddress &address, servecontext *context, FILE *out,
              std::string *error) {
    if (!options.tokenfile.empty()) {
        if (!readtokenfile(options.tokenfile, &context->token, error)) return false;
    } else if (!isloopback(address.host)) {
        context->token = newtoken();
        std::fprintf(out, "token for saving sheets (shown only now): %s\n", context->token.c_str());
    }
    return true;
}

// Loads the tables once, the pool sized to them; the report's problems are
// kept for the check page and shown on standard error. Returns false with
// *error saying which table did not load and why.
bool loadgame(servecontext *context, const std::string &datadir, std::string *error) {
    quorlen_gamereport loaded;
    quorlen_newgamesized(&context->game, datadir.c_str(), static_cast<uint32_t>(std::time(nullptr)), &loaded);
    for (const quorlen_tablereport &table : loaded.tables)
        if (table.status != QUORLENLOAD_OK) context->loadreport += std::string(table.reason) + "\n";
    if (!context->loadreport.empty()) std::fprintf(stderr, "%s", context->loadreport.c_str());
    const std::string failure = firstloadfailure(loaded, nullptr);
    if (failure.empty()) return true;
    *error = "the tables of " + datadir + " did not load: " + failure;
    return false;
}

// SO_REUSEADDR alone: a restarted server binds at once over its old
// connections still in TIME_WAIT, while a port that another server listens
// on stays refused. The library's default, SO_REUSEPORT, would let a second
// quorlen serve bind the same port and silently take half the requests.
void reuseaddressonly(socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

int bindserver(httplib::Server &server, const listenaddress &address) {
    server.set_socket_options(reuseaddressonly);
    if (address.port == 0) return server.bind_to_any_port(address.host);
    return server.bind_to_port(address.host, address.port) ? address.port : -1;
}

// The generated token is printed once, in the address to open; a token of a
// file is the game master's already and is not printed.
void announce(FILE *out, const servecontext &context, const listenaddress &address, int port,
              const std::string &charactersdir, bool showtoken) {
    std::fprintf(out, "quorlen serve: tables from %s, characters from %s\n", context.datadir.c_str(),
                 charactersdir.c_str());
    const std::string fragment = showtoken ? "#token=" + context.token : "";
    std::fprintf(out, "open http://%s:%d/%s\n", urlhost(address.host).c_str(), port, fragment.c_str());
    if (address.host == "0.0.0.0" || address.host == "::")
        std::fprintf(out, "players open this machine's address on the network instead of %s\n", address.host.c_str());
    std::fprintf(out, "stop with Ctrl-C\n");
    std::fflush(out);
}

// Serves until SIGINT or SIGTERM; the signals are blocked before the
// library starts its threads, so only the waiting thread takes them.
void serveuntilsignal(httplib::Server &server) {
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    std::atomic<bool> listening{true};
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopping, &signal);
        if (listening) server.stop();
    });
    server.listen_after_bind();
    listening = false;
    // The listen loop may also end without a signal: wake the waiter.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
}

}  // namespace

bool parselisten(const std::string &text, listenaddress *address) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string::npos)
        return false;
    uint32_t port = 0;
    if (!readnumber(text.substr(colon + 1), 0, 65535, &port)) return false;
    address->host = host.empty() ? "127.0.0.1" : host;
    address->port = static_cast<int>(port);
    return true;
}

bool isloopback(const std::string &host) {
    if (host == "localhost" || host == "::1") return true;
    in_addr v4{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::string newtoken() {
    return randomhex(16);
}

bool readtokenfile(const std::string &path, std::string *token, std::string *error) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line)) {
        *error = "cannot read token file " + path;
        return false;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty() || line.size() > 4096) {
        *error = "token file " + path + " must hold the token on its first line";
        return false;
    }
    *token = line;
    return true;
}

serveresult runserver(const serveoptions &options, FILE *out, std::string *error) {
    listenaddress address;
    if (!parselisten(options.listen, &address)) {
        *error = "--listen " + options.listen + ": expected ADDRESS:PORT, [IPV6]:PORT or :PORT";
        return serveresult::badsetup;
    }
    servecontext context;
    context.datadir = finddatafolder(options.datadir);
    if (!readablefolder(context.datadir, error)) return serveresult::badsetup;
    context.charactersdir = options.charactersdir.empty() ? context.datadir + "/characters" : options.charactersdir;
    const std::string &charactersdir = context.charactersdir;
    if (!openstore(&context.store, charactersdir, error)) return serveresult::badsetup;
    if (!settoken(options, address, &context, out, error)) {
        closestore(&context.store);
        return serveresult::badsetup;
    }
    if (!loadgame(&context, context.datadir, error)) {
        closestore(&context.store);
        quorlen_destroygame(&context.game);
        return serveresult::tablesfailed;
    }
    httplib::Server server;
    if (options.threads > 0) {
        const unsigned threads = options.threads;
        server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    }
    server.set_payload_max_length(MAXFILEBYTES);
    server.set_keep_alive_timeout(KEEPALIVESECONDS);
    // Headers and body go out in separate writes: without this, each answer
    // waits for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    installroutes(server, context);
    serveresult result = serveresult::stopped;
    const int port = bindserver(server, address);
    if (port <= 0) {
        *error = "cannot listen on " + options.listen + ": " + bindproblem(address);
        result = serveresult::badsetup;
    } else {
        announce(out, context, address, port, charactersdir, options.tokenfile.empty() && !context.token.empty());
        serveuntilsignal(server);
        std::fprintf(out, "quorlen serve: stopped\n");
    }
    closestore(&context.store);
    quorlen_destroygame(&context.game);
    return result;
}
