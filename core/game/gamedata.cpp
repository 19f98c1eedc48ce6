// Opening a game with its pool sized to its tables and what loading gave as
// a report, the table names the table tools accept, and the rule that finds
// the data folder of a run.
#include "core/game/gamedata.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/base/atomicfile.h"
#include "core/base/seeds.h"
#include "core/base/text.h"

#ifndef QUORLEN_INSTALLED_DATA
// Turns the load reports of the game's tables into messages, resolves table and column names, and
// settles which folders a run takes its data and characters from. The table functions walk the
// registry QUORLENTABLES, whose order the reports share. finddatafolder gives a folder together
// with its source, and charactersfolder uses that source to decide where characters live;
// makecharacterfolder creates a characters folder from examples.
#define QUORLEN_INSTALLED_DATA "/usr/local/share/quorlen/data"
#endif

// When the pool is full the count of missing texts leads the message: "1 text found no room", "3
// texts found no room". The path is not included; firstloadfailure puts it in front.
std::string loadfailure(const quorlen_tablereport &table) {
    if (table.status == QUORLENLOAD_POOLFULL)
        return std::to_string(table.missing) + " text" + (table.missing == 1 ? "" : "s") +
               " found no room in the largest pool (the loader says \"" + table.reason + "\")";
    return std::string("does not load, the loader says \"") + table.reason + "\"";
}

// The index comes from the address, so file must be an element of QUORLENTABLES itself; a copy
// would give a meaningless position.
const quorlen_tablereport &reportof(const quorlen_gamereport &report, const quorlen_tablefile &file) {
    return report.tables[&file - QUORLENTABLES];
}

std::string firstloadfailure(const quorlen_gamereport &report, const char *reader) {
    // Stops at the first failed table in registry order. A null reader takes in every table, and
    // an empty result means that none failed.
    for (const quorlen_tablefile &file : QUORLENTABLES) {
        const quorlen_tablereport &table = reportof(report, file);
        if ((reader == nullptr || std::strcmp(file.reader, reader) == 0) && quorlen_loadfailed(table.status))
            return std::string(file.path) + " " + loadfailure(table);
    }
    return "";
}

std::vector<std::string> loadwarnings(const quorlen_gamereport &report, const char *reader) {
    std::vector<std::string> warnings;
    for (const quorlen_tablefile &file : QUORLENTABLES) {
        const quorlen_tablereport &table = reportof(report, file);
        if (table.status == QUORLENLOAD_OK || quorlen_loadfailed(table.status)) continue;
        if (reader != nullptr && std::strcmp(file.reader, reader) != 0) continue;
        std::string warning = std::string(file.path) + ": " + table.reason;
        // Rows count from 0 in the report and from 1 in the text, so row 4 is shown as 5; a
        // negative row adds nothing.
        if (table.row >= 0) warning += " (row " + std::to_string(table.row + 1) + ")";
        warnings.push_back(warning);
    }
    return warnings;
}

const quorlen_tablefile &tablefileof(quorlen_table *quorlen_game::*table) {
    for (const quorlen_tablefile &file : QUORLENTABLES)
        if (file.table == table) return file;
    std::abort();  // every member of the game is in the registry
}

const quorlen_tablefile *d100table(const char *name) {
    // A non-null index is what marks a d100 table here, so a known table without one gives null
    // just as an unknown name does.
    const quorlen_tablefile *file = quorlen_findtablefile(name);
    return file != nullptr && file->index != nullptr ? file : nullptr;
}

std::string d100tablenames() {
    std::string names;
    for (const quorlen_tablefile &file : QUORLENTABLES) {
        if (file.index == nullptr) continue;
        if (!names.empty()) names += ", ";
        names += file.name;
    }
    return names;
}

result<const quorlen_tablefile *> d100tablenamed(const std::string &name, const std::string &field) {
    if (const quorlen_tablefile *file = d100table(name.c_str())) return file;
    std::vector<std::string> names, paths;
    // Filled in step with names and paths, so that a position found in either list leads to its
    // file.
    std::vector<const quorlen_tablefile *> files;
    for (const quorlen_tablefile &file : QUORLENTABLES) {
        if (file.index == nullptr) continue;
        names.emplace_back(file.name);
        paths.emplace_back(file.path);
        files.push_back(&file);
    }
    // Names are tried before paths, and a list counts only when it gives exactly one match.
    // Several matches among the names leave the paths to decide, and after them the error.
    for (const std::vector<std::string> *list : {&names, &paths}) {
        const std::vector<size_t> found = matchednames(*list, name);
        if (found.size() == 1) return files[found.front()];
    }
    return makeerror(errorcode::nosuchname, field, "\"" + validutf8(name) + "\"",
                     {"d100 table", nearestclause(names, name)});
}

