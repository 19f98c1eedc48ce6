// The encounter's file: opened as a plain file only (no link followed, no
// wait on a FIFO or a device), locked with a timeout, read from where its
// kept replay stopped when it is still the file that replay was fed, and
// appended one synced line at a time.
#include "core/encounter/encounterfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/base/atomicfile.h"
#include "core/base/rolllog.h"

namespace {

constexpr std::string_view MIB = " MiB";

std::string mib(size_t bytes) {
    return std::to_string(bytes >> 20) + std::string(MIB);
}

coreerror systemerror(errorcode code, const std::string &name, int error) {
    return makeerror(code, "", name, {std::strerror(error)});
}

// flock without waiting, tried again until ENCOUNTERLOCKWAITMS have passed.
bool lockwithin(int fd, int how) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ENCOUNTERLOCKWAITMS);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (flock(fd, how | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

}  // namespace

openencounter::~openencounter() {
    if (fd >= 0) close(fd);  // the lock goes with the descriptor
}

encounterlog openencounter::log() const {
    return kept->replay.log(!cut.empty());
}

std::optional<coreerror> openencounter::append(const std::string &line) {
    // A line cut short before stays a line of its own, reported and skipped.
    const std::string bytes = (cut.empty() ? "" : "\n") + line;
    if (line.size() > MAXACTIONBYTES || size + bytes.size() > MAXENCOUNTERBYTES)
        return makeerror(errorcode::encounterfull, "", name, {std::to_string(MAXENCOUNTERBYTES >> 20)});
    rolllog out;
    out.fd = fd;
    out.path = name;
    std::string error;
    const bool written = appendlines(&out, bytes, &error);
    out.fd = -1;  // still this file's, and its lock with it
    if (!written) {
        kept->file.valid = false;  // what the file holds now is read again next time
        return makeerror(errorcode::cannotwrite, "", name, {error});
    }
    kept->replay.feed(cut + bytes);
    size += bytes.size();
    cut.clear();
    struct stat info {};
    if (fstat(fd, &info) != 0 || !markfed(fd, info, size, &kept->file)) kept->file.valid = false;
    kept->fed = size;
    return std::nullopt;
}

result<std::unique_ptr<openencounter>> openencounterlog(int dirfd, const std::string &name, bool writing,
                                                        encountercache *cache) {
    if (!validencountername(name)) return makeerror(errorcode::noencounter, "", name);
    auto file = std::make_unique<openencounter>();
    file->name = name;
    const int flags = (writing ? O_RDWR | O_APPEND : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    file->fd = openat(dirfd, name.c_str(), flags);
    if (file->fd < 0) {
        const int error = errno;
        if (error == ENOENT) return makeerror(errorcode::noencounter, "", name);
        if (error == ELOOP || error == ENOTDIR || error == EISDIR || error == ENXIO)
            return makeerror(errorcode::notplainfile, "", name);
        return systemerror(errorcode::cannotread, name, error);
    }
    struct stat info;
    if (fstat(file->fd, &info) != 0) return systemerror(errorcode::cannotread, name, errno);
    if (!S_ISREG(info.st_mode)) return makeerror(errorcode::notplainfile, "", name);
    if (!lockwithin(file->fd, writing ? LOCK_EX : LOCK_SH)) return makeerror(errorcode::busy, "", name);
    // The size once locked: no writer appends while the lock is held.
    if (fstat(file->fd, &info) != 0) return systemerror(errorcode::cannotread, name, errno);
    file->size = static_cast<uint64_t>(info.st_size);
    if (file->size > MAXENCOUNTERBYTES) return makeerror(errorcode::filetoolarge, "", name, {mib(MAXENCOUNTERBYTES)});

    file->kept = cache != nullptr ? cache->of(name) : std::make_shared<keptreplay>();
    file->held = std::unique_lock<std::mutex>(file->kept->lock);
    keptreplay &kept = *file->kept;
    if (!stillfed(file->fd, info, kept.file)) {
        kept.replay = encounterreplay();
        kept.file.offset = 0;
    }
    const uint64_t from = kept.file.offset;
    kept.file.valid = false;  // until it is fed what the file holds
    std::string bytes;
    if (!readat(file->fd, from, static_cast<size_t>(file->size - from), &bytes))
        return systemerror(errorcode::cannotread, name, errno);
    file->size = from + bytes.size();
    const size_t whole = bytes.rfind('\n');
    const size_t lines = whole == std::string::npos ? 0 : whole + 1;
    kept.replay.feed(std::string_view(bytes).substr(0, lines));
    file->cut = bytes.substr(lines);
    if (!markfed(file->fd, info, from + lines, &kept.file)) return systemerror(errorcode::cannotread, name, errno);
    kept.fed = kept.file.offset;
    return file;
}

std::optional<coreerror> createencounterfile(int dirfd, const std::string &name, const std::string &line) {
    if (!validencountername(name))
        return makeerror(errorcode::badvalue, "name", "not an encounter file name (plain NAME.enc expected): " + name);
    std::string reason;
    switch (replacefileat(dirfd, name, line, 0644, true, &reason)) {
        case replacestatus::ok:
            return std::nullopt;
        case replacestatus::exists:
            return makeerror(errorcode::encounterexists, "name", name);
        case replacestatus::failed:
            break;
    }
    return makeerror(errorcode::cannotwrite, "", name, {reason});
}
