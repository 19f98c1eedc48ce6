// Development between sessions: a character gains a level, its stats roll
// toward their potentials, it gets development points from its stats, and
// it buys ranks of categories and skills at the costs its category lines
// give ("2/5": the first rank of a level costs 2, the second 5, no third).
// The rules are the development tables of the data folder (desarrollo/,
// core/game/ruletables.h); what was spent at a level is what the ledger holds
// (core/development/ledger.h). Everything here works on texts and records: the callers
// read and write the files (docs/development.md).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/development/ledger.h"
#include "core/game/ruletables.h"
#include "core/sheet/sheet.h"
#include "quorlen/quorlen.h"

// The development rules: the tables, free of problems (groupproblem), and
// the game's stats table that fuentes.table names stats of.
struct developrules {
    const ruletables *tables;
    const quorlen_table *stats;
};

// The experience a level needs, none for a level the table does not hold.
std::optional<uint32_t> experienceof(const developrules &rules, int32_t level);
// The development points of a level for a character's stats: each stat of
// fuentes.table gives the points of puntos.table for its score, times its
// weight.
int32_t developmentpoints(const developrules &rules, const quorlen_character &character);
// A stat's gain for its d100 by ganancias.table, before the potential caps it.
int32_t statgainof(const developrules &rules, uint32_t d100);

// The next rank of a category or skill this level.
struct developcost {
    std::string name;
    bool skill;
    std::string category;         // a skill's category
    uint32_t index;               // in the record's categories or skills
    uint32_t line;                // of the character file
    int32_t ranks;                // -1 for a category of na ranks
    uint32_t bought;              // ranks bought at this level
    std::optional<int32_t> next;  // its cost, none when no more can be bought this level
    std::string why;              // why none
};

// A level's points and what is left of them, and the cost of each next rank.
struct developbudget {
    int32_t level;
    std::optional<uint32_t> experience, nextexperience;  // this level's and the next one's
    int32_t points, spent, left;
    std::vector<developcost> costs;  // each category, then its skills, in file order
    uint64_t earned = 0;             // the experience the ledger's awards add up to
    bool onrecord = false;           // the ledger keeps the experience (a character made or awarded)
};
// " (2500 experience, 3000 for level 2)": the experience on the record
// (without one, the experience the level needs) and the next level's; ""
// when neither is known.
std::string experiencetext(const developbudget &budget);

// The budget of a sheet at its level, given the changes that stand in its
// ledger: the points the latest of them at this level recorded (else those
// its stats give now), less the costs of the ranks bought at this level.
developbudget budgetof(const developrules &rules, const charactersheet &sheet,
                       const std::vector<const ledgerentry *> &standing);

// What a run asks: award experience, gain a level (with the experience the
// next level needs, or forced), then buy each name in turn; or take back
// the last change alone.
struct developrequest {
    bool levelup = false;
    std::vector<std::string> buys;
    bool undo = false;
    std::optional<std::vector<uint32_t>> dice;  // d100s rolled at the table, one per stat
    std::optional<uint32_t> seed;               // else the dice's seed; without either one is drawn
    std::string time;                           // of the ledger lines
    std::optional<uint32_t> award;              // experience given first, with its reason
    std::string reason;
    bool force = false;  // a level gained without the experience it needs: the game master's call
};

struct developresult {
    std::string file;                  // the character file as named
    std::string name;                  // the character's name
    std::string text;                  // the character file after the changes
    std::vector<ledgerentry> changes;  // the ledger lines to append, numbered after the ledger's
    developbudget budget;              // after the changes
    // The file's version the run was computed from and the one it leaves.
    std::string versionbefore, versionafter;
    // Where the lines a stopped writer never committed begin in the ledger:
    // cut there before the changes are appended. None when all are committed.
    std::optional<uint64_t> cutat;
    uint64_t ledgersize = 0;  // the ledger's bytes as read
    int32_t unspent = 0;      // the points a level gained left behind at the level before
};

// The number of d100s a level gained rolls: one per stat line of the sheet.
uint32_t levelupdice(const charactersheet &sheet);

// Carries out a request on a character file's text against its ledger: each
// change made to the numbers in place (core/sheet/patch.h), the sheet read again
// after it, a ledger line recorded for it, carrying the file's versions.
// Ledger lines the file does not hold (firstuncommitted) are not counted.
// Nothing is written; an error when the request does not fit (dice and a
// seed, dice without a level gained, an unknown name) or the rules refuse a
// change.
result<developresult> develop(const quorlen_game &game, const developrules &rules, std::string_view text,
                              const std::string &file, const ledger &ledger, const developrequest &request);

// The result as JSON (docs/development.md): {"file", "name", "level",
// "experience" (on the record, else null), "next" (the next level's), "levelexperience",
// "nextexperience", "points", "spent", "left", "dryrun", "changes", "costs"}.
nlohmann::ordered_json developjson(const developresult &result, bool dryrun);
// The result for a terminal: each change, die by die for a level gained,
// then the points and every category and skill with its next cost.
std::string developtext(const developresult &result, bool dryrun);

// The number of the ledger's first entries that the file of sheet and text
// holds: the rest were appended by a writer stopped before it replaced the
// file (firstuncommitted).
size_t committedentries(const charactersheet &sheet, std::string_view text, const ledger &ledger);

// A character against its ledger: a ledger line that is not an entry, an
// undo that takes back nothing, ranks bought past a level's points, a stat
// above its potential, and a file whose level, scores or ranks are not
// those the ledger recorded last (edited by hand since).
struct ledgerfinding {
    bool inledger;  // at a line of the ledger, else of the character file
    uint32_t line;
    std::string message;
};
// text is the file's bytes, whose version tells the lines it holds; the
// lines it does not hold are no finding.
std::vector<ledgerfinding> ledgerfindings(const charactersheet &sheet, std::string_view text, const ledger &ledger);