result<uint32_t> columnnamed(const quorlen_table *table, const std::string &path, const std::string &name,
                             const std::string &field) {
    std::vector<std::string> titles;
    // A null table has no columns, so the name ends as not found. A null title is kept as an empty
    // string, because the position in titles is returned as the column number.
    for (uint32_t c = 0; table != nullptr && c < table->ncols; c++) {
        const char *title = quorlen_title(table, c);
        titles.emplace_back(title != nullptr ? title : "");
    }
    const std::vector<size_t> found = matchednames(titles, name);
    if (found.size() == 1) return static_cast<uint32_t>(found.front());
    if (found.size() > 1) {
        std::vector<std::string> alike;
        for (const size_t at : found) alike.push_back(validutf8(titles[at]));
        return makeerror(errorcode::ambiguousname, field, "\"" + validutf8(name) + "\"",
                         {"column of " + validutf8(path), joinednames(alike)});
    }
    return makeerror(errorcode::nosuchname, field, "\"" + validutf8(name) + "\"",
                     {"column", " in " + validutf8(path) + nearestclause(titles, name)});
}

bool holdstables(const std::string &dir) {
    std::error_code failed;
    // With an error_code, a path that cannot be examined does not throw; it makes the folder count
    // as incomplete.
    for (const quorlen_tablefile &file : QUORLENTABLES)
        if (!std::filesystem::is_regular_file(std::filesystem::path(dir) / file.path, failed)) return false;
    return true;
}

bool readablefolder(const std::string &dir, std::string *error) {
    DIR *folder = opendir(dir.c_str());
    if (folder != nullptr) {
        closedir(folder);
        return true;
    }
    *error = "cannot read data folder " + dir + ": " + std::strerror(errno);
    return false;
}

