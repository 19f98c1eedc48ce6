// The encounter's model: names of its kinds, what a combatant's state
// says of it (its penalty, out of the fight, dead) and the acting order.
#include "core/encounter/encounter.h"

#include <algorithm>

namespace {

// Indexed by the numeric value of actionkind, so the order here must follow the enum's.
constexpr const char *ACTIONNAMES[] = {"new",  "add",    "initiative", "attack", "damage",
                                       "next", "remove", "undo",       "skill"};
constexpr const char *CONDITIONNAMES[] = {"stun", "parryonly", "bleed", "penalty"};
// Serves both directions, value to name and name to value, so a misplaced entry would change what
// is written and what is read.
constexpr const char *ROUNDEVENTNAMES[] = {"bled", "stun-ended", "parry-ended", "penalty-ended", "out", "dead"};

}  // namespace

// The size test wants at least one character before the suffix, and MAXNAME counts the suffix too.
// Since a slash is not among the allowed characters and ".." is refused, a valid name stays within
// its folder; "a..enc" is refused for the same reason.
bool validencountername(std::string_view name) {
    constexpr std::string_view SUFFIX = ".enc";
    constexpr size_t MAXNAME = 233;
    if (name.size() <= SUFFIX.size() || name.size() > MAXNAME || name[0] == '.' || !name.ends_with(SUFFIX) ||
        name.find("..") != std::string_view::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

const char *conditionname(conditionkind kind) {
    return CONDITIONNAMES[static_cast<size_t>(kind)];
}

// Takes "parry" as a second spelling of parryonly; conditionname gives back "parryonly" for it.
std::optional<conditionkind> conditionnamed(std::string_view name) {
    if (name == "parry") return conditionkind::parryonly;
    for (size_t i = 0; i < std::size(CONDITIONNAMES); i++)
        if (name == CONDITIONNAMES[i]) return static_cast<conditionkind>(i);
    return std::nullopt;
}

const char *roundeventname(roundeventkind kind) {
    return ROUNDEVENTNAMES[static_cast<size_t>(kind)];
}

std::optional<roundeventkind> roundeventnamed(std::string_view name) {
    for (size_t i = 0; i < std::size(ROUNDEVENTNAMES); i++)
        if (name == ROUNDEVENTNAMES[i]) return static_cast<roundeventkind>(i);
    return std::nullopt;
}

const char *defaultside(bool character) {
    return character ? "characters" : "creatures";
}

// Keeps the side of the first fighter still in the fight and gives none as soon as another side
// has one too. Fighters who are out still count towards there being two sides, so a lone side
// never wins, and when everyone is out there is no winner either.
std::optional<std::string> winningside(const encounterstate &state) {
    std::optional<std::string> standing;
    bool sides = false;
    for (const combatant &fighter : state.combatants) {
        if (fighter.side != state.combatants.front().side) sides = true;
        if (isout(fighter)) continue;
        if (standing && *standing != fighter.side) return std::nullopt;
        standing = fighter.side;
    }
    return sides ? standing : std::nullopt;
}

const char *actionname(actionkind kind) {
    return ACTIONNAMES[static_cast<size_t>(kind)];
}

// Penalties add up in 64 bits, so their sum cannot overflow before it is clamped, and the clamp
// makes the narrowing cast exact.
int32_t penaltyof(const combatant &fighter) {
    int64_t total = 0;
    for (const condition &each : fighter.conditions)
        if (each.kind == conditionkind::penalty) total += each.amount;
    return static_cast<int32_t>(std::clamp(total, int64_t{-MAXENCOUNTERBONUS}, int64_t{MAXENCOUNTERBONUS}));
}

bool hascondition(const combatant &fighter, conditionkind kind) {
    return std::any_of(fighter.conditions.begin(), fighter.conditions.end(),
                       [kind](const condition &each) { return each.kind == kind; });
}

// The halving is integer division: with maxhits 25 the limit is -12, so -11 is still alive and -12
// is dead.
bool isdead(const combatant &fighter) {
    return fighter.killed || fighter.hits <= -(fighter.maxhits / 2);
}

// With maxhits 25, a fighter is out from 0 hits down and also dead from -12. The isdead call
// matters for one marked killed while its hits are still above 0.
bool isout(const combatant &fighter) {
    return fighter.knockedout || fighter.hits <= 0 || isdead(fighter);
}

// Sorts indexes into state.combatants and leaves the state itself untouched. Initiatives 12, none,
// 15 give the order 2, 0, 1. Equal initiatives, or two missing ones, are settled by the higher
// bonus, and the stable sort keeps full ties in list order.
std::vector<size_t> actingorder(const encounterstate &state) {
    std::vector<size_t> order(state.combatants.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const combatant &x = state.combatants[a], &y = state.combatants[b];
        // Must come first: past this line both have an initiative or neither does, so the next one
        // may read both after testing only x.
        if (x.initiative.has_value() != y.initiative.has_value()) return x.initiative.has_value();
        if (x.initiative && *x.initiative != *y.initiative) return *x.initiative > *y.initiative;
        return x.initiativebonus > y.initiativebonus;
    });
    return order;
}

// The pointer leads into state.combatants, so it must not be kept across a change to that list.
const combatant *findcombatant(const encounterstate &state, std::string_view id) {
    for (const combatant &fighter : state.combatants)
        if (fighter.id == id) return &fighter;
    return nullptr;
}

// Falls back to the id itself when no combatant carries it, so the caller gets a text to show
// either way.
std::string nameof(const encounterstate &state, const std::string &id) {
    const combatant *fighter = findcombatant(state, id);
    return fighter != nullptr ? fighter->name : id;
}
