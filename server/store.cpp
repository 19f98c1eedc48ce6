// The characters folder: names checked before any system call sees them,
// every access relative to the folder's descriptor with O_NOFOLLOW, and
// saves through core/atomicfile's replacefileat. Its temporary file is
// named ".NAME.tmp-RANDOM": the leading dot makes it an invalid character
// name, so it is never listed or served, and the start removes leftovers.
// The random part comes from core/seeds, which aborts the server when the
// entropy source fails rather than make a guessable name.
#include "server/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/base/atomicfile.h"
#include "core/base/rolllog.h"
#include "core/development/ledger.h"

namespace {

constexpr std::string_view TEMPMARK = ".char.tmp-";
bool istempname(std::string_view name) {
    return name.size() > 1 && name[0] == '.' && name.find(TEMPMARK) != std::string_view::npos;
}

std::mutex &filelock(charstore *store, const std::string &name) {
    const std::lock_guard<std::mutex> guard(store->lockslock);
    std::unique_ptr<std::mutex> &lock = store->locks[name];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}

bool meets(readstatus current, const std::string &bytes, const precondition &expected) {
    if (expected.mustnotexist) return current == readstatus::notfound;
    if (current != readstatus::ok) return false;
    const std::string etag = etagof(bytes);
    return expected.anyexisting ||
           std::find(expected.etags.begin(), expected.etags.end(), etag) != expected.etags.end();
}

// The mode a save gives the file: the one it replaces has, else 0644.
mode_t savemode(const charstore *store, const std::string &name) {
    struct stat old {};
    return fstatat(store->dirfd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 ? (old.st_mode & 0777) : 0644;
}

}  // namespace

bool openstore(charstore *store, const std::string &dir, std::string *error) {
    store->dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (store->dirfd < 0) {
        *error = "cannot open characters folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    DIR *folder = fdopendir(dup(store->dirfd));
    if (folder == nullptr) return true;
    while (const dirent *entry = readdir(folder))
        if (istempname(entry->d_name)) unlinkat(store->dirfd, entry->d_name, 0);
    closedir(folder);
    return true;
}

void closestore(charstore *store) {
    if (store->dirfd >= 0) close(store->dirfd);
    store->dirfd = -1;
}

std::vector<std::string> listcharacters(const charstore *store) {
    std::vector<std::string> names;
    const int fd = openat(store->dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *folder = fd >= 0 ? fdopendir(fd) : nullptr;
    if (folder == nullptr) {
        if (fd >= 0) close(fd);
        return names;
    }
    while (const dirent *entry = readdir(folder)) {
        struct stat info {};
        if (validcharname(entry->d_name) && fstatat(store->dirfd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            names.emplace_back(entry->d_name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Reads a plain file of the folder of at most limit bytes.
readstatus readplain(const charstore *store, const std::string &name, size_t limit, std::string *bytes) {
    // O_NONBLOCK: a FIFO under a character's name must not hang the request.
    const int fd = openat(store->dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return readstatus::notfound;
        return errno == ELOOP || errno == ENXIO ? readstatus::notplain : readstatus::failed;
    }
    struct stat info {};
    readstatus status = readstatus::ok;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) status = readstatus::notplain;
    bytes->clear();
    char buffer[65536];
    while (status == readstatus::ok) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) status = readstatus::failed;
        if (got <= 0) break;
        if (bytes->size() + static_cast<size_t>(got) > limit)
            status = readstatus::toolarge;
        else
            bytes->append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return status;
}

}  // namespace

readstatus readcharacter(const charstore *store, const std::string &name, std::string *bytes) {
    if (!validcharname(name)) return readstatus::notfound;
    return readplain(store, name, MAXFILEBYTES, bytes);
}

readstatus readledgerfile(const charstore *store, const std::string &name, std::string *bytes) {
    if (!validcharname(name)) return readstatus::notfound;
    return readplain(store, ledgerpath(name), MAXLEDGERBYTES, bytes);
}

std::string etagof(std::string_view bytes) {
    // FNV-1a over 128 bits: the tag only has to change when the bytes do.
    using u128 = unsigned __int128;
    const u128 prime = (static_cast<u128>(1) << 88) + 0x13b;
    u128 hash = (static_cast<u128>(0x6c62272e07bb0142ULL) << 64) + 0x62b821756295c58dULL;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= prime;
    }
    char text[35];
    std::snprintf(text, sizeof text, "\"%016llx%016llx\"", static_cast<unsigned long long>(hash >> 64),
                  static_cast<unsigned long long>(hash));
    return text;
}

writestatus writecharacter(charstore *store, const std::string &name, std::string_view bytes,
                           const precondition &expected, std::string *newetag, std::string *reason,
                           std::string_view ledgerlines) {
    std::string why;
    if (reason == nullptr) reason = &why;
    if (!validcharname(name)) {
        *reason = "not a character file name";
        return writestatus::failed;
    }
    if (bytes.size() > MAXFILEBYTES) {
        *reason = "larger than 1 MiB";
        return writestatus::failed;
    }
    const std::lock_guard<std::mutex> guard(filelock(store, name));
    // The folder's lock keeps out quorlen develop's changes meanwhile.
    folderlock folder;
    if (!lockfolder(store->dirfd, ".", &folder, reason)) return writestatus::failed;
    std::string current;
    const readstatus found = readcharacter(store, name, &current);
    if (found == readstatus::notplain) return writestatus::notplain;
    if (!meets(found, current, expected)) return writestatus::stale;
    rolllog ledger;
    if (!ledgerlines.empty()) {
        std::string error;
        if (!openlogat(store->dirfd, ledgerpath(name), &ledger, &error) || !appendlines(&ledger, ledgerlines, &error)) {
            *reason = error;
            return writestatus::failed;
        }
    }
    // A new file never replaces one an editor made meanwhile. When the file
    // cannot be replaced, the ledger's lines for it are taken back.
    const replacestatus replaced =
        replacefileat(store->dirfd, name, bytes, savemode(store, name), expected.mustnotexist, reason);
    if (replaced != replacestatus::ok && !ledgerlines.empty()) {
        std::string undone;
        *reason += takebacklines(&ledger, ledgerlines, &undone)
                       ? "; the ledger's lines were taken back"
                       : "; " + undone + ", so the ledger records changes the file lacks";
    }
    switch (replaced) {
        case replacestatus::exists:
            return writestatus::stale;
        case replacestatus::failed:
            return writestatus::failed;
        case replacestatus::ok:
            break;
    }
    *newetag = etagof(bytes);
    return writestatus::ok;
}
