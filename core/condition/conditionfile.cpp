// The condition log on the disk: read without waiting and only as a plain
// file, its standing condition judged by the encounter lines its entries
// belong to, changed under its folder's lock one whole synced line at a
// time, and the heal and the show as use cases.
#include "core/condition/conditionfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/base/json.h"
#include "core/base/rolllog.h"
#include "core/base/text.h"

namespace {

// Keeps a character's condition as an append-only log, where a change is a new line and the latest
// line that counts is the standing condition. Reading goes from readlog through the parser to
// standingcondition, which passes over trailing entries whose encounter line is not in its file. A
// change needs a fixed order: lockconditions, then holdcondition, which cuts those entries off the
// log, then append. healcharacter runs that order for one character, and conditionact tries a heal
// on the characters named before it writes the first.
coreerror systemerror(errorcode code, const std::string &path, int error) {
    return makeerror(code, "", path, {std::strerror(error)});
}

// Reads all of fd (at most limit + 1 bytes) from its start.
bool readall(int fd, size_t limit, std::string *bytes) {
    // The offset comes from what was gathered so far, so the descriptor's own position plays no
    // part. The size is tested before a chunk is added, so a log over the limit comes back longer
    // than limit, which is how holdcondition recognises it.
    bytes->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes->size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0 || bytes->size() > limit) return true;
        bytes->append(buffer, static_cast<size_t>(got));
    }
}

// Whether the encounter line an entry belongs to is in its file: it is
// when the file holds the bytes at their place, and when the file is
// gone or is another (the encounter removed since, its wounds standing).
bool committed(const encounterref &ref) {
    const int fd = open(ref.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    struct stat info;
    bool holds = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // The inode tells whether this is still the file the entry was written for, and the size
    // whether the line can be there at all: at 300 with length 120 needs 420 bytes or more. The
    // cap of 1 MiB on length bounds the buffer allocated from a number that was read out of a log.
    if (holds && static_cast<uint64_t>(info.st_ino) == ref.inode &&
        static_cast<uint64_t>(info.st_size) >= ref.at + ref.length && ref.length <= (uint64_t{1} << 20)) {
        std::string bytes(ref.length, '\0');
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t read = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(ref.at + got));
            if (read < 0 && errno == EINTR) continue;
            // Zero means the file became shorter after fstat; got then stays below the length and
            // the line counts as absent.
            if (read <= 0) break;
            got += static_cast<size_t>(read);
        }
        // The place alone is not enough, since a different line may have been written at the same
        // offset; the sum ties the entry to its own bytes.
        holds = got == bytes.size() && bytesum(bytes) == ref.sum;
    } else if (holds) {
        holds = static_cast<uint64_t>(info.st_ino) != ref.inode;  // another file of that name
    }
    close(fd);
    return holds;
}

// Opens path as a plain file without waiting and reads it; absent: false.
result<bool> readlog(const std::string &path, int flags, int *fd, std::string *bytes) {
    *fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, newfilemode());
    if (*fd < 0) {
        const int error = errno;
        if (error == ENOENT) return false;
        // These are the answers of open for a symbolic link under O_NOFOLLOW, a folder opened for
        // writing, and a socket.
        if (error == ELOOP || error == EISDIR || error == ENXIO) return makeerror(errorcode::notplainfile, "", path);
        return systemerror(errorcode::cannotread, path, error);
    }
    struct stat info;
    if (fstat(*fd, &info) != 0) return systemerror(errorcode::cannotread, path, errno);
    // A folder opened for reading and a pipe get past open, so the type is asked of the descriptor
    // itself, which cannot be swapped as a path can. On an error from here on the descriptor stays
    // in *fd for the caller to close.
    if (!S_ISREG(info.st_mode)) return makeerror(errorcode::notplainfile, "", path);
    if (!readall(*fd, MAXCONDITIONBYTES, bytes)) return systemerror(errorcode::cannotread, path, errno);
    return true;
}

