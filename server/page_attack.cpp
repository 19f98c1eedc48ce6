// The attack panel of the game master's page and of a sheet page: the
// attacker (a character of the folder, or an OB as a number; on a sheet
// page its own character), the weapon, the defender's armor, DB and parry,
// a modifier and a seed. The script sends it to POST /api/attack and shows
// the odds before the roll, then the whole result; the roll reaches the
// table's feed as every roll does.
#include <string>

#include "core/attack.h"
#include "core/text.h"
#include "server/pages.h"

namespace {

std::string options(const std::vector<std::string> &names) {
    std::string html;
    for (const std::string &name : names) html += "<option>" + htmlescape(name) + "</option>";
    return html;
}

// A number field of the panel.
std::string numberfield(const char *id, const char *label, const char *placeholder) {
    return std::string("<label>") + label + " <input id=\"" + id +
           "\" inputmode=\"numeric\" pattern=\"-?[0-9]*\" autocomplete=\"off\" placeholder=\"" + placeholder +
           "\"></label>\n";
}

}  // namespace

std::string attackpanel(const servecontext &context, const std::string &file) {
    if (!groupproblem(context.rules, rulegroup::combat).empty()) return "";
    std::vector<std::string> weapons, armors;
    for (const weaponentry &weapon : weaponsof(context.rules)) weapons.push_back(weapon.name);
    for (const armorentry &armor : armorsof(context.rules)) armors.push_back(armor.name);
    std::string html = "<section id=\"attack\"><h2>Attack</h2>\n<form id=\"attackform\" class=\"roller\">\n";
    if (file.empty()) {
        html += "<label>Attacker <select id=\"attacker\"><option value=\"\">An OB as a number</option>" +
                options(listcharacters(&context.store)) + "</select></label>\n";
        html += numberfield("ob", "OB", "with no attacker");
    } else {
        html += "<input type=\"hidden\" id=\"attacker\" value=\"" + htmlescape(file) + "\">\n";
    }
    html += "<label>Weapon <select id=\"weapon\" required>" + options(weapons) + "</select></label>\n";
    html += "<label>Skill <input id=\"attackskill\" autocomplete=\"off\" placeholder=\"the weapon's\"></label>\n";
    html += "<label>Armor <select id=\"armor\" required>" + options(armors) + "</select></label>\n";
    html += numberfield("db", "DB", "0") + numberfield("parry", "Parry", "0") +
            numberfield("attackmodifier", "Modifier", "none");
    html +=
        "<label>Seed <input id=\"attackseed\" inputmode=\"numeric\" pattern=\"[0-9]*\" "
        "placeholder=\"new each roll\"></label>\n";
    html += "<button type=\"submit\" class=\"primary\">Attack</button>\n</form>\n";
    return html + "<div id=\"attackresult\" class=\"result\" aria-live=\"polite\"></div>\n</section>\n";
}
