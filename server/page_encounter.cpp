// The encounter pages: the game master's tracker (the acting order with hit
// bars and conditions, the next-turn and next-round buttons, initiative,
// attack and adjust forms, add and undo) and the players' read-only view.
// Both are drawn here from the state the log replays to; the script sends
// each form as one action of the API and draws the tracker anew when the
// event stream announces the encounter changed.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/encounter/encounteractions.h"
#include "core/encounter/encountertext.h"
#include "server/html.h"
#include "server/pages.h"

namespace {

// How the players' view shows the creatures, as the game master links it.
enum class creatureview { hits, wounds, hidden, tracker };  // tracker: the game master's, with hits

std::string esc(std::string_view text) {
    return htmlescape(text);
}

// A wound in words for a creature whose hits the players do not see.
std::string woundlevel(const combatant &fighter) {
    if (isdead(fighter)) return "dead";
    if (isout(fighter)) return "out of the fight";
    if (fighter.hits == fighter.maxhits) return "unhurt";
    return fighter.hits * 2 > fighter.maxhits ? "wounded" : "badly wounded";
}

std::string hitbar(const combatant &fighter) {
    const int32_t shown = std::max(fighter.hits, 0);
    return "<meter class=\"hits\" min=\"0\" max=\"" + std::to_string(fighter.maxhits) + "\" low=\"" +
           std::to_string(fighter.maxhits / 4 + 1) + "\" high=\"" + std::to_string(fighter.maxhits / 2 + 1) +
           "\" optimum=\"" + std::to_string(fighter.maxhits) + "\" value=\"" + std::to_string(shown) +
           "\" aria-label=\"" + esc(fighter.name) + " hits\"></meter>";
}

// One combatant of the order: in full, or (a creature on the players'
// view) with its wounds in words. On the tracker its name is a button that
// makes it the attack's target.
std::string card(const combatant &fighter, bool acting, bool full, bool picking) {
    std::string classes = "combatant";
    if (acting) classes += " acting";
    if (isout(fighter)) classes += " out";
    const std::string name = picking ? "<button type=\"button\" class=\"pick\" aria-pressed=\"false\" data-id=\"" +
                                           esc(fighter.id) + "\" title=\"Make the target\">" + esc(fighter.name) +
                                           "</button>"
                                     : "<b>" + esc(fighter.name) + "</b>";
    std::string html = "<li class=\"" + classes + "\" data-id=\"" + esc(fighter.id) + "\"" +
                       (acting ? " aria-current=\"step\"" : "") + "><div class=\"who\">" + name + " <small>" +
                       esc(fighter.id) + (acting ? ", acts now" : "") + "</small>";
    html += "<span class=\"initiative\">initiative " +
            (fighter.initiative ? std::to_string(*fighter.initiative) : std::string("–")) + "</span></div>";
    if (!full) return html + "<p class=\"wounds\">" + woundlevel(fighter) + "</p></li>\n";
    html += "<div class=\"hitline\">" + hitbar(fighter) + "<span class=\"hitcount\">" + std::to_string(fighter.hits) +
            " / " + std::to_string(fighter.maxhits) + " hits</span></div>";
    std::vector<std::string> items;
    if (isdead(fighter))
        items.push_back("Dead");
    else if (isout(fighter))
        items.push_back("Out of the fight");
    // The penalties' sum, when more than one condition adds to it; a single
    // one says it itself.
    const auto penalties = std::count_if(fighter.conditions.begin(), fighter.conditions.end(),
                                         [](const condition &each) { return each.kind == conditionkind::penalty; });
    if (penalties > 1) items.push_back("Penalty " + std::to_string(penaltyof(fighter)) + " on every roll in all");
    for (const condition &each : fighter.conditions) {
        std::string words = conditionwords(each);
        if (!words.empty()) words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
        items.push_back(words);
    }
    if (!items.empty()) {
        html += "<ul class=\"conditions\">";
        for (const std::string &item : items) html += "<li>" + esc(item) + "</li>";
        html += "</ul>";
    }
    return html + "</li>\n";
}

// The round, who acts, and the order; creatures as view asks.
std::string tracker(const std::string &name, const encounterlog &log, creatureview view) {
    const encounterstate &state = log.state;
    const std::vector<size_t> order = actingorder(state);
    std::string round = "Round " + std::to_string(state.round);
    const bool rolled = std::any_of(state.combatants.begin(), state.combatants.end(),
                                    [](const combatant &fighter) { return fighter.initiative.has_value(); });
    if (state.turn < order.size())
        round += ": " + state.combatants[order[state.turn]].name +
                 (rolled ? " acts" : " acts first by bonus (initiative not rolled yet)");
    if (const std::optional<std::string> over = winningside(state)) round += "; over: the " + *over + " stand";
    std::string problem;
    if (!log.problems.empty())
        problem = "<p class=\"problem\">" + plural(static_cast<int64_t>(log.problems.size()), "line", "lines") +
                  " of the log skipped: " + esc(log.problems[0].message) + " (line " +
                  std::to_string(log.problems[0].line) + ")</p>";
    std::string combatants;
    for (size_t place = 0; place < order.size(); place++) {
        const combatant &fighter = state.combatants[order[place]];
        if (!fighter.character && view == creatureview::hidden) continue;
        combatants += card(fighter, place == state.turn,
                           fighter.character || view == creatureview::hits || view == creatureview::tracker,
                           view == creatureview::tracker);
    }
    return filltemplate(templatepart("encounter.html", "order"),
                        {{"name", name},
                         {"turn", std::to_string(state.round) + "." + std::to_string(state.turn)},
                         {"round", round},
                         {"problem", problem},
                         {"combatants", combatants},
                         {"empty", order.empty() ? std::string(templatepart("encounter.html", "nocombatants")) : ""}});
}

constexpr size_t NOBODY = static_cast<size_t>(-1);

// The combatants (or the characters alone) as a select's options in the
// acting order, the one at place `chosen` selected.
std::string options(const encounterstate &state, const std::vector<size_t> &order, size_t chosen,
                    bool charactersonly = false) {
    std::string html;
    for (const size_t place : order) {
        const combatant &fighter = state.combatants[place];
        if (charactersonly && !fighter.character) continue;
        html += "<option value=\"" + esc(fighter.id) + "\"" + (place == chosen ? " selected" : "") + ">" +
                esc(fighter.name) + "</option>";
    }
    return html;
}

// The target offered first: the first in the order still fighting on the
// other side from who acts (characters against creatures), else the first
// other one still fighting.
size_t firsttarget(const encounterstate &state, const std::vector<size_t> &order, size_t attacker) {
    size_t other = NOBODY;
    for (const size_t place : order) {
        const combatant &fighter = state.combatants[place];
        if (place == attacker || isout(fighter)) continue;
        if (attacker == NOBODY || fighter.character != state.combatants[attacker].character) return place;
        if (other == NOBODY) other = place;
    }
    return other;
}

// The game master's forms: each sends one action (data-action) with its
// fields as the action's members. The attack and the skill roll start on
// who acts now; the page keeps a combatant the game master picked.
std::string controls(const servecontext &context, const encounterlog &log) {
    const encounterstate &state = log.state;
    const std::vector<size_t> order = actingorder(state);
    // What an undo would take back, in the words of its first line.
    std::string undoes;
    if (log.last) {
        undoes = actiontext(*log.last, state);
        undoes.resize(std::min(undoes.find('\n'), undoes.size()));
    }
    const size_t now = state.turn < order.size() ? order[state.turn] : NOBODY;
    std::string weapons, difficulties, creatures, files;
    std::vector<std::string> weaponnames, armors;
    for (const weaponentry &weapon : weaponsof(context.rules)) {
        weapons += "<option value=\"" + esc(weapon.name) + "\">";
        weaponnames.push_back(weapon.name);
    }
    for (const armorentry &armor : armorsof(context.rules)) armors.push_back(armor.name);
    for (const difficultyentry &difficulty : difficultiesof(context.rules))
        difficulties += "<option value=\"" + esc(difficulty.name) + "\">";
    for (const creatureentry &creature : creaturesof(context.rules))
        creatures += "<option>" + esc(creature.name) + "</option>";
    for (const std::string &file : listcharacters(&context.store)) files += "<option>" + esc(file) + "</option>";
    return filltemplate(templatepart("encounter.html", "controls"),
                        {{"turn", std::to_string(state.round) + "." + std::to_string(state.turn)},
                         {"undoes", undoes},
                         {"undoline", undoes.empty() ? std::string("Nothing to undo.") : "Last: " + undoes},
                         {"undoable", undoes.empty() ? " disabled" : ""},
                         {"attackers", options(state, order, now)},
                         {"targets", options(state, order, firsttarget(state, order, now))},
                         {"weapons", weapons},
                         {"weaponnames", optionshtml(weaponnames)},
                         {"armors", optionshtml(armors)},
                         {"characters", options(state, order, now, /*charactersonly=*/true)},
                         {"difficulties", difficulties},
                         {"people", options(state, order, NOBODY)},
                         {"creatures", creatures},
                         {"files", files}});
}

bool readfor(servecontext &context, const routeargs &args, encounterlog *log, httpresponse &response) {
    const std::string &name = args.params[0];
    result<encounterlog> read = context.encountersfd >= 0
                                    ? showencounter(context.encountersfd, name, &context.encounterreplays)
                                    : result<encounterlog>(makeerror(errorcode::noencounter, "", name));
    if (read) {
        *log = std::move(*read);
        return true;
    }
    response.status = httpstatus(read.error());
    const std::string missing =
        filltemplate(templatepart("page.html", "missing"),
                     {{"title", "No encounter " + name}, {"problem", errortext(read.error(), membername)}});
    sendpage(args.request, response,
             pagehtml(requestviewer(context, args.request), "No encounter", "encounter", "", missing));
    return false;
}

}  // namespace

