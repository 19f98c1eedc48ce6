// The sheet's roll dialog, opened by the roll button of any skill row (the
// rows may be drawn anew): the chances before the roll follow the fields;
// Roll rolls with a fresh seed or the dice typed, and shows every die.
import { api, errortext } from "./api.js";
import { element } from "./dom.js";
import { resultodds, signed, skillblock, skillsummary } from "./render.js";
import { skillasked } from "./skillfields.js";

// Wires the dialog when the page has one; unsaved() tells whether the
// sheet holds typed changes, which the saved sheet's bonus does not.
export function skilldialog(unsaved) {
  const dialog = document.getElementById("skilldialog");
  if (!dialog) return;
  const form = document.getElementById("skillform");
  const odds = document.getElementById("skillodds");
  const result = document.getElementById("skillresult");
  const dice = document.getElementById("skilldice");
  let opener = null,
    skill = "",
    asking = 0,
    timer = 0;
  const file = () => document.getElementById("sheet").dataset.file;
  const nopenalty = document.getElementById("skillnopenalty");
  // What the dialog asks besides the skill: the fields, and the penalty left out when switched off.
  const askedfor = () => {
    const asked = skillasked("skill");
    if (asked !== null && nopenalty.checked) asked.nopenalty = true;
    return asked;
  };
  const chances = async () => {
    const asked = askedfor();
    const ticket = ++asking;
    if (asked === null)
      return odds.replaceChildren(element("p", { class: "error" }, "The modifiers must be whole numbers."));
    const answer = await api(
      "POST",
      "/api/skill",
      Object.assign({ skill: skill, characters: [file()], roll: false }, asked),
    );
    if (ticket !== asking) return;
    if (answer.status !== 200) return odds.replaceChildren(element("p", { class: "error" }, errortext(answer)));
    const one = answer.data[0];
    document.getElementById("skillbonus").textContent =
      one.skill +
      " " +
      signed(one.bonus) +
      (one.penalty ? ", penalty " + signed(one.penalty) : "") +
      " on the saved sheet" +
      (unsaved() ? " (your unsaved changes are not in it)" : "");
    odds.replaceChildren(
      element("p", { class: "note" }, "The chance of each result before the roll:"),
      resultodds(one.odds, 0),
    );
  };
  const later = () => {
    clearTimeout(timer);
    timer = setTimeout(chances, 150);
  };
  document.addEventListener("click", (event) => {
    const button = event.target.closest("button.rollskill");
    if (!button) return;
    opener = button;
    skill = button.dataset.skill;
    document.getElementById("skillname").textContent = skill;
    document.getElementById("skillbonus").textContent = "";
    result.replaceChildren();
    dice.value = "";
    dialog.showModal();
    chances();
  });
  for (const id of ["skilldifficulty", "skillmodifiers", "skillmoving", "skillnopenalty"]) {
    document.getElementById(id).addEventListener("input", later);
    document.getElementById(id).addEventListener("change", later);
  }
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const asked = askedfor();
    if (asked === null) return document.getElementById("skillmodifiers").focus();
    const body = Object.assign({ skill: skill, characters: [file()], odds: true }, asked);
    if (dice.value.trim()) body.dice = dice.value.trim();
    body.visibility = document.getElementById("skillvisibility").value;
    // The chances asked before the roll are not to replace the roll's own.
    clearTimeout(timer);
    asking++;
    const answer = await api("POST", "/api/skill", body);
    result.replaceChildren();
    if (answer.status !== 200) return result.append(element("p", { class: "error" }, errortext(answer)));
    // A roll its roller may not see answers only that it was made.
    if (answer.data.hidden) {
      dice.value = "";
      return result.append(element("p", { class: "saved" }, "Rolled: only the game master sees the result."));
    }
    const roll = answer.data[0];
    result.dataset.json = answer.text;
    result.append(skillblock(roll));
    // The page's rolls, the newest first, for the Rolls section.
    const list = document.getElementById("rolllist");
    if (list) list.prepend(element("li", { class: "outcome-" + (roll.result.outcome || "none") }, skillsummary(roll)));
    odds.replaceChildren(
      element("p", { class: "note" }, "The chance of each result before this roll:"),
      resultodds(roll.odds, roll.result.row),
    );
    dice.value = "";
  });
  document.getElementById("skillclose").addEventListener("click", () => dialog.close());
  dialog.addEventListener("close", () => {
    if (opener && opener.isConnected) opener.focus();
    else {
      const again = document.querySelector('button.rollskill[data-skill="' + CSS.escape(skill) + '"]');
      if (again) again.focus();
    }
  });
}
