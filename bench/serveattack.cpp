// What quorlen serve must shrug off, over loopback, against a running
// server: 1,000 idle kept-alive connections and 200 open event streams
// while fresh sheet reads are timed; 200 clients dripping one header byte a
// second while fresh reads are timed, each dripper closed by the header
// deadline; requests of 10,000 headers and of 8 MB of headers while the
// server's resident memory is sampled; one sheet read gzipped against the
// same read plain, the two taking turns on kept-alive connections; fresh
// reads of the party page and of the script while 50 clients act on one
// encounter (busy.enc) and 8 read large logs (large1.enc and up, and the
// list of every encounter), against the same reads alone; and skill rolls
// naming one 1 MiB character (fat.char) 64 times, from as many clients as
// the server has threads, while the server's resident memory is sampled
// (before them, at its peak and two seconds after).
// The bench script writes the encounters and the fat character.
// Connections are spread over loopback source addresses (127.0.0.2 and up)
// so that the per-address limit lets them in.
//
// Usage: serveattack PORT PID THREADS
// Prints one "attack: key=value ..." line.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/httpclient.h"
#include "server/engine.h"

namespace {

constexpr int IDLE = 1000;
constexpr int STREAMS = 200;
constexpr int DRIPPERS = 200;
constexpr int FRESHREADS = 200;
constexpr int PERSOURCE = 100;  // connections per source address, under the server's limit
constexpr int HEADERATTACKS = 8;
constexpr int GZIPROUNDS = 400;
constexpr int ACTORS = 50;      // clients acting on busy.enc
constexpr int LOGREADERS = 8;   // clients reading large logs
constexpr int LARGELOGS = 8;    // large1.enc to large8.enc
constexpr int PAGEREADS = 400;  // fresh reads of / and of the script, alone and meanwhile
constexpr int FATROUNDS = 4;    // skill rolls of the fat character, per client

using clock = std::chrono::steady_clock;

std::string source(int n) {
    return "127.0.0." + std::to_string(2 + n / PERSOURCE);
}

double since(clock::time_point start) {
    return std::chrono::duration<double, std::milli>(clock::now() - start).count();
}

double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())))];
}

// One read of path on a fresh connection: milliseconds, or -1 when it failed.
double freshread(int port, const std::string &path = "/api/characters/brenna.char") {
    const auto start = clock::now();
    const int fd = connectto(port);
    httpreply reply;
    const bool good = fd >= 0 && exchange(fd, getrequest(path), &reply) && reply.status == 200;
    if (fd >= 0) close(fd);
    return good ? since(start) : -1;
}

std::string postrequest(const std::string &path, const std::string &body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

double residentmb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    return 0;
}

void closeall(std::vector<int> *fds) {
    for (int fd : *fds)
        if (fd >= 0) close(fd);
    fds->clear();
}

// Fresh reads, timed, while idle connections and streams are held.
double heldp99(int port, int *held, int *failed) {
    std::vector<int> fds;
    httpreply reply;
    for (int n = 0; n < IDLE; n++) {
        const int fd = connectto(port, source(n).c_str());
        if (fd >= 0 && exchange(fd, getrequest("/api/characters"), &reply) && reply.status == 200) (*held)++;
        fds.push_back(fd);
    }
    const std::string events = getrequest("/api/events");
    for (int n = 0; n < STREAMS; n++) {
        const int fd = connectto(port, source(IDLE + n).c_str());
        char opened[4096];
        if (fd >= 0 && send(fd, events.data(), events.size(), MSG_NOSIGNAL) > 0 &&
            recv(fd, opened, sizeof opened, 0) > 0)
            (*held)++;
        fds.push_back(fd);
    }
    std::vector<double> times;
    for (int n = 0; n < FRESHREADS; n++) {
        const double took = freshread(port);
        if (took < 0) (*failed)++;
        times.push_back(took < 0 ? 0 : took);
    }
    closeall(&fds);
    return quantile(times, 0.99);
}

