// The encounter in words and as JSON: the state for a terminal and for the
// pages and the API, each action as the game master reads it out (an
// attack through its every step), an action's answer.
#include "core/encounter/encountertext.h"

#include <algorithm>
#include <cstdlib>

#include "core/base/json.h"
#include "core/base/text.h"
#include "core/rolls/skillroll.h"

namespace {

using nlohmann::ordered_json;

// A member of a record as logged, for the text: a text as it is, a number
// written out, "-" when missing.
std::string recordfield(const ordered_json &record, const char *key) {
    // A json value that is no object gives end() from find, so an action without a record reads
    // "-" here instead of throwing.
    const auto found = record.find(key);
    // A text goes through validutf8 before it reaches the terminal or an answer. Anything else is
    // dumped as JSON, so a list of dice such as 97 and 41 comes out as [97,41].
    return found == record.end() || found->is_null() ? std::string("-")
           : found->is_string()                      ? validutf8(found->get<std::string>())
                                                     : found->dump();
}

// A wound in words: "12 hits, stunned for 1 round", "no effect".
// The wound's effects in the critical's words, its hits the whole wound's,
// with what it lifted.
std::string woundwords(const wound &applied) {
    // What the wound lifted is gathered apart from its effects, because effectswords takes it as
    // ready phrases.
    std::vector<std::string> lifted;
    for (const conditionkind kind : applied.cleared) lifted.push_back(std::string(conditionname(kind)) + " lifted");
    if (applied.wake) lifted.push_back("back in the fight");
    return effectswords(applied.effects, false, applied.penaltyrounds, lifted);
}

// A number of a record, 0 when it is missing or not one.
int64_t recordnumber(const ordered_json &record, const char *key) {
    // A number with a fraction counts as missing too, and gives 0.
    const auto found = record.find(key);
    return found != record.end() && found->is_number_integer() ? found->get<int64_t>() : 0;
}

// The first die of a record's "dice", "-" when none.
std::string firstdie(const ordered_json &record) {
    // The empty list is tested before front(), which is undefined on one.
    const auto dice = record.find("dice");
    return dice != record.end() && dice->is_array() && !dice->empty() ? dice->front().dump() : "-";
}

// An attack's steps from its record, a line each: the roll and its dice,
// the bonuses and the total; the row and cell of the attack table and its
// hits, or the fumble; the critical with its d100, row, text and effects.
std::string attackdetail(const encounteraction &action) {
    const ordered_json &record = action.attack;
    // An action built without a record has nothing to show here, so its text stays at the outcome.
    if (!record.is_object()) return "";
    // A missing OB reads as 0, since it passes through recordnumber to get its sign. A missing DB
    // or parry reads "-".
    std::string text = "\n  roll " + recordfield(record, "roll") + " (d100s " + recordfield(record, "dice") + "), OB " +
                       signednumber(recordnumber(record, "ob")) + ", DB " + recordfield(record, "db") + ", parry " +
                       recordfield(record, "parry");
    // The word "modifiers" appears only with at least one to list. An entry that is not a whole
    // number keeps its place as "-".
    const auto modifiers = record.find("modifiers");
    if (modifiers != record.end() && modifiers->is_array() && !modifiers->empty()) {
        text += ", modifiers";
        for (const ordered_json &each : *modifiers)
            text += " " + (each.is_number_integer() ? signednumber(each.get<int64_t>()) : std::string("-"));
    }
    text += ": total " + recordfield(record, "total");
    // A fumble ends the text here: the row, cell and critical below belong to an attack that
    // reached its table.
    const auto fumble = record.find("fumble");
    if (fumble != record.end() && fumble->is_object())
        return text + "\n  fumble: d100 " + firstdie(*fumble) + ", row " + recordfield(*fumble, "row") + ": " +
               recordfield(*fumble, "text");
    // These are the hits of the attack table alone, before a critical adds its own.
    const int64_t base = recordnumber(record, "hits");
    text += "\n  row " + recordfield(record, "row") + ", cell " + recordfield(record, "cell") + ": " +
            (base == 0 ? std::string("a miss") : plural(base, "hit", "hits"));
    const auto critical = record.find("critical");
    if (critical == record.end() || !critical->is_object()) return text;
    // The wound holds the hits of the table and of the critical together, so the table's are taken
    // off a copy to show what the critical did. With 34 in the wound and 22 in the record, the
    // critical's line says 12 hits. The clamp keeps a record that disagrees with its wound from
    // showing negative hits.
    criticaleffects effects = action.applied.effects;
    effects.hits = static_cast<int32_t>(std::clamp<int64_t>(effects.hits - base, 0, MAXENCOUNTERHITS));
    return text + "\n  critical " + recordfield(*critical, "severity") + " (" + recordfield(*critical, "kind") +
           "): d100 " + firstdie(*critical) + ", row " + recordfield(*critical, "row") + ": " +
           recordfield(*critical, "text") + ": " + effectswords(effects);
}

// An attack's outcome first: a fumble, a miss, or the wound with its hits
// apart ("34 hits (22 + 12 of the critical), stunned for 2 rounds").
std::string attackoutcome(const encounteraction &action) {
    const ordered_json &record = action.attack;
    // Both branches give an iterator of the same record, and it is compared and read only when the
    // record is an object.
    const auto fumble = record.is_object() ? record.find("fumble") : record.end();
    if (record.is_object() && fumble != record.end() && fumble->is_object()) return "a fumble";
    // Without a record the base is 0, so the wound's hits are given whole, with no split.
    const int64_t base = record.is_object() ? recordnumber(record, "hits") : 0;
    const int64_t extra = action.applied.effects.hits - base;
    std::string words = woundwords(action.applied);
    // The split is shown only when both parts are there. It is inserted right after the hit count,
    // which relies on woundwords opening with that count in the same words: "34 hits" is 7
    // characters, so " (22 + 12 of the critical)" goes in at 7. If effectswords began otherwise,
    // the split would land in the middle of a word.
    if (base > 0 && extra > 0) {
        const std::string hits = plural(action.applied.effects.hits, "hit", "hits");
        words.insert(hits.size(), " (" + std::to_string(base) + " + " + std::to_string(extra) + " of the critical)");
    }
    // This compares with the exact words of effectswords for an empty wound, so the two must
    // change together.
    return words == "no effect" ? "a miss" : words;
}

// What a round's end did, in words: "; Tor bled 3, fell; Lobo 1 is no longer stunned".
std::string summarywords(const std::vector<roundevent> &summary, const encounterstate &before) {
    std::string text;
    // The outer loop has no step of its own: the inner one moves i past the run of events with the
    // same id, and takes at least one each time. Events of one combatant are joined in one phrase
    // only when they stand next to each other in the summary.
    for (size_t i = 0; i < summary.size();) {
        const std::string &id = summary[i].id;
        std::vector<std::string> parts;
        for (; i < summary.size() && summary[i].id == id; i++) {
            const roundevent &event = summary[i];
            switch (event.event) {
                case roundeventkind::bled:
                    parts.push_back("bled " + std::to_string(event.amount));
                    break;
                case roundeventkind::stunended:
                    parts.push_back("is no longer stunned");
                    break;
                case roundeventkind::parryended:
                    parts.push_back("may attack again");
                    break;
                case roundeventkind::penaltyended:
                    // The amount keeps its sign, as in "lost its -10 to every roll".
                    parts.push_back("lost its " + std::to_string(event.amount) + " to every roll");
                    break;
                case roundeventkind::out:
                    parts.push_back("fell out of the fight");
                    break;
                case roundeventkind::dead:
                    parts.push_back("died");
                    break;
            }
        }
        // Each combatant's part starts with "; " because the caller puts the whole after "The
        // round ends".
        text += "; " + validutf8(nameof(before, id)) + " " + joinednames(parts);
    }
    return text;
}

}  // namespace

