// The acts of the tracker as use cases: a new encounter, its state, and
// each action appended to it. Each takes a typed request and returns what
// every face shows, or an error of the core; the command line and the
// server only parse their input into the request and render the answer.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/encounter/encounterfile.h"
#include "core/encounter/encounterlog.h"
#include "core/encounter/encounterrules.h"
#include "core/game/source.h"

// What an action appended gives back.
struct appended {
    encounteraction action;                 // as written
    encounterstate before;                  // the state it was made against
    encounterstate state;                   // after it
    std::vector<logproblem> problems;       // of the log as read
    std::optional<encounteraction> undone;  // an undo: the action it took back
};

// Where an action's tables and characters come from: a gamesource, through
// sourcesfrom, for the command line (its folders) and the server (its store).
struct encountersources {
    // The rules tables (read only by the actions that need them).
    std::function<result<const ruletables *>()> tables;
    // The sheet of a character file as a request or the log names it.
    std::function<result<std::shared_ptr<const charactersheet>>(const std::string &file)> sheet;
    // The condition log of a character file as a request or the log names
    // it, "" when the file is not there; null: conditions are not kept.
    std::function<std::string(const std::string &file)> conditionlog = nullptr;
    // The encounters' folder, absolute, as a condition line names the encounter.
    std::string folder = "";
};

// An action's tables and sheets read through source: the rules tables when
// those an action of kind reads are sound (else tablesbroken), each sheet
// by readsheets, the condition log of each character file the source
// holds; folder (the encounters' folder) made absolute.
encountersources sourcesfrom(gamesource &source, actionkind kind, const std::string &folder);

// Creates the encounter name in the folder dirfd: {"new"} its one line.
result<appended> newencounter(int dirfd, const std::string &name);
// The encounter name of the folder dirfd as its log replays.
result<encounterlog> showencounter(int dirfd, const std::string &name, encountercache *cache);
// Appends the action request asks to the encounter name: every
// precondition checked, the log read once under its lock, the action built
// against its state and applied to it, then written as one synced line.
// A character added starts from its condition; the condition of each
// character the action changes (an undo too) is changed as the encounter
// changed it, its line appended before the encounter's (docs/encounters.md).
result<appended> actencounter(int dirfd, const std::string &name, const encounterrequest &request,
                              const encountersources &sources, encountercache *cache);

// Reads a request of the API: {"action", ...} with the command line's
// options as members ("character", "creature", "count", "seed" (null: drawn),
// "dice", "attacker", "target" or "id", "weapon", "hits", "stun", "bleed",
// "penalty", "rounds", "skill", "difficulty", "moving", "round", "nopenalty").
result<encounterrequest> requestfromjson(const nlohmann::json &body);
