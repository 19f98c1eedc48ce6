// The memo of computed sheets: a shard per slice of the file names, each
// under its own lock, forgotten whole when it passes its share of the bounds.
#include "server/sheetmemo.h"

std::shared_ptr<const std::string> sheetmemo::find(const std::string &file, const std::string &etag,
                                                   const std::function<std::string()> &compute) {
    shard &mine = shards_[std::hash<std::string>()(file) % SHARDS];
    {
        const std::lock_guard<std::mutex> guard(mine.lock);
        const auto known = mine.files.find(file);
        if (known != mine.files.end() && known->second.etag == etag) return known->second.sheet;
    }
    // Computed outside the lock: two requests for a new version may both
    // compute it, and give the same text.
    auto sheet = std::make_shared<const std::string>(compute());
    if (sheet->size() > SHEETMEMOBYTES / SHARDS) return sheet;
    const std::lock_guard<std::mutex> guard(mine.lock);
    entry &slot = mine.files[file];
    mine.bytes -= slot.sheet ? slot.sheet->size() : 0;
    if (mine.bytes + sheet->size() > SHEETMEMOBYTES / SHARDS || mine.files.size() > SHEETMEMOFILES / SHARDS) {
        mine.files.clear();
        mine.bytes = 0;
    }
    mine.files[file] = entry{etag, sheet};
    mine.bytes += sheet->size();
    return sheet;
}
