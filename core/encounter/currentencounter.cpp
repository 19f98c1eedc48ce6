// The current encounter of a game folder: chosen, written through the
// atomic writer, and read back with the file it names checked.
#include "core/encounter/currentencounter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/base/atomicfile.h"
#include "core/base/text.h"
#include "core/encounter/encounter.h"

namespace {

namespace fs = std::filesystem;

// The folder that keeps the server's encounters inside a game folder.
constexpr char ENCOUNTERSFOLDER[] = "encounters";
// The current file names one path: far less than this.
constexpr size_t MAXCURRENTBYTES = 4096;

// Uses lstat, which does not follow links, so a symbolic link fails here even when it leads to a
// regular file. A folder, or a path that lstat cannot look up, fails too.
bool plainfile(const fs::path &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Asks the file system whether both paths lead to the same folder, so "." or a linked path matches
// its full spelling. Passing an error code keeps a missing folder from throwing; it then counts as
// no match.
bool samefolder(const fs::path &a, const fs::path &b) {
    std::error_code failed;
    return fs::equivalent(a, b, failed) && !failed;
}

}  // namespace

// Drops one final newline only; a second one stays in the name and makes validencountername refuse
// it. The split is at the first slash, so "encounters/a/b.enc" leaves "a/b.enc", whose own slash
// is refused as well.
std::optional<std::string> readcurrentline(std::string_view bytes) {
    if (bytes.ends_with('\n')) bytes.remove_suffix(1);
    const std::string inside(bytes);
    const size_t slash = inside.find('/');
    const bool valid = slash == std::string::npos ? validencountername(inside)
                                                  : inside.substr(0, slash) == ENCOUNTERSFOLDER &&
                                                        validencountername(inside.substr(slash + 1));
    return valid ? std::optional<std::string>(inside) : std::nullopt;
}

result<std::string> usecurrentencounter(const std::string &gamefolder, const std::string &file) {
    const fs::path path(file);
    const std::string name = path.filename().string();
    if (!validencountername(name)) return makeerror(errorcode::notencountername, "", validutf8(file));
    if (!plainfile(path)) return makeerror(errorcode::noencounter, "", validutf8(file));
    // A bare "pelea.enc" has an empty parent path, which samefolder could not look up, so "."
    // takes its place.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string inside;
    if (samefolder(folder, gamefolder))
        inside = name;
    else if (samefolder(folder, fs::path(gamefolder) / ENCOUNTERSFOLDER))
        inside = std::string(ENCOUNTERSFOLDER) + "/" + name;
    else
        return makeerror(errorcode::notingamefolder, "", validutf8(file), {validutf8(gamefolder)});
    const int dirfd = open(gamefolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return makeerror(errorcode::cannotkeepcurrent, "", validutf8(gamefolder), {"cannot open it"});
    std::string error;
    const replacestatus written =
        replacefileat(dirfd, CURRENTENCOUNTERFILE, inside + "\n", newfilemode(), false, &error);
    // Closed before the status is examined, so the failure return below does not leak the
    // descriptor.
    close(dirfd);
    if (written != replacestatus::ok)
        return makeerror(errorcode::cannotkeepcurrent, "", validutf8(gamefolder), {error});
    return inside;
}

// A game folder that cannot be opened gives none, just as a missing current file does. Any other
// failed read, and bytes that readcurrentline refuses, are currentbroken.
result<std::optional<std::string>> currentencounter(const std::string &gamefolder) {
    const int dirfd = open(gamefolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return std::optional<std::string>();
    std::string bytes;
    const readstatus read = readplainat(dirfd, CURRENTENCOUNTERFILE, MAXCURRENTBYTES, &bytes);
    close(dirfd);
    if (read == readstatus::notfound) return std::optional<std::string>();
    const std::string kept = (fs::path(gamefolder) / CURRENTENCOUNTERFILE).string();
    const std::optional<std::string> inside = read == readstatus::ok ? readcurrentline(bytes) : std::nullopt;
    if (!inside) return makeerror(errorcode::currentbroken, "", validutf8(kept), {ENCOUNTERSFOLDER});
    const std::string path = (fs::path(gamefolder) / *inside).string();
    // The file was plain when it was chosen but may have been removed or replaced since, so it is
    // checked on each call.
    if (!plainfile(path)) return makeerror(errorcode::currentgone, "", validutf8(path));
    return std::optional<std::string>(path);
}
