// Fights played from an encounter's state by the tracker's rules, action by
// action in memory, and the odds counted from them.
#include "core/encounter/simulate.h"

#include <algorithm>
#include <cstdio>

#include "core/base/json.h"
#include "core/base/seeds.h"
#include "core/base/text.h"
#include "core/encounter/encounterrules.h"
#include "quorlen/quorlen.h"

namespace {

// The sides of a state, in the order their first combatant was added.
std::vector<std::string> sidesof(const encounterstate &state) {
    // The place of a side in this list is also its index in the win counts of simulatefights.
    std::vector<std::string> sides;
    for (const combatant &fighter : state.combatants)
        if (std::find(sides.begin(), sides.end(), fighter.side) == sides.end()) sides.push_back(fighter.side);
    return sides;
}

// Over: no two sides have a combatant still standing.
bool fightover(const encounterstate &state) {
    // Those standing so far all share one side, so comparing with the last one seen is enough.
    // With no one standing the fight is over as well.
    const std::string *standing = nullptr;
    for (const combatant &fighter : state.combatants) {
        if (isout(fighter)) continue;
        if (standing != nullptr && *standing != fighter.side) return false;
        standing = &fighter.side;
    }
    return true;
}

// The first enemy of fighter still standing, in the order added, or null.
const combatant *firstenemy(const encounterstate &state, const combatant &fighter) {
    // Fighter itself is skipped by the test of sides. The pointer leads into the state's own list,
    // so it must not be used after an action has changed the state.
    for (const combatant &other : state.combatants)
        if (other.side != fighter.side && !isout(other)) return &other;
    return nullptr;
}

// The weapon of the highest offensive bonus (the first of equals), or null.
const weaponuse *bestweapon(const combatant &fighter) {
    const weaponuse *best = nullptr;
    // The strict comparison is what keeps the first of equals.
    for (const weaponuse &use : fighter.weapons)
        if (best == nullptr || use.ob > best->ob) best = &use;
    return best;
}

// Initiative is rolled when no one standing has one and the turn is at the
// start of the round.
bool roundstarts(const encounterstate &state) {
    const std::vector<size_t> order = actingorder(state);
    // The round's first turn belongs to the first combatant in order who is not out. With place 0
    // out and place 1 standing, turn 1 is the start of the round.
    size_t first = 0;
    while (first < order.size() && isout(state.combatants[order[first]])) first++;
    // One standing combatant with a roll is enough to keep the present order. Rolls of those
    // already out are ignored.
    for (const combatant &fighter : state.combatants)
        if (!isout(fighter) && fighter.initiative) return false;
    return state.turn == first;
}

// What a played fight keeps: the state, the dice and who sees its requests.
struct fight {
    // The tables and the observer are references, so the caller must keep both alive while the
    // fight is played. The state is a copy, and the caller's encounter stays as it was.
    const ruletables &tables;
    encounterstate state;
    quorlen_dicegenerator dice;
    const std::function<void(const encounterrequest &)> &observe;

    // The cost so far in counted units, not in time, which makes it the same on every machine.
    uint64_t work = 0;

    // Builds the action request asks and applies it to the state.
    std::optional<coreerror> act(const encounterrequest &request) {
        // An empty std::function would throw when called. The observer is told before the action
        // is built, so it also sees a request that is then refused.
        if (observe) observe(request);
        // An action costs a fixed amount plus one for each combatant, so crowded fights reach the
        // bound of a simulation sooner.
        work += ACTIONWORK + state.combatants.size();
        // No sheet is passed, since a fight asks only for initiative, attack and next. The last
        // argument leaves out the record, which a fight in memory never writes.
        result<encounteraction> built = buildaction(request, state, &tables, nullptr, false);
        if (!built) return built.error();
        return applyaction(&state, *built);
    }

