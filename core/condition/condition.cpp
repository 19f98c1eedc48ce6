// A character's condition: its kinds' names, what it says of the character
// (hits left, out, dead, the penalty), its pinned JSON and its words, the
// log's lines written and read back, and an encounter's change laid over it.
#include "core/condition/condition.h"

#include <algorithm>
#include <limits>

#include "core/base/json.h"
#include "core/base/text.h"

namespace {

using nlohmann::ordered_json;

// Derives hits left, penalty, out and dead from a character's stored condition, renders them,
// writes and reads the log's lines, and merges an encounter's change. The state stores hits taken
// and two marks; being out or dead through hits is worked out from maxhits on each call, so a log
// line carries the bare marks and conditionjson the derived answers. parseconditionlog passes
// parsed lines to readentry, whose refusal costs only that line. These names are indexed by
// conditionkind's value, so their order must match the enum's, for writing and reading alike.
constexpr const char *CONDITIONNAMES[] = {"stun", "parryonly", "bleed", "penalty"};

ordered_json conditionsjson(const std::vector<condition> &conditions) {
    // Made an array explicitly: a default value would be null for a character without conditions,
    // and readentry refuses that.
    ordered_json list = ordered_json::array();
    for (const condition &each : conditions)
        list.push_back({{"kind", conditionname(each.kind)},
                        {"rounds", each.rounds ? ordered_json(*each.rounds) : ordered_json()},
                        {"amount", each.amount}});
    return list;
}

// A whole number of item within low and high.
bool numberin(const ordered_json &item, int64_t low, int64_t high, int64_t *value) {
    if (!item.is_number_integer()) return false;
    // An unsigned number too big for int64_t would wrap in the conversion below:
    // 18446744073709551615 would come out as -1 and pass as an amount. The max keeps a negative
    // high from becoming a huge bound in the cast.
    if (item.is_number_unsigned() && item.get<uint64_t>() > static_cast<uint64_t>(std::max<int64_t>(high, 0)))
        return false;
    *value = item.get<int64_t>();
    return *value >= low && *value <= high;
}

// Reads one line's object; "" when it is an entry, else what is wrong.
std::string readentry(const ordered_json &line, conditionentry *entry) {
    if (!line.is_object()) return "is not a JSON object";
    const auto text = [&](const char *key, std::string *value) {
        const auto found = line.find(key);
        if (found == line.end() || !found->is_string()) return false;
        *value = found->get<std::string>();
        return true;
    };
    const auto flag = [&](const char *key, bool *value) {
        const auto found = line.find(key);
        if (found == line.end() || !found->is_boolean()) return false;
        *value = found->get<bool>();
        return true;
    };
    int64_t taken = 0;
    if (!text("time", &entry->time)) return "\"time\" is not a text";
    if (!text("by", &entry->by) || (entry->by != "heal" && entry->by != "encounter"))
        return "\"by\" is not heal or encounter";
    // contains must come first, because [] on a const object is undefined for a key that is not
    // there. The upper limit, 200000, is the one mergedchange clamps to, so a merged count can be
    // read back.
    if (!line.contains("taken") || !numberin(line["taken"], 0, int64_t{MAXCONDITIONHITS} * 2, &taken))
        return "\"taken\" is not a whole number from 0 to " + std::to_string(MAXCONDITIONHITS * 2);
    entry->state.taken = static_cast<int32_t>(taken);
    if (!flag("out", &entry->state.out)) return "\"out\" is not true or false";
    if (!flag("dead", &entry->state.dead)) return "\"dead\" is not true or false";
    const auto list = line.find("conditions");
    if (list == line.end() || !list->is_array() || list->size() > MAXCONDITIONS)
        return "\"conditions\" is not a list of at most " + std::to_string(MAXCONDITIONS);
    for (const ordered_json &item : *list) {
        // An item that is no object, or has no text as its kind, becomes "", which names no kind.
        // One refusal below covers all these cases, and past it item is known to be an object.
        const std::string kindtext = item.is_object() && item.contains("kind") && item["kind"].is_string()
                                         ? item["kind"].get<std::string>()
                                         : std::string();
        const auto kind = conditionnamed(kindtext);
        int64_t amount = 0, rounds = 0;
        // conditionnamed also takes "parry", but conditionsjson writes "parryonly", so the short
        // name is refused in a log.
        if (!kind || kindtext == "parry") return "a condition's \"kind\" is none of stun, parryonly, bleed, penalty";
        if (!item.contains("amount") || !numberin(item["amount"], -MAXCONDITIONHITS, MAXCONDITIONHITS, &amount))
            return "a condition's \"amount\" is not a whole number from " + std::to_string(-MAXCONDITIONHITS) + " to " +
                   std::to_string(MAXCONDITIONHITS);
        // The key must be there even for a condition that lasts until healed, which is written as
        // null. A count of 0 is refused.
        if (!item.contains("rounds") ||
            (!item["rounds"].is_null() && !numberin(item["rounds"], 1, MAXCONDITIONROUNDS, &rounds)))
            return "a condition's \"rounds\" is neither null nor a whole number from 1 to " +
                   std::to_string(MAXCONDITIONROUNDS);
        entry->state.conditions.push_back(
            {*kind, item["rounds"].is_null() ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(rounds)),
             static_cast<int32_t>(amount)});
    }
    // The key alone is enough to refuse a heal, even if its value is null.
    if (entry->by == "heal") return line.contains("encounter") ? "a heal names an encounter" : "";
    const auto ref = line.find("encounter");
    if (ref == line.end() || !ref->is_object()) return "\"encounter\" is not an object";
    encounterref read;
    const auto unsignedof = [&](const char *key, uint64_t *value) {
        const auto found = ref->find(key);
        // The JSON parser stores whole numbers without a minus sign as unsigned, so this one test
        // turns away -1, 1.5 and texts.
        if (found == ref->end() || !found->is_number_unsigned()) return false;
        *value = found->get<uint64_t>();
        return true;
    };
    const auto path = ref->find("path");
    if (path == ref->end() || !path->is_string() || path->get<std::string>().empty())
        return "the encounter's \"path\" is not a text";
    read.path = path->get<std::string>();
    // inode, at and sum may be 0, but a length of 0 would refer to no bytes at all.
    if (!unsignedof("inode", &read.inode) || !unsignedof("at", &read.at) || !unsignedof("length", &read.length) ||
        !unsignedof("sum", &read.sum) || read.length == 0)
        return "the encounter's \"inode\", \"at\", \"length\" and \"sum\" are not whole numbers";
    entry->encounter = read;
    return "";
}

}  // namespace

