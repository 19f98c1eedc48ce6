// Encounters: the log's actions as records and as JSON lines, the round
// rules that change the state, and the replay that folds a log into it.
// Replaying never fails: a line that does not read or does not apply is a
// problem of the log, skipped, so that one bad line never hides the rest.
#include "core/encounter/encounter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/base/json.h"
#include "core/base/text.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char *ACTIONNAMES[] = {"new",  "add",    "initiative", "attack", "damage",
                                       "next", "remove", "undo",       "skill"};
constexpr const char *CONDITIONNAMES[] = {"stun", "parryonly", "bleed", "penalty"};

// The hits of a wound taken from hits, kept within the bounds of a combatant's.
int32_t afterwound(int32_t hits, int64_t wound) {
    return static_cast<int32_t>(
        std::clamp(static_cast<int64_t>(hits) - wound, int64_t{-MAXENCOUNTERHITS}, int64_t{MAXENCOUNTERHITS}));
}

// ---- Reading a line -----------------------------------------------------------

// Reads the members of one JSON object, each checked as it is taken; the
// first fault is kept in error.
struct reader {
    const json &object;
    std::string *error;

    bool fail(const std::string &message) const {
        if (error->empty()) *error = message;
        return false;
    }
    const json *member(const char *key) const {
        const auto found = object.find(key);
        if (found == object.end()) {
            fail(std::string("no \"") + key + "\"");
            return nullptr;
        }
        return &*found;
    }
    bool text(const char *key, std::string *value) const {
        const json *found = member(key);
        if (found == nullptr) return false;
        if (!found->is_string()) return fail(std::string("\"") + key + "\" is not a text");
        *value = found->get<std::string>();
        return true;
    }
    bool number(const char *key, int64_t low, int64_t high, int64_t *value) const {
        const json *found = member(key);
        if (found == nullptr) return false;
        if (!found->is_number_integer() || found->get<int64_t>() < low || found->get<int64_t>() > high ||
            (found->is_number_unsigned() && found->get<uint64_t>() > static_cast<uint64_t>(high)))
            return fail(std::string("\"") + key + "\" is not a whole number from " + std::to_string(low) + " to " +
                        std::to_string(high));
        *value = found->get<int64_t>();
        return true;
    }
    bool number32(const char *key, int64_t low, int64_t high, int32_t *value) const {
        int64_t read = 0;
        if (!number(key, low, high, &read)) return false;
        *value = static_cast<int32_t>(read);
        return true;
    }
    bool flag(const char *key, bool *value) const {
        const json *found = member(key);
        if (found == nullptr) return false;
        if (!found->is_boolean()) return fail(std::string("\"") + key + "\" is not true or false");
        *value = found->get<bool>();
        return true;
    }
    const json *list(const char *key) const {
        const json *found = member(key);
        if (found != nullptr && !found->is_array()) {
            fail(std::string("\"") + key + "\" is not a list");
            return nullptr;
        }
        return found;
    }
    const json *objectat(const char *key) const {
        const json *found = member(key);
        if (found != nullptr && !found->is_object()) {
            fail(std::string("\"") + key + "\" is not an object");
            return nullptr;
        }
        return found;
    }
};

bool readcombatant(const json &item, combatant *fighter, std::string *error) {
    if (!item.is_object()) return reader{item, error}.fail("a combatant is not an object");
    const reader read{item, error};
    std::string kind;
    const json *weapons = nullptr;
    const bool fields =
        read.text("id", &fighter->id) && read.text("name", &fighter->name) && read.text("kind", &kind) &&
        read.text("from", &fighter->from) && read.number32("maxhits", 1, MAXENCOUNTERHITS, &fighter->maxhits) &&
        read.number32("db", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &fighter->db) &&
        read.text("armor", &fighter->armor) &&
        read.number32("initiativebonus", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &fighter->initiativebonus) &&
        (weapons = read.list("weapons")) != nullptr;
    if (!fields) return false;
    if (kind != "character" && kind != "creature") return read.fail("\"kind\" is not character or creature");
    if (fighter->id.empty()) return read.fail("\"id\" is empty");
    fighter->character = kind == "character";
    fighter->hits = fighter->maxhits;
    for (const json &use : *weapons) {
        if (!use.is_object()) return read.fail("a weapon is not an object");
        const reader weapon{use, error};
        weaponuse entry;
        if (!weapon.text("weapon", &entry.weapon) ||
            !weapon.number32("ob", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &entry.ob))
            return false;
        fighter->weapons.push_back(std::move(entry));
    }
    return true;
}

