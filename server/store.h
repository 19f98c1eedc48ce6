// The characters folder as the server sees it: plain "*.char" names only,
// read and written through one descriptor of the folder (openat, never a
// path built from a request), saves that leave the old or the new file and
// never a mix, and one lock per file so that two saves of it never cross.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/gamedata.h"

// The largest character file the server reads or writes, and the largest
// request body it takes.
constexpr size_t MAXFILEBYTES = 1024 * 1024;

struct charstore {
    int dirfd = -1;  // the characters folder, opened once at start
    std::mutex lockslock;
    std::map<std::string, std::unique_ptr<std::mutex>> locks;  // one per file name ever saved
};

// Opens the folder dir and removes the temporary files a stopped save left
// there. Returns false with *error set when the folder cannot be opened.
bool openstore(charstore *store, const std::string &dir, std::string *error);
void closestore(charstore *store);

// The valid character file names in the folder, regular files only, sorted.
std::vector<std::string> listcharacters(const charstore *store);

enum class readstatus { ok, notfound, notplain, toolarge, failed };
// Reads a character file, refusing a symlink or anything but a regular file
// under the name (notplain) and files over MAXFILEBYTES (toolarge).
readstatus readcharacter(const charstore *store, const std::string &name, std::string *bytes);
// Reads the development ledger of a character file (NAME.char.log) the same
// way, up to MAXLEDGERBYTES; notfound when it has none.
readstatus readledgerfile(const charstore *store, const std::string &name, std::string *bytes);

// The entity tag of a file's bytes: a quoted 128-bit hash in hex.
std::string etagof(std::string_view bytes);

enum class writestatus { ok, stale, notplain, failed };
// What a save expects of the file it replaces: to exist with one of these
// ETags (If-Match), to exist at all (If-Match: *), or not to exist
// (If-None-Match: *).
struct precondition {
    bool mustnotexist = false;
    bool anyexisting = false;
    std::vector<std::string> etags;
};
// Replaces (or creates) a character file with bytes when the file on disk
// meets the precondition: a temporary file in the same folder, synced,
// renamed over the old one, the folder synced. Saves of one name are
// serialised. Returns stale, writing nothing, when the precondition fails,
// notplain when a symlink or other non-regular file holds the name, and
// failed with *reason (when given) saying why in words that name no path.
// ledgerlines, when not empty, are appended to the file's ledger first,
// under the same lock and once the precondition holds, in one synced write:
// the file is replaced only after they are written.
writestatus writecharacter(charstore *store, const std::string &name, std::string_view bytes,
                           const precondition &expected, std::string *newetag, std::string *reason = nullptr,
                           std::string_view ledgerlines = {});
