// Replacing a file whole or not at all: the new contents go to a temporary
// file beside it, which is synced and then renamed over it, and the folder
// is synced, so that a crash leaves the old file or the new one. A symbolic
// link is written through: the file it leads to is replaced, the link kept.
// A FIFO or a device has no contents to keep: the bytes are written into it.
#pragma once

#include <sys/stat.h>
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
// The version of a file's bytes: 32 hex digits of a 128-bit hash, which
// changes whenever the bytes do (an ETag is it in quotes).
std::string fileversion(std::string_view bytes);
// FNV-1a of bytes over 64 bits: enough to tell a few bytes rewritten in place.
uint64_t bytesum(std::string_view bytes);

// The compare-and-swap replacement of the plain file name inside the folder
// open as dirfd: the new contents are written and synced as replacefileat
// does, then exchanged with name in one step (renameat2 RENAME_EXCHANGE);
// the file displaced is kept only when it is not the version expected, or
// when another process opened it for writing (a read lease cannot be had:
// an editor saving in place), and then it is exchanged back. So no file
// that changed since the version a save was computed from is ever
// replaced, whatever writes it. Returns ok; stale when name is missing, not a plain
// file or not the version expected (nothing replaced); failed with *error
// in words.
enum class swapstatus { ok, stale, failed };
swapstatus swapifunchanged(int dirfd, const std::string &name, std::string_view contents, mode_t mode,
                           const std::string &expected, std::string *error);
enum class readstatus { ok, notfound, notplain, toolarge, failed };
// Opens the plain file name inside the folder open as dirfd for reading, as
// readplainat does: ok with *fd open (the caller closes it) and *info its
// status; notfound, notplain (with *kind when given) or failed, *fd -1.
readstatus openplainat(int dirfd, const std::string &name, int *fd, struct stat *info, std::string *kind = nullptr);
// Reads the plain file name inside the folder open as dirfd, of at most
// limit bytes, opened without waiting (a FIFO never blocks) and with no link
// followed: notplain for a symbolic link, FIFO, device, socket or folder,
// with *kind (when given) saying which ("a FIFO"); toolarge past limit.
readstatus readplainat(int dirfd, const std::string &name, size_t limit, std::string *bytes,
                       std::string *kind = nullptr);
// The mode a new file gets: 0666 less the process's umask.
mode_t newfilemode();
// Why a write failed, in words, for the error number of the failed call.
std::string writefailure(int error);
// Writes all of bytes to the descriptor fd, again after an interrupted or
// short write. Returns false when a write fails.
bool writeall(int fd, std::string_view bytes);
// Reads the descriptor fd to its end, or until more than limit bytes are
// in *bytes (at most one chunk more), again after an interrupted read.
// Returns 0, or the error number of the read that failed.
int readupto(int fd, size_t limit, std::string *bytes);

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
// The time a writer waits for a folder's lock: the command line and the
// server.
constexpr int COMMANDLOCKMS = 10000, SERVERLOCKMS = 2000;

enum class lockstatus { ok, busy, failed };
// Opens the folder path (relative to dirfd, or AT_FDCWD) and waits up to
// timeoutms for its lock. Returns ok; busy when another writer held it all
// that time; failed with *error the reason in words.
lockstatus lockfolder(int dirfd, const std::string &path, int timeoutms, folderlock *lock, std::string *error);