bool readwound(const reader &read, wound *applied) {
    const json *found = read.objectat("wound");
    if (found == nullptr) return false;
    const reader each{*found, read.error};
    criticaleffects &effects = applied->effects;
    return each.number32("hits", -MAXENCOUNTERHITS, MAXENCOUNTERHITS, &effects.hits) &&
           each.number32("stun", 0, MAXENCOUNTERROUNDS, &effects.stun) &&
           each.number32("bleed", -MAXENCOUNTERHITS, MAXENCOUNTERHITS, &effects.bleed) &&
           each.number32("penalty", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &effects.penalty) &&
           each.number32("rounds", 0, MAXENCOUNTERROUNDS, &applied->penaltyrounds) &&
           each.number32("parryonly", 0, MAXENCOUNTERROUNDS, &effects.parryonly) && each.flag("out", &effects.out) &&
           each.flag("dead", &effects.dead);
}

bool readseed(const reader &read, std::optional<uint32_t> *seed) {
    const json *found = read.member("seed");
    if (found == nullptr) return false;
    if (found->is_null()) return true;
    int64_t value;
    if (!read.number("seed", 0, std::numeric_limits<uint32_t>::max(), &value)) return false;
    *seed = static_cast<uint32_t>(value);
    return true;
}

bool readrolls(const reader &read, std::vector<initiativeroll> *rolls) {
    const json *list = read.list("rolls");
    if (list == nullptr) return false;
    for (const json &item : *list) {
        if (!item.is_object()) return read.fail("a roll is not an object");
        const reader each{item, read.error};
        initiativeroll roll;
        const json *dice = each.list("dice");
        constexpr int64_t BIG = int64_t{1} << 40;
        if (dice == nullptr || !each.text("id", &roll.id) || !each.number("sum", -BIG, BIG, &roll.sum) ||
            !each.number32("bonus", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &roll.bonus) ||
            !each.number32("penalty", -MAXENCOUNTERBONUS * int64_t{MAXCOMBATANTS},
                           MAXENCOUNTERBONUS * int64_t{MAXCOMBATANTS}, &roll.penalty) ||
            !each.number("total", -BIG, BIG, &roll.total))
            return false;
        for (const json &die : *dice) {
            if (!die.is_number_unsigned() || die.get<uint64_t>() > std::numeric_limits<uint32_t>::max())
                return read.fail("a die is not a whole number");
            roll.dice.push_back(die.get<uint32_t>());
        }
        rolls->push_back(std::move(roll));
    }
    return true;
}

// The members of each kind of action besides "action" and "time".
bool readmembers(const reader &read, encounteraction *action) {
    switch (action->kind) {
        case actionkind::create:
        case actionkind::undo:
            return true;
        case actionkind::add: {
            const json *list = read.list("combatants");
            if (list == nullptr) return false;
            for (const json &item : *list) {
                combatant fighter;
                if (!readcombatant(item, &fighter, read.error)) return false;
                action->added.push_back(std::move(fighter));
            }
            return true;
        }
        case actionkind::initiative:
            return read.text("dice", &action->dice) && readseed(read, &action->seed) && readrolls(read, &action->rolls);
        case actionkind::attack: {
            const json *attack = read.objectat("attack");
            if (attack == nullptr || !read.text("attacker", &action->attacker) ||
                !read.text("target", &action->target) || !readseed(read, &action->seed) ||
                !readwound(read, &action->applied))
                return false;
            return true;  // the record itself is taken in its order by parseaction
        }
        case actionkind::damage:
            return read.text("target", &action->target) && readwound(read, &action->applied);
        case actionkind::next:
            return read.flag("round", &action->endround);
        case actionkind::remove:
            return read.text("target", &action->target);
        case actionkind::skill: {
            const json *roll = read.objectat("skill");
            if (roll == nullptr || !read.text("target", &action->target) || !readseed(read, &action->seed))
                return false;
            return true;  // the record itself is taken in its order by parseaction
        }
    }
    return false;
}

