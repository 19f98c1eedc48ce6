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

// What an action appended gives back.
struct appended {
    encounteraction action;                 // as written
    encounterstate before;                  // the state it was made against
    encounterstate state;                   // after it
    std::vector<logproblem> problems;       // of the log as read
    std::optional<encounteraction> undone;  // an undo: the action it took back
};

// Where an action's tables and characters come from: the command line
// reads its folders, the server its loaded game and its store.
struct encountersources {
    // The rules tables (read only by the actions that need them).
    std::function<result<const ruletables *>()> tables;
    // The sheet of a character file as a request or the log names it.
    std::function<result<std::unique_ptr<charactersheet>>(const std::string &file)> sheet;
};

// Creates the encounter name in the folder dirfd: {"new"} its one line.
result<appended> newencounter(int dirfd, const std::string &name);
// The encounter name of the folder dirfd as its log replays.
result<encounterlog> showencounter(int dirfd, const std::string &name, encountercache *cache);
// Appends the action request asks to the encounter name: every
// precondition checked, the log read once under its lock, the action built
// against its state and applied to it, then written as one synced line.
result<appended> actencounter(int dirfd, const std::string &name, const encounterrequest &request,
                              const encountersources &sources, encountercache *cache);

// Reads a request of the API: {"action", ...} with the command line's
// options as members ("character", "creature", "count", "seed" (null: drawn),
// "dice", "attacker", "target" or "id", "weapon", "hits", "stun", "bleed",
// "penalty", "rounds", "skill", "difficulty", "moving", "round", "nopenalty").
result<encounterrequest> requestfromjson(const nlohmann::json &body);