    encounterrequest seeded(actionkind kind) {
        encounterrequest request;
        request.kind = kind;
        // Every seed of the fight is drawn from its one generator, so the fight's seed and
        // starting state settle every roll. Another draw anywhere would change all the rolls after
        // it.
        request.seed = quorlen_nextdicevalue(&dice);
        return request;
    }
};

double share(uint64_t count, uint32_t fights) {
    // The cast makes this a division of doubles: 1 of 4 gives 0.25, where whole numbers would give
    // 0.
    return fights > 0 ? static_cast<double>(count) / fights : 0;
}

std::string percent(double value) {
    char text[16];
    // The value is a share from 0 to 1, so 0.5 reads "50.0%" and the longest text, "100.0%", fits
    // well within the buffer.
    std::snprintf(text, sizeof text, "%.1f%%", value * 100);
    return text;
}

}  // namespace

uint64_t fightseed(uint32_t seed, uint32_t index) {
    // The seed fills the high 32 bits and the index the low ones, so no two pairs give the same
    // fight: seed 1 with index 2 gives 4294967298. The seed is widened before the shift, which
    // would be undefined on 32 bits.
    return (uint64_t{seed} << 32) | index;
}

result<fightend> playfight(const ruletables &tables, const encounterstate &state, uint64_t seed,
                           const std::function<void(const encounterrequest &)> &observe) {
    // The values follow the order of the members of fight, so a member added or moved there must
    // be matched here.
    fight played{tables, state, {}, observe, 0};
    quorlen_seeddice(&played.dice, seed);
    // A reference to the played state, so each action applied by act shows in it at once.
    encounterstate &now = played.state;
    const int32_t first = now.round;
    fightend end;
    bool endedinround = false;
    // Two sides that cannot finish each other would go on for ever, so the rounds played are
    // bounded, and the round number stays within the tracker's own limit.
    while (!fightover(now) && now.round - first < MAXFIGHTROUNDS && now.round < MAXROUND) {
        // This comes before the order is read below, because the rolls change who acts.
        if (roundstarts(now))
            if (auto failed = played.act(played.seeded(actionkind::initiative))) return *failed;
        const std::vector<size_t> order = actingorder(now);
        // The turn is held to the last place. The list cannot be empty here, as the loop runs only
        // while two sides are standing.
        const combatant &acting = now.combatants[order[std::min<size_t>(now.turn, order.size() - 1)]];
        const combatant *target = firstenemy(now, acting);
        const weaponuse *weapon = bestweapon(acting);
        // A combatant who is out, stunned, held to parrying, unarmed or without an enemy makes no
        // attack, and its turn just passes.
        if (!isout(acting) && target != nullptr && weapon != nullptr && !hascondition(acting, conditionkind::stun) &&
            !hascondition(acting, conditionkind::parryonly)) {
            encounterrequest attack = played.seeded(actionkind::attack);
            // The ids and the weapon are copied into the request before act changes the state that
            // acting, target and weapon point into. None of the three is read after that.
            attack.attacker = acting.id;
            attack.target = target->id;
            attack.weapon = weapon->weapon;
            if (auto failed = played.act(attack)) return *failed;
            // The fight stops in the middle of the round, with no next to close it, so this round
            // has to be counted by hand below.
            if (fightover(now)) {
                endedinround = true;
                break;
            }
        }
        encounterrequest next;
        next.kind = actionkind::next;
        if (auto failed = played.act(next)) return *failed;
    }
    // A fight that starts in round 3 and is settled by an attack in round 5 took 5 - 3 + 1 = 3
    // rounds. One that was over before it began took 0.
    end.rounds = now.round - first + (endedinround ? 1 : 0);
    end.work = played.work;
    // The winner is read before the state is moved out, since now is that same state.
    end.winner = winningside(now);
    end.state = std::move(now);
    return end;
}

