// Encounters on disk and the actions asked of them: each action is built
// from the request against the state the log replays to, under the file's
// lock (flock), and written as one synced line; a new encounter is made by
// the atomic writer, never over a file already there.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/base/atomicfile.h"
#include "core/base/json.h"
#include "core/base/numbers.h"
#include "core/base/rolllog.h"
#include "core/base/seeds.h"
#include "core/base/text.h"
#include "core/combat/attack.h"
#include "core/encounter/encounter.h"
#include "core/rolls/dicetext.h"
#include "core/rolls/skillroll.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char BODYCATEGORY[] = "BodyDevelopment";
constexpr const char ARMORCATEGORY[] = "Armadura";
constexpr const char DBSTAT[] = "Agility";
constexpr const char INITIATIVESTAT[] = "Speed";

// An id made of a name: its folded letters and digits, words apart by '-'.
std::string idof(std::string_view name) {
    std::string id;
    for (const char c : foldedname(name)) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (kept)
            id += c;
        else if (!id.empty() && id.back() != '-')
            id += '-';
    }
    while (!id.empty() && id.back() == '-') id.pop_back();
    return id;
}

int32_t stattotal(const charactersheet &sheet, const char *name) {
    for (size_t i = 0; i < 10; i++)
        if (sheet.statnames[i] == name) return sheet.character.stats[i].totalbonus;
    return 0;
}

// The place of a category of the sheet by its name, or -1.
int32_t categorynamed(const quorlen_character &character, const char *name) {
    for (uint32_t i = 0; i < character.ncategories; i++)
        if (foldedname(character.categories[i].name) == foldedname(name)) return static_cast<int32_t>(i);
    return -1;
}

std::vector<std::string> namesof(const std::vector<armorentry> &armors) {
    std::vector<std::string> names;
    for (const armorentry &armor : armors) names.push_back(armor.name);
    return names;
}

// The armor a character wears: the skill of its Armadura category with the
// most ranks that names an armor, else the first armor of the table.
std::string characterarmor(const charactersheet &sheet, const std::vector<armorentry> &armors) {
    const quorlen_character &character = sheet.character;
    const int32_t category = categorynamed(character, ARMORCATEGORY);
    const std::vector<std::string> names = namesof(armors);
    int32_t best = -1;
    std::string worn = names.empty() ? "" : names[0];
    for (uint32_t i = 0; category >= 0 && i < character.nskills; i++) {
        const quorlen_skill &skill = character.skills[i];
        const int64_t found = matchname(names, skill.name);
        if (skill.category == category && found >= 0 && skill.ranks > best) {
            best = skill.ranks;
            worn = names[static_cast<size_t>(found)];
        }
    }
    return worn;
}

// The weapons a character has a skill of, the best offensive bonus first.
std::vector<weaponuse> characterweapons(const charactersheet &sheet, const std::vector<weaponentry> &weapons) {
    std::vector<std::string> skills;
    for (uint32_t i = 0; i < sheet.character.nskills; i++) skills.push_back(sheet.character.skills[i].name);
    std::vector<weaponuse> uses;
    for (const weaponentry &weapon : weapons) {
        const int64_t found = matchname(skills, weapon.skill);
        if (found >= 0) uses.push_back({weapon.name, sheet.character.skills[found].totalbonus});
    }
    std::stable_sort(uses.begin(), uses.end(), [](const weaponuse &a, const weaponuse &b) { return a.ob > b.ob; });
    return uses;
}

bool addcharacter(const ruletables &tables, const charactersheet &sheet, const encounterstate &state,
                  encounteraction *action, std::string *error) {
    combatant fighter;
    std::string file = sheet.file.substr(sheet.file.find_last_of('/') + 1);
    fighter.from = file;
    if (file.ends_with(".char")) file.resize(file.size() - 5);
    fighter.id = idof(file);
    if (fighter.id.empty()) fighter.id = "character";
    if (findcombatant(state, fighter.id) != nullptr) {
        *error = "combatant " + fighter.id + " is already in the encounter";
        return false;
    }
    fighter.name = sheet.character.name[0] != '\0' ? validutf8(sheet.character.name) : file;
    fighter.character = true;
    if (!characterhits(sheet, &fighter.maxhits)) {
        *error = sheet.file + " has no category " + BODYCATEGORY + " to give its hits";
        return false;
    }
    fighter.hits = fighter.maxhits;
    const auto bounded = [](int32_t value) { return std::clamp(value, -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS); };
    fighter.db = bounded(stattotal(sheet, DBSTAT));
    fighter.initiativebonus = bounded(stattotal(sheet, INITIATIVESTAT));
    fighter.armor = characterarmor(sheet, armorsof(tables));
    fighter.weapons = characterweapons(sheet, weaponsof(tables));
    for (weaponuse &use : fighter.weapons) use.ob = bounded(use.ob);
    action->added.push_back(std::move(fighter));
    return true;
}

