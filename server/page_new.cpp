// The page that makes a new character: the steps of quorlen new one under
// the other, for a phone first. Each people shows its bonuses, progressions
// and background, each profession its prime stats, training and costs; the
// stats are rolled by the server or typed as rolled at the table; then the
// name. The script (new.js) sends the choices to POST /api/characters and
// opens the new sheet.
#include <string>

#include "core/base/text.h"
#include "core/game/creationtables.h"
#include "server/html.h"
#include "server/pages.h"

namespace {

std::string signedtext(int32_t value) {
    return (value > 0 ? "+" : "") + std::to_string(value);
}

// The ranks a people or a profession starts a character with, as a list.
std::string rankslist(const creationrules &rules, const std::string &from) {
    std::string items;
    for (const startranks &ranks : rules.ranks)
        if (ranks.from == from)
            items += "<li>" + htmlescape(ranks.skill.empty() ? ranks.category : ranks.skill) + " " +
                     std::to_string(ranks.ranks) + "</li>";
    return items.empty() ? "" : "<ul class=\"gives\">" + items + "</ul>";
}

// One choice of a step: a radio button with what it gives beside it.
std::string choice(const char *group, const std::string &name, bool first, const std::string &gives) {
    return "<label class=\"choice\"><input type=\"radio\" name=\"" + std::string(group) + "\" value=\"" +
           htmlescape(name) + "\"" + (first ? " checked" : "") + " required><span><b>" + htmlescape(name) + "</b> " +
           gives + "</span></label>\n";
}

std::string peoplestep(const creationrules &rules, const quorlen_table *stats) {
    std::string html = "<fieldset class=\"step\"><legend>1. People</legend>\n";
    for (size_t p = 0; p < rules.peoples.size(); p++) {
        const peopleentry &people = rules.peoples[p];
        std::string bonuses;
        const int32_t column = stats != nullptr ? quorlen_searchcol(stats, QUORLENCOL_ABREVIATURA) : -1;
        for (uint32_t s = 0; column >= 0 && s < stats->nrows && s < NCHARACTERSTATS; s++)
            if (people.bonuses[s] != 0)
                bonuses += std::string(bonuses.empty() ? "" : ", ") +
                           quorlen_cell(stats, static_cast<uint32_t>(column), static_cast<int32_t>(s)) + " " +
                           signedtext(people.bonuses[s]);
        html += choice("people", people.name, p == 0,
                       "<small>" + htmlescape(bonuses.empty() ? "no bonuses" : bonuses) + "; body " +
                           htmlescape(people.body) + ", power " + htmlescape(people.power) + "</small>" +
                           rankslist(rules, people.name));
    }
    return html + "</fieldset>\n";
}

std::string professionstep(const creationrules &rules) {
    std::string html = "<fieldset class=\"step\"><legend>2. Profession</legend>\n";
    for (size_t p = 0; p < rules.professions.size(); p++) {
        const professionentry &profession = rules.professions[p];
        std::string primes, costs;
        for (const std::string &prime : profession.primes) primes += (primes.empty() ? "" : "/") + prime;
        for (size_t c = 0; c < rules.categories.size() && c < profession.costs.size(); c++)
            costs += "<tr><td>" + htmlescape(rules.categories[c].name) + "</td><td>" + htmlescape(profession.costs[c]) +
                     "</td></tr>";
        html += choice("profession", profession.name, p == 0,
                       "<small>prime stats " + htmlescape(primes) + "</small>" + rankslist(rules, profession.name) +
                           "<details><summary>Costs</summary><table class=\"rows\"><tr><th scope=\"col\">Category"
                           "</th><th scope=\"col\">Cost</th></tr>" +
                           costs + "</table></details>");
    }
    return html + "</fieldset>\n";
}

std::string statsstep(const creationrules &rules) {
    const std::string prime = std::to_string(rules.prime.dice), other = std::to_string(rules.other.dice);
    const std::string dice = other + " d100s" + (prime != other ? " (" + prime + " for a prime stat)" : "");
    return "<fieldset class=\"step\"><legend>3. Stats</legend>\n<p class=\"note\">Each stat rolls " + dice +
           ": the highest is the potential, the next the score; a die counts at least " +
           std::to_string(rules.prime.floor) + " for a prime stat and " + std::to_string(rules.other.floor) +
           " for the others.</p>\n"
           "<label class=\"choice\"><input type=\"radio\" name=\"roll\" value=\"seed\" checked><span>Roll them "
           "here</span></label>\n"
           "<label>Seed <input id=\"newseed\" inputmode=\"numeric\" autocomplete=\"off\" placeholder=\"any\">"
           "<small>empty: a new seed</small></label>\n"
           "<label class=\"choice\"><input type=\"radio\" name=\"roll\" value=\"dice\"><span>Dice rolled at the "
           "table</span></label>\n"
           "<label>Dice <input id=\"newdice\" autocomplete=\"off\" placeholder=\"34,71,55,12\"><small>stat by stat "
           "in the order of the sheet</small></label>\n</fieldset>\n";
}

}  // namespace

void newcharacterpage(servecontext &context, const routeargs &, httpresponse &response) {
    std::string html = pagestart("New character", "new") + "<main>\n<h1>New character</h1>\n";
    const std::string problem = groupproblem(context.rules, rulegroup::creation, context.game.stats);
    if (!problem.empty()) {
        html += "<p class=\"note\">No character can be made here: " + htmlescape(problem) + "</p>\n";
        return sendpage(response, html + "</main>\n" + pageend());
    }
    const creationrules rules = creationrulesof(context.rules, context.game.stats);
    html += "<form id=\"newform\" class=\"newform\">\n" + peoplestep(rules, context.game.stats) +
            professionstep(rules) + statsstep(rules) +
            "<fieldset class=\"step\"><legend>4. Name</legend>\n<label>Name <input id=\"newname\" required "
            "maxlength=\"255\" autocomplete=\"off\"></label>\n<label>File <input id=\"newfile\" autocomplete=\"off\" "
            "placeholder=\"from the name\"><small>NAME.char</small></label>\n</fieldset>\n"
            "<button type=\"submit\" class=\"primary\">Make the character</button>\n"
            "<div id=\"newresult\" class=\"result\" tabindex=\"-1\" aria-live=\"polite\"></div>\n</form>\n"
            "<script type=\"module\" src=\"/static/new.js\"></script>\n";
    sendpage(response, html + "</main>\n" + pageend());
}
