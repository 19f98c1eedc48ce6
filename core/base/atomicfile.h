// Replacing a file whole or not at all: the new contents go to a temporary
// file beside it, which is synced and then renamed over it, and the folder
// is synced, so that a crash leaves the old file or the new one. A symbolic
// link is written through: the file it leads to is replaced, the link kept.
// A FIFO or a device has no contents to keep: the bytes are written into it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

// Writes contents to path: atomically for a regular file or a new one (also
// behind symbolic links), in place for a FIFO or a device. Returns false,
// with *error naming the path and the reason, when it could not (a regular
// file is then as it was): an empty path, a folder, a write that failed.
bool replacefile(const std::string &path, std::string_view contents, std::string *error);

// The bytes replacefileat's temporary name adds to the name it replaces:
// "." before it, ".tmp-" and 16 random hex digits after it.
constexpr size_t TEMPNAMEEXTRA = 22;

enum class replacestatus { ok, exists, failed };
// The atomic replacement of replacefile for the plain file name inside the
// folder open as dirfd (a link under name is replaced, not followed): the
// temporary file ".NAME.tmp-RANDOM" beside it (O_EXCL, no link
// followed, the random part from randomhex) gets mode and contents and is
// synced, then renamed over name (with noreplace only where no file is yet)
// and the folder synced. Returns ok; exists when noreplace found the name
// taken (nothing written); failed with *error the reason in words ("no
// space left on the device"), which names no path.
replacestatus replacefileat(int dirfd, const std::string &name, std::string_view contents, mode_t mode, bool noreplace,
                            std::string *error);
// The mode a new file gets: 0666 less the process's umask.
mode_t newfilemode();
// Why a write failed, in words, for the error number of the failed call.
std::string writefailure(int error);
// Writes all of bytes to the descriptor fd, again after an interrupted or
// short write. Returns false when a write fails.
bool writeall(int fd, std::string_view bytes);

// An exclusive lock (flock) of a folder, held while the object lives, for
// writers of its files that must not cross: a character file and its
// ledger are read, appended and replaced under it by the command line and
// the server alike. Each lock opens the folder anew, so that two threads'
// locks exclude each other as two processes' do.
struct folderlock {
    int fd = -1;
    folderlock() = default;
    folderlock(const folderlock &) = delete;
    folderlock &operator=(const folderlock &) = delete;
    ~folderlock();
};
// Opens the folder path (relative to dirfd, or AT_FDCWD) and waits for its
// lock. Returns false with *error the reason in words otherwise.
bool lockfolder(int dirfd, const std::string &path, folderlock *lock, std::string *error);
