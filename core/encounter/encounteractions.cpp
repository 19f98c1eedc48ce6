// The tracker's use cases: a new encounter, its state, and an action
// appended, each precondition checked here, the log read once under its
// lock and the action checked against the state it changes.
#include "core/encounter/encounteractions.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/base/json.h"
#include "core/base/rolllog.h"
#include "core/base/text.h"
#include "core/condition/conditionfile.h"

namespace {

using nlohmann::json;

// The actions a request may ask for, as "action" names them.
constexpr actionkind ASKED[] = {actionkind::add,  actionkind::initiative, actionkind::attack, actionkind::damage,
                                actionkind::next, actionkind::remove,     actionkind::undo,   actionkind::skill};

// The names come in the order of ASKED, which leaves out create: a request for "new" is answered
// as an unknown action, with this list in the error.
std::string askednames() {
    std::vector<std::string> names;
    for (const actionkind kind : ASKED) names.emplace_back(actionname(kind));
    return joinednames(names);
}

// Reads the members of a request's body, each checked as it is taken.
struct bodyreader {
    // Held by reference, so the reader must not outlive the parsed body.
    const json &body;
    // The first failure sticks: once it is set, each read returns false without looking at the
    // body, so the error reported is that of the first bad member.
    std::optional<coreerror> failed;

