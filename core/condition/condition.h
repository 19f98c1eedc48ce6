// A character's condition, one record for the whole table: the hits it has
// taken, its conditions (stun, parry-only, bleeding, penalties, each for
// some rounds or until healed), out and dead. It is kept beside the
// character file NAME.char in NAME.char.cond, an append-only log of whole
// JSON lines, each the condition after one change (docs/characters.md):
// a heal, or an encounter's action on the character, which names the
// encounter's line it belongs to and stands only once that line is there.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheet/sheet.h"

enum class conditionkind : uint8_t { stun, parryonly, bleed, penalty };
// "stun", "parryonly", "bleed", "penalty".
const char *conditionname(conditionkind kind);
// The kind of condition a name names ("parry" for parryonly too), if any.
std::optional<conditionkind> conditionnamed(std::string_view name);

// A condition on a combatant or a character, counted down at the end of
// each round of a fight.
struct condition {
    conditionkind kind;
    std::optional<int32_t> rounds;  // rounds left; none: until healed
    int32_t amount;                 // bleed: hits a round; penalty: added to every roll; else 0
    bool operator==(const condition &) const = default;
};

// The bounds of a condition's numbers, as an encounter's.
constexpr int32_t MAXCONDITIONHITS = 100000;
constexpr int32_t MAXCONDITIONROUNDS = 1000;
constexpr int32_t MAXCONDITIONBONUS = 10000;
constexpr size_t MAXCONDITIONS = 1000;  // on one character

// The penalties among conditions added up, within MAXCONDITIONBONUS.
int32_t penaltyamong(const std::vector<condition> &conditions);

// The category whose first skill's total (else the category's) gives a
// character its hits.
inline constexpr char BODYCATEGORY[] = "BodyDevelopment";
// The place of a category of the sheet by its name, case- and
// accent-insensitively, or -1.
int32_t categorynamed(const quorlen_character &character, const char *name);
// The hits of a character: the total of the first skill of BODYCATEGORY,
// else of the category; at least 1. Returns false when the sheet has no
// such category.
bool characterhits(const charactersheet &sheet, int32_t *hits);

// A character's condition as its log keeps it.
struct charcondition {
    int32_t taken = 0;  // hits taken, 0 when whole
    std::vector<condition> conditions;
    bool out = false;   // knocked out, whatever its hits
    bool dead = false;  // dead: lifted only by restoring the character whole
    bool operator==(const charcondition &) const = default;
};

// Hits left of maxhits; out: knocked out or hits at 0 or below; dead:
// marked dead or hits at minus half maxhits or below (as in a fight).
int32_t hitsleft(const charcondition &state, int32_t maxhits);
bool isoutat(const charcondition &state, int32_t maxhits);
bool isdeadat(const charcondition &state, int32_t maxhits);

// The pinned object of a character's condition: {"file", "name", "hits",
// "maxhits", "penalty", "conditions": [{"kind", "rounds", "amount"}],
// "out", "dead"} (rounds null for until healed).
nlohmann::ordered_json conditionjson(const std::string &file, const std::string &name, int32_t maxhits,
                                     const charcondition &state);
// The same in words, one block per character.
std::string conditiontext(const std::string &file, const std::string &name, int32_t maxhits,
                          const charcondition &state);

// The encounter line an action's condition line belongs to: the encounter
// file, the bytes its line was appended with and where.
struct encounterref {
    std::string path;  // the encounter file, absolute
    uint64_t inode = 0;
    uint64_t at = 0;      // the offset the bytes were appended at
    uint64_t length = 0;  // of the bytes
    uint64_t sum = 0;     // FNV-1a of the bytes
};

// One line of the log.
struct conditionentry {
    std::string time;  // UTC
    std::string by;    // "heal", "encounter"
    charcondition state;
    std::optional<encounterref> encounter;  // by an encounter
    uint64_t offset = 0, end = 0;           // of its line in the log's bytes, end after its newline
};

// The largest condition log read.
constexpr size_t MAXCONDITIONBYTES = size_t{4} << 20;

// One line of the log, without its newline.
nlohmann::ordered_json conditionlinejson(const conditionentry &entry);

// A condition log's text read back: its entries, and the lines that are
// not one (a line without its newline is a write cut short, not an entry).
struct conditionproblem {
    uint32_t line;
    std::string message;
};
struct conditionlog {
    std::vector<conditionentry> entries;
    std::vector<conditionproblem> problems;
};
// Reads each line, a JSON object of the shape conditionlinejson writes,
// bounded in depth, checked field by field; beyond MAXCONDITIONBYTES the
// rest is one problem.
conditionlog parseconditionlog(std::string_view text);

// What a heal asks: hits given back, kinds of condition lifted, out lifted
// (when hits are above 0), the character restored whole.
struct healrequest {
    int32_t hits = 0;
    std::vector<conditionkind> cleared;
    bool wake = false;
    bool all = false;
};
// What a change of an encounter did to a character, laid over the
// condition the character has now: the hits it took or got back added,
// the conditions it lost taken off and those it gained put on (a gained
// one in place of a lost one the character no longer has is left off:
// it was healed meanwhile), out and dead as the encounter turned them.
charcondition mergedchange(const charcondition &now, const charcondition &before, const charcondition &after);