// The condition after a heal, or why it is refused.
result<charcondition> healed(const conditionplace &place, const charcondition &now, const healrequest &request) {
    if (request.hits == 0 && request.cleared.empty() && !request.wake && !request.all)
        return makeerror(errorcode::healnothing, "hits", "", {"clear", "wake", "all"});
    // Answered before the test for death, which makes it the one request that brings a dead
    // character back; the hits, cleared and wake of the same request no longer matter.
    if (request.all) return charcondition{};
    if (isdeadat(now, place.maxhits)) return makeerror(errorcode::healdead, "all", place.name);
    charcondition after = now;
    // Healing more than was taken stops at zero: taken 12 and hits 20 give 0, not -8.
    after.taken = std::max(0, now.taken - request.hits);
    std::erase_if(after.conditions, [&](const condition &each) {
        return std::find(request.cleared.begin(), request.cleared.end(), each.kind) != request.cleared.end();
    });
    if (request.wake) {
        // Judged on the condition after the hits were given back, so one request can both heal and
        // wake.
        if (hitsleft(after, place.maxhits) <= 0)
            return makeerror(errorcode::wakenohits, "wake", place.name,
                             {std::to_string(hitsleft(after, place.maxhits))});
        after.out = false;
    }
    return after;
}

}  // namespace

charcondition standingcondition(const conditionlog &log, uint64_t size, uint64_t *keep) {
    uint64_t kept = size;
    // Recognises a cut-off last line by the parser's wording, so the two texts must change
    // together. The log is then kept only up to the furthest end of an entry.
    if (!log.problems.empty() && log.problems.back().message.starts_with("a line without")) {
        kept = 0;
        for (const conditionentry &entry : log.entries) kept = std::max(kept, entry.end);
    }
    // Say entries span 0-100, 100-180 and 180-260, and the last two lack their encounter lines:
    // kept goes 260, 180, 100 and the first entry stands. A heal, which has no encounter, ends the
    // walk, and so does a gap between an entry's end and kept.
    size_t standing = log.entries.size();
    // Only the entries at the end can be uncommitted: a writer takes them
    // out before it appends.
    while (standing > 0 && log.entries[standing - 1].encounter && log.entries[standing - 1].end == kept &&
           !committed(*log.entries[standing - 1].encounter))
        kept = log.entries[--standing].offset;
    if (keep != nullptr) *keep = kept;
    return standing == 0 ? charcondition{} : log.entries[standing - 1].state;
}

// Takes no lock and changes nothing: uncommitted entries are ignored here and left for the next
// writer to cut. The descriptor is closed before the result is looked at, because readlog can fail
// with it open.
result<charcondition> readcondition(const std::string &path) {
    int fd = -1;
    std::string bytes;
    result<bool> read = readlog(path, O_RDONLY, &fd, &bytes);
    if (fd >= 0) close(fd);
    if (!read) return read.error();
    if (!*read) return charcondition{};
    return standingcondition(parseconditionlog(bytes), bytes.size());
}

std::optional<coreerror> lockconditions(const std::vector<std::string> &paths, conditionlocks *locks) {
    std::vector<std::string> folders;
    for (const std::string &path : paths) {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        folders.push_back(folder.empty() ? "." : folder);
    }
    // One sorted order for all callers keeps two of them from each holding a folder the other
    // waits for, and dropping duplicates keeps a call from waiting on itself. Logs a/x, a/y and z
    // give the folders "." and "a".
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string &folder : folders) {
        auto lock = std::make_unique<folderlock>();
        std::string error;
        switch (lockfolder(AT_FDCWD, folder, CONDITIONLOCKWAITMS, lock.get(), &error)) {
            case lockstatus::ok:
                locks->held.push_back(std::move(lock));
                break;
            case lockstatus::busy:
                // Locks taken before this one stay in locks->held and belong to the caller, on
                // failure too.
                return makeerror(errorcode::busy, "", folder);
            case lockstatus::failed:
                return makeerror(errorcode::cannotwrite, "", folder, {error});
        }
    }
    return std::nullopt;
}

heldcondition::~heldcondition() {
    if (fd >= 0) close(fd);
}

result<std::unique_ptr<heldcondition>> holdcondition(const std::string &path) {
    auto held = std::make_unique<heldcondition>();
    held->path = path;
    std::string bytes;
    result<bool> read = readlog(path, O_RDWR | O_CREAT | O_APPEND, &held->fd, &bytes);
    if (!read) return read.error();
    // Must come before the cut below: the bytes of an overlong log may be only its beginning, and
    // a keep worked out from them would remove the rest.
    if (bytes.size() > MAXCONDITIONBYTES)
        return makeerror(errorcode::conditionfull, "", path, {std::to_string(MAXCONDITIONBYTES >> 20)});
    uint64_t keep = 0;
    held->standing = standingcondition(parseconditionlog(bytes), bytes.size(), &keep);
    // Synced before anything is appended, so that a crash cannot bring the removed tail back under
    // a new line. Only the folder's lock makes cutting right, since the tail could otherwise be a
    // line another writer has just added.
    if (keep < bytes.size() && (ftruncate(held->fd, static_cast<off_t>(keep)) != 0 || fsync(held->fd) != 0))
        return makeerror(errorcode::cannotwrite, "", path, {writefailure(errno)});
    return held;
}

