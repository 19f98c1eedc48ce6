// The sheet page, play first: the name, level and experience, the
// condition (the script fills it in), DB, initiative and the weapons with
// their OB; the skills as compact rows to find and roll; the rolls and the
// attack panel; every number of quorlen sheet --format html behind an Edit
// switch, its scores, added bonuses and ranks editable; the development of
// the character (a level gained, ranks bought at the cost beside each, the
// last change undone); and last the file's whole text to edit. The page's
// script sends what is typed to the preview route and shows the totals the
// server computes.
#include <memory>
#include <string>

#include "core/base/text.h"
#include "core/development/development.h"
#include "core/development/ledger.h"
#include "core/encounter/encounterrules.h"
#include "core/rolls/skillroll.h"
#include "core/sheet/sheet.h"
#include "core/sheet/sheetparts.h"
#include "server/html.h"
#include "server/pages.h"

namespace {

// The file's whole text to edit; read only when a text area cannot give
// its bytes back (carriage returns, invalid UTF-8), so a save never mangles it.
std::string sourcesection(const std::string &bytes) {
    bool faithful = false;
    const std::string text = textareahtml(bytes, &faithful);
    // The newline after the tag is the parser's: it keeps a first blank line.
    return filltemplate(templatepart("sheet.html", faithful ? "source" : "readonlysource"), {{"text", text}});
}

// DB, initiative, armor and each weapon with its OB and a button to
// attack with it; "" when the combat tables cannot be read.
std::string fightsection(const servecontext &context, const charactersheet &sheet) {
    if (!groupproblem(context.rules, rulegroup::combat).empty()) return "";
    const fightnumbers numbers = fightnumbersof(context.rules, sheet);
    std::string weapons;
    for (const weaponuse &weapon : numbers.weapons)
        weapons += filltemplate(templatepart("sheet.html", "weapon"),
                                {{"name", weapon.weapon}, {"ob", signednumber(weapon.ob)}});
    return filltemplate(templatepart("sheet.html", "fight"), {{"db", signednumber(numbers.db)},
                                                              {"initiative", signednumber(numbers.initiative)},
                                                              {"armor", numbers.armor},
                                                              {"weapons", weapons}});
}

// A compact row of a category or skill: its name, its total and a roll
// button when skills can be rolled.
std::string skillline(const std::string &name, int32_t total, const std::string &place, bool rollable) {
    return filltemplate(templatepart("sheet.html", "line"),
                        {{"name", name},
                         {"total", signednumber(total)},
                         {"place", place},
                         {"roll", rollable ? filltemplate(templatepart("sheet.html", "roll"), {{"name", name}}) : ""}});
}

// Each category as a group that folds, its total in its heading, the
// category itself and then its skills as compact rows.
std::string skillgroups(const charactersheet &sheet, bool rollable) {
    std::string html;
    for (uint32_t index = 0; index < sheet.character.ncategories; index++) {
        const quorlen_category &category = sheet.character.categories[index];
        const std::string place = "categories." + std::to_string(index);
        std::string lines = skillline(category.name, category.totalbonus, place, rollable);
        const skillrange skills = skillsof(sheet, index);
        for (uint32_t s = skills.first; s < skills.end; s++)
            lines += skillline(sheet.character.skills[s].name, sheet.character.skills[s].totalbonus,
                               place + ".skills." + std::to_string(s - skills.first), rollable);
        html += filltemplate(templatepart("sheet.html", "group"), {{"name", category.name},
                                                                   {"place", place},
                                                                   {"total", signednumber(category.totalbonus)},
                                                                   {"lines", lines}});
    }
    return html;
}

std::string pointstext(const developbudget &budget) {
    return "Level " + std::to_string(budget.level) + ": " + std::to_string(budget.left) + " of " +
           std::to_string(budget.points) + " points left";
}

// The budget of the level in a line: "Level 6 (2500 experience, 3000 for
// level 7): 39 points, 0 spent, 39 left."
std::string budgettext(const developbudget &budget) {
    return "Level " + std::to_string(budget.level) + experiencetext(budget) + ": " + std::to_string(budget.points) +
           " points, " + std::to_string(budget.spent) + " spent, " + std::to_string(budget.left) + " left.";
}

// The budget of the level and a row per category and skill with the cost of
// its next rank and a button to buy it; a level gained and the last change
// undone, the points left (points) above. Null budget: the development
// tables cannot be read, said why.
std::string developmentsection(const developbudget *budget, const std::string &problem, const std::string &points) {
    if (budget == nullptr) return filltemplate(templatepart("sheet.html", "nodevelopment"), {{"problem", problem}});
    std::string rows;
    for (const developcost &cost : budget->costs) {
        const std::string buy = cost.next ? filltemplate(templatepart("sheet.html", "buy"),
                                                         {{"name", cost.name},
                                                          {"cost", std::to_string(*cost.next)},
                                                          {"disabled", *cost.next > budget->left ? " disabled" : ""}})
                                          : filltemplate(templatepart("sheet.html", "nobuy"), {{"why", cost.why}});
        rows += filltemplate(templatepart("sheet.html", "cost"),
                             {{"class", cost.skill ? " class=\"skillrow\"" : ""},
                              {"name", cost.name},
                              {"ranks", cost.ranks >= 0 ? std::to_string(cost.ranks) : "na"},
                              {"bought", std::to_string(cost.bought)},
                              {"cellclass", cost.next ? " class=\"buyable\"" : ""},
                              {"next", cost.next ? std::to_string(*cost.next) : "-"},
                              {"buy", buy}});
    }
    return filltemplate(templatepart("sheet.html", "development"),
                        {{"points", filltemplate(templatepart("sheet.html", "points"), {{"points", points}})},
                         {"budget", budgettext(*budget)},
                         {"rows", rows}});
}

}  // namespace