const char *conditionname(conditionkind kind) {
    return CONDITIONNAMES[static_cast<size_t>(kind)];
}

std::optional<conditionkind> conditionnamed(std::string_view name) {
    if (name == "parry") return conditionkind::parryonly;
    for (size_t i = 0; i < std::size(CONDITIONNAMES); i++)
        if (name == CONDITIONNAMES[i]) return static_cast<conditionkind>(i);
    return std::nullopt;
}

int32_t categorynamed(const quorlen_character &character, const char *name) {
    // When two categories fold to the same name, the first one wins.
    for (uint32_t i = 0; i < character.ncategories; i++)
        if (foldedname(character.categories[i].name) == foldedname(name)) return static_cast<int32_t>(i);
    return -1;
}

bool characterhits(const charactersheet &sheet, int32_t *hits) {
    const quorlen_character &character = sheet.character;
    const int32_t category = categorynamed(character, BODYCATEGORY);
    if (category < 0) return false;
    // The category's total stands only if no skill belongs to it. With a category total of 40 and
    // a first skill at 55 the hits are 55, and later skills are not looked at. A total of -5 is
    // raised to 1.
    int32_t total = character.categories[category].totalbonus;
    for (uint32_t i = 0; i < character.nskills; i++)
        if (character.skills[i].category == category) {
            total = character.skills[i].totalbonus;
            break;
        }
    *hits = std::clamp(total, 1, MAXCONDITIONHITS);
    return true;
}

