// The tracker's rules: actions built from requests against the state
// (characters read from their sheets, creatures from their table, the
// initiative and attack dice rolled or read) and applied to a state (the
// wounds, the conditions, the turn and the round's end).
#include "core/encounter/encounterrules.h"

#include <algorithm>
#include <limits>

#include "core/base/numbers.h"
#include "core/base/rolllog.h"
#include "core/base/seeds.h"
#include "core/base/text.h"
#include "core/combat/attack.h"
#include "core/rolls/dicetext.h"
#include "core/rolls/skillroll.h"

namespace {

// Names looked up on the character's sheet. The two categories are compared folded, by
// categorynamed, while the stats must match letter for letter in stattotal.
constexpr const char BODYCATEGORY[] = "BodyDevelopment";
constexpr const char ARMORCATEGORY[] = "Armadura";
constexpr const char DBSTAT[] = "Agility";
constexpr const char INITIATIVESTAT[] = "Speed";

// ---- Building an action ---------------------------------------------------------

// An id made of a name: its folded letters and digits, words apart by '-'.
std::string idof(std::string_view name) {
    // Each run of other characters becomes a single '-', with none at the start or the end, so
    // "lobo, gris!" gives "lobo-gris". A name without letters or digits gives an empty id, which
    // the callers have to rule out or replace.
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

// The total bonus of the stat with exactly that name. A sheet without it gives 0, so a missing
// stat counts as no bonus and not as an error.
int32_t stattotal(const charactersheet &sheet, const char *name) {
    for (size_t i = 0; i < 10; i++)
        if (sheet.statnames[i] == name) return sheet.character.stats[i].totalbonus;
    return 0;
}

// The place of a category of the sheet by its name, or -1.
int32_t categorynamed(const quorlen_character &character, const char *name) {
    // Both names are folded, so spellings that fold alike are the same category. The first one
    // that matches is taken.
    for (uint32_t i = 0; i < character.ncategories; i++)
        if (foldedname(character.categories[i].name) == foldedname(name)) return static_cast<int32_t>(i);
    return -1;
}

// The armor a character wears: the skill of its Armadura category with the
// most ranks that names an armor, else the first armor of the table.
std::string characterarmor(const charactersheet &sheet, const std::vector<armorentry> &armors) {
    const quorlen_character &character = sheet.character;
    const int32_t category = categorynamed(character, ARMORCATEGORY);
    std::vector<std::string> names;
    for (const armorentry &armor : armors) names.push_back(armor.name);
    // Starts below 0 so that a skill with 0 ranks can still name the armor worn. The comparison
    // with best is strict, so of two skills with equal ranks the first on the sheet stays.
    int32_t best = -1;
    std::string worn = names.empty() ? "" : names[0];
    // Without the category the loop does not run, and the first armor of the table stands. With an
    // empty table as well, the name is empty.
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
        // Searched from the weapon to the skill, so weapons that share a skill each get an entry
        // of their own with the same bonus.
        const int64_t found = matchname(skills, weapon.skill);
        if (found >= 0) uses.push_back({weapon.name, sheet.character.skills[found].totalbonus});
    }
    // The order matters beyond display: buildattack takes the first weapon when the request names
    // none. Being stable, the sort leaves weapons of equal bonus in the order of the table.
    std::stable_sort(uses.begin(), uses.end(), [](const weaponuse &a, const weaponuse &b) { return a.ob > b.ob; });
    return uses;
}

// Builds the one combatant of a character's add: the id comes from the file's name, the numbers
// from the sheet through characterhits and fightnumbersof. Nothing is put in action until all the
// checks have passed.
std::optional<coreerror> addcharacter(const ruletables &tables, const encounterrequest &request,
                                      const charactersheet &sheet, const encounterstate &state,
                                      encounteraction *action) {
    combatant fighter;
    // Without a slash the search gives npos, and npos + 1 is 0, so the whole text is taken.
    // "party/brenna.char" gives a from of "brenna.char", extension kept because characterfileof
    // hands it back as the file, and an id of "brenna".
    std::string file = sheet.file.substr(sheet.file.find_last_of('/') + 1);
    fighter.from = file;
    fighter.side = request.side.empty() ? defaultside(true) : request.side;
    if (file.ends_with(".char")) file.resize(file.size() - 5);
    fighter.id = idof(file);
    if (fighter.id.empty()) fighter.id = "character";
    // A character's id is not numbered as a creature's is, so a second one with the same id is
    // refused instead of renamed.
    if (findcombatant(state, fighter.id) != nullptr)
        return makeerror(errorcode::combatantthere, "character", fighter.id);
    fighter.name = sheet.character.name[0] != '\0' ? validutf8(sheet.character.name) : file;
    fighter.character = true;
    if (!characterhits(sheet, &fighter.maxhits))
        return makeerror(errorcode::nohitscategory, "character", sheet.file, {BODYCATEGORY});
    fighter.hits = fighter.maxhits;
    fightnumbers numbers = fightnumbersof(tables, sheet);
    fighter.db = numbers.db;
    fighter.initiativebonus = numbers.initiative;
    fighter.armor = std::move(numbers.armor);
    fighter.weapons = std::move(numbers.weapons);
    action->added.push_back(std::move(fighter));
    return std::nullopt;
}

// The creature an add names: a row of the table, or one of no table whose
// armor and weapon are rows of theirs.
result<creatureentry> creatureof(const ruletables &tables, const encounterrequest &request) {
    if (request.oneoff) {
        const oneoffcreature &given = *request.oneoff;
        // Even a creature of no table needs a weapon and an armor that have rows: buildattack
        // looks both up by name later. The names stored are those of the rows found, not the
        // request's spelling.
        const result<weaponentry> weapon = weaponnamed(tables, request.weapon, "weapon");
        if (!weapon) return weapon.error();
        const result<armorentry> armor = armornamed(tables, given.armor, "armor");
        if (!armor) return armor.error();
        return creatureentry{validutf8(given.name), given.hits,   given.ob,         given.db,
                             armor->name,           weapon->name, given.initiative, {{weapon->name, given.ob}}};
    }
    const std::vector<creatureentry> creatures = creaturesof(tables);
    std::vector<std::string> names;
    for (const creatureentry &creature : creatures) names.push_back(creature.name);
    const int64_t found = matchname(names, request.creature);
    if (found < 0)
        return makeerror(
            errorcode::nocreature, "creature", validutf8(request.creature),
            {RULETABLES[static_cast<size_t>(ruletable::creatures)].path, nearestclause(names, request.creature)});
    return creatures[static_cast<size_t>(found)];
}

// Adds count creatures made from one entry, alike except for the number that ends their id and
// name. The number is what keeps the ids apart, both from each other and from those already in the
// encounter.
std::optional<coreerror> addcreatures(const ruletables &tables, const encounterrequest &request,
                                      const encounterstate &state, encounteraction *action) {
    const result<creatureentry> named = creatureof(tables, request);
    if (!named) return named.error();
    const creatureentry &creature = *named;
    const std::string base = idof(creature.name);
    // Numbered on from the highest number of its kind in the encounter.
    uint32_t last = 0;
    // With lobo-1 and lobo-3 present, last becomes 3 and two more are lobo-4 and lobo-5: the gap
    // at 2 is not filled. An id such as lobo-gris-2 also begins with "lobo-", but "gris-2" is not
    // a number, so it does not count for lobo.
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
        fighter.side = request.side.empty() ? defaultside(false) : request.side;
        fighter.maxhits = fighter.hits = creature.hits;
        fighter.db = creature.db;
        fighter.armor = creature.armor;
        fighter.initiativebonus = creature.initiative;
        for (const creatureattack &attack : creature.attacks) fighter.weapons.push_back({attack.weapon, attack.ob});
        action->added.push_back(std::move(fighter));
    }
    return std::nullopt;
}