std::optional<coreerror> heldcondition::append(const charcondition &after, const encounterref &ref) {
    conditionentry entry;
    entry.time = utcnow();
    entry.by = ref.path.empty() ? "heal" : "encounter";
    entry.state = after;
    // Without a ref the entry stands as soon as it is written; with one it stands only once the
    // encounter line is found in its file.
    if (!ref.path.empty()) entry.encounter = ref;
    rolllog out;
    out.fd = fd;
    out.path = path;
    std::string error;
    const bool written = appendlines(&out, jsontext(conditionlinejson(entry)), &error);
    out.fd = -1;  // still this object's
    if (!written) return makeerror(errorcode::cannotwrite, "", path, {error});
    // Moved only after the write succeeded, so now() keeps matching the log.
    standing = after;
    return std::nullopt;
}

result<charcondition> showcondition(const conditionplace &place) {
    return readcondition(place.path);
}

result<charcondition> healcharacter(const conditionplace &place, const healrequest &request) {
    if (request.hits < 0 || request.hits > MAXCONDITIONHITS)
        return makeerror(errorcode::badnumber, "hits", std::to_string(request.hits),
                         {"0", std::to_string(MAXCONDITIONHITS)});
    // Declared before held, so it is destroyed after it: the log is closed while the folder is
    // still locked.
    conditionlocks locks;
    if (auto failed = lockconditions({place.path}, &locks)) return *failed;
    result<std::unique_ptr<heldcondition>> held = holdcondition(place.path);
    if (!held) return held.error();
    result<charcondition> after = healed(place, (*held)->now(), request);
    if (!after) return after.error();
    // A heal that changes nothing, such as hits for an unhurt character, succeeds without adding a
    // line.
    if (*after == (*held)->now()) return *after;
    if (auto failed = (*held)->append(*after, {})) return *failed;
    return *after;
}

result<std::vector<charactercondition>> conditionact(gamesource &source, const std::vector<std::string> &names,
                                                     const std::optional<healrequest> &heal) {
    if (names.empty()) return makeerror(errorcode::missingfield, "characters", "");
    result<sheetlist> sheets = readsheets(source, names);
    if (!sheets) return sheets.error();
    std::vector<charactercondition> shown;
    for (size_t i = 0; i < names.size(); i++) {
        charactercondition each;
        each.place.path = source.conditionlog(names[i]);
        each.place.file = names[i];
        const quorlen_character &character = (*sheets)[i]->character;
        // The name is a fixed array, and strnlen stops at its size if no terminator is found.
        each.place.name = validutf8(std::string_view(character.name, strnlen(character.name, sizeof character.name)));
        if (!characterhits(*(*sheets)[i], &each.place.maxhits))
            return makeerror(errorcode::nohitscategory, "characters", validutf8(names[i]), {BODYCATEGORY});
        result<charcondition> now = readcondition(each.place.path);
        if (!now) return now.error();
        each.state = *now;
        if (heal) {
            // Only the refusal matters here and the result is dropped. Running it for all
            // characters first means that a dead one at the end of the list stops the heal before
            // the first has been written.
            result<charcondition> after = healed(each.place, each.state, *heal);
            if (!after) return after.error();
        }
        shown.push_back(std::move(each));
    }
    for (charactercondition &each : shown) {
        if (!heal) continue;
        // Worked out again from the log under its lock, because the state read above was read
        // without one and may have changed since.
        result<charcondition> after = healcharacter(each.place, *heal);
        if (!after) return after.error();
        each.state = *after;
    }
    return shown;
}

result<int32_t> conditionpenalty(gamesource &source, const std::string &name) {
    const std::string path = source.conditionlog(name);
    // An empty path means the source gives no log for this character, which counts as no penalty.
    if (path.empty()) return 0;
    result<charcondition> now = readcondition(path);
    if (!now) return now.error();
    return penaltyamong(now->conditions);
}

nlohmann::ordered_json conditionsjson(const std::vector<charactercondition> &shown) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const charactercondition &each : shown)
        list.push_back(conditionjson(each.place.file, each.place.name, each.place.maxhits, each.state));
    return list;
}
