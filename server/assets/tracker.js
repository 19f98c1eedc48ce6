// The game master's encounter tracker: each form of the controls sends one
// action of the API; the order (and after an action of this page, the
// forms) is drawn anew from the server's page.
import { api, errortext, token } from "./api.js";
import { listen } from "./events.js";
import { followodds, showodds } from "./odds.js";
import { followencounter, redraw } from "./order.js";
import { actionline } from "./render.js";

// An action of a tracker's form: its data-action, and each filled field as
// a member (whole numbers as numbers, the weapon always as text).
function formaction(form) {
  const body = { action: form.dataset.action };
  for (const field of form.elements) {
    const text = field.name ? field.value.trim() : "";
    if (text === "") continue;
    if (field.name === "round") body.round = true;
    else if (field.tagName === "INPUT" && field.name !== "weapon" && /^-?[0-9]+$/.test(text))
      body[field.name] = Number(text);
    else body[field.name] = text;
  }
  return body;
}

// A combatant the game master picked stays picked in the forms drawn anew;
// one the page chose (who acts, the first target) follows the turn.
function keepchosen(now, next) {
  if (now.id !== "controls") return;
  const chosen = (select) =>
    ([...select.options].find((option) => option.defaultSelected) || select.options[0] || {}).value;
  const before = now.querySelectorAll("select"),
    after = next.querySelectorAll("select");
  before.forEach((select, i) => {
    if (select.value === chosen(select)) return;
    if (after[i] && [...after[i].options].some((option) => option.value === select.value))
      after[i].value = select.value;
  });
}

// Wires the forms of the controls as drawn now.
function bind() {
  const tracker = document.getElementById("tracker");
  const path = "/api/encounters/" + encodeURIComponent(tracker.dataset.encounter) + "/actions";
  for (const form of document.querySelectorAll("#controls form[data-action]"))
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const answer = await api("POST", path, formaction(form));
      const line = answer.status === 200 ? actionline(answer.data.action) : errortext(answer);
      if (answer.status === 200 && (await redraw(["tracker", "controls"], keepchosen))) bind();
      const result = document.getElementById("actionresult");
      result.textContent = line;
      result.className = answer.status === 200 ? "result" : "result error";
    });
}

token();
bind();
showodds();
listen({
  encounter: (change) => {
    followencounter(change);
    followodds(change);
  },
});
