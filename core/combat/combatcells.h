// The two notations of the combat tables' cells (docs/combat.md), read by
// the check and by the attack alike.
//
// An attack cell, in an attack table's armor column: "-" for a miss, HITS
// ("7") for hits without a critical, or HITS and a severity ("12C") for
// hits and a critical of that severity, A (the least) to E; HITS is 1 to
// MAXCELLHITS.
//
// A critical cell, in a critical table's severity column: TEXT|EFFECTS,
// the text a game master reads (words apart by '_') and its effects, "-"
// for none or terms apart by commas, each at most once, in any order:
//   +N  N hits more             Na  N rounds stunned
//   Ns  bleeds N hits a round   -N  N off every roll
//   Np  N rounds of parry only  fuera  out of the fight
//   muerto  dead
// "Tajo_en_el_muslo|+6,1s,-10", "Rasgunno|-".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr int32_t MAXCELLHITS = 999;       // hits of an attack cell, hits more of a critical
constexpr int32_t MAXEFFECTROUNDS = 99;    // stun, bleeding and parry only
constexpr int32_t MAXEFFECTPENALTY = 100;  // the penalty's size

// An attack cell read: hits 0 and severity 0 for a miss.
struct attackcell {
    int32_t hits;
    char severity;  // 'A' to 'E', or 0 for none
};

// What a critical does, as numbers for whatever tracks the wounds.
struct criticaleffects {
    int32_t hits = 0;       // hits more, on top of the attack's
    int32_t stun = 0;       // rounds stunned
    int32_t bleed = 0;      // hits lost each round
    int32_t penalty = 0;    // added to every roll of the defender: 0 or below
    int32_t parryonly = 0;  // rounds that the defender can only parry
    bool out = false;       // out of the fight
    bool dead = false;
};

struct criticalcell {
    std::string text;  // the text as the cell writes it, '_' and all
    criticaleffects effects;
};

// Reads an attack cell. Returns "" with *cell filled, or why it is not one
// ("is not - (a miss), HITS or HITS and a severity A to E ...").
std::string parseattackcell(std::string_view text, attackcell *cell);
// Reads a critical cell. Returns "" with *cell filled, or why it is not one.
std::string parsecriticalcell(std::string_view text, criticalcell *cell);
// A critical's or a wound's effects in words, the one wording of them
// wherever they are shown: the hits ("6 hits more" with hitsmore, for a
// critical's on top of the attack's; "healed 3 hits" for hits taken back),
// "stunned for 2 rounds", "parry only for 1 round", "bleeds 1 a round"
// ("... a round less"), "-10 to every roll" (" for 3 rounds" when
// penaltyrounds gives them), then the words of lifted (what a wound took
// away: "stun lifted", "back in the fight"), "out of the fight", "dead";
// or "no effect".
std::string effectswords(const criticaleffects &effects, bool hitsmore = true,
                         std::optional<int32_t> penaltyrounds = std::nullopt,
                         const std::vector<std::string> &lifted = {});
