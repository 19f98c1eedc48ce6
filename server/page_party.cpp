// The party page: every character of the folder with its name, level, the
// experience its ledger keeps and best skill totals, each linking to its sheet, then the encounters, each
// linking to its players' view. A file whose reading gave errors shows them
// instead of hiding: a player sees what to mend.
#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "core/development/development.h"
#include "core/development/ledger.h"
#include "core/sheet/sheet.h"
#include "server/html.h"
#include "server/pages.h"

namespace {

constexpr size_t HEADLINESKILLS = 3;
constexpr size_t FINDINGSSHOWN = 5;

// The best few skill totals, highest first.
std::string headline(const quorlen_character &character) {
    std::vector<const quorlen_skill *> skills;
    for (uint32_t i = 0; i < character.nskills; i++) skills.push_back(&character.skills[i]);
    std::stable_sort(skills.begin(), skills.end(),
                     [](const quorlen_skill *a, const quorlen_skill *b) { return a->totalbonus > b->totalbonus; });
    std::string out = "<ul class=\"headline\">";
    for (size_t i = 0; i < std::min(HEADLINESKILLS, skills.size()); i++)
        out += "<li>" + htmlescape(skills[i]->name) + " <b>" + std::to_string(skills[i]->totalbonus) + "</b></li>";
    return out + "</ul>";
}

// The reader's errors, the first few of them, as quorlen check prints them.
std::string problems(const charactersheet &sheet) {
    std::string out = "<ul class=\"findings\">";
    size_t shown = 0;
    for (const sheetfinding &finding : sheet.findings) {
        if (!finding.error || shown++ == FINDINGSSHOWN) continue;
        out += "<li>" + htmlescape(sheet.file) + ":" + std::to_string(finding.line) + ":" +
               std::to_string(finding.column) + ": error: " + htmlescape(finding.message) + "</li>";
    }
    if (sheet.nerrors > FINDINGSSHOWN)
        out += "<li>and " + std::to_string(sheet.nerrors - FINDINGSSHOWN) + " more errors</li>";
    return out + "</ul>";
}

// "2500 of 3000 experience" when the ledger keeps the character's
// experience (the next level's need, when the tables give one), else "".
std::string experience(servecontext &context, const std::string &file, int32_t level) {
    std::shared_ptr<const ledger> found;
    if (readledgerof(&context.store, file, &found) != readstatus::ok) return "";
    if (!keepsexperience(*found)) return "";
    std::string text = std::to_string(ledgerexperience(*found));
    const developrules rules{&context.rules, context.game.stats};
    if (level < INT32_MAX && groupproblem(context.rules, rulegroup::development, context.game.stats).empty())
        if (const std::optional<uint32_t> next = experienceof(rules, level + 1)) text += " of " + std::to_string(*next);
    return filltemplate(templatepart("party.html", "experience"), {{"experience", text + " experience"}});
}

std::string card(servecontext &context, const std::string &file) {
    std::string bytes;
    if (readcharacter(&context.store, file, &bytes) != readstatus::ok)
        return filltemplate(templatepart("party.html", "unreadable"), {{"link", urlsegment(file)}, {"file", file}});
    auto sheet = std::make_unique<charactersheet>();
    loadsheet(context.game, bytes, file, sheet.get());
    const quorlen_character &character = sheet->character;
    return filltemplate(templatepart("party.html", "card"),
                        {{"broken", sheet->nerrors > 0 ? " broken" : ""},
                         {"file", file},
                         {"link", urlsegment(file)},
                         {"name", character.name[0] != '\0' ? character.name : file},
                         {"level", std::to_string(character.nivel)},
                         {"experience", experience(context, file, character.nivel)},
                         {"headline", headline(character)},
                         {"problems", sheet->nerrors > 0 ? problems(*sheet) : ""}});
}

}  // namespace

void partypage(servecontext &context, const routeargs &args, httpresponse &response) {
    std::string cards;
    const std::vector<std::string> files = listcharacters(&context.store);
    for (const std::string &file : files) cards += card(context, file);
    // The fights of the table, each opening its players' view, named as
    // players read them: "puente", not its file "puente.enc".
    std::string fights;
    for (const std::string &fight : listencounters(context)) {
        const std::string label = fight.ends_with(".enc") ? fight.substr(0, fight.size() - 4) : fight;
        fights += filltemplate(templatepart("party.html", "fight"),
                               {{"name", fight}, {"label", label}, {"link", urlsegment(fight)}});
    }
    const std::string body = filltemplate(
        templatepart("party.html", "page"),
        {{"cards", cards},
         {"empty", files.empty() ? std::string(templatepart("party.html", "empty")) : ""},
         {"fights", fights.empty() ? "" : filltemplate(templatepart("party.html", "fights"), {{"items", fights}})}});
    sendpage(args.request, response,
             pagehtml(requestviewer(context, args.request), "Party", "party", "party.js", body));
}
