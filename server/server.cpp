// Starting quorlen serve: the folders, the socket bound (a free port for
// ":0"), the token, the game loaded once, then the engine until a signal.
// SIGINT and SIGTERM are blocked in every thread and taken by one waiting
// thread, which stops the engine: it stops accepting, lets the requests in
// flight finish within its grace period and closes every connection; a
// second signal stops it at once.
#include "server/server.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/base/numbers.h"
#include "core/base/seeds.h"
#include "core/game/gamedata.h"
#include "core/keys/keys.h"
#include "server/serve.h"
#include "server/watch.h"

namespace {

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

// Loads the tables once, the pool sized to them. Returns false with *error
// saying which table did not load and why; a table whose keys give a
// broken index is a warning on standard error (the check page names it too).
bool loadgame(servecontext *context, const std::string &datadir, std::string *error) {
    quorlen_gamereport &loaded = context->loaded;
    quorlen_newgamesized(&context->game, datadir.c_str(), static_cast<uint32_t>(std::time(nullptr)), &loaded);
    const std::string failure = firstloadfailure(loaded, nullptr);
    if (!failure.empty()) {
        *error = "the tables of " + datadir + " did not load: " + failure;
        return false;
    }
    for (const std::string &warning : loadwarnings(loaded, nullptr))
        std::fprintf(stderr, "quorlen serve: warning: %s\n", warning.c_str());
    loadruletables(datadir, &context->rules);
    return true;
}

// The data folder by the one rule, the characters folder named beside it,
// and the characters folder: the one given, else the data folder's, but
// for the installed data, which is only read: then the player's own folder,
// made with a copy of the example characters on first start.
bool setfolders(const serveoptions &options, servecontext *context, std::string *error) {
    std::vector<std::string> named;
    if (!options.charactersdir.empty()) named.push_back(options.charactersdir);
    const datafolder data = finddatafolder(options.datadir, named);
    context->datadir = data.dir;
    if (!readablefolder(context->datadir, error)) return false;
    context->charactersdir = charactersfolder(options.charactersdir, data);
    if (context->charactersdir.empty()) {
        *error = "neither XDG_DATA_HOME nor HOME names a folder for the characters: give --characters DIR";
        return false;
    }
    if (options.charactersdir.empty() && data.source == datasource::installed)
        return makecharacterfolder(userdatafolder(), context->datadir + "/characters", error);
    return true;
}

// The roll log of --log, which may be none of the files the run reads: the
// tables, the character files and the token file.
bool openrolllog(const serveoptions &options, servecontext *context, std::string *error) {
    if (options.log.empty()) return true;
    std::vector<std::string> read = gamefiles(context->datadir);
    for (const std::string &name : listcharacters(&context->store)) read.push_back(context->charactersdir + "/" + name);
    if (!options.tokenfile.empty()) read.push_back(options.tokenfile);
    return openlog(options.log, read, &context->log, error);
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

// The connection threads when --threads is not given: the cores, from 2 to 8.
unsigned defaultthreads() {
    return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

// Serves until SIGINT or SIGTERM, blocked since before the engine started
// its handler threads and before the address was printed, so that only the
// waiting thread takes them. The first signal stops the engine gracefully,
// a second one at once; finish runs once the engine is done.
sigset_t stopsignals() {
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    return stopping;
}

// After the first signal, the server has GRACESECONDS and then
// ABANDONSECONDS to end; a handler blocked on a file beyond that (a FIFO
// opened by a path, a lock that never comes) must not keep it alive, so the
// process ends without it: every save is made through a synced temporary
// file and every log line in one write, so nothing half written is left.
void serveuntilsignal(httpengine *engine, FILE *out, const std::function<void()> &finish) {
    sigset_t stopping = stopsignals();
    std::atomic<bool> serving{true};
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopping, &signal);
        if (!serving) return;
        stopengine(engine, false);
        const auto deadline = std::chrono::steady_clock::now() + GRACESECONDS + ABANDONSECONDS;
        for (;;) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) break;
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            const timespec wait{static_cast<time_t>(seconds.count()),
                                static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
            const int got = sigtimedwait(&stopping, nullptr, &wait);
            if (!serving) return;
            if (got > 0) stopengine(engine, true);
        }
        std::fprintf(out, "quorlen serve: stopped, leaving requests blocked on files behind\n");
        std::fflush(out);
        _exit(0);
    });
    runengine(engine);
    finish();
    serving = false;
    // The engine may also end without a signal: wake the waiter.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
}

// Serves with the characters folder watched; a folder that cannot be
// watched (the system's limit of watches reached) leaves the pages without
// news of changes on disk, and says so.
void servewatching(servecontext *context, httpengine *engine, FILE *out) {
    std::string problem;
    folderwatch *watch = startwatch(context, &problem);
    if (watch == nullptr) std::fprintf(stderr, "quorlen serve: warning: %s\n", problem.c_str());
    serveuntilsignal(engine, out, [watch] { stopwatch(watch); });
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
    if (!readothersview(options.others, &context.others)) {
        *error = "--others takes full, summary or none, not \"" + options.others + "\"";
        return serveresult::badsetup;
    }
    if (!setfolders(options, &context, error)) return serveresult::badsetup;
    const std::string &charactersdir = context.charactersdir;
    if (!openstore(&context.store, charactersdir, error)) return serveresult::badsetup;
    if (!openrolllog(options, &context, error)) {
        closestore(&context.store);
        return serveresult::badsetup;
    }
    if (!loadgame(&context, context.datadir, error)) {
        closestore(&context.store);
        quorlen_destroygame(&context.game);
        return serveresult::tablesfailed;
    }
    openencounters(&context);
    context.listenhost = address.host;
    for (const std::string &name : options.allowhosts) context.allowedhosts.push_back(hostname(name));
    context.keysrequired = options.requirekeys || !isloopback(address.host);
    context.keys.path = keysfilepath(charactersdir);
    // The address is bound before a generated token is printed: a token
    // must never be shown for a server that did not start.
    raisefilelimit();
    const sigset_t stopping = stopsignals();
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    int port = 0;
    std::string problem;
    httpengine *engine = newengine(address.host, address.port, options.threads > 0 ? options.threads : defaultthreads(),
                                   routehandlers(context), &port, &problem);
    serveresult result = serveresult::stopped;
    if (engine == nullptr) {
        *error = "cannot listen on " + options.listen + ": " + problem;
        result = serveresult::badsetup;
    } else if (!settoken(options, address, &context, out, error)) {
        result = serveresult::badsetup;
    } else {
        context.engine = engine;
        announce(out, context, address, port, charactersdir, options.tokenfile.empty() && !context.token.empty());
        servewatching(&context, engine, out);
        std::fprintf(out, "quorlen serve: stopped\n");
    }
    destroyengine(engine);
    closeencounters(&context);
    closestore(&context.store);
    quorlen_destroygame(&context.game);
    return result;
}