// The sums of the initiative dice rolled at the table, one per combatant
// that rolls, each one the dice can give.
result<std::vector<int64_t>> tablesums(const std::string &text, const quorlen_diceexpr &expr, size_t count) {
    // The least and the greatest sum: each die at 1 or at its highest face, times the factor, plus
    // the modifier. Two dice of 10 sides with factor 1 and modifier 0 give 2 to 20. Worked out in
    // 64 bits, so the products do not overflow an int32_t.
    const int64_t low = static_cast<int64_t>(expr.dice) * expr.factor + expr.modifier;
    const int64_t high = static_cast<int64_t>(expr.dice) * expr.sides * expr.factor + expr.modifier;
    std::vector<int64_t> sums;
    std::string_view rest = text;
    // Goes on while sums are still owed, even when the text has run out after a comma. With three
    // to roll, "14,9," is refused for its empty third item, while "14,9" ends at the missing comma
    // and is refused for its count.
    while (!rest.empty() || sums.size() < count) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        int32_t value;
        if (!readsignednumber(item, static_cast<int32_t>(std::max<int64_t>(low, INT32_MIN)),
                              static_cast<int32_t>(std::min<int64_t>(high, INT32_MAX)), &value))
            return makeerror(errorcode::initiativesum, "dice", validutf8(item),
                             {std::to_string(low), std::to_string(high)});
        sums.push_back(value);
        // One sum too many is enough to refuse the list, so the rest of the text is not read.
        if (sums.size() > count || comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    if (sums.size() != count)
        return makeerror(errorcode::initiativecount, "dice", "",
                         {plural(static_cast<int64_t>(sums.size()), "sum", "sums"),
                          plural(static_cast<int64_t>(count), "combatant rolls", "combatants roll")});
    return sums;
}

// Initiative rolled at the table by some, given by id: "brenna=14,tor=9"
// (ids already whole), into sums by place in state.
std::optional<coreerror> sumsbyid(const std::string &text, const quorlen_diceexpr &expr, const encounterstate &state,
                                  std::vector<std::optional<int64_t>> *sums) {
    const int64_t low = static_cast<int64_t>(expr.dice) * expr.factor + expr.modifier;
    const int64_t high = static_cast<int64_t>(expr.dice) * expr.sides * expr.factor + expr.modifier;
    // One slot for each combatant of the state, those who are out included. rollinitiative then
    // picks the slots of those who roll.
    sums->assign(state.combatants.size(), std::nullopt);
    std::string_view rest = text;
    // Each item must hold an '=', name a combatant still in the fight by its whole id, and give a
    // sum the dice can make. The first item that fails refuses the whole list.
    for (;;) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos) return makeerror(errorcode::rolledbyid, "dice", validutf8(item));
        const std::string id(item.substr(0, equals));
        const combatant *fighter = findcombatant(state, id);
        if (fighter == nullptr) return nocombatant(state, "dice", id);
        if (isout(*fighter)) return makeerror(errorcode::outofthefight, "dice", validutf8(fighter->name));
        int32_t value;
        if (!readsignednumber(item.substr(equals + 1), static_cast<int32_t>(std::max<int64_t>(low, INT32_MIN)),
                              static_cast<int32_t>(std::min<int64_t>(high, INT32_MAX)), &value))
            return makeerror(errorcode::initiativesum, "dice", validutf8(item.substr(equals + 1)),
                             {std::to_string(low), std::to_string(high)});
        // The pointer's distance from the start of the vector is the combatant's place, which
        // holds because fighter points into state.combatants itself. A slot already filled means
        // the same id was given twice.
        std::optional<int64_t> &sum = (*sums)[static_cast<size_t>(fighter - state.combatants.data())];
        if (sum) return makeerror(errorcode::rolledtwice, "dice", validutf8(fighter->name));
        sum = value;
        if (comma == std::string_view::npos) return std::nullopt;
        rest = rest.substr(comma + 1);
    }
}