result<simulation> simulatefights(const ruletables &tables, const encounterstate &state,
                                  const simulaterequest &request) {
    if (request.fights < 1 || request.fights > MAXFIGHTS)
        return makeerror(errorcode::badnumber, "fights", std::to_string(request.fights),
                         {"1", std::to_string(MAXFIGHTS)});
    const std::vector<std::string> sides = sidesof(state);
    if (sides.size() < 2) return makeerror(errorcode::simulatesides, "", "the encounter");
    simulation counted;
    counted.asked = request.fights;
    // A seed picked here is kept in the answer, so the same odds can be had again by asking with
    // it.
    counted.seed = request.seed ? *request.seed : entropyseed();
    counted.round = state.round;
    // The counts start at 0 and run parallel to sides and to state.combatants.
    std::vector<uint64_t> wins(sides.size()), out(state.combatants.size()), dead(state.combatants.size());
    uint64_t draws = 0, work = 0;
    std::vector<int32_t> rounds;
    // In the order of their seeds, until the fights asked or the work bound.
    for (uint32_t i = 0; i < request.fights && work < MAXSIMULATIONWORK; i++) {
        result<fightend> end = playfight(tables, state, fightseed(counted.seed, i));
        if (!end) return end.error();
        // A fight without a winner counts as a draw, including one stopped by the bound on rounds
        // with several sides still standing.
        const auto won = end->winner ? std::find(sides.begin(), sides.end(), *end->winner) : sides.end();
        if (won != sides.end())
            wins[static_cast<size_t>(won - sides.begin())]++;
        else
            draws++;
        // A played fight adds and removes no one, so place c is the same combatant in the end
        // state as in the starting one.
        for (size_t c = 0; c < end->state.combatants.size(); c++) {
            out[c] += isout(end->state.combatants[c]);
            dead[c] += isdead(end->state.combatants[c]);
        }
        rounds.push_back(end->rounds);
        // The bound is tested only before a fight, so a fight once begun is played out and counted
        // whole. As work does not depend on time, the same request with the same seed stops after
        // the same number of fights.
        work += end->work;
    }
    // The shares are taken of the fights played, not of those asked, so they stay right when the
    // bound cut the run short.
    counted.fights = static_cast<uint32_t>(rounds.size());
    for (size_t s = 0; s < sides.size(); s++) counted.sides.push_back({sides[s], share(wins[s], counted.fights)});
    counted.draws = share(draws, counted.fights);
    for (size_t c = 0; c < state.combatants.size(); c++)
        counted.combatants.push_back({state.combatants[c].id, state.combatants[c].name, share(out[c], counted.fights),
                                      share(dead[c], counted.fights)});
    // The ranks below read places in sorted order.
    std::sort(rounds.begin(), rounds.end());
    // By nearest rank: the value at place ceil(p * n), from 1.
    const auto rank = [&rounds](uint64_t percent) {
        // Adding 99 rounds the division up. For 7 fights the median is place (350 + 99) / 100 = 4
        // and the 90th percentile place (630 + 99) / 100 = 7, read at indexes 3 and 6.
        const uint64_t place = (percent * rounds.size() + 99) / 100;
        return rounds[static_cast<size_t>(std::max<uint64_t>(place, 1) - 1)];
    };
    counted.medianrounds = rank(50);
    counted.p90rounds = rank(90);
    return counted;
}

result<simulation> simulateencounter(int dirfd, const std::string &name, const simulaterequest &request,
                                     const encountersources &sources, encountercache *cache) {
    // Checked here as well as in simulatefights, so a bad number is refused before the log is read
    // or the tables are loaded.
    if (request.fights < 1 || request.fights > MAXFIGHTS)
        return makeerror(errorcode::badnumber, "fights", std::to_string(request.fights),
                         {"1", std::to_string(MAXFIGHTS)});
    result<encounterlog> log = showencounter(dirfd, name, cache);
    if (!log) return log.error();
    // Asked before the tables are fetched, and with the encounter's name, which simulatefights
    // does not know.
    if (sidesof(log->state).size() < 2) return makeerror(errorcode::simulatesides, "", name);
    result<const ruletables *> tables = sources.tables();
    if (!tables) return tables.error();
    return simulatefights(**tables, log->state, request);
}

