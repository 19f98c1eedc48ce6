// The attack panel of the game master's page and of a sheet page: the
// attacker (a character of the folder, or an OB as a number; on a sheet
// page its own character, with the weapons of its weapon skills and their
// OB), the weapon, the defender's armor, DB and parry,
// a modifier and a seed. The script sends it to POST /api/attack and shows
// the odds before the roll, then the whole result; the roll reaches the
// table's feed as every roll does.
#include <string>

#include "core/base/text.h"
#include "core/combat/attack.h"
#include "core/rolls/skillroll.h"
#include "server/pages.h"

namespace {

std::string options(const std::vector<std::string> &names) {
    std::string html;
    for (const std::string &name : names)
        html += "<option value=\"" + htmlescape(name) + "\">" + htmlescape(name) + "</option>";
    return html;
}

// The weapons whose skill the sheet holds, each with its OB: "Daga (+43)".
std::string weaponoptions(const std::vector<weaponentry> &weapons, const charactersheet &sheet) {
    std::string html;
    for (const weaponentry &weapon : weapons) {
        skillbonus skill;
        std::string error;
        if (!findskill(sheet, weapon.skill, &skill, &error)) continue;
        html += "<option value=\"" + htmlescape(weapon.name) + "\">" + htmlescape(weapon.name) + " (" +
                signednumber(skill.total) + ")</option>";
    }
    return html;
}

// A number field of the panel.
std::string numberfield(const char *id, const char *label, const char *placeholder) {
    return std::string("<label>") + label + " <input id=\"" + id +
           "\" inputmode=\"numeric\" pattern=\"-?[0-9]*\" autocomplete=\"off\" placeholder=\"" + placeholder +
           "\"></label>\n";
}

}  // namespace

std::string attackpanel(const servecontext &context, const charactersheet *sheet) {
    if (!groupproblem(context.rules, rulegroup::combat).empty()) return "";
    const std::vector<weaponentry> weapons = weaponsof(context.rules);
    std::vector<std::string> weaponnames, armors;
    for (const weaponentry &weapon : weapons) weaponnames.push_back(weapon.name);
    for (const armorentry &armor : armorsof(context.rules)) armors.push_back(armor.name);
    std::string html = "<section id=\"attack\"><h2>Attack</h2>\n";
    std::string weaponlist = options(weaponnames);
    if (sheet != nullptr) {
        weaponlist = weaponoptions(weapons, *sheet);
        if (weaponlist.empty()) return html + "<p>No weapon skill of this sheet is a weapon's.</p>\n</section>\n";
    }
    html += "<form id=\"attackform\" class=\"roller\">\n";
    if (sheet == nullptr) {
        html += "<label>Attacker <select id=\"attacker\"><option value=\"\">An OB as a number</option>" +
                options(listcharacters(&context.store)) + "</select></label>\n";
        html += numberfield("ob", "OB", "with no attacker");
    } else {
        html += "<input type=\"hidden\" id=\"attacker\" value=\"" + htmlescape(sheet->file) + "\">\n";
    }
    html += "<label>Weapon <select id=\"weapon\" required>" + weaponlist + "</select></label>\n";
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
