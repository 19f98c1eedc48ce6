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
enum class creatureview { hits, wounds, hidden };

std::string esc(std::string_view text) {
    return htmlescape(text);
}

std::string plural(int64_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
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
// view) with its wounds in words.
std::string card(const combatant &fighter, bool acting, bool full) {
    std::string classes = "combatant";
    if (acting) classes += " acting";
    if (isout(fighter)) classes += " out";
    std::string html = "<li class=\"" + classes + "\" data-id=\"" + esc(fighter.id) + "\"" +
                       (acting ? " aria-current=\"step\"" : "") + "><div class=\"who\"><b>" + esc(fighter.name) +
                       "</b> <small>" + esc(fighter.id) + "</small>";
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
    std::string html = "<section id=\"tracker\" data-encounter=\"" + esc(name) + "\" aria-live=\"polite\">";
    html += "<h2>Round " + std::to_string(state.round);
    if (state.turn < order.size()) html += ": " + esc(state.combatants[order[state.turn]].name) + " acts";
    html += "</h2>\n";
    if (const std::optional<std::string> over = winningside(state))
        html += "<p class=\"over\" id=\"over\">The fight is over: the " + esc(*over) + " stand.</p>\n";
    if (!log.problems.empty())
        html += "<p class=\"problem\">" + plural(static_cast<int64_t>(log.problems.size()), "line", "lines") +
                " of the log skipped: " + esc(log.problems[0].message) + " (line " +
                std::to_string(log.problems[0].line) + ")</p>";
    html += "<ol class=\"order\">\n";
    for (size_t place = 0; place < order.size(); place++) {
        const combatant &fighter = state.combatants[order[place]];
        if (!fighter.character && view == creatureview::hidden) continue;
        html += card(fighter, place == state.turn, fighter.character || view == creatureview::hits);
    }
    html += "</ol>";
    if (order.empty()) html += "<p class=\"note\">No combatants yet.</p>";
    return html + "</section>\n";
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

std::string field(const char *label, const char *name, const char *extra) {
    return std::string("<label>") + label + " <input name=\"" + name + "\" " + extra + "></label>";
}

std::string numberfield(const char *label, const char *name) {
    return field(label, name, "inputmode=\"numeric\" pattern=\"-?[0-9]*\" autocomplete=\"off\" size=\"4\"");
}

// The game master's forms: each sends one action (data-action) with its
// fields as the action's members. The attack and the skill roll start on
// who acts now; the page keeps a combatant the game master picked.
std::string controls(const servecontext &context, const encounterlog &log) {
    const encounterstate &state = log.state;
    const std::vector<size_t> order = actingorder(state);
    const size_t now = state.turn < order.size() ? order[state.turn] : NOBODY;
    const std::string people = options(state, order, NOBODY);
    std::string html = "<section id=\"controls\" aria-label=\"Actions\">\n<div class=\"buttons\">";
    html += "<form data-action=\"next\"><button type=\"submit\" class=\"primary\">Next turn</button></form>";
    html +=
        "<form data-action=\"next\"><input type=\"hidden\" name=\"round\" value=\"true\">"
        "<button type=\"submit\">Next round</button></form>";
    html += "<form data-action=\"initiative\" class=\"inline\">" +
            field("Dice at the table", "dice", "autocomplete=\"off\" placeholder=\"brenna=14,tor=9\" size=\"14\"") +
            "<button type=\"submit\">Roll initiative</button></form>";
    // Undo stands apart and asks first, naming what it takes back.
    if (log.last)
        html += "<form data-action=\"undo\" class=\"apart\" data-confirm=\"" +
                esc("Undo: " + actiontext(*log.last, state) + "?") + "\"><button type=\"submit\">Undo…</button></form>";
    html += "</div>\n";
    html += "<div id=\"actionresult\" class=\"result\" role=\"status\"></div>\n";

    html += "<form data-action=\"attack\" class=\"roller\" id=\"attackform\"><h3>Attack</h3>";
    html += "<label>Attacker <select name=\"attacker\" data-follows-turn>" + options(state, order, now) +
            "</select></label>";
    html += "<label>Target <select name=\"target\">" + options(state, order, firsttarget(state, order, now)) +
            "</select></label>";
    html += field("Weapon", "weapon", "list=\"weapons\" autocomplete=\"off\" placeholder=\"its first\"");
    html += numberfield("Parry", "parry") + numberfield("Modifier", "modifier");
    html += field("Dice at the table", "dice", "autocomplete=\"off\" placeholder=\"88,40\" size=\"8\"");
    html += numberfield("Seed", "seed");
    html += "<label class=\"check\"><input type=\"checkbox\" name=\"force\"> Even if out of the fight</label>";
    html += "<button type=\"submit\" class=\"primary\">Attack</button></form>\n<datalist id=\"weapons\">";
    for (const weaponentry &weapon : weaponsof(context.rules)) html += "<option value=\"" + esc(weapon.name) + "\">";
    html += "</datalist>\n";

    html += "<form data-action=\"skill\" class=\"roller\" id=\"skillform\"><h3>Skill roll</h3>";
    html += "<label>Character <select name=\"id\">" + options(state, order, now, /*charactersonly=*/true) +
            "</select></label>";
    html += field("Skill", "skill", "required autocomplete=\"off\"");
    html += field("Difficulty", "difficulty", "list=\"difficulties\" autocomplete=\"off\"");
    html += numberfield("Seed", "seed");
    html += "<button type=\"submit\">Roll</button></form>\n<datalist id=\"difficulties\">";
    for (const difficultyentry &difficulty : difficultiesof(context.rules))
        html += "<option value=\"" + esc(difficulty.name) + "\">";
    html += "</datalist>\n";

    html += "<form data-action=\"damage\" class=\"roller\" id=\"adjustform\"><h3>Adjust</h3>";
    html += "<label>Combatant <select name=\"id\">" + people + "</select></label>";
    html += numberfield("Hits", "hits") + numberfield("Stun rounds", "stun") + numberfield("Bleed", "bleed") +
            numberfield("Penalty", "penalty") + numberfield("Rounds", "rounds");
    html += "<button type=\"submit\">Apply</button></form>\n";

    html +=
        "<form data-action=\"add\" class=\"roller\"><h3>Add a creature</h3><label>Creature <select "
        "name=\"creature\">";
    for (const creatureentry &creature : creaturesof(context.rules))
        html += "<option>" + esc(creature.name) + "</option>";
    html += "</select></label>" +
            field("Count", "count", "inputmode=\"numeric\" pattern=\"[0-9]*\" size=\"3\" value=\"1\"");
    html += "<button type=\"submit\">Add</button></form>\n";
    html +=
        "<form data-action=\"add\" class=\"roller\"><h3>Add a character</h3><label>Character <select "
        "name=\"character\">";
    for (const std::string &file : listcharacters(&context.store)) html += "<option>" + esc(file) + "</option>";
    html += "</select></label><button type=\"submit\">Add</button></form>\n";

    html += "<form data-action=\"remove\" class=\"roller\"><h3>Remove</h3><label>Combatant <select name=\"id\">" +
            people + "</select></label><button type=\"submit\">Remove</button></form>\n";
    return html + "</section>\n";
}

bool readfor(servecontext &context, const std::string &name, encounterlog *log, httpresponse &response) {
    result<encounterlog> read = context.encountersfd >= 0
                                    ? showencounter(context.encountersfd, name, &context.encounterreplays)
                                    : result<encounterlog>(makeerror(errorcode::noencounter, "", name));
    if (read) {
        *log = std::move(*read);
        return true;
    }
    response.status = httpstatus(read.error());
    sendpage(response, pagestart("No encounter", "encounter") + "<main><h1>No encounter " + esc(name) +
                           "</h1><p class=\"problem\">" + esc(errortext(read.error(), membername)) + "</p></main>\n" +
                           pageend());
    return false;
}

}  // namespace

std::string encounterlist(const servecontext &context) {
    std::string html = "<section id=\"encounters\"><h2>Encounters</h2><ul class=\"encounterlist\">";
    const std::vector<std::string> names = listencounters(context);
    for (const std::string &name : names)
        html += "<li><a href=\"/encounter/" + urlsegment(name) + "\">" + esc(name) + "</a> · <a href=\"/encounter/" +
                urlsegment(name) + "/view\">players' view</a></li>";
    if (names.empty()) html += "<li class=\"note\">None yet.</li>";
    html +=
        "</ul><form id=\"newencounter\" class=\"roller\"><label>New encounter <input name=\"name\" "
        "required pattern=\"[A-Za-z0-9_.\\-]+\" placeholder=\"pelea.enc\" autocomplete=\"off\"></label>"
        "<button type=\"submit\">Create</button></form></section>\n";
    return html;
}

void encounterpage(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &name = args.params[0];
    encounterlog log;
    if (!readfor(context, name, &log, response)) return;
    const std::string view = "/encounter/" + urlsegment(name) + "/view";
    std::string html = pagestart(name, "encounter") + "<main class=\"encounter\">\n<h1>Encounter " + esc(name) +
                       "</h1>\n<p class=\"note\">Players' view: <a href=\"" + view +
                       "\">creatures' wounds in words</a>, "
                       "<a href=\"" +
                       view + "?creatures=hits\">with their hits</a>, <a href=\"" + view +
                       "?creatures=hidden\">without creatures</a>.</p>\n<div class=\"tracking\">" +
                       tracker(name, log, creatureview::hits) + controls(context, log) + "</div>\n</main>\n";
    sendpage(response, html + pageend());
}

void encounterview(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &name = args.params[0];
    encounterlog log;
    if (!readfor(context, name, &log, response)) return;
    creatureview view = creatureview::wounds;
    const std::string &target = args.request.target;
    for (size_t at = target.find('?'); at != std::string::npos; at = target.find('&', at + 1)) {
        const std::string parameter = target.substr(at + 1, target.find('&', at + 1) - at - 1);
        if (parameter == "creatures=hits") view = creatureview::hits;
        if (parameter == "creatures=hidden") view = creatureview::hidden;
    }
    sendpage(response, pagestart(name, "view") + "<main class=\"encounter\">\n<h1>Encounter " + esc(name) + "</h1>\n" +
                           tracker(name, log, view) + "</main>\n" + pageend());
}