std::string conditionwords(const condition &each) {
    // A condition without rounds has no set end, so it says nothing of how long it lasts.
    const std::string left = each.rounds ? " for " + plural(*each.rounds, "round", "rounds") : "";
    switch (each.kind) {
        case conditionkind::stun:
            return "stunned" + left;
        case conditionkind::parryonly:
            return "parry only" + left;
        case conditionkind::bleed:
            return "bleeds " + std::to_string(each.amount) + " a round" + left;
        case conditionkind::penalty:
            // Only the plus is added by hand, since to_string already writes the minus.
            return (each.amount > 0 ? "+" : "") + std::to_string(each.amount) + " to every roll" + left;
    }
    // Reached only by a kind the switch does not name.
    return "";
}

ordered_json encounterjson(const encounterstate &state) {
    ordered_json combatants = ordered_json::array();
    // "turn" below is a place in this acting order, not in state.combatants, so a reader finds the
    // one acting at combatants[turn] only while the array is written in this order.
    for (const size_t place : actingorder(state)) {
        const combatant &fighter = state.combatants[place];
        ordered_json conditions = ordered_json::array();
        for (const condition &each : fighter.conditions)
            conditions.push_back({{"kind", conditionname(each.kind)},
                                  {"rounds", each.rounds ? ordered_json(*each.rounds) : ordered_json(nullptr)},
                                  {"amount", each.amount}});
        ordered_json weapons = ordered_json::array();
        for (const weaponuse &use : fighter.weapons) weapons.push_back({{"weapon", use.weapon}, {"ob", use.ob}});
        combatants.push_back(
            {{"id", fighter.id},
             {"name", fighter.name},
             {"kind", fighter.character ? "character" : "creature"},
             {"side", fighter.side},
             {"hits", fighter.hits},
             {"maxhits", fighter.maxhits},
             {"initiative", fighter.initiative ? ordered_json(*fighter.initiative) : ordered_json(nullptr)},
             {"penalty", penaltyof(fighter)},
             {"conditions", conditions},
             {"weapons", weapons},
             {"out", isout(fighter)},
             {"dead", isdead(fighter)}});
    }
    // "over" holds the side that winningside names, and is null when it names none.
    const std::optional<std::string> over = winningside(state);
    return {{"round", state.round},
            {"turn", state.turn},
            {"combatants", combatants},
            {"over", over ? ordered_json(*over) : ordered_json(nullptr)}};
}