    // A missing key counts as success and leaves *value as it was, so the defaults of the request
    // stand. A null is present but no string, so it fails.
    bool text(const char *key, std::string *value) {
        if (failed || !body.contains(key)) return !failed;
        if (!body[key].is_string())
            failed = makeerror(errorcode::nottext, key, "");
        else
            *value = body[key].get<std::string>();
        return !failed;
    }
    // Reads a whole number between low and high, both included. A JSON number written with a
    // fraction, such as 3.0, is refused, since it is not stored as an integer.
    template <class T>
    bool number(const char *key, int64_t low, int64_t high, T *value) {
        if (failed || !body.contains(key)) return !failed;
        const json &item = body[key];
        // The unsigned test comes before the conversion to int64_t: 18446744073709551615 would
        // turn into -1 there and pass a range such as that of "hits", which begins at -100000.
        if (item.is_number_integer() && !(item.is_number_unsigned() && item.get<uint64_t>() > uint64_t{UINT32_MAX}) &&
            item.get<int64_t>() >= low && item.get<int64_t>() <= high)
            *value = static_cast<T>(item.get<int64_t>());
        else
            failed =
                makeerror(errorcode::badnumber, key, jsonvaluetext(item), {std::to_string(low), std::to_string(high)});
        return !failed;
    }
    bool flag(const char *key, bool *value) {
        if (failed || !body.contains(key)) return !failed;
        if (!body[key].is_boolean())
            failed = makeerror(errorcode::notflag, key, "");
        else
            *value = body[key].get<bool>();
        return !failed;
    }
    // Appends to *values as it goes, so the entries before a bad one are already in it when this
    // returns false; the caller drops the whole request then.
    bool numbers(const char *key, int64_t low, int64_t high, std::vector<int32_t> *values) {
        if (failed || !body.contains(key)) return !failed;
        const json &list = body[key];
        // Setting failed here also keeps the loop below from running on something that is not a
        // list.
        if (!list.is_array()) failed = makeerror(errorcode::badvalue, key, "is not a list of whole numbers");
        for (size_t i = 0; !failed && i < list.size(); i++) {
            const json &item = list[i];
            // The JSON library counts unsigned numbers as integers too, so the two kinds are told
            // apart: a parsed -5 is tested here, a parsed 5 in the next branch. That branch
            // compares with high alone, so low must be 0 or below, as the -10000 of "modifiers"
            // is.
            if (item.is_number_integer() && !item.is_number_unsigned() && item.get<int64_t>() >= low &&
                item.get<int64_t>() <= high)
                values->push_back(static_cast<int32_t>(item.get<int64_t>()));
            else if (item.is_number_unsigned() && item.get<uint64_t>() <= static_cast<uint64_t>(high))
                values->push_back(static_cast<int32_t>(item.get<uint64_t>()));
            else
                failed = makeerror(errorcode::badnumber, key, jsonvaluetext(item),
                                   {std::to_string(low), std::to_string(high)});
        }
        return !failed;
    }
};

// A character's condition as a combatant of the encounter holds it.
charcondition conditionof(const combatant &fighter) {
    charcondition state;
    // Wounds are counted up while a combatant's hits count down: maxhits 50 and hits 35 give 15
    // taken, hits -10 give 60. Hits above maxhits count as no wound rather than a negative one.
    state.taken = std::max(0, fighter.maxhits - fighter.hits);
    state.conditions = fighter.conditions;
    state.out = fighter.knockedout;
    state.dead = fighter.killed;
    return state;
}

// Starts the character an add adds from its condition, file as the add names it.
std::optional<coreerror> startfromcondition(const encountersources &sources, const std::string &file,
                                            encounteraction *action) {
    // Changes the combatants inside the action, before it is applied and written, so the logged
    // line itself carries the starting hits and conditions and a replay needs no condition log.
    for (combatant &fighter : action->added) {
        if (!fighter.character) continue;
        const std::string path = sources.conditionlog(file);
        // No path means there is no condition to start from: the combatant keeps the hits it was
        // built with.
        if (path.empty()) continue;
        result<charcondition> now = readcondition(path);
        if (!now) return now.error();
        // Deep wounds are cut off at -100000, the bound on a combatant's hits.
        fighter.hits = std::max(-MAXENCOUNTERHITS, hitsleft(*now, fighter.maxhits));
        fighter.conditions = now->conditions;
        fighter.knockedout = now->out;
        fighter.killed = now->dead;
    }
    return std::nullopt;
}

// Changes the condition of each character whose state the line changes
// from before to after, each under its folder's lock, each line naming
// the encounter line that follows; locks: held until that line is written.
std::optional<coreerror> changeconditions(const encountersources &sources, const openencounter &file,
                                          const std::string &name, const std::string &line,
                                          const encounterstate &before, const encounterstate &after,
                                          conditionlocks *locks) {
    std::vector<std::pair<std::string, std::pair<charcondition, charcondition>>> changed;
    // Walks the state before the line, so a combatant found only afterwards, as when a removal is
    // undone, is passed over. One that the line removes has no state afterwards and keeps its
    // condition as it stands.
    for (const combatant &was : before.combatants) {
        const combatant *now = findcombatant(after, was.id);
        // The comparison goes through conditionof, so a change of initiative or of turn alone
        // writes nothing to a condition log.
        if (!was.character || now == nullptr || conditionof(was) == conditionof(*now)) continue;
        const std::string path = sources.conditionlog(was.from);
        if (!path.empty()) changed.push_back({path, {conditionof(was), conditionof(*now)}});
    }
    if (changed.empty()) return std::nullopt;
    std::vector<std::string> paths;
    for (const auto &[path, change] : changed) paths.push_back(path);
    // The locks for every path are asked for in one call, before any condition is read for
    // merging.
    if (auto failed = lockconditions(paths, locks)) return *failed;
    // The reference describes a line not yet written, by its place, length and sum. It therefore
    // has to be made from the same text that the caller then appends, with no append to the
    // encounter in between.
    const std::string bytes = file.appendbytes(line);
    const encounterref ref{sources.folder + "/" + name, file.inode(), file.end(), bytes.size(), bytesum(bytes)};
    for (const auto &[path, change] : changed) {
        result<std::unique_ptr<heldcondition>> held = holdcondition(path);
        if (!held) return held.error();
        // The character's condition may have moved on outside this encounter, so the change from
        // before to after is merged into what its log holds now instead of overwriting it. A merge
        // that alters nothing adds no line.
        const charcondition merged = mergedchange((*held)->now(), change.first, change.second);
        if (merged == (*held)->now()) continue;
        if (auto failed = (*held)->append(merged, ref)) return *failed;
    }
    return std::nullopt;
}

// path made absolute; as it is when it cannot be (none given).
std::filesystem::path absolutepath(const std::string &path) {
    std::error_code failed;
    const std::filesystem::path made = std::filesystem::absolute(path, failed);
    return failed ? std::filesystem::path(path) : made;
}

}  // namespace

// The functions returned keep a reference to source, which must outlive them; kind is copied.
encountersources sourcesfrom(gamesource &source, actionkind kind, const std::string &folder) {
    return {[&source, kind]() -> result<const ruletables *> {
                const ruletables &rules = source.rules();
                const std::string problem = encountertableproblem(rules, kind);
                if (!problem.empty())
                    return makeerror(errorcode::tablesbroken, "", source.datafolder(), {"rules", problem});
                return &rules;
            },
            [&source](const std::string &file) -> result<std::shared_ptr<const charactersheet>> {
                result<sheetlist> read = readsheets(source, {file}, "character");
                if (!read) return read.error();
                return read->front();
            },
            [&source](const std::string &file) {
                return source.hascharacter(file) ? absolutepath(source.conditionlog(file)).string() : std::string();
            },
            absolutepath(folder).lexically_normal().string()};
}

