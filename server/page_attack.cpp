// The attack panel of the game master's page and of a sheet page: the
// attacker (a character of the folder, or an OB as a number; on a sheet
// page its own character, with the weapons of its weapon skills and their
// OB), the weapon, the defender's armor, DB and parry,
// a modifier and a seed. The script sends it to POST /api/attack and shows
// the odds before the roll, then the whole result; the roll reaches the
// table's feed as every roll does.
#include <nlohmann/json.hpp>
#include <string>

#include "core/base/text.h"
#include "core/combat/attack.h"
#include "core/rolls/skillroll.h"
#include "server/html.h"
#include "server/pages.h"

namespace {

// The weapons whose skill the sheet holds, each with its OB: "Daga (+43)".
std::string weaponoptions(const std::vector<weaponentry> &weapons, const charactersheet &sheet) {
    std::string html;
    for (const weaponentry &weapon : weapons) {
        const result<skillbonus> skill = skillnamed(sheet, weapon.skill, "skill");
        if (!skill) continue;
        html += "<option value=\"" + htmlescape(weapon.name) + "\">" + htmlescape(weapon.name) + " (" +
                signednumber(skill->total) + ")</option>";
    }
    return html;
}

// The characters of the store as the attacker's options: by name, each
// with its weapons and their OB as JSON for the script to narrow the
// weapons to (a file that does not read: by its file name, no weapons).
std::string attackeroptions(const servecontext &context, const std::vector<weaponentry> &weapons) {
    std::string html;
    for (const std::string &file : listcharacters(&context.store)) {
        std::string bytes, name = file;
        nlohmann::json uses = nlohmann::json::array();
        if (readcharacter(&context.store, file, &bytes) == readstatus::ok) {
            charactersheet sheet;
            loadsheet(context.game, bytes, file, &sheet);
            if (sheet.character.name[0] != '\0') name = validutf8(sheet.character.name);
            for (const weaponentry &weapon : weapons) {
                const result<skillbonus> skill = skillnamed(sheet, weapon.skill, "skill");
                if (skill) uses.push_back({{"weapon", weapon.name}, {"ob", skill->total}});
            }
        }
        html += "<option value=\"" + htmlescape(file) + "\" data-weapons=\"" + htmlescape(uses.dump()) + "\">" +
                htmlescape(name) + "</option>";
    }
    return html;
}

}  // namespace

std::string attackpanel(const servecontext &context, const charactersheet *sheet) {
    if (!groupproblem(context.rules, rulegroup::combat).empty()) return "";
    const std::vector<weaponentry> weapons = weaponsof(context.rules);
    std::vector<std::string> weaponnames, armors;
    for (const weaponentry &weapon : weapons) weaponnames.push_back(weapon.name);
    for (const armorentry &armor : armorsof(context.rules)) armors.push_back(armor.name);
    std::string weaponlist = optionshtml(weaponnames), attacker;
    if (sheet != nullptr) {
        weaponlist = weaponoptions(weapons, *sheet);
        if (weaponlist.empty()) return std::string(templatepart("attack.html", "noweapon"));
        attacker = filltemplate(templatepart("attack.html", "own"), {{"file", sheet->file}});
    } else {
        attacker =
            filltemplate(templatepart("attack.html", "chooser"), {{"characters", attackeroptions(context, weapons)}});
    }
    return filltemplate(templatepart("attack.html", "panel"),
                        {{"attacker", attacker}, {"weapons", weaponlist}, {"armors", optionshtml(armors)}});
}
