// Load on quorlen serve over loopback: a fixed number of requests from many
// clients at once, 90% sheet reads and 10% saves (the file's text read for
// its ETag, then written back with If-Match), each client on its own
// kept-alive connection. The same load is then sent to a peer: the same HTTP
// library, with as many worker threads, answering every read with a body of
// the sheet's size from memory and every save with a short JSON answer, so
// the figures show what the server adds to the library's own cost.
//
// Usage: serveload PORT THREADS [CLIENTS [REQUESTS]]   (defaults 64, 20000)
// Prints one "name: key=value ..." line per measured server, then the ratio.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

// One client: reads and saves in the fixed mix, counted by the shared ticket.
void runclient(int port, int client, std::atomic<int> *tickets, outcome *out) {
    httplib::Client http("127.0.0.1", port);
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);
    http.set_read_timeout(30, 0);
    const std::string sheet = "/api/characters/brenna.char";
    const std::string source = "/api/characters/" + savefile(client) + "/source";
    while (true) {
        const int ticket = tickets->fetch_sub(1);
        if (ticket <= 0) return;
        const auto start = std::chrono::steady_clock::now();
        bool good = false;
        if (ticket % 100 < SAVEPERCENT) {
            const httplib::Result current = http.Get(source);
            if (current && current->status == 200) {
                const httplib::Headers match = {{"If-Match", current->get_header_value("ETag")}};
                const httplib::Result saved = http.Put(source, match, current->body, "text/plain; charset=utf-8");
                good = saved && (saved->status == 200 || saved->status == 412);
                if (saved && saved->status == 412) out->conflicts++;
            }
        } else {
            const httplib::Result read = http.Get(sheet);
            good = read && read->status == 200;
        }
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        out->latencies.push_back(took.count());
        if (!good) out->errors++;
    }
}

struct figures {
    double persecond, p50, p99;
    int errors, conflicts;
};

figures load(int port, int clients, int requests) {
    std::atomic<int> tickets{requests};
    std::vector<outcome> outcomes(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int client = 0; client < clients; client++)
        threads.emplace_back(runclient, port, client, &tickets, &outcomes[static_cast<size_t>(client)]);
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

// The peer: the same library and thread count, bodies from memory.
figures loadstatic(unsigned threads, size_t sheetbytes, size_t sourcebytes, int clients, int requests) {
    httplib::Server peer;
    peer.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    peer.set_keep_alive_timeout(2);
    peer.set_tcp_nodelay(true);
    const std::string sheet(sheetbytes, 'x');
    const std::string source(sourcebytes, '%');
    peer.Get("/api/characters/brenna.char", [&](const httplib::Request &, httplib::Response &response) {
        response.set_content(sheet, "application/json");
    });
    peer.Get(R"(/api/characters/[^/]+/source)", [&](const httplib::Request &, httplib::Response &response) {
        response.set_header("ETag", "\"0\"");
        response.set_content(source, "text/plain; charset=utf-8");
    });
    peer.Put(R"(/api/characters/[^/]+/source)", [](const httplib::Request &, httplib::Response &response) {
        response.set_content("{\"etag\":\"0\"}\n", "application/json");
    });
    const int port = peer.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { peer.listen_after_bind(); });
    while (!peer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const figures result = load(port, clients, requests);
    peer.stop();
    serving.join();
    return result;
}

size_t bodysize(int port, const std::string &path) {
    httplib::Client http("127.0.0.1", port);
    const httplib::Result got = http.Get(path);
    return got && got->status == 200 ? got->body.size() : 0;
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
    const figures served = load(port, clients, requests);
    print("serve", threads, clients, requests, served);
    const figures peer = loadstatic(threads, sheetbytes, sourcebytes, clients, requests);
    print("static", threads, clients, requests, peer);
    std::printf("ratio: threads=%u serve_over_static_requests_per_s=%.3f serve_over_static_p99=%.3f\n", threads,
                served.persecond / peer.persecond, served.p99 / peer.p99);
    return served.errors == 0 ? 0 : 1;
}