// ---- Changing the state -------------------------------------------------------

combatant *findmutable(encounterstate *state, std::string_view id) {
    for (combatant &fighter : state->combatants)
        if (fighter.id == id) return &fighter;
    return nullptr;
}

// Less bleeding: amount hits a round taken off the last bleeding first.
void stanch(combatant *fighter, int32_t amount) {
    for (size_t i = fighter->conditions.size(); i-- > 0 && amount > 0;) {
        condition &each = fighter->conditions[i];
        if (each.kind != conditionkind::bleed) continue;
        const int32_t taken = std::min(amount, each.amount);
        each.amount -= taken;
        amount -= taken;
        if (each.amount <= 0) fighter->conditions.erase(fighter->conditions.begin() + static_cast<ptrdiff_t>(i));
    }
}

void applywound(combatant *fighter, const wound &applied) {
    const criticaleffects &effects = applied.effects;
    fighter->hits = afterwound(fighter->hits, effects.hits);
    if (effects.stun > 0) fighter->conditions.push_back({conditionkind::stun, effects.stun, 0});
    if (effects.parryonly > 0) fighter->conditions.push_back({conditionkind::parryonly, effects.parryonly, 0});
    if (effects.bleed > 0) fighter->conditions.push_back({conditionkind::bleed, std::nullopt, effects.bleed});
    if (effects.bleed < 0) stanch(fighter, -effects.bleed);
    if (effects.penalty != 0)
        fighter->conditions.push_back(
            {conditionkind::penalty,
             applied.penaltyrounds > 0 ? std::optional<int32_t>(applied.penaltyrounds) : std::nullopt,
             effects.penalty});
    fighter->knockedout |= effects.out;
    fighter->killed |= effects.dead;
}

// The end of a round: each living combatant bleeds, every condition with
// rounds left counts one down and goes at 0, initiative is cleared, to be rolled for the new round.
std::string endround(encounterstate *state) {
    if (state->round >= MAXROUND) return "the encounter is at its last round";
    for (combatant &fighter : state->combatants) {
        fighter.initiative.reset();
        if (isdead(fighter)) continue;
        int64_t bleed = 0;
        for (const condition &each : fighter.conditions)
            if (each.kind == conditionkind::bleed) bleed += each.amount;
        fighter.hits = afterwound(fighter.hits, bleed);
        for (condition &each : fighter.conditions)
            if (each.rounds) --*each.rounds;
        std::erase_if(fighter.conditions, [](const condition &each) { return each.rounds && *each.rounds <= 0; });
    }
    state->round++;
    state->turn = 0;
    return "";
}

// The next combatant able to act after the one acting, or the end of the round.
std::string advance(encounterstate *state, bool wholeround) {
    const std::vector<size_t> order = actingorder(*state);
    if (!wholeround)
        for (size_t place = state->turn + 1; place < order.size(); place++)
            if (!isout(state->combatants[order[place]])) {
                state->turn = static_cast<uint32_t>(place);
                return "";
            }
    const std::string failed = endround(state);
    if (!failed.empty()) return failed;
    const std::vector<size_t> next = actingorder(*state);
    for (size_t place = 0; place < next.size(); place++)
        if (!isout(state->combatants[next[place]])) {
            state->turn = static_cast<uint32_t>(place);
            break;
        }
    return "";
}

