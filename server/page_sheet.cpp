// The sheet page: the sheet of quorlen sheet --format html with its scores,
// added bonuses and ranks editable, a bar to save or print it, the
// development of the character (a level gained, ranks bought at the cost
// beside each, the last change undone, the points left in the bar), and the
// file's whole text to edit. The page's script sends what is typed to the
// preview route and shows the totals the server computes.
#include <memory>
#include <string>

#include "core/development/development.h"
#include "core/development/ledger.h"
#include "core/sheet/sheet.h"
#include "server/html.h"
#include "server/pages.h"

namespace {

// The file's whole text to edit; read only when a text area cannot give
// its bytes back (carriage returns, invalid UTF-8), so a save never mangles it.
std::string sourcesection(const std::string &bytes) {
    bool faithful = false;
    const std::string text = textareahtml(bytes, &faithful);
    // The newline after the tag is the parser's: it keeps a first blank line.
    std::string html =
        "<details id=\"source\"><summary>The file's text</summary><textarea id=\"sourcetext\" "
        "spellcheck=\"false\" rows=\"24\" aria-label=\"the file's text\"" +
        std::string(faithful ? "" : " readonly") + ">\n" + text + "</textarea>\n";
    if (!faithful)
        return html +
               "<p class=\"note\">This file holds carriage returns or bytes that are not UTF-8: edit its "
               "text in a text editor.</p></details>\n";
    return html + "<button type=\"button\" id=\"savesource\">Save the text</button></details>\n";
}

// The dialog of a skill roll, opened by a row's roll button: the fields of
// the roll, dice rolled at the table or a fresh seed, the result, and the
// chance of each result before the roll.
std::string skilldialog(const servecontext &context) {
    return "<dialog id=\"skilldialog\" aria-labelledby=\"skilltitle\">\n<form id=\"skillform\" class=\"roller\">\n"
           "<h2 id=\"skilltitle\">Roll <span id=\"skillname\"></span></h2>\n<p id=\"skillbonus\" "
           "class=\"note\"></p>\n" +
           skillfields(context, "skill") +
           "<label>Dice rolled at the table <input id=\"skilldice\" autocomplete=\"off\" "
           "placeholder=\"97,12\"><small>empty: the server rolls, with a new "
           "seed</small></label>\n"
           "<div class=\"dialogbuttons\"><button type=\"submit\" class=\"primary\">Roll</button>"
           "<button type=\"button\" id=\"skillclose\">Close</button></div>\n"
           "<div id=\"skillresult\" class=\"result\" aria-live=\"polite\"></div>\n"
           "<div id=\"skillodds\" class=\"skillodds\"></div>\n</form>\n</dialog>\n";
}

std::string pointstext(const developbudget &budget) {
    return "Level " + std::to_string(budget.level) + ": " + std::to_string(budget.left) + " of " +
           std::to_string(budget.points) + " points left";
}

// The budget of the level and a row per category and skill with the cost of
// its next rank and a button to buy it; a level gained and the last change
// undone. Null budget: the development tables cannot be read, said why.
std::string developmentsection(const developbudget *budget, const std::string &problem) {
    std::string html =
        "<section id=\"develop\" aria-labelledby=\"developtitle\"><h2 id=\"developtitle\">Development</h2>\n";
    if (budget == nullptr)
        return html + "<p class=\"note\">Development is not available: " + htmlescape(problem) + "</p></section>\n";
    html += "<p id=\"budget\">Level " + std::to_string(budget->level) + experiencetext(*budget);
    html += ": " + std::to_string(budget->points) + " points, " + std::to_string(budget->spent) + " spent, " +
            std::to_string(budget->left) + " left.</p>\n";
    html +=
        "<div class=\"developactions\"><button type=\"button\" id=\"levelup\">Gain a level</button>"
        "<label>Seed <input id=\"developseed\" inputmode=\"numeric\" placeholder=\"any\"></label>"
        "<button type=\"button\" id=\"undo\">Undo the last change</button></div>\n"
        "<div id=\"developresult\" tabindex=\"-1\" aria-live=\"polite\"></div>\n"
        "<div class=\"tablewrap\"><table class=\"rows\" id=\"costs\"><caption>The next rank of each, this "
        "level</caption>\n<tr><th scope=\"col\">Category or skill</th><th scope=\"col\" class=\"number\">Ranks</th>"
        "<th scope=\"col\" class=\"number bought\">Bought</th><th scope=\"col\">Next rank: cost</th></tr>\n";
    for (const developcost &cost : budget->costs) {
        const std::string name = htmlescape(cost.name);
        html += "<tr" + std::string(cost.skill ? " class=\"skillrow\"" : "") + " data-name=\"" + name +
                "\"><th scope=\"row\">" + name + "</th><td class=\"number\">" +
                (cost.ranks >= 0 ? std::to_string(cost.ranks) : "na") + "</td><td class=\"number bought\">" +
                std::to_string(cost.bought) + "</td><td" + (cost.next ? " class=\"buyable\"" : "") +
                "><span class=\"next\">" + (cost.next ? std::to_string(*cost.next) : "-") + "</span> ";
        if (cost.next)
            html += "<button type=\"button\" class=\"buy\" data-name=\"" + name + "\" aria-label=\"Buy a rank of " +
                    name + " for " + std::to_string(*cost.next) + "\"" +
                    (*cost.next > budget->left ? " disabled" : "") + ">Buy</button>";
        else
            html += "<span class=\"note\">" + htmlescape(cost.why) + "</span>";
        html += "</td></tr>\n";
    }
    return html + "</table></div></section>\n";
}

}  // namespace