// Drippers send a byte a second; fresh reads are timed meanwhile. Returns
// their p99; *closed counts the drippers the server closed, *latest the
// seconds until the last of them was.
double dripp99(int port, int *closed, double *latest, int *failed) {
    std::vector<int> fds;
    const std::string start = "GET /api/characters HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Drip: ";
    for (int n = 0; n < DRIPPERS; n++) {
        const int fd = connectto(port, source(n).c_str());
        if (fd >= 0) send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    const auto began = clock::now();
    std::vector<bool> open(fds.size(), true);
    std::atomic<bool> dripping{true};
    std::thread drip([&] {
        while (dripping) {
            for (size_t i = 0; i < fds.size(); i++) {
                if (!open[i] || fds[i] < 0) continue;
                pollfd check{fds[i], POLLIN, 0};
                char byte = 'a';
                if (poll(&check, 1, 0) > 0 || send(fds[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
                    open[i] = false;
                    (*closed)++;
                    *latest = since(began) / 1000;
                }
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    std::vector<double> times;
    while (since(began) < (HEADERSECONDS.count() + 3) * 1000.0) {
        const double took = freshread(port);
        if (took < 0) (*failed)++;
        times.push_back(took < 0 ? 0 : took);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    dripping = false;
    drip.join();
    closeall(&fds);
    return quantile(times, 0.99);
}

// Sends a request whose header is lines, reads until the server closes.
void headerattack(int port, int n, const std::string &lines) {
    const int fd = connectto(port, source(n).c_str());
    if (fd < 0) return;
    const std::string request = "GET /api/characters HTTP/1.1\r\nHost: 127.0.0.1\r\n" + lines + "\r\n";
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t got = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (got <= 0) break;
        sent += static_cast<size_t>(got);
    }
    char sink[65536];
    while (recv(fd, sink, sizeof sink, 0) > 0) {
    }
    close(fd);
}

void headermemory(int port, int pid, double *peak, double *after) {
    std::string many, large;
    for (int n = 0; n < 10000; n++) many += "X-" + std::to_string(n) + ": y\r\n";
    large = "X-Large: " + std::string(8 * 1024 * 1024, 'y') + "\r\n";
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            *peak = std::max(*peak, residentmb(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::thread> attackers;
    for (int n = 0; n < HEADERATTACKS; n++) attackers.emplace_back(headerattack, port, n, n % 2 == 0 ? many : large);
    for (std::thread &each : attackers) each.join();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    sampling = false;
    sampler.join();
    *after = residentmb(pid);
}

// Sheet reads gzipped and plain, taking turns: the p50 of each.
void gzipcost(int port, double *gzipped, double *plain) {
    const int zipfd = connectto(port), plainfd = connectto(port);
    const std::string zip = getrequest("/api/characters/brenna.char", "Accept-Encoding: gzip\r\n");
    const std::string bare = getrequest("/api/characters/brenna.char");
    std::vector<double> zips, plains;
    httpreply reply;
    for (int round = 0; round < 2 * GZIPROUNDS; round++) {
        // Each goes first in every other round.
        const auto start = clock::now();
        if (round % 2 == round / GZIPROUNDS % 2) {
            if (exchange(zipfd, zip, &reply) && reply.encoding == "gzip") zips.push_back(since(start));
        } else if (exchange(plainfd, bare, &reply) && reply.encoding.empty()) {
            plains.push_back(since(start));
        }
    }
    close(zipfd);
    close(plainfd);
    *gzipped = zips.size() == GZIPROUNDS ? quantile(zips, 0.5) : 0;
    *plain = quantile(plains, 0.5);
}

// The party page's first script, under the hashed name the page gives it.
std::string pagescript(int port) {
    const int fd = connectto(port);
    httpreply reply;
    const bool good = fd >= 0 && exchange(fd, getrequest("/"), &reply);
    if (fd >= 0) close(fd);
    const size_t start = good ? reply.body.find("/static/") : std::string::npos;
    const size_t end = start == std::string::npos ? start : reply.body.find(".js", start);
    return end == std::string::npos ? "/static/missing.js" : reply.body.substr(start, end + 3 - start);
}

// Fresh reads of the party page and of its script, taking turns: the p99.
double pagep99(int port, int *failed) {
    const std::string script = pagescript(port);
    std::vector<double> times;
    for (int n = 0; n < PAGEREADS; n++) {
        const double took = freshread(port, n % 2 == 0 ? "/" : script);
        if (took < 0) (*failed)++;
        times.push_back(took < 0 ? 0 : took);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return quantile(times, 0.99);
}

// Page reads alone, then while ACTORS clients send actions to busy.enc and
// LOGREADERS read the large logs; *acted counts the actions answered.
void busypages(int port, double *alone, double *busy, int *acted, int *failed) {
    *alone = pagep99(port, failed);
    std::atomic<bool> working{true};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int n = 0; n < ACTORS; n++)
        clients.emplace_back([&, n] {
            const int fd = connectto(port, source(n).c_str());
            httpreply reply;
            for (int seed = n; working; seed += ACTORS) {
                const std::string action = "{\"action\":\"initiative\",\"seed\":" + std::to_string(seed) + "}";
                if (!exchange(fd, postrequest("/api/encounters/busy.enc/actions", action), &reply)) break;
                answered++;
            }
            close(fd);
        });
    for (int n = 0; n < LOGREADERS; n++)
        clients.emplace_back([&, n] {
            const int fd = connectto(port, source(ACTORS + n).c_str());
            httpreply reply;
            for (int round = 0; working; round++) {
                const std::string path =
                    round % 2 == 0 ? "/api/encounters"
                                   : "/api/encounters/large" + std::to_string(1 + (n + round) % LARGELOGS) + ".enc";
                if (!exchange(fd, getrequest(path), &reply)) break;
            }
            close(fd);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the load under way
    *busy = pagep99(port, failed);
    working = false;
    for (std::thread &each : clients) each.join();
    *acted = answered;
}

// Skill rolls naming fat.char MAXCHARACTERS times, from threads clients at
// once, FATROUNDS each; the server's resident memory at its peak and two
// seconds after.
void fatskill(int port, int pid, unsigned threads, double *before, double *peak, double *after, int *failed) {
    *before = residentmb(pid);
    std::string names;
    for (int n = 0; n < 64; n++) names += std::string(n ? "," : "") + "\"fat.char\"";
    const std::string request = postrequest("/api/skill", "{\"skill\":\"Trepar\",\"characters\":[" + names + "]}");
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            *peak = std::max(*peak, residentmb(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::atomic<int> bad{0};
    std::vector<std::thread> clients;
    for (unsigned n = 0; n < threads; n++)
        clients.emplace_back([&, n] {
            const int fd = connectto(port, source(static_cast<int>(n)).c_str());
            httpreply reply;
            for (int round = 0; round < FATROUNDS; round++)
                if (!exchange(fd, request, &reply) || reply.status >= 500) bad++;
            close(fd);
        });
    for (std::thread &each : clients) each.join();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    sampling = false;
    sampler.join();
    *after = residentmb(pid);
    *failed += bad;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: serveattack PORT PID THREADS\n");
        return 2;
    }
    const int port = std::atoi(argv[1]), pid = std::atoi(argv[2]);
    const unsigned threads = static_cast<unsigned>(std::max(1, std::atoi(argv[3])));
    raisefilelimit();
    if (freshread(port) < 0) {
        std::fprintf(stderr, "serveattack: no server with brenna.char on port %d\n", port);
        return 2;
    }
    int held = 0, failed = 0, closed = 0;
    const double rssstart = residentmb(pid);
    const double heldms = heldp99(port, &held, &failed);
    double latest = 0;
    const double dripms = dripp99(port, &closed, &latest, &failed);
    double peak = 0, after = 0, gzipped = 0, plain = 0;
    headermemory(port, pid, &peak, &after);
    gzipcost(port, &gzipped, &plain);
    double pagesalone = 0, pagesbusy = 0, fatbefore = 0, fatpeak = 0, fatafter = 0;
    int acted = 0;
    busypages(port, &pagesalone, &pagesbusy, &acted, &failed);
    fatskill(port, pid, threads, &fatbefore, &fatpeak, &fatafter, &failed);
    std::printf(
        "attack: held=%d/%d fresh_p99_ms=%.3f drippers=%d drip_fresh_p99_ms=%.3f drip_closed=%d drip_close_s=%.1f "
        "rss_start_mb=%.1f rss_peak_mb=%.1f rss_after_mb=%.1f gzip_p50_ms=%.4f plain_p50_ms=%.4f "
        "gzip_over_plain=%.3f pages_alone_p99_ms=%.3f pages_busy_p99_ms=%.3f busy_over_alone=%.3f actions=%d "
        "fatskill_rss_before_mb=%.1f fatskill_rss_peak_mb=%.1f fatskill_rss_after_mb=%.1f failed=%d\n",
        held, IDLE + STREAMS, heldms, DRIPPERS, dripms, closed, latest, rssstart, peak, after, gzipped, plain,
        plain > 0 ? gzipped / plain : 0, pagesalone, pagesbusy, pagesalone > 0 ? pagesbusy / pagesalone : 0, acted,
        fatbefore, fatpeak, fatafter, failed);
    return failed == 0 && held == IDLE + STREAMS && closed == DRIPPERS ? 0 : 1;
}
