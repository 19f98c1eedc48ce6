// The party page: every character of the folder with its name, level and
// best skill totals, each linking to its sheet. A file that cannot be read
// is listed all the same, with the reason.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "programs/serve/html.h"
#include "programs/serve/pages.h"
#include "programs/serve/sheets.h"

namespace {

constexpr uint32_t HEADLINESKILLS = 3;

// The best few skill totals, highest first, as "Name +12" items.
std::string headline(const quorlen_character &character) {
    std::vector<const quorlen_skill *> skills;
    for (uint32_t i = 0; i < character.nskills; i++) skills.push_back(&character.skills[i]);
    std::stable_sort(skills.begin(), skills.end(),
                     [](const quorlen_skill *a, const quorlen_skill *b) { return a->totalbonus > b->totalbonus; });
    std::string out = "<ul class=\"headline\">";
    for (uint32_t i = 0; i < std::min<size_t>(HEADLINESKILLS, skills.size()); i++)
        out += "<li>" + htmltext(skills[i]->name) + " <b>" + std::to_string(skills[i]->totalbonus) + "</b></li>";
    return out + "</ul>";
}

std::string card(servecontext &context, const std::string &file) {
    const std::string link = "<a href=\"/sheet/" + urlsegment(file) + "\">";
    std::string bytes;
    if (readcharacter(&context.store, file, &bytes) != readstatus::ok)
        return "<li class=\"card broken\">" + link + htmltext(file) + "</a><p>cannot be read</p></li>\n";
    auto character = std::make_unique<quorlen_character>();
    if (!computesheet(&context.game, bytes, character.get()))
        return "<li class=\"card broken\">" + link + htmltext(file) + "</a><p>cannot be read</p></li>\n";
    const std::string name = character->name[0] != '\0' ? character->name : file;
    return "<li class=\"card\" data-file=\"" + htmltext(file) + "\">" + link + htmltext(name) +
           "</a> <span class=\"level\">level " + std::to_string(character->nivel) + "</span><small>" + htmltext(file) +
           "</small>" + headline(*character) + "</li>\n";
}

}  // namespace

void partypage(servecontext &context, const routeargs &, httplib::Response &response) {
    std::string html = pagestart("Party", "party") + "<h1>Party</h1>\n<ul class=\"cards\" id=\"party\">\n";
    const std::vector<std::string> files = listcharacters(&context.store);
    for (const std::string &file : files) html += card(context, file);
    html += "</ul>\n";
    if (files.empty()) html += "<p>No character files (NAME.char) in the characters folder yet.</p>\n";
    sendpage(response, html + pageend());
}