bool addcreatures(const ruletables &tables, const encounterrequest &request, const encounterstate &state,
                  encounteraction *action, std::string *error) {
    const std::vector<creatureentry> creatures = creaturesof(tables);
    std::vector<std::string> names;
    for (const creatureentry &creature : creatures) names.push_back(creature.name);
    const int64_t found = matchname(names, request.creature);
    if (found < 0) {
        *error = "no creature \"" + request.creature + "\" in " +
                 RULETABLES[static_cast<size_t>(ruletable::creatures)].path + nearestclause(names, request.creature);
        return false;
    }
    const creatureentry &creature = creatures[static_cast<size_t>(found)];
    const std::string base = idof(creature.name);
    // Numbered on from the highest number of its kind in the encounter.
    uint32_t last = 0;
    for (const combatant &fighter : state.combatants) {
        uint32_t number;
        if (fighter.id.size() > base.size() + 1 && fighter.id.starts_with(base + "-") &&
            readnumber(std::string_view(fighter.id).substr(base.size() + 1), 1, 1000000, &number))
            last = std::max(last, number);
    }
    for (uint32_t i = 1; i <= request.count; i++) {
        combatant fighter;
        fighter.id = base + "-" + std::to_string(last + i);
        fighter.name = creature.name + " " + std::to_string(last + i);
        fighter.character = false;
        fighter.from = creature.name;
        fighter.maxhits = fighter.hits = creature.hits;
        fighter.db = creature.db;
        fighter.armor = creature.armor;
        fighter.initiativebonus = creature.initiative;
        fighter.weapons = {{creature.weapon, creature.ob}};
        action->added.push_back(std::move(fighter));
    }
    return true;
}

// The sums of the initiative dice rolled at the table, one per combatant
// that rolls, each one the dice can give.
bool tablesums(const std::string &text, const quorlen_diceexpr &expr, size_t count, std::vector<int64_t> *sums,
               std::string *error) {
    const int64_t low = static_cast<int64_t>(expr.dice) * expr.factor + expr.modifier;
    const int64_t high = static_cast<int64_t>(expr.dice) * expr.sides * expr.factor + expr.modifier;
    std::string_view rest = text;
    while (!rest.empty() || sums->size() < count) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        int32_t value;
        if (!readsignednumber(item, static_cast<int32_t>(std::max<int64_t>(low, INT32_MIN)),
                              static_cast<int32_t>(std::min<int64_t>(high, INT32_MAX)), &value)) {
            *error = "the dice rolled at the table are the initiative dice's sum for each combatant that rolls, " +
                     std::to_string(low) + " to " + std::to_string(high) + ", apart by commas; \"" + std::string(item) +
                     "\" is not one";
            return false;
        }
        sums->push_back(value);
        if (sums->size() > count) break;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (comma == std::string_view::npos) break;
    }
    if (sums->size() != count) {
        *error = "--dice gives " + std::to_string(sums->size()) + (sums->size() == 1 ? " sum" : " sums") + " and " +
                 std::to_string(count) + (count == 1 ? " combatant rolls" : " combatants roll");
        return false;
    }
    return true;
}

