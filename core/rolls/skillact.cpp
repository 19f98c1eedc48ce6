// The skill roll's act: its preconditions in their order, the sheets and
// the rules read through the source, the dice drawn or read.
#include "core/rolls/skillact.h"

#include "core/base/seeds.h"
#include "core/condition/conditionfile.h"

// Runs a skill roll from request to result, stopping at the first refusal. Checks that need no
// file come first, then the rules, the difficulty and the sheets are read, and the dice are rolled
// last, so a refused request has drawn nothing. The sheets and the skills are parallel lists in
// the order of the characters named, and rollskillsof relies on that order to deal the dice. The
// result keeps a pointer to the rules, so they must outlive it.
result<skilldone> skillact(gamesource &source, const skillask &ask) {
    if (ask.dice && ask.seed) return makeerror(errorcode::notboth, "dice", "", {"seed"});
    if (ask.skill.empty()) return makeerror(errorcode::missingfield, "skill", "");
    if (ask.characters.empty()) return makeerror(errorcode::missingfield, "characters", "");
    for (const auto &[field, names] : {std::pair<const char *, std::vector<std::string>>{"skill", {ask.skill}},
                                       {"difficulty", {ask.difficulty}},
                                       {"characters", ask.characters}})
        if (std::optional<coreerror> refused = longname(field, names)) return *refused;
    // Bounds the text before it is parsed into numbers.
    if (ask.dice && ask.dice->size() > MAXDICETEXT)
        return makeerror(errorcode::toomanydice, "dice", "", {std::to_string(MAXDICETEXT) + " bytes"});
    skilldone done;
    done.request.moving = ask.moving;
    done.request.odds = ask.odds;
    result<std::vector<int32_t>> modifiers =
        numberfields("modifiers", ask.modifiers, -MAXSKILLMODIFIER, MAXSKILLMODIFIER, MAXMODIFIERS);
    if (!modifiers) return modifiers.error();
    done.request.modifiers = *modifiers;
    std::vector<uint32_t> dice;
    if (ask.dice) {
        result<std::vector<uint32_t>> read = readd100s(*ask.dice, "dice");
        if (!read) return read.error();
        dice = *read;
    }
    result<const ruletables *> rules = rulesfor(source, rulegroup::maneuvers);
    if (!rules) return rules.error();
    done.rules = *rules;
    // An empty difficulty leaves the optional unset, which is not the same as a difficulty whose
    // modifier is 0.
    if (!ask.difficulty.empty()) {
        result<difficultyentry> found = difficultynamed(**rules, ask.difficulty, "difficulty");
        if (!found) return found.error();
        done.request.difficulty = *found;
    }
    result<sheetlist> sheets = readsheets(source, ask.characters);
    if (!sheets) return sheets.error();
    done.sheets = *sheets;
    for (const std::shared_ptr<const charactersheet> &sheet : done.sheets) {
        result<skillbonus> skill = skillnamed(*sheet, ask.skill, "skill");
        if (!skill) return skill.error();
        done.skills.push_back(*skill);
    }
    if (!ask.nopenalty)
        for (size_t i = 0; i < ask.characters.size(); i++) {
            result<int32_t> penalty = conditionpenalty(source, ask.characters[i]);
            if (!penalty) return penalty.error();
            done.skills[i].penalty = *penalty;
        }
    done.input =
        skillinput(ask.skill, done.request.difficulty, done.request.modifiers, ask.moving, ask.dice.value_or(""));
    // The input line is built above this return, so it is filled even when nothing is rolled.
    if (!ask.roll) return done;
    // The seed is stored in the result whether given or drawn, so the caller can repeat the roll
    // with it. With typed dice it stays empty.
    if (!ask.dice) done.seed = ask.seed ? *ask.seed : entropyseed();
    result<std::vector<skillroll>> rolls =
        rollskillsof(**rules, done.request, done.sheets, done.skills, ask.dice ? &dice : nullptr, done.seed);
    if (!rolls) return rolls.error();
    done.rolls = std::move(*rolls);
    return done;
}
