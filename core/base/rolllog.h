// The roll log: one JSON line per roll, appended to a file the game master
// names, so that what was rolled at the table can be shown afterwards.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A log file open for appending only.
struct rolllog {
    int fd = -1;
    std::string path;
    rolllog() = default;
    rolllog(const rolllog &) = delete;
    rolllog &operator=(const rolllog &) = delete;
    ~rolllog();
};

// Opens (or creates) path for appending, unless it is one of the files
// read (the same device and inode: a symbolic link, a hard link or another
// spelling of it), which is left as it was. Returns false with error set.
bool openlog(const std::string &path, const std::vector<std::string> &read, rolllog *log, std::string *error);
// Opens (or creates) name for appending: relative to the folder open as
// dirfd, where a symbolic link under name is refused, or a path as given
// for AT_FDCWD. Returns false with error set.
bool openlogat(int dirfd, const std::string &name, rolllog *log, std::string *error);
// The files of the game in the data folder dir, which no log may be: its
// ten tables, its rules tables and the character files (*.char) under it.
std::vector<std::string> gamefiles(const std::string &dir);
// The line of one roll: {"time" (UTC), "command", "seed" (null for dice
// rolled at the table), "index" (the roll's number in its run, from 1),
// "input", "result"}.
nlohmann::ordered_json logentry(const std::string &command, std::optional<uint32_t> seed, uint64_t index,
                                const std::string &input, const nlohmann::ordered_json &result);
// Appends entry as one line with a single write, whole or not at all, and
// syncs it to the disk. Returns false with error set.
bool appendlog(rolllog *log, const nlohmann::ordered_json &entry, std::string *error);
// Appends whole lines (each ended by a newline) the same way, all in one
// write.
bool appendlines(rolllog *log, std::string_view lines, std::string *error);
// Takes back the lines just appended by appendlines, when nothing was
// appended after them (the caller holds the lock that keeps other writers
// out), and syncs: for a change whose other half could not be written.
bool takebacklines(rolllog *log, std::string_view lines, std::string *error);
// The time now, UTC, as 2024-05-01T18:04:05Z.
std::string utcnow();
