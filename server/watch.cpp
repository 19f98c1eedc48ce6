// The characters folder's watch: inotify on the folder (and on the
// encounters folder beside it), read on a thread of its own that waits in
// poll() for the folders' events or its stop. Names gather in a bounded set
// until no change has come for QUIETMILLISECONDS (or BURSTMILLISECONDS have
// passed since the first), then each is read as a request would read it,
// and announced.
#include "server/watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "core/encounter/encounter.h"
#include "core/keys/keys.h"
#include "server/serve.h"

struct folderwatch {
    servecontext *context = nullptr;
    int inotify = -1;
    int stop = -1;        // an eventfd, written once to stop the thread
    int encounters = -1;  // the watch of the encounters folder, or -1
    int keys = -1;        // the watch of the keys file's folder, or -1
    std::thread thread;
};

namespace {

using steady = std::chrono::steady_clock;

// The version of a file as a request would read it; null when it is gone
// or no longer a plain file. A file that cannot be read now (too large, an
// error) is left unannounced.
bool currentversion(const servecontext &context, const std::string &file, std::optional<std::string> *etag) {
    std::string bytes;
    switch (readcharacter(&context.store, file, &bytes)) {
        case readstatus::ok:
            *etag = etagof(bytes);
            return true;
        case readstatus::notfound:
        case readstatus::notplain:
            *etag = std::nullopt;
            return true;
        case readstatus::toolarge:
        case readstatus::failed:
            break;
    }
    return false;
}

// The names of both folders: encounters apart by a leading '/', which no
// file name holds.
void announce(servecontext &context, const std::set<std::string> &names) {
    for (const std::string &file : names) {
        if (file[0] == '/') {
            announceencounter(context, file.substr(1));
            continue;
        }
        std::optional<std::string> etag;
        if (currentversion(context, file, &etag)) announcefile(context, "changed", file, etag, true);
    }
}

// Every name to look at again after the kernel's queue overflowed or the
// set filled: those listed now (encounters too) and those announced before
// (some may be gone).
std::set<std::string> everyname(servecontext &context) {
    const std::vector<std::string> listed = listcharacters(&context.store);
    std::set<std::string> names(listed.begin(), listed.end());
    for (const std::string &encounter : listencounters(context)) names.insert("/" + encounter);
    const std::lock_guard<std::mutex> guard(context.announcedlock);
    for (const auto &[file, etag] : context.announced) names.insert(file);
    return names;
}

// Reads the events waiting; adds their valid names to *names, or sets
// *rescan when the kernel dropped some or the set is full; sets *keys when
// the keys file changed.
void readevents(const folderwatch &watch, std::set<std::string> *names, bool *rescan, bool *keys) {
    const int fd = watch.inotify, encounters = watch.encounters;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            const size_t length = std::min<size_t>(event.len, static_cast<size_t>(got - at) - sizeof event);
            const std::string name(buffer + at + sizeof event, strnlen(buffer + at + sizeof event, length));
            at += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) *rescan = *keys = true;
            if (event.wd == watch.keys && name == KEYSFILENAME) *keys = true;
            if (event.wd == watch.keys && event.wd != encounters) continue;
            const bool encounter = event.wd == encounters && validencountername(name);
            if (!encounter && (event.wd == encounters || !validcharname(name))) continue;
            if (names->size() >= WATCHEDNAMES)
                *rescan = true;
            else
                names->insert(encounter ? "/" + name : name);
        }
    }
}

void watchloop(folderwatch *watch) {
    std::set<std::string> names;
    bool rescan = false;
    steady::time_point first{}, last{};
    for (;;) {
        int wait = -1;
        if (!names.empty() || rescan) {
            const steady::time_point now = steady::now();
            const steady::time_point due = std::min(last + QUIETMILLISECONDS, first + BURSTMILLISECONDS);
            wait = due <= now ? 0 : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
        }
        pollfd fds[2] = {{watch->stop, POLLIN, 0}, {watch->inotify, POLLIN, 0}};
        const int ready = poll(fds, 2, wait);
        if (ready < 0 && errno != EINTR) return;
        if ((fds[0].revents & POLLIN) != 0) return;
        if ((fds[1].revents & POLLIN) != 0) {
            const bool waiting = !names.empty() || rescan;
            bool keys = false;
            readevents(*watch, &names, &rescan, &keys);
            // A key revoked ends its open streams at once.
            if (keys) endrevokedstreams(*watch->context);
            last = steady::now();
            if (!waiting) first = last;
        }
        // Due when the changes paused, or when a burst that never pauses
        // has gone on long enough.
        const steady::time_point now = steady::now();
        const bool due = now >= last + QUIETMILLISECONDS || now >= first + BURSTMILLISECONDS;
        if (due && (!names.empty() || rescan)) {
            announce(*watch->context, rescan ? everyname(*watch->context) : names);
            names.clear();
            rescan = false;
        }
    }
}

}  // namespace

folderwatch *startwatch(servecontext *context, std::string *error) {
    auto *watch = new folderwatch;
    watch->context = context;
    watch->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    watch->stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    constexpr uint32_t CHANGES =
        IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR;
    if (watch->inotify < 0 || watch->stop < 0 ||
        inotify_add_watch(watch->inotify, context->charactersdir.c_str(), CHANGES) < 0) {
        *error = "cannot watch " + context->charactersdir + ": " + std::strerror(errno);
        if (watch->inotify >= 0) close(watch->inotify);
        if (watch->stop >= 0) close(watch->stop);
        delete watch;
        return nullptr;
    }
    if (context->encountersfd >= 0)
        watch->encounters = inotify_add_watch(watch->inotify, context->encountersdir.c_str(), CHANGES);
    // The keys file is replaced whole (renamed over), so its folder is watched.
    if (context->keysrequired)
        watch->keys = inotify_add_watch(
            watch->inotify,
            std::filesystem::path(keysfilepath(context->charactersdir)).parent_path().lexically_normal().c_str(),
            CHANGES);
    watch->thread = std::thread(watchloop, watch);
    return watch;
}

void stopwatch(folderwatch *watch) {
    if (watch == nullptr) return;
    const uint64_t one = 1;
    if (write(watch->stop, &one, sizeof one) < 0) std::perror("quorlen serve: stopping the folder watch");
    watch->thread.join();
    close(watch->inotify);
    close(watch->stop);
    delete watch;
}
