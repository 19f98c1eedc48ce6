// The characters folder: names checked before any system call sees them,
// every access relative to the folder's descriptor with O_NOFOLLOW, and
// saves through core/atomicfile's compare-and-swap. Its temporary file is
// named ".NAME.tmp-RANDOM": the leading dot makes it an invalid character
// name, so it is never listed or served, and the start removes leftovers.
// The random part comes from core/seeds, which aborts the server when the
// entropy source fails rather than make a guessable name.
#include "server/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/base/atomicfile.h"
#include "core/base/rolllog.h"
#include "core/development/commit.h"
#include "core/development/ledger.h"

namespace {

constexpr std::string_view TEMPMARK = ".char.tmp-";
bool istempname(std::string_view name) {
    return name.size() > 1 && name[0] == '.' && name.find(TEMPMARK) != std::string_view::npos;
}

bool meets(readstatus current, const std::string &bytes, const precondition &expected) {
    if (expected.mustnotexist) return current == readstatus::notfound;
    if (current != readstatus::ok) return false;
    const std::string etag = etagof(bytes);
    return expected.anyexisting ||
           std::find(expected.etags.begin(), expected.etags.end(), etag) != expected.etags.end();
}

// The mode a save gives the file: the one it replaces has, else 0644.
mode_t savemode(const charstore *store, const std::string &name) {
    struct stat old {};
    return fstatat(store->dirfd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 ? (old.st_mode & 0777) : 0644;
}

}  // namespace

bool openstore(charstore *store, const std::string &dir, std::string *error) {
    store->dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (store->dirfd < 0) {
        *error = "cannot open characters folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    // Under the folder's lock, so that no save or change in progress loses
    // its temporary file or has its ledger cut.
    folderlock lock;
    std::string why;
    if (lockfolder(store->dirfd, ".", SERVERLOCKMS, &lock, &why) != lockstatus::ok) return true;
    DIR *folder = fdopendir(dup(store->dirfd));
    if (folder == nullptr) return true;
    while (const dirent *entry = readdir(folder))
        if (istempname(entry->d_name)) unlinkat(store->dirfd, entry->d_name, 0);
    closedir(folder);
    for (const std::string &name : listcharacters(store)) {
        std::string bytes;
        if (readcharacter(store, name, &bytes) != readstatus::ok) continue;
        settleledger(placeof(store, name), fileversion(bytes));
    }
    return true;
}

void closestore(charstore *store) {
    if (store->dirfd >= 0) close(store->dirfd);
    store->dirfd = -1;
}

std::vector<std::string> listcharacters(const charstore *store) {
    std::vector<std::string> names;
    const int fd = openat(store->dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *folder = fd >= 0 ? fdopendir(fd) : nullptr;
    if (folder == nullptr) {
        if (fd >= 0) close(fd);
        return names;
    }
    while (const dirent *entry = readdir(folder)) {
        struct stat info {};
        if (validcharname(entry->d_name) && fstatat(store->dirfd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            names.emplace_back(entry->d_name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

thread_local readbudget *budget = nullptr;

}  // namespace

readbudget::readbudget(size_t bytes) : given_(bytes), left_(bytes), outer_(budget) {
    budget = this;
}

readbudget::~readbudget() {
    budget = outer_;
}

// Takes bytes from the thread's budget, if it has one; false when they
// are more than it has left.
bool spendbudget(size_t bytes) {
    if (budget == nullptr) return true;
    if (bytes > budget->left_) {
        budget->exceeded_ = true;
        return false;
    }
    budget->left_ -= bytes;
    return true;
}

readstatus readcharacter(const charstore *store, const std::string &name, std::string *bytes) {
    if (!validcharname(name)) return readstatus::notfound;
    const readstatus status = readplainat(store->dirfd, name, MAXFILEBYTES, bytes);
    if (status != readstatus::ok || spendbudget(bytes->size())) return status;
    bytes->clear();
    return readstatus::toolarge;
}

readstatus readledgerfile(const charstore *store, const std::string &name, std::string *bytes, std::string *kind) {
    if (!validcharname(name)) return readstatus::notfound;
    return readplainat(store->dirfd, ledgerpath(name), MAXLEDGERBYTES, bytes, kind);
}

readstatus readledgerof(const charstore *store, const std::string &name, std::shared_ptr<const ledger> *found,
                        std::string *kind) {
    if (!validcharname(name)) return readstatus::notfound;
    return readledgerat(store->dirfd, ledgerpath(name), store->ledgers.get(), found, kind);
}

developplace placeof(const charstore *store, const std::string &name) {
    return {store->dirfd, name, store->dirfd, ledgerpath(name), name, SERVERLOCKMS, store->ledgers.get()};
}

std::string etagof(std::string_view bytes) {
    return "\"" + fileversion(bytes) + "\"";
}

writestatus writecharacter(charstore *store, const std::string &name, std::string_view bytes,
                           const precondition &expected, std::string *newetag, std::string *reason,
                           std::string_view ledgerlines) {
    std::string why;
    if (reason == nullptr) reason = &why;
    if (!validcharname(name)) {
        *reason = "not a character file name";
        return writestatus::failed;
    }
    if (bytes.size() > MAXFILEBYTES) {
        *reason = "larger than " + std::to_string(MAXFILEBYTES >> 20) + " MiB";
        return writestatus::failed;
    }
    // The folder's lock keeps out the other saves and development's changes,
    // of this server and of quorlen develop, for a bounded wait.
    folderlock folder;
    switch (lockfolder(store->dirfd, ".", SERVERLOCKMS, &folder, reason)) {
        case lockstatus::ok:
            break;
        case lockstatus::busy:
            return writestatus::busy;
        case lockstatus::failed:
            return writestatus::failed;
    }
    std::string current;
    const readstatus found = readcharacter(store, name, &current);
    if (found == readstatus::notplain) return writestatus::notplain;
    if (!meets(found, current, expected)) return writestatus::stale;
    // Ledger lines a stopped change left are cut before the file changes
    // under them.
    if (found == readstatus::ok) {
        const result<bool> settled = settleledger(placeof(store, name), fileversion(current));
        if (!settled) {
            *reason = errortext(settled.error(), [](std::string_view field) { return std::string(field); });
            return writestatus::failed;
        }
    }
    rolllog ledger;
    if (!ledgerlines.empty() &&
        (!openlogat(store->dirfd, ledgerpath(name), &ledger, reason) || !appendlines(&ledger, ledgerlines, reason)))
        return writestatus::failed;
    // A new file never replaces one an editor made meanwhile; an old one is
    // replaced only while it is still the version checked.
    writestatus status = writestatus::ok;
    if (expected.mustnotexist) {
        const replacestatus created = replacefileat(store->dirfd, name, bytes, savemode(store, name), true, reason);
        if (created != replacestatus::ok)
            status = created == replacestatus::exists ? writestatus::stale : writestatus::failed;
    } else {
        const swapstatus swapped =
            swapifunchanged(store->dirfd, name, bytes, savemode(store, name), fileversion(current), reason);
        if (swapped != swapstatus::ok) status = swapped == swapstatus::stale ? writestatus::stale : writestatus::failed;
    }
    if (status != writestatus::ok) {
        std::string undone;
        if (!ledgerlines.empty()) takebacklines(&ledger, ledgerlines, &undone);
        return status;
    }
    *newetag = etagof(bytes);
    return writestatus::ok;
}