std::optional<coreerror> rollinitiative(const ruletables &tables, const encounterrequest &request,
                                        const encounterstate &state, encounteraction *action) {
    action->dice = initiativedice(tables);
    quorlen_diceexpr expr;
    quorlen_parsedice(action->dice.c_str(), action->dice.size(), &expr);
    std::vector<const combatant *> rolling;
    for (const combatant &fighter : state.combatants)
        if (!isout(fighter)) rolling.push_back(&fighter);
    // The sums rolled at the table by place among those rolling; none: the tool rolls.
    std::vector<std::optional<int64_t>> sums(rolling.size());
    // An '=' anywhere means sums given by id, and those not named are left for the tool to roll.
    // Any other text must give one sum for each combatant rolling, in the order of the state.
    if (request.dice.find('=') != std::string::npos) {
        std::vector<std::optional<int64_t>> byplace;
        if (auto refused = sumsbyid(request.dice, expr, state, &byplace)) return refused;
        for (size_t i = 0; i < rolling.size(); i++)
            sums[i] = byplace[static_cast<size_t>(rolling[i] - state.combatants.data())];
    } else if (!request.dice.empty()) {
        result<std::vector<int64_t>> read = tablesums(request.dice, expr, rolling.size());
        if (!read) return read.error();
        for (size_t i = 0; i < rolling.size(); i++) sums[i] = (*read)[i];
    }
    quorlen_dicegenerator generator;
    // The seed is set only when at least one sum is missing. When all were rolled at the table it
    // stays empty, the line records null, and the generator is not used.
    if (std::any_of(sums.begin(), sums.end(), [](const std::optional<int64_t> &sum) { return !sum; })) {
        action->seed = request.seed ? *request.seed : entropyseed();
        quorlen_seeddice(&generator, *action->seed);
    }
    // One generator serves all, in the order of the combatants, and a sum from the table draws
    // nothing from it. The same seed therefore gives the same dice only for the same combatants in
    // the same order with the same sums given.
    for (size_t i = 0; i < rolling.size(); i++) {
        initiativeroll roll;
        roll.id = rolling[i]->id;
        if (!sums[i]) {
            const rolledexpr rolled = rollexpr(action->dice, expr, &generator);
            roll.dice = rolled.dice;
            roll.sum = rolled.total;
        } else {
            roll.sum = *sums[i];
        }
        // The penalty is a signed number that is added: a sum of 14 with a bonus of 10 and a
        // penalty of -20 totals 4. The three parts are logged beside the total.
        roll.bonus = rolling[i]->initiativebonus;
        roll.penalty = penaltyof(*rolling[i]);
        roll.total = roll.sum + roll.bonus + roll.penalty;
        action->rolls.push_back(std::move(roll));
    }
    return std::nullopt;
}

// An attack from the tracker: the attacker's weapon and its offensive
// bonus, its penalty and the modifiers asked, the target's armor and
// defensive bonus and the part of its offensive bonus it parries with;
// the hits and the critical's effects are the wound.
std::optional<coreerror> buildattack(const ruletables &tables, const encounterrequest &request,
                                     const encounterstate &state, bool record, encounteraction *action) {
    const combatant *by = findcombatant(state, request.attacker);
    if (by == nullptr) return nocombatant(state, "attacker", request.attacker);
    const combatant *target = findcombatant(state, request.target);
    if (target == nullptr) return nocombatant(state, "target", request.target);
    if (isout(*by)) return makeerror(errorcode::outofthefight, "attacker", validutf8(by->name));
    if (by == target) return makeerror(errorcode::attacksitself, "target", validutf8(by->name));
    // force lifts just two refusals, this one and that of an attacker who may only parry. An
    // attacker who is out or who targets itself is refused with or without it.
    if (isout(*target) && !request.force) return makeerror(errorcode::targetout, "force", validutf8(target->name));
    if (hascondition(*by, conditionkind::parryonly) && !request.force)
        return makeerror(errorcode::parryonlyattacker, "force", validutf8(by->name));
    std::vector<std::string> names;
    for (const weaponuse &use : by->weapons) names.push_back(use.weapon);
    // Without a name the first weapon is used: for a character the one with the best bonus, as
    // characterweapons sorts them, for a creature the first attack of its entry. -1 stands both
    // for having no weapon and for a name that matches none; the errors below tell them apart.
    const int64_t chosen = request.weapon.empty() ? (names.empty() ? -1 : 0) : matchname(names, request.weapon);
    if (chosen < 0)
        return names.empty() ? makeerror(errorcode::noweaponskill, "weapon", validutf8(by->name))
                             : makeerror(errorcode::noweapon, "weapon", validutf8(by->name),
                                         {validutf8(request.weapon), joinednames(names)});
    // The limit is the best bonus among the target's weapons and never less than 0. A target
    // without weapons so has a limit of 0, and a parry above that is refused.
    int32_t targetob = 0;
    for (const weaponuse &use : target->weapons) targetob = std::max(targetob, use.ob);
    if (request.parry > targetob)
        return makeerror(errorcode::parrytoobig, "parry", std::to_string(request.parry),
                         {validutf8(target->name), std::to_string(targetob)});
    attackrequest asked;
    const result<weaponentry> weapon = weaponnamed(tables, names[static_cast<size_t>(chosen)], "weapon");
    if (!weapon) return weapon.error();
    const result<armorentry> armor = armornamed(tables, target->armor, "armor");
    if (!armor) return armor.error();
    asked.weapon = *weapon;
    asked.armor = *armor;
    asked.ob = by->weapons[static_cast<size_t>(chosen)].ob;
    asked.db = target->db;
    asked.parry = request.parry;
    asked.modifiers = request.modifiers;
    // The penalty of the attacker's conditions joins the modifiers asked for as one more of them,
    // unless the request leaves it out.
    if (penaltyof(*by) != 0 && !request.nopenalty) asked.modifiers.push_back(penaltyof(*by));
    if (by->character) asked.by = attacker{by->from, by->name, asked.weapon.skill};
    std::vector<uint32_t> dice;
    if (!request.dice.empty()) {
        result<std::vector<uint32_t>> read = readd100s(request.dice, "dice");
        if (!read) return read.error();
        dice = std::move(*read);
    } else {
        // The seed is stored in the action so that the line shows where the dice came from. With
        // dice given it stays empty, and the check after the attack is worked out relies on that.
        action->seed = request.seed ? *request.seed : entropyseed();
        dice = drawattackdice(*action->seed);
    }
    attackresult result;
    size_t used = 0;
    // Dice given must be used to the last one: too many are refused as well as too few. Dice drawn
    // from a seed may be left over, since they are drawn before it is known how many the attack
    // takes.
    if (!resolveattack(tables, asked, dice, action->seed, &result, &used) || (!action->seed && used != dice.size()))
        return makeerror(errorcode::attackdice, "dice", "",
                         {plural(static_cast<int64_t>(dice.size()), "d100", "d100s"),
                          (used > dice.size() ? "at least " : "") + std::to_string(used)});
    action->attacker = by->id;
    action->target = target->id;
    // Only the details depend on record. The wound is filled in either way, so the action applies
    // the same with or without them.
    if (record) action->attack = attackjson(result);
    // The critical's effects are copied whole before the attack's own hits are added; the other
    // way round the copy would overwrite them. With 12 hits and a critical of 5 the wound has 17.
    // The sum is made in 64 bits and capped at the most that readwound accepts.
    if (result.critical) action->applied.effects = result.critical->effects;
    action->applied.effects.hits =
        static_cast<int32_t>(std::min<int64_t>(int64_t{result.hits} + action->applied.effects.hits, MAXENCOUNTERHITS));
    return std::nullopt;
}