std::string addcombatants(encounterstate *state, const std::vector<combatant> &added) {
    if (added.empty()) return "adds no combatant";
    if (state->combatants.size() + added.size() > MAXCOMBATANTS)
        return "would hold more than " + std::to_string(MAXCOMBATANTS) + " combatants";
    for (size_t i = 0; i < added.size(); i++) {
        if (findcombatant(*state, added[i].id) != nullptr) return "combatant " + added[i].id + " is already there";
        for (size_t before = 0; before < i; before++)
            if (added[before].id == added[i].id) return "adds " + added[i].id + " twice";
    }
    state->combatants.insert(state->combatants.end(), added.begin(), added.end());
    return "";
}

std::string setinitiative(encounterstate *state, const std::vector<initiativeroll> &rolls) {
    for (const initiativeroll &roll : rolls)
        if (findcombatant(*state, roll.id) == nullptr) return nocombatant(*state, roll.id);
    for (combatant &fighter : state->combatants) fighter.initiative.reset();
    for (const initiativeroll &roll : rolls) findmutable(state, roll.id)->initiative = roll.total;
    state->turn = 0;
    return "";
}

ordered_json woundjson(const wound &applied) {
    const criticaleffects &effects = applied.effects;
    return {{"hits", effects.hits},
            {"stun", effects.stun},
            {"bleed", effects.bleed},
            {"penalty", effects.penalty},
            {"rounds", applied.penaltyrounds},
            {"parryonly", effects.parryonly},
            {"out", effects.out},
            {"dead", effects.dead}};
}

std::string woundwords(const wound &applied) {
    return effectswords(applied.effects, false,
                        applied.penaltyrounds > 0 ? std::optional<int32_t>(applied.penaltyrounds) : std::nullopt);
}

// A member of a record as logged, for the text: a text as it is, a number
// written out, "-" when missing.
std::string recordfield(const ordered_json &record, const char *key) {
    const auto found = record.find(key);
    return found == record.end() || found->is_null() ? std::string("-")
           : found->is_string()                      ? validutf8(found->get<std::string>())
                                                     : found->dump();
}

std::string nameof(const encounterstate &state, const std::string &id) {
    const combatant *fighter = findcombatant(state, id);
    return fighter != nullptr ? fighter->name : id;
}

}  // namespace

std::string conditionwords(const condition &each) {
    const std::string left = each.rounds ? " for " + plural(*each.rounds, "round", "rounds") : "";
    switch (each.kind) {
        case conditionkind::stun:
            return "stunned" + left;
        case conditionkind::parryonly:
            return "parry only" + left;
        case conditionkind::bleed:
            return "bleeds " + std::to_string(each.amount) + " a round" + left;
        case conditionkind::penalty:
            return (each.amount > 0 ? "+" : "") + std::to_string(each.amount) + " to every roll" + left;
    }
    return "";
}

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

const char *actionname(actionkind kind) {
    return ACTIONNAMES[static_cast<size_t>(kind)];
}

int32_t penaltyof(const combatant &fighter) {
    int64_t total = 0;
    for (const condition &each : fighter.conditions)
        if (each.kind == conditionkind::penalty) total += each.amount;
    return static_cast<int32_t>(std::clamp(total, int64_t{-MAXENCOUNTERBONUS}, int64_t{MAXENCOUNTERBONUS}));
}

bool isdead(const combatant &fighter) {
    return fighter.killed || fighter.hits <= -(fighter.maxhits / 2);
}

bool isout(const combatant &fighter) {
    return fighter.knockedout || fighter.hits <= 0 || isdead(fighter);
}

std::vector<size_t> actingorder(const encounterstate &state) {
    std::vector<size_t> order(state.combatants.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const combatant &x = state.combatants[a], &y = state.combatants[b];
        if (x.initiative.has_value() != y.initiative.has_value()) return x.initiative.has_value();
        if (x.initiative && *x.initiative != *y.initiative) return *x.initiative > *y.initiative;
        return x.initiativebonus > y.initiativebonus;
    });
    return order;
}