void sheetpage(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &file = args.params[0];
    std::string bytes;
    if (!validcharname(file) || readcharacter(&context.store, file, &bytes) != readstatus::ok) {
        response.status = 404;
        return sendpage(response, pagestart("No such sheet", "missing") + "<main>\n<h1>No such sheet</h1><p>" +
                                      htmlescape(file) + " is not a character file of this folder.</p>\n</main>\n" +
                                      pageend());
    }
    auto sheet = std::make_unique<charactersheet>();
    loadsheet(context.game, bytes, file, sheet.get());
    const std::string title = sheet->character.name[0] != '\0' ? sheet->character.name : file;
    htmloptions options;
    options.editable = true;
    // Skill rolls are offered when the maneuver tables can read them.
    options.rollable = groupproblem(context.rules, rulegroup::maneuvers).empty();
    // The development of the file as its ledger tells it.
    std::string ledgertext;
    const readstatus ledgerread = readledgerfile(&context.store, file, &ledgertext);
    const std::string problem = ledgerread == readstatus::ok || ledgerread == readstatus::notfound
                                    ? groupproblem(context.rules, rulegroup::development, context.game.stats)
                                    : "the ledger of " + file + " cannot be read";
    developresult development;
    if (problem.empty())
        development = develop(context.game, developrules{&context.rules, context.game.stats}, bytes, file,
                              parseledger(ledgertext), developrequest{});
    std::string html = pagestart(title, "sheet");
    html +=
        "<div id=\"sheet\" data-file=\"" + htmlescape(file) + "\" data-etag=\"" + htmlescape(etagof(bytes)) +
        "\">\n<div class=\"sheetbar\"><button type=\"button\" id=\"save\" class=\"primary\">Save</button>"
        "<button type=\"button\" id=\"print\">Print</button>" +
        (problem.empty() ? "<span id=\"pointsleft\">" + pointstext(development.budget) + "</span>" : std::string()) +
        "<span id=\"message\" role=\"status\"></span></div>\n"
        "<section id=\"conflict\" hidden aria-labelledby=\"conflicttitle\"><h2 id=\"conflicttitle\">Changed "
        "elsewhere</h2><div id=\"conflictlines\"></div><button type=\"button\" id=\"takenew\">Load the new "
        "version, keeping my typed values</button> <button type=\"button\" id=\"keepediting\">Keep editing</button>"
        "</section>\n";
    html += sheettohtmlbody(*sheet, options);
    html += developmentsection(problem.empty() ? &development.budget : nullptr, problem);
    html += sourcesection(bytes) + attackpanel(context, sheet.get()) + "</div>\n";
    if (options.rollable) html += skilldialog(context);
    sendpage(response, html + pageend());
}
