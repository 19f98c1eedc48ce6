// A reading of an append-only file kept between calls (an encounter's log,
// a character's ledger): what identifies the bytes it was fed, so that the
// next call reads only what was appended since, and the cache that keeps
// such readings by name, bounded in count and bytes.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The file a kept reading was fed: its device and inode, how far it read
// (whole lines) and a checksum of the bytes just before that, which tell a
// file rewritten under the same inode from one only appended to; and its
// size and time of change then, since a file that did not grow yet changed
// was rewritten.
struct fedfile {
    bool valid = false;
    uint64_t device = 0, inode = 0, offset = 0, tailsum = 0;
    uint64_t size = 0, changed = 0;
};

// Reads count bytes at offset of fd into *bytes (fewer at the file's end);
// false when a read fails.
bool readat(int fd, uint64_t offset, size_t count, std::string *bytes);
// Whether the open file fd, of status info, is the one fed was fed, its
// first fed.offset bytes as they were.
bool stillfed(int fd, const struct stat &info, const fedfile &fed);
// Records in *fed that the first offset bytes of fd, of status info, were
// fed; false (fed made invalid) when they cannot be read back.
bool markfed(int fd, const struct stat &info, uint64_t offset, fedfile *fed);

// The kept readings of the files of one folder, by name: a kept reading is
// a T with a member `std::atomic<uint64_t> fed`, the bytes it holds. Beyond
// maxcount readings or maxbytes fed, those no caller holds are dropped.
template <typename T>
class keptcache {
  public:
    keptcache(size_t maxcount, uint64_t maxbytes) : maxcount(maxcount), maxbytes(maxbytes) {}
    // The kept reading of name, made empty when there is none.
    std::shared_ptr<T> of(const std::string &name) {
        const std::lock_guard<std::mutex> guard(lock);
        auto found = kept.find(name);
        if (found != kept.end()) return found->second;
        uint64_t bytes = 0;
        for (const auto &[each, reading] : kept) bytes += reading->fed.load(std::memory_order_relaxed);
        if (kept.size() >= maxcount || bytes > maxbytes)
            std::erase_if(kept, [](const auto &entry) { return entry.second.use_count() == 1; });
        return kept[name] = std::make_shared<T>();
    }

  private:
    const size_t maxcount;
    const uint64_t maxbytes;
    std::mutex lock;
    std::map<std::string, std::shared_ptr<T>> kept;
};