const combatant *findcombatant(const encounterstate &state, std::string_view id) {
    for (const combatant &fighter : state.combatants)
        if (fighter.id == id) return &fighter;
    return nullptr;
}

std::string nocombatant(const encounterstate &state, const std::string &id) {
    std::vector<std::string> ids;
    for (const combatant &fighter : state.combatants) ids.push_back(fighter.id);
    return "no combatant " + validutf8(id) +
           (ids.empty() ? std::string(": the encounter has none yet") : nearestclause(ids, id));
}

ordered_json actionjson(const encounteraction &action) {
    ordered_json line{{"action", actionname(action.kind)}, {"time", action.time}};
    const auto seed = [&] { return action.seed ? ordered_json(*action.seed) : ordered_json(nullptr); };
    switch (action.kind) {
        case actionkind::create:
        case actionkind::undo:
            break;
        case actionkind::add: {
            ordered_json list = ordered_json::array();
            for (const combatant &fighter : action.added) {
                ordered_json weapons = ordered_json::array();
                for (const weaponuse &use : fighter.weapons)
                    weapons.push_back({{"weapon", use.weapon}, {"ob", use.ob}});
                list.push_back({{"id", fighter.id},
                                {"name", fighter.name},
                                {"kind", fighter.character ? "character" : "creature"},
                                {"from", fighter.from},
                                {"maxhits", fighter.maxhits},
                                {"db", fighter.db},
                                {"armor", fighter.armor},
                                {"initiativebonus", fighter.initiativebonus},
                                {"weapons", weapons}});
            }
            line["combatants"] = list;
            break;
        }
        case actionkind::initiative: {
            line["dice"] = action.dice;
            line["seed"] = seed();
            ordered_json rolls = ordered_json::array();
            for (const initiativeroll &roll : action.rolls)
                rolls.push_back({{"id", roll.id},
                                 {"dice", roll.dice},
                                 {"sum", roll.sum},
                                 {"bonus", roll.bonus},
                                 {"penalty", roll.penalty},
                                 {"total", roll.total}});
            line["rolls"] = rolls;
            break;
        }
        case actionkind::attack:
            line["attacker"] = action.attacker;
            line["target"] = action.target;
            line["seed"] = seed();
            line["attack"] = action.attack;
            line["wound"] = woundjson(action.applied);
            break;
        case actionkind::damage:
            line["target"] = action.target;
            line["wound"] = woundjson(action.applied);
            break;
        case actionkind::next:
            line["round"] = action.endround;
            break;
        case actionkind::remove:
            line["target"] = action.target;
            break;
        case actionkind::skill:
            line["target"] = action.target;
            line["seed"] = seed();
            line["skill"] = action.skill;
            break;
    }
    return line;
}

bool parseaction(std::string_view line, encounteraction *action, std::string *error) {
    error->clear();
    if (line.size() > MAXACTIONBYTES) {
        *error = "is longer than " + std::to_string(MAXACTIONBYTES) + " bytes";
        return false;
    }
    const json parsed = parseboundedjson(line);
    if (parsed.is_discarded() || !parsed.is_object()) {
        *error = "is not a JSON object";
        return false;
    }
    const reader read{parsed, error};
    std::string name;
    if (!read.text("action", &name) || !read.text("time", &action->time)) return false;
    const auto *found =
        std::find_if(std::begin(ACTIONNAMES), std::end(ACTIONNAMES), [&](const char *each) { return name == each; });
    if (found == std::end(ACTIONNAMES)) return read.fail("\"action\" \"" + name + "\" is none of the actions");
    action->kind = static_cast<actionkind>(found - std::begin(ACTIONNAMES));
    if (!readmembers(read, action)) return false;
    // The attack's and the skill roll's records keep the order of their
    // keys as the line holds them, so that a record read back is written
    // back byte for byte.
    if (action->kind == actionkind::attack || action->kind == actionkind::skill) {
        const ordered_json ordered = parseboundedorderedjson(line);
        const char *member = action->kind == actionkind::attack ? "attack" : "skill";
        (action->kind == actionkind::attack ? action->attack : action->skill) = ordered.at(member);
    }
    return true;
}

