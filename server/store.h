// The characters folder as the server sees it: plain "*.char" names only,
// read and written through one descriptor of the folder (openat, never a
// path built from a request), saves that leave the old or the new file and
// never a mix, and the folder's lock so that two saves of it never cross.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/atomicfile.h"
#include "core/development/commit.h"
#include "core/development/ledger.h"
#include "core/game/gamedata.h"

// The largest character file the server reads or writes, and the largest
// request body it takes.
constexpr size_t MAXFILEBYTES = 1024 * 1024;

struct charstore {
    int dirfd = -1;  // the characters folder, opened once at start
    // The ledgers' readings kept between requests, so that a request on a
    // long ledger reads only what was appended since.
    std::shared_ptr<ledgercache> ledgers = std::make_shared<ledgercache>();
};

// Opens the folder dir, removes the temporary files a stopped save left
// there and cuts from every ledger the lines a stopped change left
// uncommitted. Returns false with *error set when the folder cannot be opened.
bool openstore(charstore *store, const std::string &dir, std::string *error);
void closestore(charstore *store);

// The valid character file names in the folder, regular files only, sorted.
std::vector<std::string> listcharacters(const charstore *store);

// The bytes of character files one request with a body (which names the
// characters it reads) may read, each read counted: eight of the largest
// files, or thousands of common ones. Beyond, a read fails as toolarge and
// the request is answered 413, so that no request holds more than about
// this much of files at once, whatever it names.
constexpr size_t REQUESTREADBYTES = 8 * 1024 * 1024;

// While it lives, bounds the character files this thread reads to bytes
// (readcharacter then fails as toolarge); exceeded() tells whether a read
// was refused for it.
class readbudget {
  public:
    explicit readbudget(size_t bytes);
    ~readbudget();
    readbudget(const readbudget &) = delete;
    readbudget &operator=(const readbudget &) = delete;
    bool exceeded() const {
        return exceeded_;
    }
    // The bytes read under it so far.
    size_t spent() const {
        return given_ - left_;
    }

  private:
    friend bool spendbudget(size_t bytes);
    size_t given_, left_;
    bool exceeded_ = false;
    readbudget *outer_;
};

// Reads a character file, refusing a symlink or anything but a regular file
// under the name (notplain) and files over MAXFILEBYTES or the thread's
// readbudget (toolarge).
readstatus readcharacter(const charstore *store, const std::string &name, std::string *bytes);
// Reads the development ledger of a character file (NAME.char.log) the same
// way, up to MAXLEDGERBYTES; notfound when it has none; notplain with *kind
// (when given) saying what stands under its name.
readstatus readledgerfile(const charstore *store, const std::string &name, std::string *bytes,
                          std::string *kind = nullptr);
// The same ledger read into its entries, through the store's kept readings
// (readledgerat).
readstatus readledgerof(const charstore *store, const std::string &name, std::shared_ptr<const ledger> *found,
                        std::string *kind = nullptr);
// Where a character file of the store and its ledger are, for development.
developplace placeof(const charstore *store, const std::string &name);

// The entity tag of a file's bytes: a quoted 128-bit hash in hex.
std::string etagof(std::string_view bytes);

enum class writestatus { ok, stale, notplain, busy, failed };
// What a save expects of the file it replaces: to exist with one of these
// ETags (If-Match), to exist at all (If-Match: *), or not to exist
// (If-None-Match: *).
struct precondition {
    bool mustnotexist = false;
    bool anyexisting = false;
    std::vector<std::string> etags;
};
// Replaces (or creates) a character file with bytes when the file on disk
// meets the precondition, under the folder's lock (busy when another writer
// held it past SERVERLOCKMS): the ledger's uncommitted lines cut first
// (settleledger), then a new file put in place only if none is there yet,
// an old one swapped out only if it is still the version checked, whatever
// wrote it meanwhile (swapifunchanged). Returns stale, writing nothing,
// when the precondition fails or the file changed, notplain when a symlink
// or other non-regular file holds the name, and failed with *reason (when
// given) saying why in words that name no path. ledgerlines, when not
// empty, are appended to the file's ledger first, once the precondition
// holds, in one synced write, and taken back when the file is not written.
writestatus writecharacter(charstore *store, const std::string &name, std::string_view bytes,
                           const precondition &expected, std::string *newetag, std::string *reason = nullptr,
                           std::string_view ledgerlines = {});