// A skill roll from the tracker: a character's skill (or category) on its
// sheet, an open-ended d100, the difficulty named, the modifiers asked and
// the combatant's penalty.
std::optional<coreerror> buildskill(const ruletables &tables, const encounterrequest &request,
                                    const encounterstate &state, const charactersheet *sheet, encounteraction *action) {
    // Refuses an unknown id and a creature, so the combatant looked up for its penalty further
    // down is known to exist.
    result<std::string> file = characterfileof(state, request.target);
    if (!file) return file.error();
    // The sheet is the caller's to load, and the error carries the file it comes from.
    if (sheet == nullptr) return makeerror(errorcode::skillfile, "character", request.target, {*file});
    skillrequest asked;
    asked.moving = request.moving;
    if (!request.difficulty.empty()) {
        result<difficultyentry> found = difficultynamed(tables, request.difficulty, "difficulty");
        if (!found) return found.error();
        asked.difficulty = *found;
    }
    asked.modifiers = request.modifiers;
    const int32_t penalty = penaltyof(*findcombatant(state, request.target));
    if (penalty != 0 && !request.nopenalty) asked.modifiers.push_back(penalty);
    const result<skillbonus> skill = skillnamed(*sheet, request.skill, "skill");
    if (!skill) return skill.error();
    quorlen_diceexpr expr;
    // sizeof counts the ending zero, hence the 1 taken off. This holds only while SKILLDICE is an
    // array and not a pointer.
    quorlen_parsedice(SKILLDICE, sizeof SKILLDICE - 1, &expr);
    rolledexpr roll;
    if (!request.dice.empty()) {
        result<std::vector<uint32_t>> dice = readd100s(request.dice, "dice");
        if (!dice) return dice.error();
        result<std::vector<rolledexpr>> rolls = rollallfromd100s("dice", {SKILLDICE}, {expr}, *dice);
        if (!rolls) return rolls.error();
        roll = rolls->front();
    } else {
        action->seed = request.seed ? *request.seed : entropyseed();
        quorlen_dicegenerator generator;
        quorlen_seeddice(&generator, *action->seed);
        roll = rollexpr(SKILLDICE, expr, &generator);
    }
    action->target = request.target;
    action->skill = skilljson(resolveskill(tables, asked, *sheet, *skill, roll, action->seed));
    action->skill["file"] = *file;  // as it was added, wherever the caller found it
    return std::nullopt;
}

// ---- Applying an action ---------------------------------------------------------

combatant *findmutable(encounterstate *state, std::string_view id) {
    // Null when no one has the id. Ids are unique, as addcombatants refuses repeats, so the first
    // match is the only one. The pointer holds until a combatant is added or removed.
    for (combatant &fighter : state->combatants)
        if (fighter.id == id) return &fighter;
    return nullptr;
}

// The hits after a wound (negative: healed, never above the maximum),
// kept within the bounds of a combatant's.
int32_t afterwound(const combatant &fighter, int64_t wound) {
    // Healing stops at the maximum, but hits already above it are not pulled down. With 20 hits of
    // 25, a wound of -10 gives 25 and not 30; with 5 hits, a wound of 12 gives -7. The subtraction
    // is in 64 bits because a round's bleeding is summed there.
    const int64_t high = wound < 0 ? std::max<int64_t>(fighter.hits, fighter.maxhits) : MAXENCOUNTERHITS;
    return static_cast<int32_t>(
        std::clamp(static_cast<int64_t>(fighter.hits) - wound, int64_t{-MAXENCOUNTERHITS}, high));
}

// Less of a condition that has an amount: amount taken off the last of
// that kind first, those that reach 0 lifted. Returns what is left of amount.
int32_t lessen(combatant *fighter, conditionkind kind, int32_t amount) {
    // Goes backwards, so erasing an entry does not move those still to visit. With bleeds of 3 and
    // then 5, an amount of 6 removes the 5, turns the 3 into 2 and leaves 0 over.
    for (size_t i = fighter->conditions.size(); i-- > 0 && amount > 0;) {
        condition &each = fighter->conditions[i];
        if (each.kind != kind) continue;
        const int32_t magnitude = std::abs(each.amount);
        const int32_t taken = std::min(amount, magnitude);
        // Moves the amount towards 0 whichever its sign: bleeds are positive, penalties mostly
        // negative.
        each.amount += each.amount < 0 ? taken : -taken;
        amount -= taken;
        if (each.amount == 0) fighter->conditions.erase(fighter->conditions.begin() + static_cast<ptrdiff_t>(i));
    }
    return amount;
}

