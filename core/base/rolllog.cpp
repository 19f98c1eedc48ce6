// The roll log. Each line goes out in one write() to a file opened with
// O_APPEND, so lines of several runs appending at once never interleave; a
// write cut short (a full disk) is taken back, so no half line stays.
#include "core/base/rolllog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/base/json.h"
#include "core/game/ruletables.h"
#include "quorlen/quorlen.h"

rolllog::~rolllog() {
    if (fd >= 0) close(fd);
}

bool openlogat(int dirfd, const std::string &name, rolllog *log, std::string *error) {
    const int nofollow = dirfd == AT_FDCWD ? 0 : O_NOFOLLOW;
    log->fd = openat(dirfd, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | nofollow, 0644);
    if (log->fd < 0) {
        *error = "cannot open the log " + name + ": " + std::strerror(errno);
        return false;
    }
    log->path = name;
    return true;
}

bool openlog(const std::string &path, const std::vector<std::string> &read, rolllog *log, std::string *error) {
    if (!openlogat(AT_FDCWD, path, log, error)) return false;
    // Compared once open, so the file compared is the file written.
    struct stat opened, each;
    const bool known = fstat(log->fd, &opened) == 0;
    for (const std::string &file : read)
        if (known && stat(file.c_str(), &each) == 0 && opened.st_dev == each.st_dev && opened.st_ino == each.st_ino) {
            close(log->fd);
            log->fd = -1;
            *error = "will not log into " + file + ", a file this run reads (--log " + path + ")";
            return false;
        }
    return true;
}

std::vector<std::string> gamefiles(const std::string &dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const quorlen_tablefile &table : QUORLENTABLES) files.push_back((fs::path(dir) / table.path).string());
    for (std::string &path : ruletablepaths(dir)) files.push_back(std::move(path));
    std::error_code failed;
    for (fs::recursive_directory_iterator entry(dir, fs::directory_options::skip_permission_denied, failed), end;
         !failed && entry != end; entry.increment(failed))
        if (entry->path().extension() == ".char") files.push_back(entry->path().string());
    return files;
}

std::string utcnow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

nlohmann::ordered_json logentry(const std::string &command, std::optional<uint32_t> seed, uint64_t index,
                                const std::string &input, const nlohmann::ordered_json &result) {
    return {{"time", utcnow()}, {"command", command}, {"seed", seed ? nlohmann::ordered_json(*seed) : nullptr},
            {"index", index},   {"input", input},     {"result", result}};
}

bool appendlog(rolllog *log, const nlohmann::ordered_json &entry, std::string *error) {
    return appendlines(log, jsontext(entry), error);
}

namespace {

// Cuts off the last `count` bytes this descriptor wrote: with O_APPEND the
// offset is the end of what it wrote, which must still be the file's end
// (no other writer appended after it).
bool cutback(const rolllog &log, off_t count) {
    struct stat after;
    const off_t end = lseek(log.fd, 0, SEEK_CUR);
    return end >= count && fstat(log.fd, &after) == 0 && after.st_size == end && ftruncate(log.fd, end - count) == 0;
}

}  // namespace

bool appendlines(rolllog *log, std::string_view line, std::string *error) {
    ssize_t written;
    do written = write(log->fd, line.data(), line.size());
    while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(line.size())) {
        if (fsync(log->fd) == 0) return true;
        *error = "cannot sync the log " + log->path + ": " + std::strerror(errno);
        return false;
    }
    const int reason = written < 0 ? errno : ENOSPC;
    const bool whole = written <= 0 || cutback(*log, written);
    *error = "cannot write to the log " + log->path + ": " + std::strerror(reason) +
             (whole ? "" : " (a part of the line stays in it)");
    return false;
}

bool takebacklines(rolllog *log, std::string_view lines, std::string *error) {
    if (cutback(*log, static_cast<off_t>(lines.size())) && fsync(log->fd) == 0) return true;
    *error = "cannot take the lines back from " + log->path + ": " + std::strerror(errno);
    return false;
}