result<simulaterequest> simulaterequestfromjson(const nlohmann::json &body) {
    if (!body.is_object()) return makeerror(errorcode::badtype, "body", "", {"an object"});
    simulaterequest request;
    struct member {
        const char *key;
        uint32_t low, high;
    };
    for (const member &each : {member{"fights", 1, MAXFIGHTS}, member{"seed", 0, UINT32_MAX}}) {
        const auto found = body.find(each.key);
        // A null seed counts as not given, so one is picked later. A null number of fights goes on
        // to the range test and is refused. Members with other names are not looked at.
        if (found == body.end() || (found->is_null() && std::string_view(each.key) == "seed")) continue;
        // Each kind of number is compared in its own type, so a huge unsigned one does not wrap to
        // a negative and a negative one does not wrap to a huge one. A number with a fraction,
        // even 10.0, is refused.
        const bool inrange =
            found->is_number_unsigned()
                ? found->get<uint64_t>() >= each.low && found->get<uint64_t>() <= each.high
                : found->is_number_integer() && found->get<int64_t>() >= each.low && found->get<int64_t>() <= each.high;
        if (!inrange)
            return makeerror(errorcode::badnumber, each.key, jsonvaluetext(*found),
                             {std::to_string(each.low), std::to_string(each.high)});
        // The range test has passed, so the value is not negative and fits in 32 bits.
        const auto value = static_cast<uint32_t>(found->get<uint64_t>());
        if (std::string_view(each.key) == "fights")
            request.fights = value;
        else
            request.seed = value;
    }
    return request;
}

nlohmann::ordered_json simulationjson(const simulation &result) {
    nlohmann::ordered_json sides = nlohmann::ordered_json::array();
    // Wins, draws, out and dead are written as shares from 0 to 1. Only the text turns them into
    // percentages.
    for (const sidewins &side : result.sides) sides.push_back({{"side", side.side}, {"wins", side.wins}});
    nlohmann::ordered_json combatants = nlohmann::ordered_json::array();
    for (const combatantfate &fate : result.combatants)
        combatants.push_back({{"id", fate.id}, {"name", fate.name}, {"out", fate.out}, {"dead", fate.dead}});
    return {{"fights", result.fights},  {"seed", result.seed},
            {"asked", result.asked},    {"round", result.round},
            {"sides", sides},           {"draws", result.draws},
            {"combatants", combatants}, {"rounds", {{"median", result.medianrounds}, {"p90", result.p90rounds}}}};
}

std::string simulationtext(const simulation &result) {
    std::string text = plural(result.fights, "fight", "fights") + " from round " + std::to_string(result.round) +
                       " (seed " + std::to_string(result.seed) + ")";
    if (result.fights < result.asked)
        text += ", of the " + std::to_string(result.asked) + " asked: the rest would take too long";
    text += "\n";
    // Sides, the draw and combatants share one width, so their figures stand in one column.
    size_t width = displaywidth("draw");
    for (const sidewins &side : result.sides) width = std::max(width, displaywidth(validutf8(side.side)));
    for (const combatantfate &fate : result.combatants) width = std::max(width, displaywidth(validutf8(fate.name)));
    const auto column = [width](const std::string &name) { return "  " + padded(validutf8(name), width) + "  "; };
    for (const sidewins &side : result.sides) text += column(side.side) + "win " + percent(side.wins) + "\n";
    // The four spaces stand in for "win ", which keeps the draw's percentage under those of the
    // sides.
    text += column("draw") + "    " + percent(result.draws) + "\n";
    for (const combatantfate &fate : result.combatants)
        text += column(fate.name) + "out " + percent(fate.out) + ", dead " + percent(fate.dead) + "\n";
    text += "Rounds: median " + std::to_string(result.medianrounds) + ", 90th percentile " +
            std::to_string(result.p90rounds) + "\n";
    return text;
}
