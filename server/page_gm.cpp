// The game master's page: the dice roller with the table's rolls beside the
// encounters and the party roll of a skill at the top, the attack panel, the
// treasure roller with the codes and their carriers, the table check, the
// table browser with each d100 row's chance as text and as an SVG bar in its
// own row, and the combat tables as grids with each row's chance. Rolls go
// through the API; the tables are drawn here, from the game the server
// loaded, their texts words apart.
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/combat/attack.h"
#include "core/combat/combatcells.h"
#include "core/keys/keys.h"
#include "core/rolls/dicetext.h"
#include "core/sheet/sheet.h"
#include "server/html.h"
#include "server/pages.h"

namespace {

// A title for the page: escaped, and empty for a cell without one.
std::string shown(const char *text) {
    return text != nullptr ? htmlescape(text) : "";
}

// A data cell's text for the page, words apart and escaped; empty for a
// cell without one.
std::string wordsapart(const char *text) {
    return text != nullptr ? htmlescape(writtenwords(text)) : "";
}

// The header cells of a table.
std::string headercells(const quorlen_table *table) {
    std::string html;
    for (const char *title : tablerow(table, -1)) html += "<th>" + shown(title) + "</th>";
    return html;
}

// The codes of the treasure table as buttons, each with its carrier (when
// the table names one) and its object and money kinds, words apart as
// quorlen treasure --list shows them; a code's button adds it to the codes
// to roll. The whole table is among the tables further down.
std::string codelist(const servecontext &context) {
    const quorlen_table *table = context.game.tesoro;
    if (table == nullptr) return "<p class=\"problem\">tesoros/tesoro.table did not load.</p>\n";
    const int32_t code = quorlen_searchcol(table, QUORLENCOL_CODIGO);
    const int32_t objects = quorlen_searchcol(table, QUORLENCOL_OBJETOS);
    const int32_t money = quorlen_searchcol(table, QUORLENCOL_DINERO);
    const int32_t carrier = quorlen_searchcol(table, QUORLENCOL_PORTADOR);
    const auto cell = [&](int32_t row, int32_t column) {
        return column >= 0 ? wordsapart(quorlen_cell(table, static_cast<uint32_t>(column), row)) : std::string();
    };
    std::string html = "<details class=\"codes\" open><summary>Treasure codes</summary><ul class=\"codes\">\n";
    for (uint32_t at = 0; at < table->nrows; at++) {
        const auto row = static_cast<int32_t>(at);
        const char *text = code >= 0 ? quorlen_cell(table, static_cast<uint32_t>(code), row) : nullptr;
        if (text == nullptr || *text == '\0') continue;
        const std::string escaped = htmlescape(text);
        const std::string who = cell(row, carrier);
        html += "<li><button type=\"button\" data-code=\"" + escaped + "\"><b>" + escaped + "</b> " + who +
                " <span class=\"note\">" + cell(row, objects) + " · " + cell(row, money) + "</span></button></li>\n";
    }
    return html + "</ul></details>\n";
}

// A row's chance: its percent as text and a bar as wide, in the row's own
// cell so that bar and row always line up.
std::string chancecell(const std::string &percent, const std::string &width) {
    return "<td class=\"number chance\">" + percent +
           "%<svg class=\"chart\" viewBox=\"0 0 100 10\" width=\"100\" height=\"10\" aria-hidden=\"true\">"
           "<rect class=\"bar\" x=\"0\" y=\"0\" width=\"" +
           width + "\" height=\"10\"/></svg></td>";
}

std::string chancecell(int chance) {
    return chancecell(std::to_string(chance), std::to_string(chance));
}

// A chance from 0 to 1, to two decimals of its percent.
std::string chancecell(double chance) {
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.2f", chance * 100);
    return chancecell(percent, percent);
}

// A combat cell for the grid: an attack cell as written, a critical cell's
// text and its effects in words.
std::string combatcell(ruleform form, const char *text) {
    criticalcell critical;
    if (form != ruleform::critical || text == nullptr || !parsecriticalcell(text, &critical).empty())
        return wordsapart(text);
    return htmlescape(writtenwords(critical.text.c_str())) + "<br><small>" +
           htmlescape(effectswords(critical.effects)) + "</small>";
}

// A keyed combat table as a grid, each row's chance beside it: for an
// attack table, the bare open-ended-high roll's.
std::string combatsection(const servecontext &context, const ruletablefile &file) {
    const openruletable &opened = context.rules[file.which];
    std::string html = "<details class=\"table\" data-table=\"" + htmlescape(file.name) + "\"><summary>" +
                       htmlescape(file.path) + "</summary>\n";
    if (opened.index == nullptr) return html + "<p class=\"problem\">does not load or index</p></details>\n";
    const std::vector<double> chances = rulerowchances(context.rules, file.which);
    html += "<div class=\"tablewrap\"><table class=\"rows grid\">\n<tr>" + headercells(opened.table);
    html += file.form == ruleform::attack ? "<th>Chance (bare d100!h)</th>" : "<th>Chance</th>";
    html += "</tr>\n";
    for (uint32_t row = 0; row < opened.table->nrows; row++) {
        const std::vector<const char *> texts = tablerow(opened.table, static_cast<int32_t>(row));
        html += "<tr><th scope=\"row\">" + wordsapart(texts.front()) + "</th>";
        for (size_t column = 1; column < texts.size(); column++)
            html += "<td>" + combatcell(file.form, texts[column]) + "</td>";
        html += chancecell(row < chances.size() ? chances[row] : 0.0) + "</tr>\n";
    }
    return html + "</table></div></details>\n";
}

std::string tablesection(const servecontext &context, const quorlen_tablefile &file) {
    const quorlen_table *table = context.game.*file.table;
    std::string html = "<details class=\"table\" data-table=\"" + htmlescape(file.name) + "\"><summary>" +
                       htmlescape(file.path) + "</summary>\n";
    if (table == nullptr) return html + "<p class=\"problem\">did not load</p></details>\n";
    const bool d100 = file.index != nullptr;
    const d100odds odds = d100 ? tableodds(context.game, file) : d100odds{};
    html += "<div class=\"tablewrap\"><table class=\"rows\">\n<tr>";
    html += headercells(table);
    if (d100) html += "<th>Chance</th>";
    html += "</tr>\n";
    for (uint32_t row = 0; row < table->nrows; row++) {
        html += "<tr>";
        for (const char *text : tablerow(table, static_cast<int32_t>(row))) html += "<td>" + wordsapart(text) + "</td>";
        if (d100) html += chancecell(odds.chances[row]);
        html += "</tr>\n";
    }
    html += "</table>";
    if (d100 && odds.uncovered > 0)
        html += "<p class=\"problem\">" + std::to_string(odds.uncovered) + " of the 100 rolls land on no row.</p>";
    return html + "</div></details>\n";
}

// The party roll: one skill, difficulty and modifiers for every character
// checked, each file of the folder a box; the skills of the party are
// offered as the skill's choices.
std::string partysection(servecontext &context) {
    const std::string problem = groupproblem(context.rules, rulegroup::maneuvers);
    if (!problem.empty()) return filltemplate(templatepart("gm.html", "nopartyroll"), {{"problem", problem}});
    std::string boxes, choices;
    std::set<std::string> names;
    auto sheet = std::make_unique<charactersheet>();
    for (const std::string &file : listcharacters(&context.store)) {
        std::string bytes;
        if (readcharacter(&context.store, file, &bytes) != readstatus::ok) continue;
        loadsheet(context.game, bytes, file, sheet.get());
        const quorlen_character &character = sheet->character;
        for (uint32_t s = 0; s < character.nskills && s < std::size(character.skills); s++)
            names.insert(validutf8(character.skills[s].name));
        for (uint32_t c = 0; c < character.ncategories && c < std::size(character.categories); c++)
            names.insert(validutf8(character.categories[c].name));
        const std::string name = character.name[0] != '\0' ? validutf8(character.name) : file;
        boxes += filltemplate(templatepart("gm.html", "partybox"), {{"file", file}, {"name", name}});
    }
    for (const std::string &name : names) choices += "<option value=\"" + htmlescape(name) + "\"></option>";
    return filltemplate(templatepart("gm.html", "partyroll"),
                        {{"choices", choices}, {"fields", skillfields(context, "party")}, {"boxes", boxes}});
}

// The players' links: each character of the folder, whether it has a key,
// and the buttons that make a link (shown once, with its QR code) or end it.
std::string playerssection(servecontext &context) {
    const result<std::vector<keyshown>> kept = listkeys(context.charactersdir);
    std::set<std::string> keyed;
    if (kept)
        for (const keyshown &each : *kept) keyed.insert(each.character);
    std::string items;
    for (const std::string &file : listcharacters(&context.store)) {
        const bool has = keyed.count(file) != 0;
        items += filltemplate(templatepart("gm.html", "player"), {{"file", file},
                                                                  {"haskey", has ? "1" : "0"},
                                                                  {"name", file},
                                                                  {"state", has ? "has a link" : "no link yet"},
                                                                  {"make", has ? "New link" : "Make link"}});
    }
    const std::string note =
        !kept ? errortext(kept.error(), membername)
        : context.keysrequired
            ? "Each link opens the game as its player: their own sheet to edit, the party and the players' views."
            : "This server is open to this machine alone without keys; the links matter once it listens beyond it "
              "or with --require-keys.";
    return filltemplate(templatepart("gm.html", "players"), {{"note", note}, {"items", items}});
}

}  // namespace

void gmpage(servecontext &context, const routeargs &args, httpresponse &response) {
    std::string tables;
    for (const quorlen_tablefile &file : QUORLENTABLES) tables += tablesection(context, file);
    if (groupproblem(context.rules, rulegroup::combat).empty()) {
        tables += "<h3>Combat</h3>\n";
        for (const ruletablefile &file : RULETABLES)
            if (file.group == rulegroup::combat && file.form != ruleform::list) tables += combatsection(context, file);
    }
    // What the game master reaches for during play comes first: the dice and
    // the table's rolls beside the encounters and the party roll, the attack
    // under both; the treasure roller with its codes after them.
    const std::string body = filltemplate(templatepart("gm.html", "page"), {{"encounters", encounterlist(context)},
                                                                            {"partyroll", partysection(context)},
                                                                            {"attack", attackpanel(context, nullptr)},
                                                                            {"players", playerssection(context)},
                                                                            {"codes", codelist(context)},
                                                                            {"tables", tables}});
    sendpage(args.request, response,
             pagehtml(requestviewer(context, args.request), "Game master", "gm", "gm.js", body));
}