int32_t penaltyamong(const std::vector<condition> &conditions) {
    int64_t total = 0;
    for (const condition &each : conditions)
        if (each.kind == conditionkind::penalty) total += each.amount;
    // Clamped once, after the whole sum, so the order of the penalties does not matter: -8000,
    // -8000 and 7000 give -9000, while clamping at each step would give -3000.
    return static_cast<int32_t>(std::clamp(total, int64_t{-MAXCONDITIONBONUS}, int64_t{MAXCONDITIONBONUS}));
}

int32_t hitsleft(const charcondition &state, int32_t maxhits) {
    // Goes below 0 on purpose: isdeadat needs to know how far below.
    return maxhits - state.taken;
}

bool isoutat(const charcondition &state, int32_t maxhits) {
    return state.out || state.dead || hitsleft(state, maxhits) <= 0;
}

bool isdeadat(const charcondition &state, int32_t maxhits) {
    // The half is rounded down: with 45 maxhits death comes at -22, that is 67 taken. With 1 the
    // half is 0, so such a character is dead as soon as it is out.
    return state.dead || hitsleft(state, maxhits) <= -(maxhits / 2);
}

ordered_json conditionjson(const std::string &file, const std::string &name, int32_t maxhits,
                           const charcondition &state) {
    // nlohmann's dump throws by default on text that is not valid UTF-8, so both names pass
    // through validutf8 first.
    return {{"file", validutf8(file)},
            {"name", validutf8(name)},
            {"hits", hitsleft(state, maxhits)},
            {"maxhits", maxhits},
            {"penalty", penaltyamong(state.conditions)},
            {"conditions", conditionsjson(state.conditions)},
            {"out", isoutat(state, maxhits)},
            {"dead", isdeadat(state, maxhits)}};
}

std::string conditiontext(const std::string &file, const std::string &name, int32_t maxhits,
                          const charcondition &state) {
    std::string text = validutf8(name) + " (" + validutf8(file) + ")\n";
    text += "  hits " + std::to_string(hitsleft(state, maxhits)) + "/" + std::to_string(maxhits);
    // Dead is tested first because whoever is dead also counts as out.
    if (isdeadat(state, maxhits))
        text += "  dead";
    else if (isoutat(state, maxhits))
        text += "  out";
    text += "\n";
    if (penaltyamong(state.conditions) != 0) {
        const int32_t penalty = penaltyamong(state.conditions);
        text += "  penalty " + std::string(penalty > 0 ? "+" : "") + std::to_string(penalty) + " to every roll\n";
    }
    for (const condition &each : state.conditions) {
        text += "  " + std::string(conditionname(each.kind));
        if (each.kind == conditionkind::bleed) text += " " + std::to_string(each.amount) + " a round";
        if (each.kind == conditionkind::penalty) text += " " + std::to_string(each.amount);
        text += each.rounds ? ", " + plural(*each.rounds, "round", "rounds") + " left" : ", until healed";
        text += "\n";
    }
    if (state.conditions.empty() && state.taken == 0 && !isoutat(state, maxhits)) text += "  whole\n";
    return text;
}

ordered_json conditionlinejson(const conditionentry &entry) {
    // Stores hits taken and the bare marks, not hits left, so a line does not depend on the
    // maxhits of its day. offset and end are left out: they describe where a line was read.
    ordered_json line{{"time", entry.time},         {"by", entry.by},
                      {"taken", entry.state.taken}, {"conditions", conditionsjson(entry.state.conditions)},
                      {"out", entry.state.out},     {"dead", entry.state.dead}};
    // Without an encounter the key is left out, not written as null, since readentry refuses it on
    // a heal.
    if (entry.encounter)
        line["encounter"] = {{"path", validutf8(entry.encounter->path)},
                             {"inode", entry.encounter->inode},
                             {"at", entry.encounter->at},
                             {"length", entry.encounter->length},
                             {"sum", entry.encounter->sum}};
    return line;
}