std::string encounterlist(const servecontext &context) {
    std::string items;
    for (const std::string &name : listencounters(context))
        items += filltemplate(templatepart("gm.html", "encounter"), {{"name", name}, {"link", urlsegment(name)}});
    if (items.empty()) items = templatepart("gm.html", "noencounter");
    return filltemplate(templatepart("gm.html", "encounters"), {{"items", items}});
}

void encounterpage(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &name = args.params[0];
    encounterlog log;
    if (!readfor(context, args, &log, response)) return;
    const std::string body =
        filltemplate(templatepart("encounter.html", "tracker"), {{"name", name},
                                                                 {"view", "/encounter/" + urlsegment(name) + "/view"},
                                                                 {"order", tracker(name, log, creatureview::tracker)},
                                                                 {"controls", controls(context, log)}});
    sendpage(args.request, response,
             pagehtml(requestviewer(context, args.request), name, "encounter", "tracker.js", body));
}

void encounterview(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &name = args.params[0];
    encounterlog log;
    if (!readfor(context, args, &log, response)) return;
    creatureview view = creatureview::wounds;
    const std::string &target = args.request.target;
    for (size_t at = target.find('?'); at != std::string::npos; at = target.find('&', at + 1)) {
        const std::string parameter = target.substr(at + 1, target.find('&', at + 1) - at - 1);
        if (parameter == "creatures=hits") view = creatureview::hits;
        if (parameter == "creatures=hidden") view = creatureview::hidden;
    }
    const std::string body =
        filltemplate(templatepart("encounter.html", "view"), {{"name", name}, {"order", tracker(name, log, view)}});
    sendpage(args.request, response, pagehtml(requestviewer(context, args.request), name, "view", "view.js", body));
}
