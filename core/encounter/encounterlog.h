// The encounter's log: an action as one JSON line and back, and the replay
// that folds the lines into the state. A replay is kept and fed the lines
// appended since, so what a log of ten thousand actions costs to bring up
// to date is what its new lines cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/encounter/encounter.h"

nlohmann::ordered_json actionjson(const encounteraction &action);
// Reads one line of the log (without its newline): the action, or what is
// wrong with the line ("is not a JSON object", "\"hits\" is not ...").
std::optional<std::string> parseaction(std::string_view line, encounteraction *action);

// A line of the log that replaying skipped, and why.
struct logproblem {
    size_t line;  // from 1
    std::string message;
};

struct encounterlog {
    encounterstate state;
    std::vector<logproblem> problems;
    size_t actions = 0;                   // the lines read as actions
    size_t undoable = 0;                  // actions that an undo would take back now
    std::optional<encounteraction> last;  // the one an undo would take back now
    bool created = false;                 // the first line is the new action
};

// A replay under way: fed a log's lines in order, it keeps the actions an
// undo may take back (with the state before every few of them) and the
// state they fold into, so one more line costs what that line costs, an
// undo a few actions' replay.
class encounterreplay {
  public:
    // Feeds whole lines (each ended by its newline) that follow those fed
    // before.
    void feed(std::string_view lines);
    // The log so far; cut: bytes after the last line fed, without their
    // newline (a write cut short), reported as a problem.
    encounterlog log(bool cut) const;
    const encounterstate &state() const {
        return current;
    }
    // The action an undo would take back now, or null.
    const encounteraction *lastundoable() const;
    // The lines fed so far.
    size_t lines() const {
        return linecount;
    }

  private:
    struct kept {
        size_t line;
        encounteraction action;
        std::optional<std::string> problem;  // why it did not apply, when it did not
    };
    // The state before kept[i * CHECKEVERY], for each i.
    static constexpr size_t CHECKEVERY = 32;
    void push(size_t line, encounteraction action);
    void pop();

    std::vector<kept> actions;
    std::vector<size_t> failed;  // the places in actions of those with a problem, in order
    std::vector<encounterstate> checkpoints;
    encounterstate current;
    std::vector<logproblem> lineproblems;  // of lines that did not read or had no place
    size_t linecount = 0, read = 0;
    bool created = false;
};

// Replays a log's bytes: each line read, each undo taking back the last
// action not yet taken back, then each action left applied in turn. A line
// that does not read, an action that does not apply and a last line
// without its newline (a write cut short) are problems, skipped.
encounterlog replayencounter(std::string_view bytes);