conditionlog parseconditionlog(std::string_view text) {
    conditionlog log;
    const size_t size = std::min(text.size(), MAXCONDITIONBYTES);
    size_t at = 0;
    uint32_t number = 0;
    while (at < size) {
        number++;
        const size_t newline = text.find('\n', at);
        // The search runs past the limit, which tells a last line without its newline from a line
        // that crosses MAXCONDITIONBYTES. Neither is parsed, and both end the reading.
        if (newline == std::string_view::npos || newline >= size) {
            log.problems.push_back(
                {number, newline == std::string_view::npos
                             ? "a line without its newline, cut short"
                             : "the log passes " + std::to_string(MAXCONDITIONBYTES >> 20) + " MiB"});
            break;
        }
        const std::string_view line = text.substr(at, newline - at);
        conditionentry entry;
        entry.offset = at;
        entry.end = newline + 1;
        // Moved on before the blank line check; otherwise its continue would meet the same line
        // forever. Blank lines still count in number, so problems name the right line.
        at = newline + 1;
        if (line.empty()) continue;
        bool toodeep = false;
        const ordered_json parsed = parseboundedorderedjson(line, &toodeep);
        const std::string problem = toodeep                 ? "nested too deep"
                                    : parsed.is_discarded() ? "is not JSON"
                                                            : readentry(parsed, &entry);
        // readentry may have filled part of entry before it refused. The entry is new for each
        // line, so those parts are dropped with it.
        if (problem.empty())
            log.entries.push_back(std::move(entry));
        else
            log.problems.push_back({number, problem});
    }
    return log;
}

charcondition mergedchange(const charcondition &now, const charcondition &before, const charcondition &after) {
    charcondition merged = now;
    // Adds only what the encounter changed: with 10 taken now, 4 before and 9 after, the result is
    // 15. If a heal came in between, the sum can fall below 0 (0 + 4 - 10 = -6) and is raised to
    // 0.
    const int64_t taken = int64_t{now.taken} + after.taken - before.taken;
    merged.taken = static_cast<int32_t>(std::clamp(taken, int64_t{0}, int64_t{MAXCONDITIONHITS} * 2));
    // Each match takes one entry out of lost, so duplicates are paired one to one. Equality covers
    // kind, rounds and amount: a stun going from 3 rounds to 2 is one lost and one gained.
    std::vector<condition> lost = before.conditions, gained;
    for (const condition &each : after.conditions) {
        const auto found = std::find(lost.begin(), lost.end(), each);
        if (found != lost.end())
            lost.erase(found);
        else
            gained.push_back(each);
    }
    std::vector<conditionkind> healed;  // lost by the encounter, and already gone from the character
    // This must run before the gained ones are put on, as it finds out which of them have nothing
    // left to replace.
    for (const condition &each : lost) {
        const auto found = std::find(merged.conditions.begin(), merged.conditions.end(), each);
        if (found != merged.conditions.end())
            merged.conditions.erase(found);
        else
            healed.push_back(each.kind);
    }
    for (const condition &each : gained) {
        // Say a stun went from 3 rounds to 2 in the encounter. If the character still has the 3,
        // it was taken off above and the 2 is put on; if it was healed, the 2 is skipped. Each
        // healed entry cancels one gained condition of its kind, so a second new stun still lands.
        const auto replaced = std::find(healed.begin(), healed.end(), each.kind);
        if (replaced != healed.end()) {
            healed.erase(replaced);
            continue;
        }
        // Once the list is full, further conditions are dropped, because readentry refuses a line
        // with more than MAXCONDITIONS.
        if (merged.conditions.size() < MAXCONDITIONS) merged.conditions.push_back(each);
    }
    // A mark is copied only if the encounter turned it. One that was set before and after, but
    // lifted from the character since, stays lifted.
    if (before.out != after.out) merged.out = after.out;
    if (before.dead != after.dead) merged.dead = after.dead;
    return merged;
}
