// The encounter's log: each action's JSON line written and read back,
// every member checked as it is taken, and the replay that folds the lines
// into the state, kept so that new lines are all a later call replays.
// Replaying never fails: a line that does not read or does not apply is a
// problem of the log, skipped, so that one bad line never hides the rest.
#include "core/encounter/encounterlog.h"

#include <algorithm>
#include <limits>

#include "core/base/json.h"
#include "core/encounter/encounterrules.h"

namespace {

using nlohmann::ordered_json;

// ---- Reading a line -----------------------------------------------------------

// Reads the members of one JSON object, each checked as it is taken; the
// first fault is kept in error.
struct reader {
    // Both are borrowed and must outlive the reader. A reader made for a nested object is given
    // the same error text, so a fault deep inside a line still reaches parseaction, which returns
    // it.
    const ordered_json &object;
    std::string *error;

    // Only the first fault is kept, so a caller may fail again with a broader message without
    // hiding the exact one. The result is false whatever happens, to end a chain of && or to be
    // returned directly.
    bool fail(const std::string &message) const {
        if (error->empty()) *error = message;
        return false;
    }
    // Null when the key is absent, the fault then already noted. A member that a line may leave
    // out is therefore tested with object.contains first: asking for it here would leave an error
    // behind.
    const ordered_json *member(const char *key) const {
        const auto found = object.find(key);
        if (found == object.end()) {
            fail(std::string("no \"") + key + "\"");
            return nullptr;
        }
        return &*found;
    }
    bool text(const char *key, std::string *value) const {
        const ordered_json *found = member(key);
        if (found == nullptr) return false;
        if (!found->is_string()) return fail(std::string("\"") + key + "\" is not a text");
        *value = found->get<std::string>();
        return true;
    }
    // The bounds are inclusive and only integers pass: between 1 and 10, 5 is taken but 5.0 is
    // not, as the parser holds it as a float. On a refusal value keeps what it had.
    bool number(const char *key, int64_t low, int64_t high, int64_t *value) const {
        const ordered_json *found = member(key);
        if (found == nullptr) return false;
        // The parser holds whole numbers from 0 up as unsigned, and one past the maximum of
        // int64_t turns negative when read as int64_t: 18446744073709551615 reads as -1, which a
        // range such as that of a wound's hits would take. The unsigned comparison refuses it; its
        // cast needs high not to be negative.
        if (!found->is_number_integer() || found->get<int64_t>() < low || found->get<int64_t>() > high ||
            (found->is_number_unsigned() && found->get<uint64_t>() > static_cast<uint64_t>(high)))
            return fail(std::string("\"") + key + "\" is not a whole number from " + std::to_string(low) + " to " +
                        std::to_string(high));
        *value = found->get<int64_t>();
        return true;
    }
    // The cast loses nothing as long as low and high both fit in int32_t, which is the caller's to
    // see to.
    bool number32(const char *key, int64_t low, int64_t high, int32_t *value) const {
        int64_t read = 0;
        if (!number(key, low, high, &read)) return false;
        *value = static_cast<int32_t>(read);
        return true;
    }
    bool flag(const char *key, bool *value) const {
        const ordered_json *found = member(key);
        if (found == nullptr) return false;
        if (!found->is_boolean()) return fail(std::string("\"") + key + "\" is not true or false");
        *value = found->get<bool>();
        return true;
    }
    // Null, with the fault noted, both when the member is missing and when it is of another type;
    // objectat does the same for objects. What is returned points into the parsed line and lives
    // no longer than it.
    const ordered_json *list(const char *key) const {
        const ordered_json *found = member(key);
        if (found != nullptr && !found->is_array()) {
            fail(std::string("\"") + key + "\" is not a list");
            return nullptr;
        }
        return found;
    }
    const ordered_json *objectat(const char *key) const {
        const ordered_json *found = member(key);
        if (found != nullptr && !found->is_object()) {
            fail(std::string("\"") + key + "\" is not an object");
            return nullptr;
        }
        return found;
    }
};

// The condition a character comes in with, members a combatant has only
// when it is not whole.
bool readstart(const reader &read, combatant *fighter) {
    const ordered_json &item = read.object;
    // The bound is the combatant's own maximum, so readcombatant must have read maxhits and set
    // hits to it before coming here. With maxhits 40, a "hits" of 41 refuses the line and an
    // absent one leaves 40.
    if (item.contains("hits") && !read.number32("hits", -MAXENCOUNTERHITS, fighter->maxhits, &fighter->hits))
        return false;
    if ((item.contains("out") && !read.flag("out", &fighter->knockedout)) ||
        (item.contains("dead") && !read.flag("dead", &fighter->killed)))
        return false;
    if (!item.contains("conditions")) return true;
    const ordered_json *list = read.list("conditions");
    if (list == nullptr) return false;
    for (const ordered_json &each : *list) {
        if (!each.is_object()) return read.fail("a condition is not an object");
        const reader one{each, read.error};
        std::string kind;
        condition taken{conditionkind::stun, std::nullopt, 0};
        if (!one.text("kind", &kind) || !one.number32("amount", -MAXENCOUNTERHITS, MAXENCOUNTERHITS, &taken.amount))
            return false;
        const auto named = conditionnamed(kind);
        if (!named) return read.fail("a condition's \"kind\" is none of stun, parryonly, bleed, penalty");
        taken.kind = *named;
        // The member must be there even when it is null, which leaves rounds empty: a condition
        // that no round's end counts down. A number starts at 1, since endround lifts a condition
        // when its count reaches 0.
        const ordered_json *rounds = one.member("rounds");
        if (rounds == nullptr) return false;
        if (!rounds->is_null()) {
            int32_t left = 0;
            if (!one.number32("rounds", 1, MAXENCOUNTERROUNDS, &left)) return false;
            taken.rounds = left;
        }
        fighter->conditions.push_back(taken);
    }
    return true;
}

// Reads one entry of an add line. The required members come first, then what follows from the kind
// (full hits, the default side), and last the optional members that replace those defaults.
// Reading "side" or the starting condition any earlier would let the defaults overwrite them.
bool readcombatant(const ordered_json &item, combatant *fighter, std::string *error) {
    if (!item.is_object()) return reader{item, error}.fail("a combatant is not an object");
    const reader read{item, error};
    std::string kind;
    const ordered_json *weapons = nullptr;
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
    fighter->side = defaultside(fighter->character);
    // A missing side keeps the default of the combatant's kind. For a side that is not a text, the
    // fault text noted stays, since fail keeps the first; the message here is for an empty one.
    if (item.contains("side") && (!read.text("side", &fighter->side) || fighter->side.empty()))
        return read.fail("\"side\" is not a text naming a side");
    for (const ordered_json &use : *weapons) {
        if (!use.is_object()) return read.fail("a weapon is not an object");
        const reader weapon{use, error};
        weaponuse entry;
        if (!weapon.text("weapon", &entry.weapon) ||
            !weapon.number32("ob", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &entry.ob))
            return false;
        fighter->weapons.push_back(std::move(entry));
    }
    return readstart(read, fighter);
}

// The kinds of condition a damage lifts and whether it wakes its target:
// members a line has only when it does either.
bool readhealing(const reader &read, wound *applied) {
    if (read.object.contains("cleared")) {
        const ordered_json *list = read.list("cleared");
        if (list == nullptr) return false;
        for (const ordered_json &item : *list) {
            // An item that is not a text gives no kind either, so both faults end in the same
            // message.
            const auto kind = item.is_string() ? conditionnamed(item.get<std::string>()) : std::nullopt;
            if (!kind) return read.fail("a cleared condition is none of stun, parryonly, bleed, penalty");
            applied->cleared.push_back(*kind);
        }
    }
    return !read.object.contains("wake") || read.flag("wake", &applied->wake);
}

// Reads the "wound" member that attack and damage lines share, the reverse of woundjson. Hits and
// bleed may be negative, as a wound may also heal; stun, parryonly and rounds are counts and start
// at 0. The members named here are required even when they are 0 or false; only those of
// readhealing may be left out.
bool readwound(const reader &read, wound *applied) {
    const ordered_json *found = read.objectat("wound");
    if (found == nullptr) return false;
    const reader each{*found, read.error};
    criticaleffects &effects = applied->effects;
    return each.number32("hits", -MAXENCOUNTERHITS, MAXENCOUNTERHITS, &effects.hits) &&
           each.number32("stun", 0, MAXENCOUNTERROUNDS, &effects.stun) &&
           each.number32("bleed", -MAXENCOUNTERHITS, MAXENCOUNTERHITS, &effects.bleed) &&
           each.number32("penalty", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &effects.penalty) &&
           each.number32("rounds", 0, MAXENCOUNTERROUNDS, &applied->penaltyrounds) &&
           each.number32("parryonly", 0, MAXENCOUNTERROUNDS, &effects.parryonly) && each.flag("out", &effects.out) &&
           each.flag("dead", &effects.dead) && readhealing(each, applied);
}

// What a round's end did, a member of a next line that ended a round.
bool readsummary(const reader &read, std::optional<std::vector<roundevent>> *summary) {
    if (!read.object.contains("summary")) return true;
    const ordered_json *list = read.list("summary");
    if (list == nullptr) return false;
    // Set before the loop, so that an empty list is still a summary: a round that ended with
    // nothing to tell stays apart from a line that ended no round, here and when actionjson writes
    // it again.
    summary->emplace();
    for (const ordered_json &item : *list) {
        if (!item.is_object()) return read.fail("a summary's entry is not an object");
        const reader each{item, read.error};
        roundevent event;
        std::string name;
        if (!each.text("id", &event.id) || !each.text("event", &name) ||
            !each.number32("amount", -MAXENCOUNTERHITS, MAXENCOUNTERHITS, &event.amount))
            return false;
        const auto kind = roundeventnamed(name);
        if (!kind) return read.fail("\"event\" \"" + name + "\" is none of the round's events");
        event.event = *kind;
        (*summary)->push_back(std::move(event));
    }
    return true;
}

// The member is required but may be null, which leaves seed empty: the action's dice did not come
// from a seed.
bool readseed(const reader &read, std::optional<uint32_t> *seed) {
    const ordered_json *found = read.member("seed");
    if (found == nullptr) return false;
    if (found->is_null()) return true;
    int64_t value;
    // Read through 64 bits because the highest seed, 4294967295, does not fit in the int32_t of
    // number32.
    if (!read.number("seed", 0, std::numeric_limits<uint32_t>::max(), &value)) return false;
    *seed = static_cast<uint32_t>(value);
    return true;
}

// Of each roll only the id and the total change the state, in setinitiative. The dice, sum, bonus
// and penalty record how the total came about.
bool readrolls(const reader &read, std::vector<initiativeroll> *rolls) {
    const ordered_json *list = read.list("rolls");
    if (list == nullptr) return false;
    for (const ordered_json &item : *list) {
        if (!item.is_object()) return read.fail("a roll is not an object");
        const reader each{item, read.error};
        initiativeroll roll;
        const ordered_json *dice = each.list("dice");
        // Wider than 32 bits, as sum and total are held in int64_t, yet far from the limits of
        // that type.
        constexpr int64_t BIG = int64_t{1} << 40;
        if (dice == nullptr || !each.text("id", &roll.id) || !each.number("sum", -BIG, BIG, &roll.sum) ||
            !each.number32("bonus", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &roll.bonus) ||
            !each.number32("penalty", -MAXENCOUNTERBONUS * int64_t{MAXCOMBATANTS},
                           MAXENCOUNTERBONUS * int64_t{MAXCOMBATANTS}, &roll.penalty) ||
            !each.number("total", -BIG, BIG, &roll.total))
            return false;
        for (const ordered_json &die : *dice) {
            // The parser holds whole numbers from 0 up as unsigned, so -1 and 2.5 both fail the
            // first test. An empty list of dice is taken: a sum rolled at the table comes without
            // its dice.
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
    // Each kind returns from its own case, without a default. The return after the switch is
    // reached only by a value outside the enum, which parseaction does not let through.
    switch (action->kind) {
        case actionkind::create:
        case actionkind::undo:
            return true;
        case actionkind::add: {
            const ordered_json *list = read.list("combatants");
            if (list == nullptr) return false;
            for (const ordered_json &item : *list) {
                combatant fighter;
                if (!readcombatant(item, &fighter, read.error)) return false;
                action->added.push_back(std::move(fighter));
            }
            return true;
        }
        case actionkind::initiative:
            return read.text("dice", &action->dice) && readseed(read, &action->seed) && readrolls(read, &action->rolls);
        case actionkind::attack: {
            // The attack's details are only checked to be an object and are kept whole. What the
            // replay applies comes from "wound", so the details may change shape without changing
            // the state. The "skill" member is treated the same way.
            const ordered_json *attack = read.objectat("attack");
            if (attack == nullptr || !read.text("attacker", &action->attacker) ||
                !read.text("target", &action->target) || !readseed(read, &action->seed) ||
                !readwound(read, &action->applied))
                return false;
            action->attack = *attack;
            return true;
        }
        case actionkind::damage:
            return read.text("target", &action->target) && readwound(read, &action->applied);
        case actionkind::next:
            return read.flag("round", &action->endround) && readsummary(read, &action->summary);
        case actionkind::remove:
            return read.text("target", &action->target);
        case actionkind::skill: {
            const ordered_json *roll = read.objectat("skill");
            if (roll == nullptr || !read.text("target", &action->target) || !readseed(read, &action->seed))
                return false;
            action->skill = *roll;
            return true;
        }
    }
    return false;
}

// What readwound requires is written even when it is 0 or false. "cleared" and "wake" appear only
// when they do something, and readhealing takes their absence as doing nothing.
ordered_json woundjson(const wound &applied) {
    const criticaleffects &effects = applied.effects;
    ordered_json line{{"hits", effects.hits},
                      {"stun", effects.stun},
                      {"bleed", effects.bleed},
                      {"penalty", effects.penalty},
                      {"rounds", applied.penaltyrounds},
                      {"parryonly", effects.parryonly},
                      {"out", effects.out},
                      {"dead", effects.dead}};
    if (!applied.cleared.empty()) {
        // ordered_json keeps its members in a vector, so this reference holds only until the next
        // member is added to line. The list is filled before "wake" is written for that reason;
        // the conditions of a combatant below follow the same rule.
        ordered_json &cleared = line["cleared"] = ordered_json::array();
        for (const conditionkind kind : applied.cleared) cleared.push_back(conditionname(kind));
    }
    if (applied.wake) line["wake"] = true;
    return line;
}

// A log member as a problem's message spells it.
std::string logmember(std::string_view field) {
    return "\"" + std::string(field) + "\"";
}

}  // namespace

// The reverse of parseaction: what the readers above require is written for each action, and what
// they treat as optional is written when there is something to say. Members keep the order they
// are added in, so each line begins with "action" and "time". A member added here needs its
// reading in readmembers or the readers it calls.
ordered_json actionjson(const encounteraction &action) {
    ordered_json line{{"action", actionname(action.kind)}, {"time", action.time}};
    // A seed of 0 is a seed like another, so its absence is written as null and not as 0.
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
                ordered_json added{{"id", fighter.id},
                                   {"name", fighter.name},
                                   {"kind", fighter.character ? "character" : "creature"},
                                   {"from", fighter.from},
                                   {"side", fighter.side},
                                   {"maxhits", fighter.maxhits},
                                   {"db", fighter.db},
                                   {"armor", fighter.armor},
                                   {"initiativebonus", fighter.initiativebonus},
                                   {"weapons", weapons}};
                // A character that comes in hurt: the condition it starts from.
                if (fighter.hits != fighter.maxhits) added["hits"] = fighter.hits;
                // Left out when there are none, as "hits", "out" and "dead" are for a combatant
                // that is whole; readstart then keeps the defaults. A condition without a count of
                // rounds is written with null rounds.
                if (!fighter.conditions.empty()) {
                    ordered_json &conditions = added["conditions"] = ordered_json::array();
                    for (const condition &each : fighter.conditions)
                        conditions.push_back({{"kind", conditionname(each.kind)},
                                              {"rounds", each.rounds ? ordered_json(*each.rounds) : ordered_json()},
                                              {"amount", each.amount}});
                }
                if (fighter.knockedout) added["out"] = true;
                if (fighter.killed) added["dead"] = true;
                list.push_back(std::move(added));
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
            if (action.summary) {
                ordered_json &summary = line["summary"] = ordered_json::array();
                for (const roundevent &event : *action.summary)
                    summary.push_back(
                        {{"id", event.id}, {"event", roundeventname(event.event)}, {"amount", event.amount}});
            }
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

// Returns nothing when the line was read, else words that complete a sentence about the line.
// After a failure action may be half filled, so the caller must drop it, as feed does. The length
// is tested before the parse, so an overlong line is refused without being parsed.
std::optional<std::string> parseaction(std::string_view line, encounteraction *action) {
    std::string error;
    if (line.size() > MAXACTIONBYTES) return "is longer than " + std::to_string(MAXACTIONBYTES) + " bytes";
    bool toodeep = false;
    const ordered_json parsed = parseboundedorderedjson(line, &toodeep);
    if (toodeep) return "is nested deeper than " + std::to_string(MAXJSONDEPTH) + " levels";
    if (parsed.is_discarded() || !parsed.is_object()) return "is not a JSON object";
    const reader read{parsed, &error};
    std::string name;
    if (!read.text("action", &name) || !read.text("time", &action->time)) return error;
    // The count rests on skill being the last value of actionkind and on the values running from 0
    // without gaps. A kind added after skill would not be found by the loop below, and its lines
    // would be refused as none of the actions.
    constexpr size_t KINDS = static_cast<size_t>(actionkind::skill) + 1;
    size_t kind = 0;
    while (kind < KINDS && name != actionname(static_cast<actionkind>(kind))) kind++;
    if (kind == KINDS) return "\"action\" \"" + name + "\" is none of the actions";
    action->kind = static_cast<actionkind>(kind);
    if (!readmembers(read, action)) return error;
    return std::nullopt;
}

// ---- The replay -----------------------------------------------------------------

void encounterreplay::push(size_t line, encounteraction action) {
    // Taken before the action is applied, so checkpoint i is the state just before the action at
    // place 32 * i. The first one, before place 0, is the empty state.
    if (actions.size() % CHECKEVERY == 0) checkpoints.push_back(current);
    kept entry{line, std::move(action), std::nullopt};
    // A refused action leaves current as it was, since applyaction changes the state only on
    // success. The entry is kept all the same, with its problem: it counts as undoable, and an
    // undo takes it back like another.
    if (const auto refused = applyaction(&current, entry.action)) {
        entry.problem =
            "the " + std::string(actionname(entry.action.kind)) + ": " + errortext(*refused, logmember) + ", skipped";
        // The size is the place this entry is about to take, so it must be noted before the
        // push_back below.
        failed.push_back(actions.size());
    }
    actions.push_back(std::move(entry));
}

// Takes back the last action kept: the state is the checkpoint before the
// last few actions left, with those applied again.
void encounterreplay::pop() {
    actions.pop_back();
    const size_t left = actions.size();
    // The places in failed rise, so only its last can be that of the action just removed, whose
    // place equals the count left.
    if (!failed.empty() && failed.back() == left) failed.pop_back();
    // Rounded up, to one checkpoint for each group of 32 begun: 32 left gives (32 + 31) / 32 = 1,
    // and 33 left gives 2. A checkpoint whose group is now empty goes, and push takes it anew on
    // reaching that multiple again; keeping it would shift the later ones out of place.
    checkpoints.resize((left + CHECKEVERY - 1) / CHECKEVERY);
    if (left == 0) {
        current = encounterstate{};
        return;
    }
    // The group of the last action left, not of the next one to come. With 33 left it is 32 / 32 =
    // 1, and only the action at place 32 is applied again; with 32 left it is 31 / 32 = 0, and
    // places 0 to 31 are. An undo so replays 32 actions at most.
    const size_t from = (left - 1) / CHECKEVERY;
    current = checkpoints[from];
    // The answer is dropped on purpose: an action that was refused is refused again from the same
    // state, changes nothing, and has its problem kept in its entry already.
    for (size_t i = from * CHECKEVERY; i < left; i++) (void)applyaction(&current, actions[i].action);
}

// May be called many times, each call going on with the counts and the state of the one before, so
// the bytes must come in order and without gaps. Bytes after the last newline are neither read nor
// counted; they must be fed again once their line is whole.
void encounterreplay::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        if (end == std::string_view::npos) break;  // not a whole line: the caller's to keep
        const std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        // Counted before the line is looked at, so that the numbers in problems match the lines of
        // the file even past empty and unreadable ones. An empty line is passed over without a
        // problem.
        const size_t number = ++linecount;
        if (line.empty()) continue;
        encounteraction action;
        if (const auto error = parseaction(line, &action)) {
            lineproblems.push_back({number, *error + ", skipped"});
            continue;
        }
        read++;
        // read counts the lines that were read as actions, this one included, so 1 means that no
        // earlier line was. A new action is not pushed, so no undo can take it back.
        if (action.kind == actionkind::create) {
            if (read == 1)
                created = true;
            else
                lineproblems.push_back({number, "a new action after the first line, skipped"});
        } else if (action.kind == actionkind::undo) {
            // An undo is not kept as an action itself: two in a row take back two actions, and
            // none can be taken back in turn. One with nothing left to undo is a problem of its
            // line and leaves the state alone.
            if (actions.empty())
                lineproblems.push_back({number, "an undo with nothing to undo, skipped"});
            else
                pop();
        } else {
            push(number, std::move(action));
        }
    }
}

encounterlog encounterreplay::log(bool cut) const {
    encounterlog log;
    log.state = current;
    log.actions = read;
    log.undoable = actions.size();
    if (!actions.empty()) log.last = actions.back().action;
    log.created = created;
    log.problems = lineproblems;
    // The message of a refused action lives in its entry, so that an undo of the action removes
    // the problem with it. Those in lineproblems stay for good, as an undo has no hold on a line
    // that was not applied.
    for (const size_t place : failed) log.problems.push_back({actions[place].line, *actions[place].problem});
    if (cut) log.problems.push_back({linecount + 1, "is cut off before its end (a write cut short), skipped"});
    if (!created) log.problems.push_back({1, "the log does not start with a new action"});
    std::stable_sort(log.problems.begin(), log.problems.end(),
                     [](const logproblem &a, const logproblem &b) { return a.line < b.line; });
    return log;
}

// Points into the replay's own actions, so it holds only until the next feed.
const encounteraction *encounterreplay::lastundoable() const {
    return actions.empty() ? nullptr : &actions.back().action;
}

encounterlog replayencounter(std::string_view bytes) {
    encounterreplay replay;
    // Cut after the last newline: for "a\nbc" it is at place 1, so 2 bytes of 4 are fed and the
    // log is reported as cut off. Without a newline nothing is fed and all the bytes are the cut
    // part; an empty log has no cut part.
    const size_t whole = bytes.rfind('\n');
    const std::string_view lines = whole == std::string_view::npos ? std::string_view() : bytes.substr(0, whole + 1);
    replay.feed(lines);
    return replay.log(lines.size() < bytes.size());
}