bool rollinitiative(const ruletables &tables, const encounterrequest &request, const encounterstate &state,
                    encounteraction *action, std::string *error) {
    action->dice = initiativedice(tables);
    quorlen_diceexpr expr;
    quorlen_parsedice(action->dice.c_str(), action->dice.size(), &expr);
    std::vector<const combatant *> rolling;
    for (const combatant &fighter : state.combatants)
        if (!isout(fighter)) rolling.push_back(&fighter);
    std::vector<int64_t> sums;
    if (!request.dice.empty() && !tablesums(request.dice, expr, rolling.size(), &sums, error)) return false;
    quorlen_dicegenerator generator;
    if (request.dice.empty()) {
        action->seed = request.seed ? *request.seed : entropyseed();
        quorlen_seeddice(&generator, *action->seed);
    }
    for (size_t i = 0; i < rolling.size(); i++) {
        initiativeroll roll;
        roll.id = rolling[i]->id;
        if (request.dice.empty()) {
            const rolledexpr rolled = rollexpr(action->dice, expr, &generator);
            roll.dice = rolled.dice;
            roll.sum = rolled.total;
        } else {
            roll.sum = sums[i];
        }
        roll.bonus = rolling[i]->initiativebonus;
        roll.penalty = penaltyof(*rolling[i]);
        roll.total = roll.sum + roll.bonus + roll.penalty;
        action->rolls.push_back(std::move(roll));
    }
    return true;
}

// An attack from the tracker: the attacker's weapon and its offensive
// bonus, its penalty as a modifier, the target's armor and defensive bonus;
// the hits and the critical's effects are the wound.
bool buildattack(const ruletables &tables, const encounterrequest &request, const encounterstate &state,
                 encounteraction *action, std::string *error) {
    const combatant *by = findcombatant(state, request.attacker), *target = findcombatant(state, request.target);
    if (by == nullptr || target == nullptr) {
        *error = nocombatant(state, by == nullptr ? request.attacker : request.target);
        return false;
    }
    if (isout(*by)) {
        *error = by->name + " is out of the fight";
        return false;
    }
    if (by == target) {
        *error = by->name + " cannot attack itself";
        return false;
    }
    std::vector<std::string> names;
    for (const weaponuse &use : by->weapons) names.push_back(use.weapon);
    const int64_t chosen = request.weapon.empty() ? (names.empty() ? -1 : 0) : matchname(names, request.weapon);
    if (chosen < 0) {
        *error = names.empty() ? by->name + " has no weapon skill"
                               : by->name +
                                     " has no weapon "
                                     " + request.weapon + "
                                     "; it has " +
                                     joinednames(names);
        return false;
    }
    attackrequest asked;
    if (!findweapon(tables, names[static_cast<size_t>(chosen)], &asked.weapon, error) ||
        !findarmor(tables, target->armor, &asked.armor, error))
        return false;
    asked.ob = by->weapons[static_cast<size_t>(chosen)].ob;
    asked.db = target->db;
    if (penaltyof(*by) != 0) asked.modifiers.push_back(penaltyof(*by));
    if (by->character) asked.by = attacker{by->from, by->name, asked.weapon.skill};
    std::vector<uint32_t> dice;
    if (!request.dice.empty()) {
        if (!parsed100list(request.dice, &dice, error)) return false;
    } else {
        action->seed = request.seed ? *request.seed : entropyseed();
        dice = drawattackdice(*action->seed);
    }
    attackresult result;
    size_t used = 0;
    if (!resolveattack(tables, asked, dice, action->seed, &result, &used) || (!action->seed && used != dice.size())) {
        *error = dicecounterror(dice.size(), used, used > dice.size());
        return false;
    }
    action->attacker = by->id;
    action->target = target->id;
    action->attack = attackjson(result);
    if (result.critical) action->applied.effects = result.critical->effects;
    action->applied.effects.hits =
        static_cast<int32_t>(std::min<int64_t>(int64_t{result.hits} + action->applied.effects.hits, MAXENCOUNTERHITS));
    return true;
}

