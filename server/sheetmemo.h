// The computed sheets the server answered last, one per character file: a
// sheet depends only on the file's bytes and on the game, which is loaded
// once, so the JSON of a version read before is answered again without
// computing it. A version is known by its ETag (a hash of the bytes), never
// by a file's time or size, so a file changed in any way is a new version.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Files remembered in all, and the bytes of their sheets together; a sheet
// larger than a shard's share of the bytes is computed each time.
constexpr size_t SHEETMEMOFILES = 4096;
constexpr size_t SHEETMEMOBYTES = 64 * 1024 * 1024;

class sheetmemo {
  public:
    // The sheet of file at version etag: the one remembered, or compute()'s,
    // then remembered in place of the file's former version.
    std::shared_ptr<const std::string> find(const std::string &file, const std::string &etag,
                                            const std::function<std::string()> &compute);

  private:
    // Shards by the file's name, so that reads of different files seldom
    // wait on one another's lock.
    static constexpr size_t SHARDS = 16;
    struct entry {
        std::string etag;
        std::shared_ptr<const std::string> sheet;
    };
    struct shard {
        std::mutex lock;
        std::map<std::string, entry> files;
        size_t bytes = 0;
    };
    std::array<shard, SHARDS> shards_;
};
