// The encounter's file: opened without following a link and without
// waiting on anything but a plain file, locked with a timeout, replayed
// from where a kept replay stopped, appended a whole synced line at a time.
// A new encounter is made by the atomic writer, never over a file there.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/base/keptfile.h"
#include "core/encounter/encounterlog.h"

// How long an action or a reading waits for the log's lock held by another
// before it answers that the encounter is busy.
constexpr uint32_t ENCOUNTERLOCKWAITMS = 2000;
// The replays a cache keeps at most, and the log bytes they were fed
// together; beyond either, those not in use are dropped.
constexpr size_t MAXCACHEDLOGS = 64;
constexpr uint64_t MAXCACHEDBYTES = uint64_t{32} << 20;

// A log's replay kept between calls, with what identifies the bytes it
// was fed.
struct keptreplay {
    std::mutex lock;  // held while a call reads or appends the log
    fedfile file;
    encounterreplay replay;
    std::atomic<uint64_t> fed{0};  // file.offset, as the cache reads it without the lock
};

// The replays of the logs of one folder kept between calls, by name (the
// server keeps one; the command line, one call long, needs none).
struct encountercache : keptcache<keptreplay> {
    encountercache() : keptcache(MAXCACHEDLOGS, MAXCACHEDBYTES) {}
};

// An encounter's log open under its lock (shared for reading, exclusive
// for writing) and replayed to its end; both released when it goes.
class openencounter {
  public:
    openencounter() = default;
    openencounter(const openencounter &) = delete;
    openencounter &operator=(const openencounter &) = delete;
    ~openencounter();

    const encounterreplay &replay() const {
        return kept->replay;
    }
    // The log as replayed, its problems with it.
    encounterlog log() const;
    // Appends the action's line (written by actionjson, newline ended) in
    // one synced write; the replay is fed it. Nothing is written when the
    // log would pass MAXENCOUNTERBYTES.
    std::optional<coreerror> append(const std::string &line);
    // What append writes for line, and where: the file's end.
    std::string appendbytes(const std::string &line) const;
    uint64_t end() const {
        return size;
    }
    uint64_t inode() const {
        return inodenumber;
    }
    // The state the log would replay to with line appended, the file as it is.
    encounterstate stateafter(const std::string &line) const;

  private:
    friend result<std::unique_ptr<openencounter>> openencounterlog(int dirfd, const std::string &name, bool writing,
                                                                   encountercache *cache);
    int fd = -1;
    std::string name;
    uint64_t size = 0;
    uint64_t inodenumber = 0;  // the log's, as opened
    std::string cut;           // the bytes after the last newline: a write cut short
    std::shared_ptr<keptreplay> kept;
    std::unique_lock<std::mutex> held;
};

// Opens the encounter name of the folder dirfd: a plain file (a link, a
// folder, a FIFO or a device is notplainfile), its lock had within
// ENCOUNTERLOCKWAITMS (else busy), replayed from cache's kept replay when
// the file is the one it was fed (cache null: replayed whole).
result<std::unique_ptr<openencounter>> openencounterlog(int dirfd, const std::string &name, bool writing,
                                                        encountercache *cache);
// Creates the encounter name in the folder dirfd with its first line,
// synced with the folder; never over a file there (encounterexists).
std::optional<coreerror> createencounterfile(int dirfd, const std::string &name, const std::string &line);
