// The roll log and the one appender of whole lines. Each line goes out in
// one write() to a file opened with O_APPEND, so lines of several runs
// appending at once never interleave, and is synced when asked; a write cut short (a
// full disk) is taken back, so no half line stays.
#include "core/rolllog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/json.h"
#include "core/ruletables.h"
#include "quorlen/quorlen.h"

rolllog::~rolllog() {
    if (fd >= 0) close(fd);
}

bool openlog(const std::string &path, const std::vector<std::string> &read, rolllog *log, std::string *error) {
    log->fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log->fd < 0) {
        *error = "cannot open the log " + path + ": " + std::strerror(errno);
        return false;
    }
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
    log->path = path;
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

nlohmann::ordered_json logentry(const std::string &command, uint32_t seed, uint64_t index, const std::string &input,
                                const nlohmann::ordered_json &result) {
    return {{"time", utcnow()}, {"command", command}, {"seed", seed},
            {"index", index},   {"input", input},     {"result", result}};
}

bool appendwhole(int fd, std::string_view bytes, bool sync, std::string *reason, bool *whole) {
    ssize_t written;
    do written = write(fd, bytes.data(), bytes.size());
    while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(bytes.size())) {
        if (!sync || fsync(fd) == 0) return true;
        *reason = std::strerror(errno);
        *whole = true;
        return false;
    }
    const int error = written < 0 ? errno : ENOSPC;
    *whole = written <= 0;
    if (written > 0) {
        // With O_APPEND the offset is now the end of the part written; cut it
        // off unless another writer appended after it meanwhile.
        struct stat after;
        const off_t end = lseek(fd, 0, SEEK_CUR);
        *whole = end >= written && fstat(fd, &after) == 0 && after.st_size == end && ftruncate(fd, end - written) == 0;
    }
    *reason = std::strerror(error);
    return false;
}

bool appendlog(rolllog *log, const nlohmann::ordered_json &entry, std::string *error) {
    std::string reason;
    bool whole;
    if (appendwhole(log->fd, jsontext(entry), false, &reason, &whole)) return true;
    *error =
        "cannot write to the log " + log->path + ": " + reason + (whole ? "" : " (a part of the line stays in it)");
    return false;
}
