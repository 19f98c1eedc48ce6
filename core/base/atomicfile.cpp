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
#include <cstdio>
#include <cstring>
#include <filesystem>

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

replacestatus replacefileat(int dirfd, const std::string &name, std::string_view contents, mode_t mode, bool noreplace,
                            std::string *error) {
    // A fresh random name each time; O_EXCL refuses the unlikely clash.
    const std::string temporary = "." + name + ".tmp-" + randomhex((TEMPNAMEEXTRA - 6) / 2);
    const int fd = openat(dirfd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = writefailure(errno);
        return replacestatus::failed;
    }
    int reason = finishtemporary(fd, mode, contents);
    if (reason == 0) {
        const int renamed = noreplace ? renameat2(dirfd, temporary.c_str(), dirfd, name.c_str(), RENAME_NOREPLACE)
                                      : renameat(dirfd, temporary.c_str(), dirfd, name.c_str());
        if (renamed != 0) reason = errno;
    }
    if (reason != 0) {
        unlinkat(dirfd, temporary.c_str(), 0);
        if (noreplace && reason == EEXIST) return replacestatus::exists;
        *error = writefailure(reason);
        return replacestatus::failed;
    }
    fsync(dirfd);
    return replacestatus::ok;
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

bool lockfolder(int dirfd, const std::string &path, folderlock *lock, std::string *error) {
    lock->fd = openat(dirfd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int status = lock->fd >= 0 ? 0 : -1;
    while (status == 0 && flock(lock->fd, LOCK_EX) != 0) {
        if (errno != EINTR) status = -1;
    }
    if (status == 0) return true;
    *error = writefailure(errno);
    return false;
}