std::string encountertext(const encounterstate &state) {
    const std::vector<size_t> order = actingorder(state);
    std::string text = "Round " + std::to_string(state.round);
    // One roll is enough to call the initiative rolled. With none, the first line says that the
    // order comes from the bonuses.
    const bool rolled = std::any_of(state.combatants.begin(), state.combatants.end(),
                                    [](const combatant &fighter) { return fighter.initiative.has_value(); });
    // The turn is checked against the order before it is used as an index, as an encounter with no
    // combatants has no place 0.
    if (state.turn < order.size())
        text += ", " + validutf8(state.combatants[order[state.turn]].name) +
                (rolled ? " acts" : " acts first by bonus (initiative not rolled yet)");
    if (const std::optional<std::string> over = winningside(state))
        text += "; over: the " + validutf8(*over) + " stand";
    text += "\n";
    if (order.empty()) return text + "  no combatants yet\n";
    // Widths are measured in terminal columns on the same cleaned text that is printed, so names
    // with accents still line up.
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
        // Dead is asked first, so a combatant that is both dead and out is listed once, as dead.
        if (isdead(fighter))
            states.push_back("dead");
        else if (isout(fighter))
            states.push_back("out");
        if (!states.empty()) line += "  (" + joinednames(states) + ")";
        text += line + "\n";
    }
    return text;
}

// The names come from the state before the action, where a combatant that the action removes can
// still be found.
std::string actiontext(const encounteraction &action, const encounterstate &before) {
    switch (action.kind) {
        case actionkind::create:
            return "New encounter";
        case actionkind::undo:
            return "Undone";
        case actionkind::add: {
            std::vector<std::string> names;
            // Those added are not in the state before, so their names are read from the action
            // itself.
            for (const combatant &fighter : action.added)
                names.push_back(validutf8(fighter.name) + " (" + validutf8(fighter.id) + ")");
            return "Added " + joinednames(names);
        }
        case actionkind::initiative: {
            std::string text = "Initiative " + action.dice + " + bonus + penalty";
            // The signs are written as operators: a sum of 11 with a bonus of -5 and a penalty of
            // -10 reads "11 - 5 - 10 = -4". The total is the recorded one and is not added up
            // again here. The penalty is widened to 64 bits before it is negated, so that the
            // lowest 32-bit value does not overflow.
            for (const initiativeroll &roll : action.rolls)
                text += "\n  " + validutf8(nameof(before, roll.id)) + ": " + std::to_string(roll.sum) + " " +
                        (roll.bonus < 0 ? "- " : "+ ") + std::to_string(std::abs(roll.bonus)) +
                        (roll.penalty != 0 ? " - " + std::to_string(-static_cast<int64_t>(roll.penalty)) : "") + " = " +
                        std::to_string(roll.total);
            return text;
        }
        case actionkind::skill: {
            const ordered_json &roll = action.skill;
            // The result is an object inside the roll, and only its text is shown.
            const auto result = roll.find("result");
            return validutf8(nameof(before, action.target)) + " rolls " + recordfield(roll, "skill") + ": total " +
                   recordfield(roll, "total") + ", " +
                   (result != roll.end() && result->is_object() ? recordfield(*result, "text") : std::string("-"));
        }
        case actionkind::attack:
            return validutf8(nameof(before, action.attacker)) + " attacks " + validutf8(nameof(before, action.target)) +
                   " with " + recordfield(action.attack, "weapon") + ": " + attackoutcome(action) +
                   attackdetail(action);
        case actionkind::damage:
            return validutf8(nameof(before, action.target)) + ": " + woundwords(action.applied);
        case actionkind::next:
            // A summary marks a step that closed the round. An empty one still reads "The round
            // ends", with nothing after it.
            if (!action.summary) return "Next turn";
            return "The round ends" + summarywords(*action.summary, before);
        case actionkind::remove:
            return "Removed " + validutf8(nameof(before, action.target));
    }
    return "";
}

std::string appendedtext(const appended &result) {
    // The action taken back is told against result.before, like any other action. An undo that
    // does not carry it falls through to the plain "Undone".
    if (result.action.kind == actionkind::undo && result.undone)
        return "Undone: " + actiontext(*result.undone, result.before);
    return actiontext(result.action, result.before);
}

ordered_json appendedjson(const appended &result) {
    // The json type keeps the order of insertion, so "undone" comes between "state" and "text",
    // and is left out when nothing was taken back.
    ordered_json answer{{"action", actionjson(result.action)}, {"state", encounterjson(result.state)}};
    if (result.undone) answer["undone"] = actionjson(*result.undone);
    answer["text"] = appendedtext(result);
    return answer;
}