// Applies a wound, harmful or healing, in an order that counts. Kinds to clear go first, so what
// the same wound inflicts is not cleared with them; the hits change next, as waking and death are
// judged on the new number. Rounds of stun and parry are added as new entries, not merged with
// those already there.
void applywound(combatant *fighter, const wound &applied) {
    const criticaleffects &effects = applied.effects;
    for (const conditionkind kind : applied.cleared)
        std::erase_if(fighter->conditions, [kind](const condition &each) { return each.kind == kind; });
    fighter->hits = afterwound(*fighter, effects.hits);
    if (effects.stun > 0) fighter->conditions.push_back({conditionkind::stun, effects.stun, 0});
    if (effects.parryonly > 0) fighter->conditions.push_back({conditionkind::parryonly, effects.parryonly, 0});
    if (effects.bleed > 0) fighter->conditions.push_back({conditionkind::bleed, std::nullopt, effects.bleed});
    if (effects.bleed < 0) lessen(fighter, conditionkind::bleed, -effects.bleed);
    // A positive penalty without rounds eases the penalties there are: with -20 and then -10, a 15
    // removes the -10 and turns the -20 into -15. In the other cases a penalty that is not 0
    // becomes a condition of its own, lasting its rounds or, with none given, without a count.
    const bool healspenalty = effects.penalty > 0 && applied.penaltyrounds == 0 && penaltyof(*fighter) < 0;
    if (healspenalty)
        lessen(fighter, conditionkind::penalty, effects.penalty);
    else if (effects.penalty != 0)
        fighter->conditions.push_back(
            {conditionkind::penalty,
             applied.penaltyrounds > 0 ? std::optional<int32_t>(applied.penaltyrounds) : std::nullopt,
             effects.penalty});
    // A wound can only set these two; one with out or dead false does not undo an earlier one.
    fighter->knockedout |= effects.out;
    fighter->killed |= effects.dead;
    // Judged after the hits have changed: from -3, healing 5 gives 2 and wakes, while healing 3
    // gives 0 and does not. The dead are not woken.
    if (applied.wake && fighter->hits > 0 && !fighter->killed) fighter->knockedout = false;
    if (isdead(*fighter)) fighter->conditions.clear();  // the dead no longer bleed nor count rounds
}

// The end of a round: each living combatant bleeds, every condition with
// rounds left counts one down and goes at 0, initiative is cleared, to be
// rolled for the new round.
std::optional<coreerror> endround(encounterstate *state, std::vector<roundevent> *summary) {
    // Tested before anything changes, so a refused end of round leaves both the state and the
    // summary untouched.
    if (state->round >= MAXROUND) return makeerror(errorcode::lastround, "", "");
    for (combatant &fighter : state->combatants) {
        // Stands before the test for the dead, so that they lose their initiative as well.
        fighter.initiative.reset();
        if (isdead(fighter)) continue;
        const bool wasout = isout(fighter);
        // All the bleeds are added into one wound, so a combatant has a single event for them. The
        // event gives the hits really lost, which can be fewer than the sum when afterwound stops
        // at its lower bound.
        int64_t bleed = 0;
        for (const condition &each : fighter.conditions)
            if (each.kind == conditionkind::bleed) bleed += each.amount;
        const int32_t before = fighter.hits;
        fighter.hits = afterwound(fighter, bleed);
        if (fighter.hits != before) summary->push_back({fighter.id, roundeventkind::bled, before - fighter.hits});
        bool stunended = false, parryended = false;
        for (condition &each : fighter.conditions) {
            // A condition without a count is passed over and stays. With 2 rounds left it goes to
            // 1 and stays; with 1 it goes to 0 and ends. The round in which it was inflicted
            // counts, so a stun of 1 ends with that same round.
            if (!each.rounds || --*each.rounds > 0) continue;
            if (each.kind == conditionkind::penalty)
                summary->push_back({fighter.id, roundeventkind::penaltyended, each.amount});
            stunended |= each.kind == conditionkind::stun;
            parryended |= each.kind == conditionkind::parryonly;
        }
        // Reported once each, however many entries of the kind ran out together, while each
        // penalty that ends has an event with its own amount.
        if (stunended) summary->push_back({fighter.id, roundeventkind::stunended, 0});
        if (parryended) summary->push_back({fighter.id, roundeventkind::parryended, 0});
        // Done after the loop, since erasing while walking over the same vector would break the
        // walk.
        std::erase_if(fighter.conditions, [](const condition &each) { return each.rounds && *each.rounds <= 0; });
        // Death is tested first, so one who bleeds to death is reported dead and not also out.
        // wasout, taken before the bleeding, keeps one who was already out from being reported
        // every round.
        if (isdead(fighter)) {
            fighter.conditions.clear();
            summary->push_back({fighter.id, roundeventkind::dead, 0});
        } else if (isout(fighter) && !wasout) {
            summary->push_back({fighter.id, roundeventkind::out, 0});
        }
    }
    state->round++;
    return std::nullopt;
}

// The first place from place on in the acting order of a combatant able to
// act, or the order's size when none is.
uint32_t ableat(const encounterstate &state, const std::vector<size_t> &order, size_t place) {
    while (place < order.size() && isout(state.combatants[order[place]])) place++;
    return static_cast<uint32_t>(place);
}

// The id of whoever acts now, or "" when no one does.
std::string actingid(const encounterstate &state) {
    // The turn is a place in the acting order, not in state.combatants, so it means something only
    // together with the order worked out from the same state.
    const std::vector<size_t> order = actingorder(state);
    return state.turn < order.size() ? state.combatants[order[state.turn]].id : std::string();
}

