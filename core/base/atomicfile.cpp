// Atomic replacement of a file: temporary file, fsync, rename, fsync of the
// folder, by path or relative to a folder's descriptor; both share the
// writing and syncing steps.
#include "core/base/atomicfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/base/seeds.h"

mode_t newfilemode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

namespace {

void syncfolder(const std::string &folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

bool writeall(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

int readupto(int fd, size_t limit, std::string *bytes) {
    char chunk[65536];
    while (bytes->size() <= limit) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        bytes->append(chunk, static_cast<size_t>(got));
    }
    return 0;
}

namespace {

// Gives the open temporary file fd its mode and contents, syncs and closes
// it. Returns 0, or the error number of the first step that failed.
int finishtemporary(int fd, mode_t mode, std::string_view contents) {
    const bool written = fchmod(fd, mode) == 0 && writeall(fd, contents) && fsync(fd) == 0;
    const int reason = written ? 0 : errno;
    if (close(fd) != 0 && written) return errno;
    return reason;
}

// Writes contents into what path names in place, for a FIFO or a device:
// such a file has no folder entry to rename over.
bool writeinto(const std::string &path, std::string_view contents, std::string *error) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = writeall(fd, contents);
    const int reason = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        *error = "cannot write " + path + ": " + std::strerror(written ? errno : reason);
        return false;
    }
    return true;
}

// The file a symbolic link leads to, followed link by link (each relative
// target read from the link's folder), for a link to a file yet to be made.
// Empty, with *error set, after too many links.
std::string linktarget(const std::string &path, std::string *error) {
    std::filesystem::path at(path);
    for (int links = 0; links < 40; links++) {
        std::error_code failed;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, failed))) return at.string();
        const std::filesystem::path target = std::filesystem::read_symlink(at, failed);
        if (failed) break;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    *error = "cannot write " + path + ": " + std::strerror(ELOOP);
    return "";
}

// The regular file path names, whose folder entry the new contents replace:
// path itself, or the file its symbolic links lead to, so the links stay.
std::string fileentry(const std::string &path, std::string *error) {
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    std::error_code failed;
    const std::filesystem::path resolved = std::filesystem::canonical(path, failed);
    return failed ? linktarget(path, error) : resolved.string();
}

// The atomic replacement of the regular file (or file to be) at path.
bool replaceentry(const std::string &path, std::string_view contents, std::string *error) {
    const std::filesystem::path target(path);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    std::string temporary = folder + "/." + target.filename().string() + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // An existing file keeps its mode; a new one gets the usual one.
    struct stat existing;
    const mode_t mode = stat(path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : newfilemode();
    const int reason = finishtemporary(fd, mode, contents);
    if (reason != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(reason != 0 ? reason : errno);
        unlink(temporary.c_str());
        return false;
    }
    syncfolder(folder);
    return true;
}

}  // namespace

bool replacefile(const std::string &path, std::string_view contents, std::string *error) {
    if (path.empty()) {
        *error = "cannot write a file without a name";
        return false;
    }
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        if (!S_ISDIR(existing.st_mode)) return writeinto(path, contents, error);
        *error = "cannot write " + path + ": it is a folder";
        return false;
    }
    const std::string entry = fileentry(path, error);
    return !entry.empty() && replaceentry(entry, contents, error);
}

