// The attack's act: its preconditions in their order, the attacker's sheet
// and the combat rules read through the source, the dice drawn or read.
#include "core/combat/attackact.h"

#include "core/base/seeds.h"
#include "core/condition/conditionfile.h"
#include "core/rolls/skillact.h"

// Resolves an attack in a fixed order: checks on the request alone, then its numbers and dice
// text, then the combat tables and the attacker's sheet and condition through the source, and last
// the dice. Each failure returns at once, so no seed is drawn unless all earlier steps succeeded.
// nameattack takes the request with its numbers filled in and returns the one that resolveattack
// works on; attackasked later reads the checked numbers from that same request.
result<attackdone> attackact(gamesource &source, const attackask &ask) {
    if (ask.dice && ask.seed) return makeerror(errorcode::notboth, "dice", "", {"seed"});
    if (ask.attacker && ask.ob) return makeerror(errorcode::notboth, "attacker", "", {"ob"});
    if (!ask.attacker && !ask.ob) return makeerror(errorcode::oneof, "attacker", "", {"ob"});
    if (!ask.skill.empty() && !ask.attacker) return makeerror(errorcode::needs, "skill", "", {"attacker"});
    if (ask.weapon.empty()) return makeerror(errorcode::missingfield, "weapon", "");
    if (ask.armor.empty()) return makeerror(errorcode::missingfield, "armor", "");
    // An absent attacker goes in as an empty text, so one loop covers all four names, and the
    // first refusal in this order is returned.
    for (const auto &[field, name] : {std::pair<const char *, std::string>{"weapon", ask.weapon},
                                      {"armor", ask.armor},
                                      {"skill", ask.skill},
                                      {"attacker", ask.attacker.value_or("")}})
        if (std::optional<coreerror> refused = longname(field, {name})) return *refused;
    // The size is checked before readd100s, so no more than MAXDICETEXT bytes are ever parsed.
    if (ask.dice && ask.dice->size() > MAXDICETEXT)
        return makeerror(errorcode::toomanydice, "dice", "", {std::to_string(MAXDICETEXT) + " bytes"});
    attackrequest request;
    request.odds = ask.odds;
    // An absent text is no error and leaves *value at the request's default; *value is written
    // only after a good read.
    const auto number = [](const char *field, const std::optional<numbertext> &text, int32_t min, int32_t *value) {
        if (!text) return std::optional<coreerror>();
        result<int32_t> read = numberfield(field, *text, min, MAXATTACKBONUS);
        if (!read) return std::optional<coreerror>(read.error());
        *value = *read;
        return std::optional<coreerror>();
    };
    // All three are read before the loop starts, so with both ob and db wrong it is ob that is
    // reported. Only parry has 0 as its lowest value.
    for (const std::optional<coreerror> &refused :
         {number("ob", ask.ob, -MAXATTACKBONUS, &request.ob), number("db", ask.db, -MAXATTACKBONUS, &request.db),
          number("parry", ask.parry, 0, &request.parry)})
        if (refused) return *refused;
    result<std::vector<int32_t>> modifiers =
        numberfields("modifiers", ask.modifiers, -MAXATTACKBONUS, MAXATTACKBONUS, MAXMODIFIERS);
    if (!modifiers) return modifiers.error();
    request.modifiers = *modifiers;
    std::vector<uint32_t> dice;
    if (ask.dice) {
        result<std::vector<uint32_t>> read = readd100s(*ask.dice, "dice");
        if (!read) return read.error();
        dice = *read;
    }
    result<const ruletables *> rules = rulesfor(source, rulegroup::combat);
    if (!rules) return rules.error();
    // Stays null when ob was given instead, and nameattack then gets a null sheet.
    std::shared_ptr<const charactersheet> sheet;
    if (ask.attacker) {
        result<sheetlist> read = readsheets(source, {*ask.attacker}, "attacker");
        if (!read) return read.error();
        sheet = read->front();
    }
    result<attackrequest> named = nameattack(**rules, ask.weapon, ask.armor, sheet.get(), ask.skill, request);
    if (!named) return named.error();
    attackdone done;
    done.request = *named;
    // Written after nameattack because it goes into the request that call returned. A bare ob
    // names no character whose condition could be looked up.
    if (ask.attacker && !ask.nopenalty) {
        result<int32_t> penalty = conditionpenalty(source, *ask.attacker);
        if (!penalty) return penalty.error();
        done.request.penalty = *penalty;
    }
    // done.seed is set only here, so it stays empty for dice the user gave.
    if (!ask.dice) {
        done.seed = ask.seed ? *ask.seed : entropyseed();
        dice = drawattackdice(*done.seed);
    }
    size_t used = 0;
    if (!resolveattack(**rules, done.request, dice, done.seed, &done.result, &used))
        return dicecounterror("dice", dice.size(), used, true);
    // Dice the user gave must be used up exactly: three given and two used is refused. Drawn dice
    // are exempt, as they are drawn before resolveattack tells how many it used.
    if (ask.dice && used != dice.size()) return dicecounterror("dice", dice.size(), used, false);
    return done;
}

// Whether a key appears depends on ask, but ob, db, parry and modifiers take their checked values
// from done.request. A db given as 0 is therefore still written, while an absent one leaves no
// key.
nlohmann::ordered_json attackasked(const attackask &ask, const attackdone &done) {
    nlohmann::ordered_json asked{{"weapon", ask.weapon}, {"armor", ask.armor}};
    if (ask.attacker) asked["attacker"] = *ask.attacker;
    if (ask.ob) asked["ob"] = done.request.ob;
    if (!ask.skill.empty()) asked["skill"] = ask.skill;
    if (ask.db) asked["db"] = done.request.db;
    if (ask.parry) asked["parry"] = done.request.parry;
    if (!ask.modifiers.empty()) asked["modifiers"] = done.request.modifiers;
    if (ask.dice) asked["dice"] = *ask.dice;
    if (ask.odds) asked["odds"] = true;
    if (ask.nopenalty) asked["nopenalty"] = true;
    asked["seed"] = ask.seed ? nlohmann::ordered_json(*ask.seed) : nlohmann::ordered_json();
    return asked;
}