result<appended> newencounter(int dirfd, const std::string &name) {
    appended made;
    made.action.kind = actionkind::create;
    made.action.time = utcnow();
    if (auto failed = createencounterfile(dirfd, name, jsontext(actionjson(made.action)))) return *failed;
    return made;
}

result<encounterlog> showencounter(int dirfd, const std::string &name, encountercache *cache) {
    // Opened for reading, this takes a shared lock, so several readers can look at once while a
    // writer waits. The lock goes when the file is destroyed on return.
    result<std::unique_ptr<openencounter>> file = openencounterlog(dirfd, name, false, cache);
    if (!file) return file.error();
    return (*file)->log();
}

result<appended> actencounter(int dirfd, const std::string &name, const encounterrequest &request,
                              const encountersources &sources, encountercache *cache) {
    // The request's own checks and the loading of tables and of an added character's sheet come
    // before the encounter is opened, so its exclusive lock is not held during them.
    if (auto failed = checkrequest(request)) return *failed;
    const ruletables *tables = nullptr;
    if (needstables(request.kind)) {
        result<const ruletables *> loaded = sources.tables();
        if (!loaded) return loaded.error();
        tables = *loaded;
    }
    std::shared_ptr<const charactersheet> sheet;
    if (request.kind == actionkind::add && !request.character.empty()) {
        result<std::shared_ptr<const charactersheet>> read = sources.sheet(request.character);
        if (!read) return read.error();
        sheet = std::move(*read);
    }
    result<std::unique_ptr<openencounter>> opened = openencounterlog(dirfd, name, true, cache);
    if (!opened) return opened.error();
    openencounter &file = **opened;
    appended done;
    // A copy of the log as it stands before the action. The replay kept with the file moves on
    // when the line is appended, while this still serves as the state before.
    const encounterlog log = file.log();
    // The request is const, and resolving its ids against the state rewrites them, so a copy is
    // changed.
    encounterrequest asked = request;
    if (auto failed = resolveids(log.state, &asked)) return *failed;
    done.problems = log.problems;
    done.before = log.state;
    encounterstate after;  // an undo's: replayed once its line is known
    if (request.kind == actionkind::undo) {
        const encounteraction *last = file.replay().lastundoable();
        if (last == nullptr) return makeerror(errorcode::nothingtoundo, "", "");
        // Copied out now, because last points into the replay that the append below feeds.
        done.undone = *last;
        done.action.kind = actionkind::undo;
        done.action.time = utcnow();
    } else {
        // A skill roll reads the file its character was added from, unless told another.
        if (request.kind == actionkind::skill) {
            result<std::string> added = characterfileof(log.state, asked.target);
            if (!added) return added.error();
            result<std::shared_ptr<const charactersheet>> read =
                sources.sheet(asked.character.empty() ? *added : asked.character);
            if (!read) return read.error();
            sheet = std::move(*read);
            const std::string &file = sheet->file;
            // Only the part after the last slash is compared: "party/brenna" matches "brenna".
            // Without a slash, find_last_of gives npos, and npos + 1 is 0, so the whole name is
            // taken.
            if (file.substr(file.find_last_of('/') + 1) != *added)
                return makeerror(errorcode::skillfile, "character", asked.target, {*added});
        }
        result<encounteraction> built = buildaction(asked, log.state, tables, sheet.get());
        if (!built) return built.error();
        done.action = std::move(*built);
        if (request.kind == actionkind::add && sources.conditionlog && !request.character.empty())
            if (auto failed = startfromcondition(sources, request.character, &done.action)) return *failed;
        // The action is tried on a copy first. If it cannot be applied, the function returns
        // before anything is written to either log.
        after = log.state;
        if (auto failed = applyaction(&after, done.action)) return *failed;
    }
    const std::string line = jsontext(actionjson(done.action));
    conditionlocks locks;  // held until the encounter's line is written
    // An add is left out because its character has just started from its condition, so there is no
    // change to carry back. Without a character in the fight the step is skipped, which also
    // spares an undo the extra replay in stateafter.
    if (sources.conditionlog && request.kind != actionkind::add &&
        std::any_of(log.state.combatants.begin(), log.state.combatants.end(),
                    [](const combatant &fighter) { return fighter.character; }))
        if (auto failed = changeconditions(sources, file, name, line, log.state,
                                           request.kind == actionkind::undo ? file.stateafter(line) : after, &locks))
            return *failed;
    // Comes after the condition lines, which name this line by its place in the file.
    if (auto failed = file.append(line)) return *failed;
    // Taken from the replay fed with the new line, not from after, which stays empty for an undo.
    done.state = file.replay().state();
    return done;
}