namespace {

namespace fs = std::filesystem;

// Whether dir holds any of the ten table files: a data folder, perhaps a
// broken one.
bool holdsanytable(const std::string &dir) {
    std::error_code failed;
    for (const quorlen_tablefile &file : QUORLENTABLES)
        if (fs::exists(fs::path(dir) / file.path, failed)) return true;
    return false;
}

// The installed data beside the running program (PREFIX/bin/quorlen reads
// PREFIX/share/quorlen/data), so that a copied or moved install still finds
// it; else the folder the build was configured to install into.
std::string installeddata() {
    std::error_code failed;
    // Going up twice drops the program's name and its bin folder: /opt/q/bin/quorlen leads to
    // /opt/q/share/quorlen/data.
    const fs::path self = fs::read_symlink("/proc/self/exe", failed);
    if (!failed) {
        const fs::path beside = self.parent_path().parent_path() / "share/quorlen/data";
        if (holdstables(beside.string())) return beside.string();
    }
    return QUORLEN_INSTALLED_DATA;
}

// A folder as a path lexically normal, without the separator that "a/.."
// leaves behind, "." for the empty path.
std::string folderpath(const fs::path &folder) {
    // "a/b/.." normalizes to "a/", which the loop cuts to "a". The size test keeps the root "/"
    // from becoming empty.
    std::string path = folder.lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path.empty() ? "." : path;
}

// The game folder path lies in: its folder (a folder: itself), else the one
// above, the first holding the tables; "" for none.
std::string gamefolderof(const std::string &path) {
    std::error_code failed;
    const fs::path named(path);
    // For game/characters/x.char the candidates are game/characters and then game. A bare x.char
    // has an empty parent, so "." and ".." are tried.
    const fs::path folder = fs::is_directory(named, failed) ? named : named.parent_path();
    for (const std::string &candidate : {folderpath(folder), folderpath(fs::path(folderpath(folder)) / "..")})
        if (holdstables(candidate)) return candidate;
    return "";
}

// Syncing a folder puts its entries on disk; without it a crash could lose the name of a new file
// whose contents were synced.
bool syncfolder(const std::string &dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// Copies each plain file of examples (none when it is missing) into the
// empty folder into, each synced, and syncs into.
bool copyexamples(const std::string &examples, const fs::path &into, std::string *error) {
    std::error_code failed;
    fs::directory_iterator entry(examples, failed);
    // With no examples folder the iterator is already at its end, so clearing the error leaves an
    // empty folder as a success.
    if (failed == std::errc::no_such_file_or_directory) failed.clear();
    for (const fs::directory_iterator end; !failed && entry != end; entry.increment(failed)) {
        if (!entry->is_regular_file(failed)) continue;
        const fs::path copy = into / entry->path().filename();
        fs::copy_file(entry->path(), copy, failed);
        if (failed) break;
        const int fd = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && fsync(fd) == 0;
        if (fd >= 0) close(fd);
        if (!synced) failed = std::error_code(errno, std::generic_category());
    }
    if (!failed && !syncfolder(into.string())) failed = std::error_code(errno, std::generic_category());
    if (failed) *error = "cannot copy the example characters of " + examples + ": " + failed.message();
    return !failed;
}

}  // namespace

datafolder finddatafolder(const std::string &given, const std::vector<std::string> &paths, folderrule rule) {
    if (!given.empty()) return {given, datasource::given};
    std::error_code failed;
    // For a check, a named folder with some tables missing is still taken, so the check looks at
    // that folder and does not fall through to another.
    for (const std::string &path : paths)
        if (rule == folderrule::check && fs::is_directory(path, failed) && holdsanytable(path))
            return {path, datasource::namedfolder};
    // The first path that leads to a complete game decides, ahead of the working folder.
    for (const std::string &path : paths) {
        const std::string folder = path.empty() ? "" : gamefolderof(path);
        if (folder.empty()) continue;
        if (fs::equivalent(folder, ".", failed)) return {".", datasource::workingfolder};
        return {folder, datasource::gamefolder};
    }
    if (holdstables(".")) return {".", datasource::workingfolder};
    return {installeddata(), datasource::installed};
}

std::string userdatafolder() {
    const char *data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask, and HOME is tried instead.
    if (data != nullptr && data[0] == '/') return std::string(data) + "/quorlen";
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/quorlen";
    return "";
}

bool makecharacterfolder(const std::string &dir, const std::string &examples, std::string *error) {
    std::error_code failed;
    const fs::path characters = fs::path(dir) / "characters";
    // symlink_status does not follow links, so even a link that leads nowhere counts as present
    // and is left alone.
    if (fs::exists(fs::symlink_status(characters, failed))) return true;
    fs::create_directories(dir, failed);
    // The examples are gathered under a temporary name and renamed at the end, so characters
    // appears complete or not at all. Sharing the parent folder keeps the rename on one file
    // system.
    const fs::path temporary = fs::path(dir) / (".characters.tmp-" + randomhex(16));
    if (failed || mkdir(temporary.c_str(), 0755) != 0) {
        *error = "cannot make the folder " + characters.string() + ": " +
                 (failed ? failed.message() : std::string(std::strerror(errno)));
        return false;
    }
    bool made = copyexamples(examples, temporary, error);
    // Another server starting at the same moment may have made it first:
    // its copy stands.
    if (made && renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, characters.c_str(), RENAME_NOREPLACE) != 0 &&
        errno != EEXIST) {
        *error = "cannot make the folder " + characters.string() + ": " + std::strerror(errno);
        made = false;
    }
    // Removes nothing after a successful rename, since the temporary name is gone; after a failed
    // copy or a lost race it clears the leftover.
    fs::remove_all(temporary, failed);
    // copyexamples synced the inside of the new folder; this makes the rename itself last through
    // a crash.
    if (made && !syncfolder(dir)) {
        *error = "cannot sync the folder " + dir + ": " + std::strerror(errno);
        made = false;
    }
    return made;
}

namespace {

constexpr std::string_view CHARSUFFIX = ".char";
// A name leaves room for the temporary name of its save in the 255 bytes a
// file name may have.
constexpr size_t MAXCHARNAMEBYTES = 255 - TEMPNAMEEXTRA;

// '/' is not accepted, so a name stays a single path component. Spelled-out ranges, unlike
// isalnum, do not depend on the locale.
bool plainbyte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

}  // namespace

bool validcharname(std::string_view name) {
    // Comes first so that the subtraction below cannot wrap around; it also refuses a bare
    // ".char".
    if (name.size() <= CHARSUFFIX.size() || name.size() > MAXCHARNAMEBYTES) return false;
    if (name.substr(name.size() - CHARSUFFIX.size()) != CHARSUFFIX || name[0] == '.') return false;
    // Refuses "a..char" too, where the second dot belongs to the suffix.
    if (name.find("..") != std::string_view::npos) return false;
    return std::all_of(name.begin(), name.end(), plainbyte);
}

std::string charactersfolder(const std::string &given, const datafolder &data) {
    if (!given.empty()) return given;
    // Characters stand beside the game's tables unless the data is the installed one. Then they go
    // to the user's own folder, and the result is empty when the environment gives none.
    if (data.source != datasource::installed) return data.dir + "/characters";
    const std::string own = userdatafolder();
    return own.empty() ? "" : own + "/characters";
}