void sheetpage(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &file = args.params[0];
    std::string bytes;
    if (!validcharname(file) || readcharacter(&context.store, file, &bytes) != readstatus::ok) {
        response.status = 404;
        const std::string missing =
            filltemplate(templatepart("page.html", "missing"),
                         {{"title", "No such sheet"}, {"problem", file + " is not a character file of this folder."}});
        return sendpage(args.request, response,
                        pagehtml(requestviewer(context, args.request), "No such sheet", "missing", "", missing));
    }
    auto sheet = std::make_unique<charactersheet>();
    loadsheet(context.game, bytes, file, sheet.get());
    const std::string title = sheet->character.name[0] != '\0' ? sheet->character.name : file;
    htmloptions options;
    options.editable = true;
    options.inpage = true;
    // Skill rolls are offered, on the compact rows, when the maneuver tables can read them.
    const bool rollable = groupproblem(context.rules, rulegroup::maneuvers).empty();
    // The development of the file as its ledger tells it.
    std::shared_ptr<const ledger> found = std::make_shared<ledger>();
    const readstatus ledgerread = readledgerof(&context.store, file, &found);
    const std::string problem = ledgerread == readstatus::ok || ledgerread == readstatus::notfound
                                    ? groupproblem(context.rules, rulegroup::development, context.game.stats)
                                    : "the ledger of " + file + " cannot be read";
    developresult development;
    if (problem.empty()) {
        result<developresult> done = develop(context.game, developrules{&context.rules, context.game.stats}, bytes,
                                             file, *found, developrequest{});
        if (done) development = std::move(*done);
    }
    const std::string body = filltemplate(
        templatepart("sheet.html", "page"),
        {{"file", file},
         {"etag", etagof(bytes)},
         {"name", validutf8(title)},
         {"level", std::to_string(sheet->character.nivel)},
         {"experience", problem.empty() ? experiencetext(development.budget) : ""},
         {"fight", fightsection(context, *sheet)},
         {"skills", skillgroups(*sheet, rollable)},
         {"sheet", sheettohtmlbody(*sheet, options)},
         {"development",
          developmentsection(problem.empty() ? &development.budget : nullptr, problem, pointstext(development.budget))},
         {"source", sourcesection(bytes)},
         {"attack", attackpanel(context, sheet.get())},
         {"skilldialog", rollable ? filltemplate(templatepart("sheet.html", "skilldialog"),
                                                 {{"fields", skillfields(context, "skill")}})
                                  : ""}});
    sendpage(args.request, response,
             pagehtml(requestviewer(context, args.request), title, "sheet", "sheet.js", body,
                      "/sheet/" + urlsegment(file) + "/manifest.webmanifest"));
}

void sheetmanifestpage(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &file = args.params[0];
    std::string bytes;
    if (!validcharname(file) || readcharacter(&context.store, file, &bytes) != readstatus::ok)
        return senderror(response, makeerror(errorcode::charactermissing, "", validutf8(file)));
    auto sheet = std::make_unique<charactersheet>();
    loadsheet(context.game, bytes, file, sheet.get());
    const std::string name = sheet->character.name[0] != '\0' ? validutf8(sheet->character.name) : file;
    sendpage(args.request, response, sheetmanifest(name, file), "application/manifest+json");
}
