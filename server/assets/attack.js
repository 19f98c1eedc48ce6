// The attack panel of the game master's page and of a sheet: the form
// sent to POST /api/attack, its odds before the roll (asked with "roll":
// false whenever a field changes), the result with its outcome first, and
// the wound applied to a combatant of an open encounter through the
// encounter's damage action.
import { api, errortext, readnumber } from "./api.js";
import { element } from "./dom.js";
import { showattack, showodds, signed } from "./render.js";
import { roller } from "./roller.js";

const field = (id) => document.getElementById(id);

// The attack's body as the form asks it; seenby() names who sees its roll.
function attackbody(seenby) {
  const body = { weapon: field("weapon").value, armor: field("armor").value };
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
  if (field("attacknopenalty") && field("attacknopenalty").checked) body.nopenalty = true;
  body.seed = readnumber(field("attackseed"));
  body.visibility = seenby();
  const defender = field("defender").value.trim();
  if (defender) body.target = defender;
  return body;
}

// The weapons narrowed to the chosen attacker's, each with its OB; every
// weapon for an OB given as a number.
function narrowweapons(all) {
  const attacker = field("attacker");
  if (attacker.tagName !== "SELECT") return;
  const chosen = attacker.selectedOptions[0];
  const uses = chosen && chosen.dataset.weapons ? JSON.parse(chosen.dataset.weapons) : null;
  const weapon = field("weapon"),
    kept = weapon.value;
  const options = uses
    ? uses.map((use) => element("option", { value: use.weapon }, use.weapon + " (OB " + signed(use.ob) + ")"))
    : all.map((option) => option.cloneNode(true));
  weapon.replaceChildren(...options);
  if ([...weapon.options].some((option) => option.value === kept)) weapon.value = kept;
  field("ob").disabled = uses !== null;
}

// The odds of the attack as the form stands, before its roll.
async function odds() {
  const body = attackbody(() => "all");
  delete body.seed;
  body.roll = false;
  const answer = await api("POST", "/api/attack", body);
  if (answer.status === 200) showodds(field("attackodds"), answer.data.odds);
  else field("attackodds").replaceChildren(element("p", { class: "note" }, errortext(answer)));
}

// The encounters and their combatants still there, for "apply to".
async function fillencounters() {
  const list = await api("GET", "/api/encounters");
  const encounters = field("applyencounter");
  if (list.status !== 200 || !list.data.length) return false;
  const kept = encounters.value;
  encounters.replaceChildren(...list.data.map((each) => element("option", { value: each.name }, each.name)));
  if ([...encounters.options].some((option) => option.value === kept)) encounters.value = kept;
  return fillcombatants();
}

async function fillcombatants() {
  const state = await api("GET", "/api/encounters/" + encodeURIComponent(field("applyencounter").value));
  const ids = field("applyid"),
    kept = ids.value;
  const combatants = state.status === 200 ? state.data.combatants : [];
  ids.replaceChildren(...combatants.map((each) => element("option", { value: each.id }, each.name)));
  if ([...ids.options].some((option) => option.value === kept)) ids.value = kept;
  return combatants.length > 0;
}

// The wound of an attack's answer as a damage action: the hits summed,
// the critical's stun, bleeding and penalty; none for a miss or a fumble.
function woundof(data) {
  if (data.fumble || data.hits === 0) return null;
  const wound = { action: "damage", hits: data.hits };
  const effects = data.critical ? data.critical.effects : null;
  if (effects) {
    wound.hits += effects.hits;
    if (effects.stun > 0) wound.stun = effects.stun;
    if (effects.bleed > 0) wound.bleed = effects.bleed;
    if (effects.penalty < 0) wound.penalty = effects.penalty;
  }
  return wound;
}

// Wires the panel when the page has one; seenby() names who sees its
// rolls (everyone when not given).
export function attackpanel(seenby = () => "all") {
  const form = field("attackform");
  if (!form) return;
  const all = [...field("weapon").options].map((option) => option.cloneNode(true));
  let wound = null;
  const apply = field("applyform");
  roller(
    form,
    field("attackresult"),
    "/api/attack",
    () => attackbody(seenby),
    async (place, data) => {
      // A sheet's own panel is a player's: no file names.
      showattack(place, data, field("attacker").type !== "hidden");
      wound = woundof(data);
      field("applyresult").textContent = "";
      // Encounters are the game master's: a sheet's panel offers none.
      const master = field("attacker").tagName === "SELECT";
      apply.hidden = wound === null || !master || !(await fillencounters());
    },
  );
  field("attacker").addEventListener("change", () => narrowweapons(all));
  narrowweapons(all);
  form.addEventListener("change", odds);
  odds();
  field("applyencounter").addEventListener("change", fillcombatants);
  apply.addEventListener("submit", async (event) => {
    event.preventDefault();
    if (!wound) return;
    const path = "/api/encounters/" + encodeURIComponent(field("applyencounter").value) + "/actions";
    const answer = await api("POST", path, Object.assign({ id: field("applyid").value }, wound));
    field("applyresult").textContent = answer.status === 200 ? answer.data.text : errortext(answer);
    if (answer.status === 200) wound = null;
  });
}