std::string applyaction(encounterstate *state, const encounteraction &action) {
    encounterstate changed = *state;
    std::string failed;
    combatant *target = nullptr;
    if (action.kind == actionkind::attack || action.kind == actionkind::damage || action.kind == actionkind::remove ||
        action.kind == actionkind::skill) {
        target = findmutable(&changed, action.target);
        if (target == nullptr) return nocombatant(changed, action.target);
    }
    switch (action.kind) {
        case actionkind::create:
        case actionkind::undo:
            return std::string("a ") + actionname(action.kind) + " action is not applied to a state";
        case actionkind::add:
            failed = addcombatants(&changed, action.added);
            break;
        case actionkind::initiative:
            failed = setinitiative(&changed, action.rolls);
            break;
        case actionkind::attack:
            if (findcombatant(changed, action.attacker) == nullptr) return nocombatant(changed, action.attacker);
            applywound(target, action.applied);
            break;
        case actionkind::damage:
            applywound(target, action.applied);
            break;
        case actionkind::next:
            failed = advance(&changed, action.endround);
            break;
        case actionkind::remove:
            changed.combatants.erase(changed.combatants.begin() + (target - changed.combatants.data()));
            changed.turn = 0;
            break;
        case actionkind::skill:  // a roll: it changes nothing, and is logged for the table
            break;
    }
    if (failed.empty()) *state = std::move(changed);
    return failed;
}

encounterlog replayencounter(std::string_view bytes) {
    encounterlog log;
    std::vector<std::pair<size_t, encounteraction>> kept;  // by line, the undone taken out
    size_t number = 0;
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        const std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        number++;
        if (end == std::string_view::npos) {
            log.problems.push_back({number, "is cut off before its end (a write cut short), skipped"});
            break;
        }
        if (line.empty()) continue;
        encounteraction action;
        std::string error;
        if (!parseaction(line, &action, &error)) {
            log.problems.push_back({number, error + ", skipped"});
            continue;
        }
        log.actions++;
        if (action.kind == actionkind::create) {
            if (log.actions == 1)
                log.created = true;
            else
                log.problems.push_back({number, "a new action after the first line, skipped"});
        } else if (action.kind == actionkind::undo) {
            if (kept.empty())
                log.problems.push_back({number, "an undo with nothing to undo, skipped"});
            else
                kept.pop_back();
        } else {
            kept.emplace_back(number, std::move(action));
        }
    }
    if (!log.created) log.problems.insert(log.problems.begin(), {1, "the log does not start with a new action"});
    for (const auto &[line, action] : kept) {
        const std::string failed = applyaction(&log.state, action);
        if (!failed.empty())
            log.problems.push_back({line, "the " + std::string(actionname(action.kind)) + ": " + failed + ", skipped"});
    }
    std::sort(log.problems.begin(), log.problems.end(),
              [](const logproblem &a, const logproblem &b) { return a.line < b.line; });
    log.undoable = kept.size();
    return log;
}

ordered_json encounterjson(const encounterstate &state) {
    ordered_json combatants = ordered_json::array();
    for (const size_t place : actingorder(state)) {
        const combatant &fighter = state.combatants[place];
        ordered_json conditions = ordered_json::array();
        for (const condition &each : fighter.conditions)
            conditions.push_back({{"kind", conditionname(each.kind)},
                                  {"rounds", each.rounds ? ordered_json(*each.rounds) : ordered_json(nullptr)},
                                  {"amount", each.amount}});
        combatants.push_back(
            {{"id", fighter.id},
             {"name", fighter.name},
             {"kind", fighter.character ? "character" : "creature"},
             {"hits", fighter.hits},
             {"maxhits", fighter.maxhits},
             {"initiative", fighter.initiative ? ordered_json(*fighter.initiative) : ordered_json(nullptr)},
             {"penalty", penaltyof(fighter)},
             {"conditions", conditions},
             {"out", isout(fighter)},
             {"dead", isdead(fighter)}});
    }
    return {{"round", state.round}, {"turn", state.turn}, {"combatants", combatants}};
}

