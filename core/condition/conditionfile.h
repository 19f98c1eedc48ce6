// The condition log on the disk: read and settled, locked, appended a
// whole synced line at a time; the heal and the show of a character's
// condition as use cases; and the writer an encounter's action uses to
// change the characters it touches before its own line is appended.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/atomicfile.h"
#include "core/base/error.h"
#include "core/condition/condition.h"
#include "core/game/source.h"

// How long a change waits for a condition log's lock held by another.
constexpr int CONDITIONLOCKWAITMS = 2000;

// A character as its condition is shown and changed: the log's path, the
// character file as answers name it, its name and its hits.
struct conditionplace {
    std::string path;  // of the condition log
    std::string file;
    std::string name;
    int32_t maxhits = 1;
};

// The condition that stands in a log's bytes: the last entry, unless it
// belongs to an encounter line that is not in the encounter file (its
// writer stopped before it), then the one before; whole when none.
// keep: the bytes up to the end of the last line that is not such an
// entry nor cut short, what a writer keeps of size bytes.
charcondition standingcondition(const conditionlog &log, uint64_t size, uint64_t *keep = nullptr);
// Reads the condition log at path (absent: whole), opened without waiting
// and only as a plain file.
result<charcondition> readcondition(const std::string &path);

// The condition of each character (the command line's and the API's show).
result<charcondition> showcondition(const conditionplace &place);
// Heals a character: under the log's lock, its standing condition read,
// the heal applied (hits never above maxhits; dead lifted only by all,
// refused otherwise; out lifted by wake only when hits are above 0) and
// appended. Refused, nothing written, when the heal asks for nothing.
result<charcondition> healcharacter(const conditionplace &place, const healrequest &request);

// The locks of the folders condition logs are in (the folder's lock, as
// development takes it), each taken once, in the order of their paths.
struct conditionlocks {
    std::vector<std::unique_ptr<folderlock>> held;
};
// Takes the lock of the folder of each path within CONDITIONLOCKWAITMS;
// busy naming the log when another writer held it all that time.
std::optional<coreerror> lockconditions(const std::vector<std::string> &paths, conditionlocks *locks);

// A condition log open for appending, its folder's lock held by the caller.
class heldcondition {
  public:
    heldcondition() = default;
    heldcondition(const heldcondition &) = delete;
    heldcondition &operator=(const heldcondition &) = delete;
    ~heldcondition();
    // The condition standing when it was opened.
    const charcondition &now() const {
        return standing;
    }
    // Appends the condition after the change, belonging to the encounter
    // line ref, in one synced write.
    std::optional<coreerror> append(const charcondition &after, const encounterref &ref);

  private:
    friend result<std::unique_ptr<heldcondition>> holdcondition(const std::string &path);
    int fd = -1;
    std::string path;
    charcondition standing;
};
// Opens (creating it when absent) the condition log at path, its folder's
// lock held: the bytes a stopped writer left cut off, and its lines whose
// encounter line never came, are taken out.
result<std::unique_ptr<heldcondition>> holdcondition(const std::string &path);

// The condition of characters as every face shows it, each with its sheet's
// name and hits, and a heal of them: the act of quorlen condition and
// quorlen heal, and of the API's condition route.
struct charactercondition {
    conditionplace place;
    charcondition state;
};
// Reads the sheet and the condition of each character named; with heal,
// heals each in turn once none of them refuses it (a dead character
// without all, out without hits to wake, a heal asking for nothing).
result<std::vector<charactercondition>> conditionact(gamesource &source, const std::vector<std::string> &names,
                                                     const std::optional<healrequest> &heal);
// The penalty the condition of the character named puts on every roll.
result<int32_t> conditionpenalty(gamesource &source, const std::string &name);
// The pinned JSON of each, as one array.
nlohmann::ordered_json conditionsjson(const std::vector<charactercondition> &shown);
