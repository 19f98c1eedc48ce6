// The encounter for its readers: the state as JSON (docs/encounter.schema.json)
// and for a terminal, each action in words, and an action's answer.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/encounter/encounter.h"
#include "core/encounter/encounteractions.h"

// A condition in words: "stunned for 2 rounds", "bleeds 3 a round" (until
// healed), "-10 to every roll for 1 round".
std::string conditionwords(const condition &each);
// The state as docs/encounter.schema.json describes it, combatants in
// acting order.
nlohmann::ordered_json encounterjson(const encounterstate &state);
// The state for a terminal: the round, then a line per combatant in acting
// order (the one acting marked), hits, initiative, penalty, conditions.
std::string encountertext(const encounterstate &state);
// An action in words: "Lobo de la estepa 1 attacks Brenna Punta-Gris: 12
// hits, stunned 1 round".
std::string actiontext(const encounteraction &action, const encounterstate &before);
// What an action appended did, in words: the action, or for an undo the
// action it took back.
std::string appendedtext(const appended &result);
// What the command line prints and the API answers for an action:
// {"action": the line written, "state": the state after it, "text": what
// it did in words (appendedtext)}, and for an undo "undone": the line it
// took back.
nlohmann::ordered_json appendedjson(const appended &result);