// The turn set back on the combatant id in the acting order as it is now,
// else on the first able to act from place on.
void keepturn(encounterstate *state, const std::string &id, size_t place) {
    // An empty id matches no one, since combatants have ids that are not empty. Callers pass it to
    // ask for the first able to act from place on.
    const std::vector<size_t> order = actingorder(*state);
    for (size_t i = 0; i < order.size(); i++)
        if (state->combatants[order[i]].id == id && !isout(state->combatants[order[i]])) {
            state->turn = static_cast<uint32_t>(i);
            return;
        }
    const uint32_t next = ableat(*state, order, place);
    // When no one from place on can act, the search starts over at the top; when no one at all
    // can, the turn rests at 0.
    state->turn = next < order.size() ? next : ableat(*state, order, 0);
    if (state->turn >= order.size()) state->turn = 0;
}

// When the one acting has just fallen, the turn passes to the next able to
// act this round (none: it stays, and the next turn ends the round).
void passfallen(encounterstate *state) {
    const std::vector<size_t> order = actingorder(*state);
    // Nothing to do while the one acting still stands, whoever else may have fallen. Unlike
    // keepturn, the search does not start over at the top: that would let combatants act twice in
    // a round.
    if (state->turn >= order.size() || !isout(state->combatants[order[state->turn]])) return;
    const uint32_t next = ableat(*state, order, state->turn + size_t{1});
    if (next < order.size()) state->turn = next;
}

// The next combatant able to act after the one acting, or the end of the round.
std::optional<coreerror> advance(encounterstate *state, bool wholeround, std::vector<roundevent> *summary) {
    const std::vector<size_t> order = actingorder(*state);
    // When the whole round is to end, the turns left in it are skipped. Otherwise the round ends
    // only when no one later in the order can act.
    if (!wholeround) {
        const uint32_t next = ableat(*state, order, state->turn + size_t{1});
        if (next < order.size()) {
            state->turn = next;
            return std::nullopt;
        }
    }
    if (auto failed = endround(state, summary)) return failed;
    // endround has cleared the initiative, so the order is worked out anew and the turn goes to
    // its first able to act.
    keepturn(state, "", 0);
    return std::nullopt;
}

// Every check comes before the insertion, so the group goes in whole or not at all. The ids are
// compared with those in the encounter and then with those earlier in the group, with a different
// error for each.
std::optional<coreerror> addcombatants(encounterstate *state, const std::vector<combatant> &added) {
    if (added.empty()) return makeerror(errorcode::addsnone, "", "");
    if (state->combatants.size() + added.size() > MAXCOMBATANTS)
        return makeerror(errorcode::toomanycombatants, "", "", {std::to_string(MAXCOMBATANTS)});
    for (size_t i = 0; i < added.size(); i++) {
        if (findcombatant(*state, added[i].id) != nullptr)
            return makeerror(errorcode::combatantthere, "", validutf8(added[i].id));
        for (size_t before = 0; before < i; before++)
            if (added[before].id == added[i].id) return makeerror(errorcode::addstwice, "", validutf8(added[i].id));
    }
    // Once initiative is rolled the turn stays with whoever acts; before,
    // the order by bonus is only a preview and its first acts.
    const bool rolled = std::any_of(state->combatants.begin(), state->combatants.end(),
                                    [](const combatant &fighter) { return fighter.initiative.has_value(); });
    // The id is remembered and not the place, because the newcomers can shift the places in the
    // acting order. When initiative is not rolled the empty id sends the turn to the first able to
    // act.
    const std::string acting = rolled ? actingid(*state) : std::string();
    state->combatants.insert(state->combatants.end(), added.begin(), added.end());
    keepturn(state, acting, 0);
    return std::nullopt;
}

// All the ids are checked first, which is why the lookup in the last loop cannot come back null.
// Earlier initiative is wiped for everyone, so a combatant without a roll here has none
// afterwards, and the turn starts again from the top.
std::optional<coreerror> setinitiative(encounterstate *state, const std::vector<initiativeroll> &rolls) {
    for (const initiativeroll &roll : rolls)
        if (findcombatant(*state, roll.id) == nullptr) return nocombatant(*state, "id", roll.id);
    for (combatant &fighter : state->combatants) fighter.initiative.reset();
    for (const initiativeroll &roll : rolls) findmutable(state, roll.id)->initiative = roll.total;
    keepturn(state, "", 0);
    return std::nullopt;
}

// Removing a combatant keeps the turn with whoever acts, or passes it to
// the next able to act when the one removed was acting.
void removecombatant(encounterstate *state, const combatant *removed) {
    // What is needed from the one removed is read before the erase: removed points into the vector
    // and would name another combatant afterwards, or none.
    const std::string acting = actingid(*state);
    const std::vector<size_t> order = actingorder(*state);
    const size_t place = state->turn;
    const bool wasacting = acting == removed->id;
    state->combatants.erase(state->combatants.begin() + (removed - state->combatants.data()));
    // With A, B and C in order and B acting at place 1, removing B leaves A and C, and place 1 is
    // now C. When another than the one acting is removed, the turn follows the id to its new
    // place.
    keepturn(state, wasacting ? "" : acting, std::min(place, order.size() - 1));
}

}  // namespace

// Gathers from the sheet what a fight needs besides hits. addcharacter copies these numbers into
// the combatant, so later changes to the sheet do not reach an encounter the character is already
// in.
fightnumbers fightnumbersof(const ruletables &tables, const charactersheet &sheet) {
    // The same bounds that readcombatant checks: a number beyond them would make the add line
    // unreadable when the log is replayed.
    const auto bounded = [](int32_t value) { return std::clamp(value, -MAXENCOUNTERBONUS, MAXENCOUNTERBONUS); };
    fightnumbers numbers;
    numbers.db = bounded(stattotal(sheet, DBSTAT));
    numbers.initiative = bounded(stattotal(sheet, INITIATIVESTAT));
    numbers.armor = characterarmor(sheet, armorsof(tables));
    numbers.weapons = characterweapons(sheet, weaponsof(tables));
    for (weaponuse &use : numbers.weapons) use.ob = bounded(use.ob);
    return numbers;
}