// A skill roll from the tracker: a character's skill (or category) on its
// sheet, an open-ended d100, the difficulty named, and the combatant's
// penalty as a modifier.
bool buildskill(const ruletables &tables, const encounterrequest &request, const encounterstate &state,
                const charactersheet *sheet, encounteraction *action, std::string *error) {
    std::string file;
    if (!characterfileof(state, request.target, &file, error)) return false;
    if (sheet == nullptr || sheet->file.substr(sheet->file.find_last_of('/') + 1) != file) {
        *error = "a skill roll of " + request.target + " reads its file " + file;
        return false;
    }
    skillrequest asked;
    asked.moving = request.moving;
    if (!request.difficulty.empty()) {
        difficultyentry found;
        if (!finddifficulty(tables, request.difficulty, &found, error)) return false;
        asked.difficulty = found;
    }
    const int32_t penalty = penaltyof(*findcombatant(state, request.target));
    if (penalty != 0) asked.modifiers.push_back(penalty);
    skillbonus skill;
    if (!findskill(*sheet, request.skill, &skill, error)) return false;
    quorlen_diceexpr expr;
    quorlen_parsedice(SKILLDICE, sizeof SKILLDICE - 1, &expr);
    rolledexpr roll;
    if (!request.dice.empty()) {
        std::vector<uint32_t> dice;
        std::vector<rolledexpr> rolls;
        if (!parsed100list(request.dice, &dice, error) || !rollallfromdice({SKILLDICE}, {expr}, dice, &rolls, error))
            return false;
        roll = rolls[0];
    } else {
        action->seed = request.seed ? *request.seed : entropyseed();
        quorlen_dicegenerator generator;
        quorlen_seeddice(&generator, *action->seed);
        roll = rollexpr(SKILLDICE, expr, &generator);
    }
    action->target = request.target;
    action->skill = skilljson(resolveskill(tables, asked, *sheet, skill, roll, action->seed));
    action->skill["file"] = file;  // as it was added, wherever the caller found it
    return true;
}

bool hasmember(const json &body, const char *key) {
    return body.contains(key);
}

encounterstatus openfailure(int error, const std::string &name, std::string *message) {
    if (error == ENOENT) {
        *message = "no encounter " + name;
        return encounterstatus::notfound;
    }
    if (error == ELOOP || error == ENOTDIR) {
        *message = name + " is not a plain file";
        return encounterstatus::notfound;
    }
    *message = "cannot open " + name + ": " + writefailure(error);
    return encounterstatus::failed;
}

// Reads the whole of an open encounter file, at most MAXENCOUNTERBYTES.
bool readall(int fd, const std::string &name, std::string *bytes, std::string *error) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = name + " is not a plain file";
        return false;
    }
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = "cannot read " + name + ": " + std::strerror(errno);
            return false;
        }
        if (got == 0) return true;
        bytes->append(buffer, static_cast<size_t>(got));
        offset += got;
        if (bytes->size() > MAXENCOUNTERBYTES) {
            *error = name + " is larger than " + std::to_string(MAXENCOUNTERBYTES >> 20) + " MiB";
            return false;
        }
    }
}

// An open file and its lock, released together: the lock goes with the
// descriptor, which the log closes.
struct lockedfile {
    rolllog log;
};

bool lockfile(int fd, int how) {
    int status;
    do status = flock(fd, how);
    while (status != 0 && errno == EINTR);
    return status == 0;
}

