// Load on quorlen serve over loopback: a fixed number of requests from many
// clients at once, 90% sheet reads and 10% saves (the file's text read for
// its ETag, then written back with If-Match), each client on its own
// kept-alive connection; then the same number of sheet reads alone. Each
// load is then sent to a peer: the server's own engine, with as many
// threads, answering every read with a body of the sheet's size from memory
// and every save with a short JSON answer, so the figures show what the
// server adds to the engine's own cost (a save's two fsyncs among it). Then the
// latency of one sheet read: one client reading the sheet again and again
// from each server in turn, alternating rounds, so that both meet the same
// machine. The peer runs in a process of its own, as the server does.
//
// Usage: serveload PORT THREADS [CLIENTS [REQUESTS]]   (defaults 64, 20000)
// Prints one "name: key=value ..." line per measured server and load
// ("serve", "static" for the mix; "servereads", "staticreads" for reads
// alone), then the ratios.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/httpclient.h"
#include "server/engine.h"

namespace {

constexpr int SAVEFILES = 16;  // loadNN.char, written by the bench script
constexpr int SAVEPERCENT = 10;

struct outcome {
    std::vector<double> latencies;  // milliseconds, one per request
    int errors = 0;
    int conflicts = 0;  // saves refused with 412: another client saved first
};

std::string savefile(int client) {
    char name[32];
    std::snprintf(name, sizeof name, "load%02d.char", client % SAVEFILES);
    return name;
}

// One client: reads and saves, savepercent of them saves, counted by the
// shared ticket.
void runclient(int port, int client, int savepercent, std::atomic<int> *tickets, outcome *out) {
    int fd = connectto(port);
    const std::string sheet = getrequest("/api/characters/brenna.char");
    const std::string source = "/api/characters/" + savefile(client) + "/source";
    httpreply current, saved;
    while (true) {
        const int ticket = tickets->fetch_sub(1);
        if (ticket <= 0) break;
        const auto start = std::chrono::steady_clock::now();
        bool good = false;
        if (ticket % 100 < savepercent) {
            if (exchange(fd, getrequest(source), &current) && current.status == 200) {
                const std::string put = "PUT " + source + " HTTP/1.1\r\nHost: 127.0.0.1\r\nIf-Match: " + current.etag +
                                        "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                                        std::to_string(current.body.size()) + "\r\n\r\n" + current.body;
                good = exchange(fd, put, &saved) && (saved.status == 200 || saved.status == 412);
                if (good && saved.status == 412) out->conflicts++;
            }
        } else {
            good = exchange(fd, sheet, &current) && current.status == 200;
        }
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        out->latencies.push_back(took.count());
        if (!good) {
            out->errors++;
            close(fd);
            fd = connectto(port);
        }
    }
    close(fd);
}

struct figures {
    double persecond, p50, p99;
    int errors, conflicts;
};

figures load(int port, int clients, int requests, int savepercent) {
    std::atomic<int> tickets{requests};
    std::vector<outcome> outcomes(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int client = 0; client < clients; client++)
        threads.emplace_back(runclient, port, client, savepercent, &tickets, &outcomes[static_cast<size_t>(client)]);
    for (std::thread &thread : threads) thread.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::vector<double> all;
    figures result{0, 0, 0, 0, 0};
    for (const outcome &each : outcomes) {
        all.insert(all.end(), each.latencies.begin(), each.latencies.end());
        result.errors += each.errors;
        result.conflicts += each.conflicts;
    }
    std::sort(all.begin(), all.end());
    result.persecond = static_cast<double>(all.size()) / took.count();
    result.p50 = all.empty() ? 0 : all[all.size() / 2];
    result.p99 = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return result;
}

void print(const char *name, unsigned threads, int clients, int requests, const figures &f) {
    std::printf(
        "%s: threads=%u clients=%d requests=%d requests_per_s=%.0f p50_ms=%.3f p99_ms=%.3f errors=%d "
        "conflicts=%d\n",
        name, threads, clients, requests, f.persecond, f.p50, f.p99, f.errors, f.conflicts);
}

// The peer: the server's engine with the same thread count and the headers
// the server sends with every answer, bodies of the same sizes from memory.
struct staticpeer {
    httpengine *engine = nullptr;
    std::string sheet, source;
    std::thread serving;
    int port = -1;
};

bool startpeer(staticpeer *peer, unsigned threads, size_t sheetbytes, size_t sourcebytes) {
    peer->sheet.assign(sheetbytes, 'x');
    peer->source.assign(sourcebytes, '%');
    httphandlers handlers;
    handlers.admit = [](httprequest &, httpresponse *) { return true; };
    handlers.answer = [peer](const httprequest &request, const std::string &, httpresponse *response) {
        response->setheader("ETag", "\"0123456789abcdef\"");
        if (request.method == "PUT")
            response->setcontent("{\"etag\":\"0\"}\n", "application/json");
        else if (request.path == "/api/characters/brenna.char")
            response->setcontent(peer->sheet, "application/json");
        else
            response->setcontent(peer->source, "text/plain; charset=utf-8");
    };
    handlers.error = [](int status, const std::string &message, httpresponse *response) {
        response->status = status;
        response->setcontent("{\"error\":\"" + message + "\"}\n", "application/json");
    };
    handlers.common = {
        {"Content-Security-Policy", "default-src 'self'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    };
    handlers.bodybytes = 1024 * 1024;
    std::string error;
    peer->engine = newengine("127.0.0.1", 0, threads, handlers, &peer->port, &error);
    if (peer->engine == nullptr) return false;
    peer->serving = std::thread([peer] { runengine(peer->engine); });
    return true;
}

void stoppeer(staticpeer *peer) {
    stopengine(peer->engine, false);
    peer->serving.join();
    destroyengine(peer->engine);
}

// The peer runs in a process of its own, as the server does: inside the
// load's process it would share one address space with the clients, and
// the machine switches between threads of one process for less than
// between two programs. The child sends its port through one pipe and
// stops when the other closes.
struct peerprocess {
    pid_t pid = -1;
    int port = -1;
    int stop = -1;  // closing it stops the peer
};

[[noreturn]] void runpeer(int portpipe, int stoppipe, unsigned threads, size_t sheetbytes, size_t sourcebytes) {
    staticpeer peer;
    const int port = startpeer(&peer, threads, sheetbytes, sourcebytes) ? peer.port : -1;
    const bool told = write(portpipe, &port, sizeof port) == static_cast<ssize_t>(sizeof port);
    close(portpipe);
    char byte;
    while (told && (read(stoppipe, &byte, 1) > 0 || errno == EINTR)) {
    }
    if (port > 0) stoppeer(&peer);
    _exit(0);
}

bool forkpeer(peerprocess *peer, unsigned threads, size_t sheetbytes, size_t sourcebytes) {
    int ports[2], stops[2];
    if (pipe(ports) != 0) return false;
    if (pipe(stops) != 0) {
        close(ports[0]);
        close(ports[1]);
        return false;
    }
    peer->pid = fork();
    if (peer->pid == 0) {
        close(ports[0]);
        close(stops[1]);
        runpeer(ports[1], stops[0], threads, sheetbytes, sourcebytes);
    }
    close(ports[1]);
    close(stops[0]);
    peer->stop = stops[1];
    if (peer->pid < 0 || read(ports[0], &peer->port, sizeof peer->port) != static_cast<ssize_t>(sizeof peer->port))
        peer->port = -1;
    close(ports[0]);
    return peer->port > 0;
}

void endpeer(peerprocess *peer) {
    close(peer->stop);
    if (peer->pid > 0) waitpid(peer->pid, nullptr, 0);
}

// The latency of one sheet read: rounds of reads from one kept-alive client
// per server, the servers taking turns. Milliseconds of every read, sorted.
constexpr int LATENCYROUNDS = 10;
constexpr int ROUNDREADS = 200;

struct latencies {
    std::vector<double> served, peer;
    int errors = 0;
};

void readround(int fd, std::vector<double> *times, int *errors) {
    const std::string sheet = getrequest("/api/characters/brenna.char");
    httpreply read;
    for (int i = 0; i < ROUNDREADS; i++) {
        const auto start = std::chrono::steady_clock::now();
        const bool good = exchange(fd, sheet, &read) && read.status == 200;
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        times->push_back(took.count());
        if (!good) (*errors)++;
    }
}

latencies measurelatency(int servedport, int peerport) {
    const int served = connectto(servedport), peer = connectto(peerport);
    latencies result;
    for (int round = 0; round < LATENCYROUNDS; round++) {
        readround(served, &result.served, &result.errors);
        readround(peer, &result.peer, &result.errors);
    }
    close(served);
    close(peer);
    std::sort(result.served.begin(), result.served.end());
    std::sort(result.peer.begin(), result.peer.end());
    return result;
}

double quantile(const std::vector<double> &sorted, double q) {
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
}

size_t bodysize(int port, const std::string &path) {
    const int fd = connectto(port);
    httpreply got;
    const bool good = fd >= 0 && exchange(fd, getrequest(path), &got) && got.status == 200;
    if (fd >= 0) close(fd);
    return good ? got.body.size() : 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: serveload PORT THREADS [CLIENTS [REQUESTS]]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const unsigned threads = static_cast<unsigned>(std::atoi(argv[2]));
    const int clients = argc > 3 ? std::atoi(argv[3]) : 64;
    const int requests = argc > 4 ? std::atoi(argv[4]) : 20000;
    const size_t sheetbytes = bodysize(port, "/api/characters/brenna.char");
    const size_t sourcebytes = bodysize(port, "/api/characters/load00.char/source");
    if (port <= 0 || threads == 0 || clients <= 0 || requests <= 0 || sheetbytes == 0 || sourcebytes == 0) {
        std::fprintf(stderr, "serveload: no server with brenna.char and load00.char on port %d\n", port);
        return 2;
    }
    // Forked before any thread of this process starts.
    peerprocess peer;
    if (!forkpeer(&peer, threads, sheetbytes, sourcebytes)) {
        endpeer(&peer);
        std::fprintf(stderr, "serveload: cannot start the peer on loopback\n");
        return 2;
    }
    const figures served = load(port, clients, requests, SAVEPERCENT);
    print("serve", threads, clients, requests, served);
    const figures frommemory = load(peer.port, clients, requests, SAVEPERCENT);
    print("static", threads, clients, requests, frommemory);
    const figures servedreads = load(port, clients, requests, 0);
    print("servereads", threads, clients, requests, servedreads);
    const figures memoryreads = load(peer.port, clients, requests, 0);
    print("staticreads", threads, clients, requests, memoryreads);
    const latencies latency = measurelatency(port, peer.port);
    endpeer(&peer);
    const double servedp50 = quantile(latency.served, 0.5), peerp50 = quantile(latency.peer, 0.5);
    std::printf(
        "latency: threads=%u sheet_bytes=%zu reads=%zu serve_p50_ms=%.4f static_p50_ms=%.4f serve_p99_ms=%.4f "
        "static_p99_ms=%.4f errors=%d\n",
        threads, sheetbytes, latency.served.size(), servedp50, peerp50, quantile(latency.served, 0.99),
        quantile(latency.peer, 0.99), latency.errors);
    std::printf(
        "ratio: threads=%u serve_over_static_requests_per_s=%.3f serve_over_static_p99=%.3f "
        "serve_over_static_sheet_latency=%.3f serve_over_static_reads_per_s=%.3f\n",
        threads, served.persecond / frommemory.persecond, served.p99 / frommemory.p99, servedp50 / peerp50,
        servedreads.persecond / memoryreads.persecond);
    return served.errors == 0 && servedreads.errors == 0 && latency.errors == 0 ? 0 : 1;
}