// The hits are the total bonus of the first skill in the category, or of the category itself when
// it has no skill. They are held to at least 1, the least maxhits a log line may have, so a total
// of -5 gives 1. False, with hits untouched, when the sheet lacks the category.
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

// The file a character was added from, without its folder. A creature has no sheet and is refused,
// which is how buildskill keeps skill rolls to characters.
result<std::string> characterfileof(const encounterstate &state, const std::string &id) {
    const combatant *fighter = findcombatant(state, id);
    if (fighter == nullptr) return nocombatant(state, "target", id);
    if (!fighter->character) return makeerror(errorcode::creaturerolls, "target", validutf8(fighter->name));
    return fighter->from;
}

// Finds the whole id for what was typed. An exact id wins at once, even when others begin with it,
// so lobo-1 is not ambiguous beside lobo-10. Otherwise exactly one combatant must fit: none and
// several are different errors, and an empty text fits no one.
result<std::string> resolveid(const encounterstate &state, const std::string &field, const std::string &text) {
    if (findcombatant(state, text) != nullptr) return text;
    std::vector<std::string> begun;
    for (const combatant &fighter : state.combatants)
        if (!text.empty() && fighter.id.starts_with(text)) begun.push_back(fighter.id);
    // None begins so: a beginning and a creature's number, "lobo-2" for
    // lobo-de-la-estepa-2.
    const size_t dash = text.find_last_of('-');
    uint32_t number;
    if (begun.empty() && dash != std::string::npos && dash > 0 &&
        readnumber(std::string_view(text).substr(dash + 1), 1, 1000000, &number)) {
        // The ending keeps its dash, so "-2" fits lobo-de-la-estepa-2 but not
        // lobo-de-la-estepa-12. The number itself is not used, only tested, so that this second
        // search runs just for texts that end in one.
        const std::string start = text.substr(0, dash), end = text.substr(dash);
        for (const combatant &fighter : state.combatants)
            if (fighter.id.size() > text.size() && fighter.id.starts_with(start) && fighter.id.ends_with(end))
                begun.push_back(fighter.id);
    }
    if (begun.size() == 1) return begun[0];
    if (begun.empty()) return nocombatant(state, field, text);
    return makeerror(errorcode::ambiguousname, field, validutf8(text), {"combatant", joinednames(begun)});
}