std::string encountertext(const encounterstate &state) {
    const std::vector<size_t> order = actingorder(state);
    std::string text = "Round " + std::to_string(state.round);
    if (state.turn < order.size()) text += ", " + validutf8(state.combatants[order[state.turn]].name) + " acts";
    text += "\n";
    if (order.empty()) return text + "  no combatants yet\n";
    size_t width = 0, idwidth = 0;
    for (const combatant &fighter : state.combatants) {
        width = std::max(width, displaywidth(validutf8(fighter.name)));
        idwidth = std::max(idwidth, displaywidth(validutf8(fighter.id)));
    }
    for (size_t place = 0; place < order.size(); place++) {
        const combatant &fighter = state.combatants[order[place]];
        std::string line = place == state.turn ? "> " : "  ";
        line += padded(validutf8(fighter.name), width) + "  " + padded(validutf8(fighter.id), idwidth);
        line += "  hits " + std::to_string(fighter.hits) + "/" + std::to_string(fighter.maxhits);
        line += "  initiative " + (fighter.initiative ? std::to_string(*fighter.initiative) : std::string("-"));
        if (penaltyof(fighter) != 0) line += "  penalty " + std::to_string(penaltyof(fighter));
        std::vector<std::string> states;
        for (const condition &each : fighter.conditions) states.push_back(conditionwords(each));
        if (isdead(fighter))
            states.push_back("dead");
        else if (isout(fighter))
            states.push_back("out");
        if (!states.empty()) line += "  (" + joinednames(states) + ")";
        text += line + "\n";
    }
    return text;
}

std::string actiontext(const encounteraction &action, const encounterstate &before) {
    switch (action.kind) {
        case actionkind::create:
            return "New encounter";
        case actionkind::undo:
            return "Undone: the last action";
        case actionkind::add: {
            std::vector<std::string> names;
            for (const combatant &fighter : action.added)
                names.push_back(validutf8(fighter.name) + " (" + validutf8(fighter.id) + ")");
            return "Added " + joinednames(names);
        }
        case actionkind::initiative: {
            std::string text = "Initiative " + action.dice + " + bonus + penalty";
            for (const initiativeroll &roll : action.rolls)
                text += "\n  " + validutf8(nameof(before, roll.id)) + ": " + std::to_string(roll.sum) + " " +
                        (roll.bonus < 0 ? "- " : "+ ") + std::to_string(std::abs(roll.bonus)) +
                        (roll.penalty != 0 ? " - " + std::to_string(-static_cast<int64_t>(roll.penalty)) : "") + " = " +
                        std::to_string(roll.total);
            return text;
        }
        case actionkind::skill: {
            const ordered_json &roll = action.skill;
            const auto result = roll.find("result");
            return validutf8(nameof(before, action.target)) + " rolls " + recordfield(roll, "skill") + ": total " +
                   recordfield(roll, "total") + ", " +
                   (result != roll.end() && result->is_object() ? recordfield(*result, "text") : std::string("-"));
        }
        case actionkind::attack: {
            const auto field = [&](const char *key) { return recordfield(action.attack, key); };
            return validutf8(nameof(before, action.attacker)) + " attacks " + validutf8(nameof(before, action.target)) +
                   " with " + field("weapon") + ", total " + field("total") + ", cell " + field("cell") + ": " +
                   woundwords(action.applied);
        }
        case actionkind::damage:
            return validutf8(nameof(before, action.target)) + ": " + woundwords(action.applied);
        case actionkind::next:
            return action.endround ? "The round ends" : "Next turn";
        case actionkind::remove:
            return "Removed " + validutf8(nameof(before, action.target));
    }
    return "";
}