result<encounterrequest> requestfromjson(const json &body) {
    if (!body.is_object() || !body.contains("action")) return makeerror(errorcode::missingfield, "action", "");
    if (!body["action"].is_string()) return makeerror(errorcode::nottext, "action", "");
    const std::string name = body["action"].get<std::string>();
    const auto *kind =
        std::find_if(std::begin(ASKED), std::end(ASKED), [&](actionkind each) { return name == actionname(each); });
    if (kind == std::end(ASKED)) return makeerror(errorcode::actionunknown, "action", validutf8(name), {askednames()});
    encounterrequest request;
    request.kind = *kind;
    bodyreader read{body, std::nullopt};
    criticaleffects &effects = request.applied.effects;
    uint32_t seed = 0;
    // A null seed is treated like a missing one, so request.seed stays unset and the number reader
    // is not called on the null.
    const bool seeded = body.contains("seed") && !body["seed"].is_null();
    if (seeded) read.number("seed", 0, std::numeric_limits<uint32_t>::max(), &seed);
    // The chain stops at the first failure, and its own result is dropped because read.failed
    // holds the error. "target" and "id" fill the same field, so "id" wins when both are given.
    // "rounds" starts at 1; leaving it out keeps 0, a penalty that lasts until healed.
    read.text("character", &request.character) && read.text("creature", &request.creature) &&
        read.text("side", &request.side) && read.number("count", 1, MAXADDCOUNT, &request.count) &&
        read.text("dice", &request.dice) && read.text("attacker", &request.attacker) &&
        read.text("target", &request.target) && read.text("id", &request.target) &&
        read.text("weapon", &request.weapon) && read.number("parry", 0, MAXENCOUNTERBONUS, &request.parry) &&
        read.numbers("modifiers", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &request.modifiers) &&
        read.flag("force", &request.force) && read.flag("nopenalty", &request.nopenalty) &&
        read.number("hits", -MAXENCOUNTERHITS, MAXENCOUNTERHITS, &effects.hits) &&
        read.number("stun", 0, MAXENCOUNTERROUNDS, &effects.stun) &&
        read.number("bleed", -MAXENCOUNTERHITS, MAXENCOUNTERHITS, &effects.bleed) &&
        read.number("penalty", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &effects.penalty) &&
        read.number("rounds", 1, MAXENCOUNTERROUNDS, &request.applied.penaltyrounds) &&
        read.flag("wake", &request.applied.wake) && read.text("skill", &request.skill) &&
        read.text("difficulty", &request.difficulty) && read.flag("round", &request.endround) &&
        read.flag("moving", &request.moving) && read.flag("nopenalty", &request.nopenalty);
    if (!read.failed && body.contains("clear")) {
        const json &list = body["clear"];
        // Counts the entries understood, repeats included, though a repeated kind is stored once.
        // For ["stun", "stun", "x"] the loop breaks with taken at 2 of 3, and the mismatch is the
        // error. An empty list passes.
        size_t taken = 0;
        for (size_t i = 0; list.is_array() && i < list.size(); i++, taken++) {
            const auto cleared = list[i].is_string() ? conditionnamed(list[i].get<std::string>()) : std::nullopt;
            if (!cleared) break;
            if (std::find(request.applied.cleared.begin(), request.applied.cleared.end(), *cleared) ==
                request.applied.cleared.end())
                request.applied.cleared.push_back(*cleared);
        }
        if (!list.is_array() || taken != list.size())
            read.failed = makeerror(errorcode::badvalue, "clear", "is a list of stun, parry, bleed or penalty");
    }
    // A creature of no table: "name" with its numbers ("hits" as a damage's).
    oneoffcreature oneoff;
    if (request.kind == actionkind::add && body.contains("name") && read.text("name", &oneoff.name) &&
        read.number("ob", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &oneoff.ob) &&
        read.number("db", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &oneoff.db) &&
        read.number("init", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &oneoff.initiative) &&
        read.text("armor", &oneoff.armor)) {
        // "hits" was already read above as a wound's; here it is the creature's own, so it is
        // moved over and the wound set back to 0.
        oneoff.hits = effects.hits;
        effects.hits = 0;
        request.oneoff = oneoff;
    }
    if (read.failed) return *read.failed;
    if (seeded) request.seed = seed;
    return request;
}