// Writes the whole ids back into the request, so it must run before buildaction, whose lookups do
// not complete a shortened id. On a failure, ids resolved before it stay replaced.
std::optional<coreerror> resolveids(const encounterstate &state, encounterrequest *request) {
    const auto resolve = [&state](const char *field, std::string *id) -> std::optional<coreerror> {
        result<std::string> found = resolveid(state, field, *id);
        if (!found) return found.error();
        *id = *found;
        return std::nullopt;
    };
    switch (request->kind) {
        case actionkind::attack:
            if (auto failed = resolve("attacker", &request->attacker)) return failed;
            return resolve("target", &request->target);
        case actionkind::damage:
        case actionkind::remove:
        case actionkind::skill:
            return resolve("id", &request->target);
        case actionkind::initiative: {
            // Sums given as a plain list name no one, so there is nothing to resolve.
            if (request->dice.find('=') == std::string::npos) return std::nullopt;
            std::string whole;
            std::string_view rest = request->dice;
            for (;;) {
                const size_t comma = rest.find(',');
                const std::string_view item = rest.substr(0, comma);
                const size_t equals = item.find('=');
                std::string id(item.substr(0, equals));
                // The list is rebuilt item by item, with "bre=14,tor=9" becoming
                // "brenna=14,tor=9". An item without '=' is copied as it stands, for sumsbyid to
                // refuse with its own error.
                if (equals != std::string_view::npos)
                    if (auto failed = resolve("dice", &id)) return failed;
                whole += (whole.empty() ? "" : ",") + id +
                         std::string(equals == std::string_view::npos ? "" : item.substr(equals));
                if (comma == std::string_view::npos) break;
                rest = rest.substr(comma + 1);
            }
            request->dice = whole;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// Builds the error for an id that fits no one, used both for requests and for log lines being
// replayed. It points to the nearest ids there are, or says that the encounter has none yet.
coreerror nocombatant(const encounterstate &state, const std::string &field, const std::string &id) {
    std::vector<std::string> ids;
    for (const combatant &fighter : state.combatants) ids.push_back(fighter.id);
    return makeerror(errorcode::nocombatant, field, validutf8(id),
                     {ids.empty() ? std::string(": the encounter has none yet") : nearestclause(ids, id)});
}

// These are the kinds for which buildaction dereferences its tables. A kind that starts to use
// them there must be added here too.
bool needstables(actionkind kind) {
    return kind == actionkind::add || kind == actionkind::initiative || kind == actionkind::attack ||
           kind == actionkind::skill;
}

// Returns the first problem found, or an empty text when the groups of tables that the kind uses
// are ready. A skill roll needs only the maneuvers; the other kinds are tested against both the
// combat and the encounter tables.
std::string encountertableproblem(const ruletables &tables, actionkind kind) {
    if (kind == actionkind::skill) return groupproblem(tables, rulegroup::maneuvers);
    for (const rulegroup group : {rulegroup::combat, rulegroup::encounters}) {
        const std::string problem = groupproblem(tables, group);
        if (!problem.empty()) return problem;
    }
    return "";
}

// Holds the refusals that the request alone decides, without the state, the tables or a sheet.
// What depends on those is refused later, in buildaction.
std::optional<coreerror> checkrequest(const encounterrequest &request) {
    // Initiative given by id may leave the rest to a seed.
    const bool byid = request.kind == actionkind::initiative && request.dice.find('=') != std::string::npos;
    if (request.seed && !request.dice.empty() && !byid) return makeerror(errorcode::notboth, "dice", "", {"seed"});
    // An add must name exactly one source. None and more than one are refused by the same error.
    const int asked =
        int{!request.character.empty()} + int{!request.creature.empty()} + int{request.oneoff.has_value()};
    if (request.kind == actionkind::add && asked != 1)
        return makeerror(errorcode::addwhat, "character", "", {"creature", "name"});
    // The ids of creatures are made from the name, and without letters or digits the first would
    // be just "-1".
    if (request.oneoff && idof(request.oneoff->name).empty())
        return makeerror(errorcode::badvalue, "name", "names no one: give letters or digits");
    if (request.oneoff && request.oneoff->hits < 1)
        return makeerror(errorcode::badnumber, "hits", std::to_string(request.oneoff->hits),
                         {"1", std::to_string(MAXENCOUNTERHITS)});
    if (request.kind == actionkind::damage) {
        const wound &applied = request.applied;
        const criticaleffects &effects = applied.effects;
        if (applied.penaltyrounds > 0 && effects.penalty == 0)
            return makeerror(errorcode::roundswithout, "rounds", "", {"penalty"});
        // Clearing a kind of condition or waking the target counts as doing something, even with
        // the numbers at 0.
        if (effects.hits == 0 && effects.stun == 0 && effects.bleed == 0 && effects.penalty == 0 &&
            applied.cleared.empty() && !applied.wake)
            return makeerror(errorcode::damagenothing, "hits", "", {"stun", "bleed", "penalty"});
    }
    return std::nullopt;
}

// Turns a request into the action to log, without changing state. All chance and all lookups in
// tables and sheets happen here and their results go into the action, so that replaying it needs
// neither. tables must not be null for the kinds of needstables; for an add, a sheet means a
// character and its absence a creature.
result<encounteraction> buildaction(const encounterrequest &request, const encounterstate &state,
                                    const ruletables *tables, const charactersheet *sheet, bool record) {
    encounteraction action;
    action.kind = request.kind;
    if (record) action.time = utcnow();
    std::optional<coreerror> failed;
    switch (request.kind) {
        case actionkind::add:
            failed = sheet != nullptr ? addcharacter(*tables, request, *sheet, state, &action)
                                      : addcreatures(*tables, request, state, &action);
            break;
        case actionkind::initiative:
            failed = rollinitiative(*tables, request, state, &action);
            break;
        case actionkind::attack:
            failed = buildattack(*tables, request, state, record, &action);
            break;
        case actionkind::skill:
            failed = buildskill(*tables, request, state, sheet, &action);
            break;
        case actionkind::damage:
            if (findcombatant(state, request.target) == nullptr) return nocombatant(state, "id", request.target);
            action.target = request.target;
            action.applied = request.applied;
            break;
        case actionkind::next: {
            // The summary of the round's end it brings, worked out on a copy.
            encounterstate after = state;
            std::vector<roundevent> summary;
            action.endround = request.endround;
            if (auto refused = advance(&after, action.endround, &summary)) return *refused;
            // Only endround changes the round's number, so the comparison shows whether the round
            // ended, also when just the next turn was asked for and no one was left to act.
            if (after.round != state.round) action.summary = std::move(summary);
            break;
        }
        case actionkind::remove:
            if (findcombatant(state, request.target) == nullptr) return nocombatant(state, "id", request.target);
            action.target = request.target;
            break;
        case actionkind::create:
        case actionkind::undo:
            break;
    }
    if (failed) return *failed;
    return action;
}

// The one way an action changes a state, for a new action and a replayed one alike. It works from
// the action and the state alone, with no dice or tables, so the same log gives the same state
// each time.
std::optional<coreerror> applyaction(encounterstate *state, const encounteraction &action) {
    // The work is done on a copy that replaces the state only at the end. A refused action, even
    // one refused halfway, so leaves the state as it was, which the replay's push and pop rely on.
    encounterstate changed = *state;
    std::optional<coreerror> failed;
    std::vector<roundevent> ignored;  // the line holds the summary it was written with
    combatant *target = nullptr;
    if (action.kind == actionkind::attack || action.kind == actionkind::damage || action.kind == actionkind::remove ||
        action.kind == actionkind::skill) {
        // Looked up in the copy, since the pointer is written through below and must not reach the
        // state passed in.
        target = findmutable(&changed, action.target);
        if (target == nullptr) return nocombatant(changed, "target", action.target);
    }
    switch (action.kind) {
        case actionkind::create:
        case actionkind::undo:
            return makeerror(errorcode::internal, "",
                             std::string("a ") + actionname(action.kind) + " action is not applied to a state");
        case actionkind::add:
            failed = addcombatants(&changed, action.added);
            break;
        case actionkind::initiative:
            failed = setinitiative(&changed, action.rolls);
            break;
        case actionkind::attack:
            // The attacker only has to be in the encounter. Whether it could attack was settled by
            // buildattack, and is not judged again when the line is applied.
            if (findcombatant(changed, action.attacker) == nullptr)
                return nocombatant(changed, "attacker", action.attacker);
            applywound(target, action.applied);
            // The target may be the one whose turn it is, and the wound may have put it out of the
            // fight; the turn then moves on.
            passfallen(&changed);
            break;
        case actionkind::damage:
            applywound(target, action.applied);
            passfallen(&changed);
            break;
        case actionkind::next:
            failed = advance(&changed, action.endround, &ignored);
            break;
        case actionkind::remove:
            removecombatant(&changed, target);
            break;
        case actionkind::skill:  // a roll: it changes nothing, and is logged for the table
            break;
    }
    if (!failed) *state = std::move(changed);
    return failed;
}
