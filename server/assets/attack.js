// The attack panel of the game master's page and of a sheet: the form
// sent to POST /api/attack, the odds before the roll and the result shown.
import { readnumber } from "./api.js";
import { showattack } from "./render.js";
import { roller } from "./roller.js";

// Wires the panel when the page has one; seenby() names who sees its
// rolls (everyone when not given).
export function attackpanel(seenby = () => "all") {
  const form = document.getElementById("attackform");
  if (!form) return;
  const field = (id) => document.getElementById(id);
  roller(
    form,
    field("attackresult"),
    "/api/attack",
    () => {
      const body = { weapon: field("weapon").value, armor: field("armor").value, odds: true };
      if (field("attacker").value) body.attacker = field("attacker").value;
      else body.ob = readnumber(field("ob")) === undefined ? 0 : readnumber(field("ob"));
      const skill = field("attackskill").value.trim();
      if (skill && body.attacker) body.skill = skill;
      for (const name of ["db", "parry"]) {
        const value = readnumber(field(name));
        if (value !== undefined) body[name] = value;
      }
      const modifier = readnumber(field("attackmodifier"));
      if (modifier !== undefined) body.modifiers = [modifier];
      body.seed = readnumber(field("attackseed"));
      body.visibility = seenby();
      const defender = field("defender").value.trim();
      if (defender) body.target = defender;
      return body;
    },
    showattack,
  );
}
