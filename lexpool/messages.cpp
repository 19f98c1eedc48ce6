// Where the messages of the pool, and of the rules library built on it, go:
// the stream set for the pool in question, else the process's stream, else
// standard output. A program that serves several games, or wants the
// messages for itself, sets a stream instead of capturing standard output.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "lexpool/lexpool.h"

namespace {

struct poolstream {
    const lexpool *pool;
    FILE *out;
};

// A handful of pools at once is the most any program keeps; the table is
// fixed so that setting a stream never allocates.
constexpr size_t MAXPOOLSTREAMS = 64;

struct streams {
    std::mutex lock;
    FILE *processout = nullptr;
    std::array<poolstream, MAXPOOLSTREAMS> pools{};
};

streams &allstreams() {
    static streams registry;
    return registry;
}

poolstream *entryof(streams &registry, const lexpool *pool) {
    for (poolstream &entry : registry.pools)
        if (entry.pool == pool) return &entry;
    return nullptr;
}

}  // namespace

void sshsetmessagefile(FILE *out) {
    streams &registry = allstreams();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.processout = out;
}

int32_t sshsetpoolmessagefile(const lexpool *pool, FILE *out) {
    if (pool == nullptr) return -1;
    streams &registry = allstreams();
    std::lock_guard<std::mutex> hold(registry.lock);
    poolstream *entry = entryof(registry, pool);
    if (out == nullptr) {
        if (entry != nullptr) *entry = {};
        return 0;
    }
    if (entry == nullptr) entry = entryof(registry, nullptr);
    if (entry == nullptr) return -1;
    *entry = {pool, out};
    return 0;
}

FILE *sshmessagefile(const lexpool *pool) {
    streams &registry = allstreams();
    std::lock_guard<std::mutex> hold(registry.lock);
    const poolstream *entry = pool != nullptr ? entryof(registry, pool) : nullptr;
    if (entry != nullptr) return entry->out;
    return registry.processout != nullptr ? registry.processout : stdout;
}

void sshmessage(const lexpool *pool, const char *format, ...) {
    FILE *out = sshmessagefile(pool);
    std::va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
}
