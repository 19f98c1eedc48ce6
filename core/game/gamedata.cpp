// Opening a game with its pool sized to its tables and what loading gave as
// a report, and the table names the table tools accept.
#include "core/game/gamedata.h"

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/base/text.h"

#ifndef QUORLEN_INSTALLED_DATA
#define QUORLEN_INSTALLED_DATA "/usr/local/share/quorlen/data"
#endif

std::string loadfailure(const quorlen_tablereport &table) {
    if (table.status == QUORLENLOAD_POOLFULL)
        return std::to_string(table.missing) + " text" + (table.missing == 1 ? "" : "s") +
               " found no room in the largest pool (the loader says \"" + table.reason + "\")";
    return std::string("does not load, the loader says \"") + table.reason + "\"";
}

const quorlen_tablereport &reportof(const quorlen_gamereport &report, const quorlen_tablefile &file) {
    return report.tables[&file - QUORLENTABLES];
}

std::string firstloadfailure(const quorlen_gamereport &report, const char *reader) {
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
    std::vector<const quorlen_tablefile *> files;
    for (const quorlen_tablefile &file : QUORLENTABLES) {
        if (file.index == nullptr) continue;
        names.emplace_back(file.name);
        paths.emplace_back(file.path);
        files.push_back(&file);
    }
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

// The installed data beside the running program (PREFIX/bin/quorlen reads
// PREFIX/share/quorlen/data), so that a copied or moved install still finds
// it; else the folder the build was configured to install into.
std::string installeddata() {
    std::error_code failed;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (!failed) {
        const std::filesystem::path beside = self.parent_path().parent_path() / "share/quorlen/data";
        if (holdstables(beside.string())) return beside.string();
    }
    return QUORLEN_INSTALLED_DATA;
}

}  // namespace

std::string finddatafolder(const std::string &given) {
    if (!given.empty()) return given;
    if (holdstables(".")) return ".";
    return installeddata();
}
