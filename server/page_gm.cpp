// The game master's page: the dice roller and the treasure roller (with the
// codes and their carriers) side by side at the top, this session's roll log
// (kept by the script in the browser), the encounters, the table browser with each d100
// row's chance as text and as an SVG bar in its own row, and the table
// check. Rolls go through the API; the tables are drawn here, from the game
// the server loaded, their texts words apart.
#include <string>
#include <vector>

#include "core/dicetext.h"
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

// The codes of the treasure table with their object and money kinds and
// carrier, words apart as quorlen treasure --list shows them; a code's
// button adds it to the codes to roll.
std::string codelist(const servecontext &context) {
    const quorlen_table *table = context.game.tesoro;
    if (table == nullptr) return "<p class=\"problem\">tesoros/tesoro.table did not load.</p>\n";
    const int32_t codecolumn = quorlen_searchcol(table, QUORLENCOL_CODIGO);
    std::string html =
        "<details class=\"codes\" open><summary>Treasure codes</summary><div class=\"tablewrap\">"
        "<table class=\"rows\">\n<tr>";
    html += headercells(table) + "</tr>\n";
    for (uint32_t row = 0; row < table->nrows; row++) {
        html += "<tr>";
        const std::vector<const char *> texts = tablerow(table, static_cast<int32_t>(row));
        for (size_t column = 0; column < texts.size(); column++) {
            if (texts[column] == nullptr || static_cast<int32_t>(column) != codecolumn) {
                html += "<td>" + wordsapart(texts[column]) + "</td>";
                continue;
            }
            const std::string code = htmlescape(texts[column]);
            html += "<td><button type=\"button\" data-code=\"" + code + "\">" + code + "</button></td>";
        }
        html += "</tr>\n";
    }
    return html + "</table></div></details>\n";
}

// A d100 row's chance: its percent as text and a bar as wide, in the row's
// own cell so that bar and row always line up.
std::string chancecell(int chance) {
    const std::string percent = std::to_string(chance);
    return "<td class=\"number chance\">" + percent +
           "%<svg class=\"chart\" viewBox=\"0 0 100 10\" width=\"100\" height=\"10\" aria-hidden=\"true\">"
           "<rect class=\"bar\" x=\"0\" y=\"0\" width=\"" +
           percent + "\" height=\"10\"/></svg></td>";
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

const char DICE[] = R"(<div class="rollers">
<div class="column">
<section id="dice"><h2>Dice</h2>
<form id="diceform" class="roller">
<label>Dice <input name="expr" id="expr" required autocomplete="off" placeholder="3d6"></label>
<label>Seed <input name="seed" id="diceseed" inputmode="numeric" pattern="[0-9]*" placeholder="new each roll"></label>
<button type="submit" class="primary">Roll</button>
</form>
<div id="diceresult" class="result" aria-live="polite"></div>
</section>
<section id="feed"><h2>The table's rolls</h2><ol id="tablefeed" tabindex="0" aria-label="The table's rolls, newest first"></ol></section>
</div>
<section id="treasure"><h2>Treasure</h2>
<form id="treasureform" class="roller">
<label>Codes <input name="codes" id="codes" required pattern="[A-Za-z]+" autocomplete="off" placeholder="ay"></label>
<label>Seed <input name="seed" id="treasureseed" inputmode="numeric" pattern="[0-9]*" placeholder="new each roll"></label>
<button type="submit" class="primary">Roll treasure</button>
</form>
<div id="treasureresult" class="result" aria-live="polite"></div>
)";

const char LOG[] = R"(</section>
</div>
<section id="check"><h2>Table check</h2><div id="checkresult"><p>Loading…</p></div></section>
)";

}  // namespace

void gmpage(servecontext &context, const routeargs &, httpresponse &response) {
    std::string html = pagestart("Game master", "gm") + "<main class=\"gm\">\n<h1>Game master</h1>\n" + DICE +
                       codelist(context) + LOG + encounterlist(context);
    html += "<section id=\"tables\"><h2>Tables</h2>\n";
    for (const quorlen_tablefile &file : QUORLENTABLES) html += tablesection(context, file);
    sendpage(response, html + "</section>\n</main>\n" + pageend());
}
