// The development ledger: beside a character file NAME.char, the file
// NAME.char.log holds one JSON line per change that development made to it
// (a rank bought, a level gained, a change taken back), appended whole and
// synced before the character file is replaced. Here are its records, its
// lines as JSON and the parser that reads them back (docs/development.md).
// Each line written records the character file's version before the run of
// changes it belongs to and after it, by which a reader tells a change the
// file holds from one a stopped writer never committed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/atomicfile.h"
#include "core/base/error.h"
#include "core/base/keptfile.h"

// The ledger of a character file: its path with ".log" added.
std::string ledgerpath(const std::string &charfile);

// created: the character made at level 1, its rolls on the record; the
// first line. award: experience given by the game master. Neither is a
// change to take back.
enum class ledgeraction : uint8_t { buy, levelup, undo, created, award };

// One stat of a level gained: its d100 and what the score became.
struct ledgerstat {
    std::string name;  // its EnglishName
    uint32_t line;     // of the character file
    uint32_t die;      // the d100, 1 to 100
    int32_t gain;      // what the score rose, never past the potential
    int32_t before, after, potential;
};

struct ledgerentry {
    uint32_t number = 0;  // its line in the ledger, from 1
    std::string time;     // UTC, 2026-05-01T18:04:05Z
    ledgeraction action = ledgeraction::buy;
    int32_t level = 0;  // after the change
    int32_t from = 0;   // the level before it
    // A rank bought: the category or skill, its line, its ranks before and after.
    std::string name, kind, category;  // kind "category" or "skill"; a skill's category
    uint32_t line = 0;
    int32_t before = 0, after = 0;
    int32_t cost = 0;               // points spent; an undo's is the points given back, negative
    int32_t points = 0, left = 0;   // of the level, after the change
    std::vector<ledgerstat> stats;  // a level gained: each stat rolled
    std::vector<uint32_t> dice;     // as rolled, in stat order
    std::optional<uint32_t> seed;   // none for dice rolled at the table, or no dice
    uint32_t undoes = 0;            // an undo: the ledger line it takes back
    ledgeraction undone = ledgeraction::buy;
    std::string people, profession;  // a character made: what it was made of
    uint32_t award = 0;              // an award: the experience given
    uint64_t experience = 0;         // an award: the experience on the record after it
    std::string reason;              // an award: why, "" for none
    bool forced = false;             // a level gained without the experience it needs
    // The file's version (fileversion) before its run of changes and after
    // it, shared by the lines of one run; empty in lines written before
    // versions were recorded.
    std::string versionbefore, versionafter;
    uint64_t offset = 0;  // of its line in the ledger's bytes
};

// "buy", "level-up", "undo", "new", "award".
const char *actionname(ledgeraction action);

// One line of the ledger, without its newline.
nlohmann::ordered_json ledgerjson(const ledgerentry &entry);

// The ledger read back: its entries, and the lines that are not one.
struct ledgerproblem {
    uint32_t line;
    std::string message;
};
struct ledger {
    std::vector<ledgerentry> entries;  // in line order
    // The experience the awards among the first e + 1 entries add up to, for
    // each entry e: what a long ledger gives without a walk over it.
    std::vector<uint64_t> awarded;
    std::vector<ledgerproblem> problems;
    uint32_t nlines = 0;  // lines in the file, blank and broken ones too
    uint64_t size = 0;    // bytes read
};

// The largest ledger read, and the longest line of one.
constexpr size_t MAXLEDGERBYTES = size_t{16} << 20, MAXLEDGERLINE = size_t{1} << 20;
// Reads a ledger's text: each line a JSON object of the shape ledgerjson
// writes, checked field by field; a blank line is passed over, any other
// line that is not an entry is a problem at its line. A text over
// MAXLEDGERBYTES is read up to there, its rest one problem.
ledger parseledger(std::string_view text);
// Reads the lines of bytes into *found after those it holds, as parseledger
// does: numbered on from its lines, at offsets on from its size.
void feedledger(ledger *found, std::string_view bytes);

// A ledger's reading kept between calls: the entries of its whole lines,
// shared with the callers that read them, and the bytes they were read from.
struct keptledger {
    std::mutex lock;  // held while a call reads the ledger
    fedfile file;
    std::shared_ptr<ledger> read;
    std::atomic<uint64_t> fed{0};  // file.offset, as the cache reads it without the lock
};
// The kept ledgers a cache holds at most, and the ledger bytes they were
// read from together; beyond either, those no caller holds are dropped.
constexpr size_t MAXCACHEDLEDGERS = 256;
constexpr uint64_t MAXCACHEDLEDGERBYTES = uint64_t{16} << 20;
// The readings of the ledgers of one folder kept between calls, by name (the
// server keeps one; the command line, one call long, needs none).
struct ledgercache : keptcache<keptledger> {
    ledgercache() : keptcache(MAXCACHEDLEDGERS, MAXCACHEDLEDGERBYTES) {}
};
// Reads the ledger name of the folder dirfd: opened as readplainat opens a
// file (notfound, notplain with *kind, failed), toolarge past
// MAXLEDGERBYTES, else ok with *found its entries. Only what was appended
// since is read when cache keeps a reading of the same file (its inode and
// the bytes before where it stopped unchanged); else, or with cache null,
// the whole file. So a request's cost does not grow with the ledger's
// history.
readstatus readledgerat(int dirfd, const std::string &name, ledgercache *cache, std::shared_ptr<const ledger> *found,
                        std::string *kind = nullptr);
// The bytes of the ledger of a character file, opened without waiting and
// only when it is a plain file, up to one byte past MAXLEDGERBYTES (which
// parseledger then says); none when there is none; cannotread naming the
// ledger otherwise.
result<std::optional<std::string>> readledgerbytes(const std::string &charfile);
// The same ledger read into *found: absent (false, nothing read) when there
// is none; with error set when it cannot be read.
bool readledger(const std::string &charfile, ledger *found, std::string *error);

// The experience the awards among a ledger's first committed entries add up
// to.
uint64_t ledgerexperience(const ledger &ledger, size_t committed = SIZE_MAX);
// Whether a ledger keeps its character's experience: it was made by quorlen
// new, or was awarded some (among its first committed entries).
bool keepsexperience(const ledger &ledger, size_t committed = SIZE_MAX);

// The entries of the ledger that a stopped writer appended and never
// committed: the last run of lines (those sharing one version pair) when the
// file is still at the version before it, or, when the file is at neither
// of its versions (edited since), when holds says the file does not hold its
// last change. Returns the index of the first such entry in entries, its
// size when every entry is committed. Lines without versions are committed.
size_t firstuncommitted(const ledger &ledger, const std::string &fileversion,
                        bool (*holds)(const ledgerentry &last, const void *file) = nullptr, const void *file = nullptr);

// The changes that stand: every buy and level gained among the first
// committed entries that no undo took back, in order (a character's making
// and awards are records, not changes). An undo takes back the last
// standing change, which it names; one that names another is a problem at
// its line, and takes back nothing.
std::vector<const ledgerentry *> standingentries(const ledger &ledger, size_t committed,
                                                 std::vector<ledgerproblem> *problems = nullptr);
