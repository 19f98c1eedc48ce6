// The page that makes a new character: the steps of quorlen new one under
// the other, for a phone first. Each people shows its bonuses, progressions
// and background, each profession its prime stats, training and costs; the
// stats are rolled by the server or typed as rolled at the table; then the
// name, in the markup of new.html. The script (new.js) sends the choices
// to POST /api/characters and opens the new sheet.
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

// One choice of a step: a radio button with what it gives (markup) beside it.
std::string choice(const char *group, const std::string &name, bool first, const std::string &gives) {
    return filltemplate(templatepart("new.html", "choice"),
                        {{"group", group}, {"name", name}, {"checked", first ? " checked" : ""}, {"gives", gives}});
}

std::string peoplestep(const creationrules &rules, const quorlen_table *stats) {
    std::string choices;
    for (size_t p = 0; p < rules.peoples.size(); p++) {
        const peopleentry &people = rules.peoples[p];
        std::string bonuses;
        const int32_t column = stats != nullptr ? quorlen_searchcol(stats, QUORLENCOL_ABREVIATURA) : -1;
        for (uint32_t s = 0; column >= 0 && s < stats->nrows && s < NCHARACTERSTATS; s++)
            if (people.bonuses[s] != 0)
                bonuses += std::string(bonuses.empty() ? "" : ", ") +
                           quorlen_cell(stats, static_cast<uint32_t>(column), static_cast<int32_t>(s)) + " " +
                           signedtext(people.bonuses[s]);
        choices += choice("people", people.name, p == 0,
                          "<small>" + htmlescape(bonuses.empty() ? "no bonuses" : bonuses) + "; body " +
                              htmlescape(people.body) + ", power " + htmlescape(people.power) + "</small>" +
                              rankslist(rules, people.name));
    }
    return filltemplate(templatepart("new.html", "step"), {{"legend", "1. People"}, {"choices", choices}});
}

std::string professionstep(const creationrules &rules) {
    std::string choices;
    for (size_t p = 0; p < rules.professions.size(); p++) {
        const professionentry &profession = rules.professions[p];
        std::string primes, costs;
        for (const std::string &prime : profession.primes) primes += (primes.empty() ? "" : "/") + prime;
        for (size_t c = 0; c < rules.categories.size() && c < profession.costs.size(); c++)
            costs += "<tr><td>" + htmlescape(rules.categories[c].name) + "</td><td>" + htmlescape(profession.costs[c]) +
                     "</td></tr>";
        choices += choice("profession", profession.name, p == 0,
                          "<small>prime stats " + htmlescape(primes) + "</small>" + rankslist(rules, profession.name) +
                              "<details><summary>Costs</summary><table class=\"rows\"><tr><th scope=\"col\">Category"
                              "</th><th scope=\"col\">Cost</th></tr>" +
                              costs + "</table></details>");
    }
    return filltemplate(templatepart("new.html", "step"), {{"legend", "2. Profession"}, {"choices", choices}});
}

std::string statsstep(const creationrules &rules) {
    const std::string prime = std::to_string(rules.prime.dice), other = std::to_string(rules.other.dice);
    return filltemplate(templatepart("new.html", "stats"),
                        {{"dice", other + " d100s" + (prime != other ? " (" + prime + " for a prime stat)" : "")},
                         {"primefloor", std::to_string(rules.prime.floor)},
                         {"otherfloor", std::to_string(rules.other.floor)}});
}

}  // namespace

void newcharacterpage(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string problem = groupproblem(context.rules, rulegroup::creation, context.game.stats);
    if (!problem.empty()) {
        const std::string body = filltemplate(templatepart("new.html", "unavailable"), {{"problem", problem}});
        return sendpage(args.request, response,
                        pagehtml(requestviewer(context, args.request), "New character", "new", "", body));
    }
    const creationrules rules = creationrulesof(context.rules, context.game.stats);
    const std::string body =
        filltemplate(templatepart("new.html", "page"), {{"peoples", peoplestep(rules, context.game.stats)},
                                                        {"professions", professionstep(rules)},
                                                        {"stats", statsstep(rules)}});
    sendpage(args.request, response,
             pagehtml(requestviewer(context, args.request), "New character", "new", "new.js", body));
}