encounterstatus openlocked(int dirfd, const std::string &name, bool writing, lockedfile *file, std::string *error) {
    if (!validencountername(name)) {
        *error = "not an encounter file name (plain NAME.enc expected): " + name;
        return encounterstatus::notfound;
    }
    file->log.fd = openat(dirfd, name.c_str(), (writing ? O_RDWR | O_APPEND : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    file->log.path = name;
    if (file->log.fd < 0) return openfailure(errno, name, error);
    if (!lockfile(file->log.fd, writing ? LOCK_EX : LOCK_SH)) {
        *error = "cannot lock " + name + ": " + std::strerror(errno);
        return encounterstatus::failed;
    }
    return encounterstatus::ok;
}

}  // namespace

bool characterhits(const charactersheet &sheet, int32_t *hits) {
    const quorlen_character &character = sheet.character;
    const int32_t category = categorynamed(character, BODYCATEGORY);
    if (category < 0) return false;
    int32_t total = character.categories[category].totalbonus;
    for (uint32_t i = 0; i < character.nskills; i++)
        if (character.skills[i].category == category) {
            total = character.skills[i].totalbonus;
            break;
        }
    *hits = std::clamp(total, 1, MAXENCOUNTERHITS);
    return true;
}

bool characterfileof(const encounterstate &state, const std::string &id, std::string *file, std::string *error) {
    const combatant *fighter = findcombatant(state, id);
    if (fighter == nullptr || !fighter->character) {
        *error = fighter == nullptr ? nocombatant(state, id) : fighter->name + " is a creature: it rolls no skill";
        return false;
    }
    *file = fighter->from;
    return true;
}

bool requestfromjson(const json &body, encounterrequest *request, std::string *character, std::string *error) {
    if (!body.is_object() || !body.contains("action") || !body["action"].is_string()) {
        *error = "an action is an object with \"action\" naming it";
        return false;
    }
    const std::string name = body["action"].get<std::string>();
    constexpr actionkind ASKED[] = {actionkind::add,  actionkind::initiative, actionkind::attack, actionkind::damage,
                                    actionkind::next, actionkind::remove,     actionkind::undo,   actionkind::skill};
    const auto *kind =
        std::find_if(std::begin(ASKED), std::end(ASKED), [&](actionkind each) { return name == actionname(each); });
    if (kind == std::end(ASKED)) {
        *error = "\"action\" \"" + name + "\" is none of add, initiative, attack, damage, next, remove, undo, skill";
        return false;
    }
    request->kind = *kind;
    const auto text = [&](const char *key, std::string *value) {
        if (!hasmember(body, key)) return true;
        if (body[key].is_string()) {
            *value = body[key].get<std::string>();
            return true;
        }
        *error = std::string("\"") + key + "\" is not a text";
        return false;
    };
    const auto number = [&](const char *key, int64_t low, int64_t high, auto *value) {
        if (!hasmember(body, key)) return true;
        const json &item = body[key];
        if (item.is_number_integer() && !(item.is_number_unsigned() && item.get<uint64_t>() > uint64_t{UINT32_MAX}) &&
            item.get<int64_t>() >= low && item.get<int64_t>() <= high) {
            *value = static_cast<std::remove_pointer_t<decltype(value)>>(item.get<int64_t>());
            return true;
        }
        *error = std::string("\"") + key + "\" is not a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high);
        return false;
    };
    criticaleffects &effects = request->applied.effects;
    uint32_t seed = 0;
    const bool read = text("character", character) && text("creature", &request->creature) &&
                      number("count", 1, MAXADDCOUNT, &request->count) &&
                      number("seed", 0, std::numeric_limits<uint32_t>::max(), &seed) && text("dice", &request->dice) &&
                      text("attacker", &request->attacker) && text("target", &request->target) &&
                      text("id", &request->target) && text("weapon", &request->weapon) &&
                      number("hits", -MAXENCOUNTERHITS, MAXENCOUNTERHITS, &effects.hits) &&
                      number("stun", 0, MAXENCOUNTERROUNDS, &effects.stun) &&
                      number("bleed", -MAXENCOUNTERHITS, MAXENCOUNTERHITS, &effects.bleed) &&
                      number("penalty", -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS, &effects.penalty) &&
                      number("rounds", 1, MAXENCOUNTERROUNDS, &request->applied.penaltyrounds) &&
                      text("skill", &request->skill) && text("difficulty", &request->difficulty);
    if (!read) return false;
    if (hasmember(body, "seed")) request->seed = seed;
    for (const auto &[key, flag] : {std::pair{"round", &request->endround}, std::pair{"moving", &request->moving}}) {
        if (!hasmember(body, key)) continue;
        if (!body[key].is_boolean()) {
            *error = std::string("\"") + key + "\" is not true or false";
            return false;
        }
        *flag = body[key].get<bool>();
    }
    return true;
}

bool needstables(actionkind kind) {
    return kind == actionkind::add || kind == actionkind::initiative || kind == actionkind::attack ||
           kind == actionkind::skill;
}

std::string encountertableproblem(const ruletables &tables, actionkind kind) {
    if (kind == actionkind::skill) return groupproblem(tables, rulegroup::maneuvers);
    for (const rulegroup group : {rulegroup::combat, rulegroup::encounters}) {
        const std::string problem = groupproblem(tables, group);
        if (!problem.empty()) return problem;
    }
    return "";
}

bool buildaction(const encounterrequest &request, const encounterstate &state, const ruletables *tables,
                 const charactersheet *sheet, encounteraction *action, std::string *error) {
    action->kind = request.kind;
    action->time = utcnow();
    switch (request.kind) {
        case actionkind::add:
            if (sheet != nullptr) return addcharacter(*tables, *sheet, state, action, error);
            return addcreatures(*tables, request, state, action, error);
        case actionkind::initiative:
            return rollinitiative(*tables, request, state, action, error);
        case actionkind::attack:
            return buildattack(*tables, request, state, action, error);
        case actionkind::skill:
            return buildskill(*tables, request, state, sheet, action, error);
        case actionkind::damage: {
            const criticaleffects &effects = request.applied.effects;
            if (effects.hits == 0 && effects.stun == 0 && effects.bleed == 0 && effects.penalty == 0) {
                *error = "damage asks for nothing: give hits, stun, bleed or a penalty";
                return false;
            }
            if (request.applied.penaltyrounds > 0 && effects.penalty == 0) {
                *error = "rounds are the rounds of a penalty: give the penalty too";
                return false;
            }
            action->target = request.target;
            action->applied = request.applied;
            return true;
        }
        case actionkind::next:
            action->endround = request.endround;
            return true;
        case actionkind::remove:
            action->target = request.target;
            return true;
        case actionkind::create:
        case actionkind::undo:
            return true;
    }
    return false;
}

encounterstatus createencounter(int dirfd, const std::string &name, appended *result, std::string *error) {
    if (!validencountername(name)) {
        *error = "not an encounter file name (plain NAME.enc expected): " + name;
        return encounterstatus::refused;
    }
    result->action.kind = actionkind::create;
    result->action.time = utcnow();
    std::string reason;
    switch (replacefileat(dirfd, name, jsontext(actionjson(result->action)), 0644, true, &reason)) {
        case replacestatus::ok:
            return encounterstatus::ok;
        case replacestatus::exists:
            *error = "the encounter " + name + " is there already";
            return encounterstatus::exists;
        case replacestatus::failed:
            break;
    }
    *error = "cannot create " + name + ": " + reason;
    return encounterstatus::failed;
}

encounterstatus readencounter(int dirfd, const std::string &name, encounterlog *log, std::string *error) {
    lockedfile file;
    const encounterstatus opened = openlocked(dirfd, name, false, &file, error);
    if (opened != encounterstatus::ok) return opened;
    std::string bytes;
    if (!readall(file.log.fd, name, &bytes, error)) return encounterstatus::failed;
    *log = replayencounter(bytes);
    return encounterstatus::ok;
}

encounterstatus appendencounter(int dirfd, const std::string &name, const encounterrequest &request,
                                const ruletables *tables, const charactersheet *sheet, appended *result,
                                std::string *error) {
    lockedfile file;
    const encounterstatus opened = openlocked(dirfd, name, true, &file, error);
    if (opened != encounterstatus::ok) return opened;
    std::string bytes;
    if (!readall(file.log.fd, name, &bytes, error)) return encounterstatus::failed;
    const encounterlog log = replayencounter(bytes);
    result->problems = log.problems;
    result->before = log.state;
    result->state = log.state;
    if (request.kind == actionkind::undo) {
        if (log.undoable == 0) {
            *error = "nothing to undo";
            return encounterstatus::refused;
        }
        result->action.kind = actionkind::undo;
        result->action.time = utcnow();
    } else {
        if (!buildaction(request, log.state, tables, sheet, &result->action, error)) return encounterstatus::refused;
        const std::string failed = applyaction(&result->state, result->action);
        if (!failed.empty()) {
            *error = "the " + std::string(actionname(request.kind)) + ": " + failed;
            return encounterstatus::refused;
        }
    }
    // A line cut short before stays a line of its own, reported and skipped.
    std::string line = (!bytes.empty() && bytes.back() != '\n' ? "\n" : "") + jsontext(actionjson(result->action));
    if (line.size() > MAXACTIONBYTES || bytes.size() + line.size() > MAXENCOUNTERBYTES) {
        *error = "the encounter " + name + " is full (" + std::to_string(MAXENCOUNTERBYTES >> 20) + " MiB)";
        return encounterstatus::refused;
    }
    if (request.kind == actionkind::undo) result->state = replayencounter(bytes + line).state;
    if (!appendlines(&file.log, line, error)) return encounterstatus::failed;
    return encounterstatus::ok;
}

ordered_json appendedjson(const appended &result) {
    return {{"action", actionjson(result.action)}, {"state", encounterjson(result.state)}};
}