namespace {

// A fresh temporary file beside name, ".NAME.tmp-RANDOM" (O_EXCL refuses
// the unlikely clash), with mode and contents, synced. Returns its name, or
// "" with *reason the error number.
std::string writetemporary(int dirfd, const std::string &name, std::string_view contents, mode_t mode, int *reason) {
    const std::string temporary = "." + name + ".tmp-" + randomhex((TEMPNAMEEXTRA - 6) / 2);
    const int fd = openat(dirfd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    *reason = fd < 0 ? errno : finishtemporary(fd, mode, contents);
    if (*reason == 0) return temporary;
    if (fd >= 0) unlinkat(dirfd, temporary.c_str(), 0);
    return "";
}

// A file of the folder held open with a read lease, which the kernel only
// grants while no one has the file open for writing, and which makes an
// open for writing wait (or fail, without waiting) until it is released.
// The owner is cleared so that a break sends no signal.
struct leasedfile {
    int fd = -1;
    bool leased = false;
    ino_t inode = 0;
    leasedfile() = default;
    leasedfile(const leasedfile &) = delete;
    leasedfile &operator=(const leasedfile &) = delete;
    ~leasedfile() {
        if (leased) fcntl(fd, F_SETLEASE, F_UNLCK);
        if (fd >= 0) close(fd);
    }
    // Whether no one opened the file for writing since the lease was had.
    bool unbroken() const {
        return !leased || fcntl(fd, F_GETLEASE) == F_RDLCK;
    }
};

// Opens name as a plain file at the version expected, leased when lease
// is set and the file system allows; false when it is not there, not plain,
// of another version, or (leased) open for writing by another process (an
// editor saving in place).
bool openifexpected(int dirfd, const std::string &name, const std::string &expected, bool lease, leasedfile *file) {
    file->fd = openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (file->fd < 0 || fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    file->inode = info.st_ino;
    file->leased = lease && fcntl(file->fd, F_SETLEASE, F_RDLCK) == 0;
    if (lease && !file->leased && errno == EAGAIN) return false;
    if (file->leased) fcntl(file->fd, F_SETOWN, 0);
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(file->fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        bytes.append(chunk, static_cast<size_t>(got));
    }
    return fileversion(bytes) == expected && file->unbroken();
}

// Whether name in dirfd is the file of inode with the version expected and,
// with sole, open for writing by no other process.
bool isfileat(int dirfd, const std::string &name, ino_t inode, const std::string &expected, bool sole) {
    leasedfile file;
    return openifexpected(dirfd, name, expected, sole, &file) && file.inode == inode;
}

}  // namespace

replacestatus replacefileat(int dirfd, const std::string &name, std::string_view contents, mode_t mode, bool noreplace,
                            std::string *error) {
    int reason = 0;
    const std::string temporary = writetemporary(dirfd, name, contents, mode, &reason);
    if (reason == 0) {
        const int renamed = noreplace ? renameat2(dirfd, temporary.c_str(), dirfd, name.c_str(), RENAME_NOREPLACE)
                                      : renameat(dirfd, temporary.c_str(), dirfd, name.c_str());
        if (renamed != 0) reason = errno;
        if (renamed != 0) unlinkat(dirfd, temporary.c_str(), 0);
    }
    if (reason != 0) {
        if (noreplace && reason == EEXIST) return replacestatus::exists;
        *error = writefailure(reason);
        return replacestatus::failed;
    }
    fsync(dirfd);
    return replacestatus::ok;
}

swapstatus swapifunchanged(int dirfd, const std::string &name, std::string_view contents, mode_t mode,
                           const std::string &expected, std::string *error) {
    int reason = 0;
    const std::string temporary = writetemporary(dirfd, name, contents, mode, &reason);
    struct stat written {};
    if (reason == 0 && fstatat(dirfd, temporary.c_str(), &written, AT_SYMLINK_NOFOLLOW) != 0) reason = errno;
    if (reason != 0) {
        if (!temporary.empty()) unlinkat(dirfd, temporary.c_str(), 0);
        *error = writefailure(reason);
        return swapstatus::failed;
    }
    // The old file, checked and leased across the exchange: an editor that
    // opens it to write in place meanwhile waits, and is seen.
    leasedfile old;
    if (!openifexpected(dirfd, name, expected, true, &old)) {
        unlinkat(dirfd, temporary.c_str(), 0);
        return swapstatus::stale;
    }
    if (renameat2(dirfd, temporary.c_str(), dirfd, name.c_str(), RENAME_EXCHANGE) != 0) {
        reason = errno;
        unlinkat(dirfd, temporary.c_str(), 0);
        if (reason == ENOENT) return swapstatus::stale;
        *error = writefailure(reason);
        return swapstatus::failed;
    }
    // The temporary name must now hold the old file, untouched: else a save
    // was renamed in before the exchange, or an editor opened it to write.
    struct stat displaced {};
    const bool unchanged = fstatat(dirfd, temporary.c_str(), &displaced, AT_SYMLINK_NOFOLLOW) == 0 &&
                           displaced.st_ino == old.inode && old.unbroken();
    if (unchanged) {
        unlinkat(dirfd, temporary.c_str(), 0);
        fsync(dirfd);
        // A save renamed over the new file since, or written into it, is
        // later than it: the change is not the file's.
        return isfileat(dirfd, name, written.st_ino, fileversion(contents), false) ? swapstatus::ok : swapstatus::stale;
    }
    if (renameat2(dirfd, temporary.c_str(), dirfd, name.c_str(), RENAME_EXCHANGE) == 0) {
        // The other file is back. What the temporary name holds now goes
        // only when it is the new file as written and open by no writer; a
        // save that came between is put back in place and the file it
        // displaced left beside it.
        if (isfileat(dirfd, temporary, written.st_ino, fileversion(contents), true))
            unlinkat(dirfd, temporary.c_str(), 0);
        else
            renameat2(dirfd, temporary.c_str(), dirfd, name.c_str(), RENAME_EXCHANGE);
    }
    fsync(dirfd);
    return swapstatus::stale;
}

namespace {

const char *kindofmode(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a plain file";
}

}  // namespace

readstatus openplainat(int dirfd, const std::string &name, int *fd, struct stat *info, std::string *kind) {
    *fd = openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (*fd < 0) {
        if (errno == ENOENT) return readstatus::notfound;
        const int reason = errno;
        if (reason != ELOOP && reason != ENXIO && reason != EISDIR) return readstatus::failed;
        if (kind != nullptr)
            *kind = fstatat(dirfd, name.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0 ? kindofmode(info->st_mode)
                                                                                 : "not a plain file";
        return readstatus::notplain;
    }
    if (fstat(*fd, info) == 0 && S_ISREG(info->st_mode)) return readstatus::ok;
    if (kind != nullptr) *kind = kindofmode(info->st_mode);
    close(*fd);
    *fd = -1;
    return readstatus::notplain;
}

readstatus readplainat(int dirfd, const std::string &name, size_t limit, std::string *bytes, std::string *kind) {
    int fd = -1;
    struct stat info {};
    readstatus status = openplainat(dirfd, name, &fd, &info, kind);
    if (status != readstatus::ok) return status;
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

uint64_t bytesum(std::string_view bytes) {
    uint64_t sum = 14695981039346656037ull;
    for (const char c : bytes) sum = (sum ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return sum;
}

std::string fileversion(std::string_view bytes) {
    // FNV-1a over 128 bits: the version only has to change when the bytes do.
    using u128 = unsigned __int128;
    const u128 prime = (static_cast<u128>(1) << 88) + 0x13b;
    u128 hash = (static_cast<u128>(0x6c62272e07bb0142ULL) << 64) + 0x62b821756295c58dULL;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= prime;
    }
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(hash >> 64),
                  static_cast<unsigned long long>(hash));
    return text;
}

std::string writefailure(int error) {
    switch (error) {
        case ENOSPC:
            return "no space left on the device";
        case EDQUOT:
            return "the disk quota is used up";
        case EROFS:
            return "the folder is read-only";
        case EACCES:
        case EPERM:
            return "no permission to write in the folder";
        case EIO:
            return "the device failed (input/output error)";
        default:
            break;
    }
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

folderlock::~folderlock() {
    if (fd >= 0) close(fd);
}

lockstatus lockfolder(int dirfd, const std::string &path, int timeoutms, folderlock *lock, std::string *error) {
    lock->fd = openat(dirfd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock->fd < 0) {
        *error = writefailure(errno);
        return lockstatus::failed;
    }
    // Polled rather than waited for, so that a writer that never lets go
    // costs a bounded wait and never a stuck thread.
    constexpr int STEPMS = 5;
    for (int waited = 0;; waited += STEPMS) {
        if (flock(lock->fd, LOCK_EX | LOCK_NB) == 0) return lockstatus::ok;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            *error = writefailure(errno);
            return lockstatus::failed;
        }
        if (waited >= timeoutms) return lockstatus::busy;
        std::this_thread::sleep_for(std::chrono::milliseconds(STEPMS));
    }
}
