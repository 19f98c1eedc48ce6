// The commit of development to a character file and its ledger: read both
// under the folder's lock, cut what a stopped writer left uncommitted,
// append the new lines, then swap the file in only if it is still the
// version the change was computed from, taking the lines back otherwise.
#include "core/development/commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/base/atomicfile.h"
#include "core/base/json.h"
#include "core/sheet/sheet.h"

namespace {

// The ledger open for appending under the lock, created when absent.
struct openledger {
    int fd = -1;
    uint64_t size = 0;
    openledger() = default;
    openledger(const openledger &) = delete;
    openledger &operator=(const openledger &) = delete;
    ~openledger() {
        if (fd >= 0) close(fd);
    }
};

// The error of a read of the place's file or, with what stands under its
// name, of its ledger.
coreerror readerror(const developplace &place, readstatus status, bool ofledger, const std::string &kind = "") {
    const std::string &subject = ofledger ? place.ledgername : place.file;
    switch (status) {
        case readstatus::notfound:
            return makeerror(errorcode::filenotfound, "", subject);
        case readstatus::notplain:
            return ofledger ? makeerror(errorcode::ledgernotplain, "", place.file, {kind})
                            : makeerror(errorcode::notplainfile, "", subject);
        case readstatus::toolarge:
            return makeerror(errorcode::filetoolarge, "", subject,
                             {std::to_string((ofledger ? MAXLEDGERBYTES : MAXCHARACTERFILE) >> 20) + " MiB"});
        default:
            return makeerror(errorcode::cannotread, "", subject, {"the read failed"});
    }
}

// Opens the ledger for writing: a plain file only, never a link followed,
// never waited for.
std::optional<coreerror> openforwrite(const developplace &place, openledger *ledger) {
    ledger->fd = openat(place.ledgerdirfd, place.ledgername.c_str(),
                        O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    struct stat info {};
    if (ledger->fd < 0) {
        const int reason = errno;
        if (reason == ELOOP || reason == ENXIO || reason == EISDIR)
            return makeerror(errorcode::ledgernotplain, "", place.file,
                             {reason == ELOOP    ? "a symbolic link"
                              : reason == EISDIR ? "a folder"
                                                 : "a device"});
        return makeerror(errorcode::cannotwriteledger, "", place.file, {writefailure(reason)});
    }
    if (fstat(ledger->fd, &info) != 0 || !S_ISREG(info.st_mode))
        return makeerror(errorcode::ledgernotplain, "", place.file, {S_ISFIFO(info.st_mode) ? "a FIFO" : "a device"});
    ledger->size = static_cast<uint64_t>(info.st_size);
    return std::nullopt;
}

// Cuts the ledger back to size bytes and syncs it.
bool cutto(const openledger &ledger, uint64_t size) {
    return ftruncate(ledger.fd, static_cast<off_t>(size)) == 0 && fsync(ledger.fd) == 0;
}

// Whether the ledger's last byte ends a line (or it is empty): a line torn
// by a crash is closed before the next one is appended.
bool endsaline(const openledger &ledger) {
    char last = '\n';
    return ledger.size == 0 || (pread(ledger.fd, &last, 1, static_cast<off_t>(ledger.size - 1)) == 1 && last == '\n');
}

// The commit of a computed result: cut, append, swap, or take back.
std::optional<coreerror> commit(const developplace &place, const developresult &result, mode_t mode) {
    openledger ledger;
    if (std::optional<coreerror> failed = openforwrite(place, &ledger)) return failed;
    // The ledger read under this lock is the one written to.
    if (ledger.size != result.ledgersize) return makeerror(errorcode::stale, "", place.file);
    if (result.cutat && !cutto(ledger, *result.cutat))
        return makeerror(errorcode::cannotwriteledger, "", place.file, {writefailure(errno)});
    if (result.cutat) ledger.size = *result.cutat;
    std::string lines = endsaline(ledger) ? "" : "\n";
    for (const ledgerentry &entry : result.changes) lines += jsontext(ledgerjson(entry));
    const uint64_t before = ledger.size;
    if (!writeall(ledger.fd, lines) || fsync(ledger.fd) != 0) {
        const int reason = errno;
        cutto(ledger, before);
        return makeerror(errorcode::cannotwriteledger, "", place.file, {writefailure(reason)});
    }
    // A run that leaves the file as it was (an award) has nothing to swap.
    if (result.versionafter == result.versionbefore) return std::nullopt;
    std::string why;
    const swapstatus swapped = swapifunchanged(place.dirfd, place.name, result.text, mode, result.versionbefore, &why);
    if (swapped == swapstatus::ok) return std::nullopt;
    // The file was not replaced: its lines go again, so the ledger never
    // records a change the file lacks.
    const bool takenback = cutto(ledger, before);
    if (swapped == swapstatus::stale) return makeerror(errorcode::stale, "", place.file);
    if (!takenback)
        why += "; the ledger's lines could not be taken back: they stay, uncommitted, until the next change";
    return makeerror(errorcode::cannotwrite, "", place.file, {why});
}

// Takes the folder's lock within the place's time.
std::optional<coreerror> lock(const developplace &place, folderlock *held) {
    std::string why;
    switch (lockfolder(place.ledgerdirfd, ".", place.locktimeoutms, held, &why)) {
        case lockstatus::ok:
            return std::nullopt;
        case lockstatus::busy:
            return makeerror(errorcode::busy, "", place.file);
        case lockstatus::failed:
            break;
    }
    return makeerror(errorcode::cannotread, "", place.file, {why});
}

}  // namespace

result<developresult> developfile(const quorlen_game &game, const developrules &rules, const developplace &place,
                                  const developrequest &request, bool dryrun,
                                  const std::optional<std::string> &expected) {
    folderlock held;
    if (std::optional<coreerror> busy = lock(place, &held)) return *busy;
    // The file before its ledger: a writer appends before it replaces, so
    // lines for the file read are always in the ledger read after it.
    std::string text, kind;
    const readstatus read = readplainat(place.dirfd, place.name, MAXCHARACTERFILE, &text);
    if (read != readstatus::ok) return readerror(place, read, false);
    if (expected && fileversion(text) != *expected) return makeerror(errorcode::stale, "", place.file);
    std::shared_ptr<const ledger> found = std::make_shared<ledger>();
    const readstatus ledgerread = readledgerat(place.ledgerdirfd, place.ledgername, place.ledgers, &found, &kind);
    if (ledgerread != readstatus::ok && ledgerread != readstatus::notfound)
        return readerror(place, ledgerread, true, kind);
    result<developresult> done = develop(game, rules, text, place.file, *found, request);
    if (!done || dryrun || done->changes.empty()) return done;
    struct stat info {};
    const mode_t mode = fstatat(place.dirfd, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                            ? static_cast<mode_t>(info.st_mode & 07777)
                            : 0644;
    if (std::optional<coreerror> failed = commit(place, *done, mode)) return *failed;
    return done;
}

result<bool> settleledger(const developplace &place, const std::string &version) {
    std::string kind;
    std::shared_ptr<const ledger> found;
    const readstatus read = readledgerat(place.ledgerdirfd, place.ledgername, place.ledgers, &found, &kind);
    if (read == readstatus::notfound) return false;
    if (read != readstatus::ok) return readerror(place, read, true, kind);
    const size_t first = firstuncommitted(*found, version);
    if (first == found->entries.size()) return false;
    openledger ledger;
    if (std::optional<coreerror> failed = openforwrite(place, &ledger)) return *failed;
    if (!cutto(ledger, found->entries[first].offset))
        return makeerror(errorcode::cannotwriteledger, "", place.file, {writefailure(errno)});
    return true;
}
