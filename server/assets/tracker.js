// The game master's encounter tracker: each form of the controls sends one
// action of the API; the order (and after an action of this page, the
// forms) is drawn anew from the server's page. The attack's attacker
// follows whoever acts unless picked for this turn; a tap, or the arrow
// keys and Enter, on a combatant of the order makes it the target; N, A
// and U pass the turn, attack and undo; the answer's card stays in view.
import { api, errortext, token } from "./api.js";
import { element } from "./dom.js";
import { listen } from "./events.js";
import { followodds, showodds } from "./odds.js";
import { followencounter, redraw } from "./order.js";

// An action of a tracker's form: its data-action, and each filled field as
// a member (whole numbers as numbers, the weapon and the dice always as
// text, a modifier in "modifiers", each checked condition in "clear").
function formaction(form) {
  const body = { action: form.dataset.action };
  for (const field of form.elements) {
    if (!field.name) continue;
    if (field.type === "checkbox") {
      if (!field.checked) continue;
      if (field.name === "clear") (body.clear = body.clear || []).push(field.value);
      else body[field.name] = true;
      continue;
    }
    const text = field.value.trim();
    if (text === "") continue;
    const number = /^-?[0-9]+$/.test(text) && field.tagName === "INPUT";
    if (field.name === "round") body.round = true;
    else if (field.name === "modifier") body.modifiers = [number ? Number(text) : text];
    else if (number && field.name !== "weapon" && field.name !== "dice") body[field.name] = Number(text);
    else body[field.name] = text;
  }
  return body;
}

// The forms drawn anew keep what the game master picked, except the
// attacker and the target once the turn has passed: they follow who acts.
function keepchosen(now, next) {
  if (now.id !== "controls") return;
  const sameturn = now.dataset.turn === next.dataset.turn;
  const chosen = (select) =>
    ([...select.options].find((option) => option.defaultSelected) || select.options[0] || {}).value;
  const before = now.querySelectorAll("select"),
    after = next.querySelectorAll("select");
  before.forEach((select, i) => {
    if (select.value === chosen(select)) return;
    if (!sameturn && select.closest("#attackform")) return;
    if (after[i] && [...after[i].options].some((option) => option.value === select.value))
      after[i].value = select.value;
  });
}

// The attack's target shown on the order: its button pressed.
function marktarget() {
  const target = document.querySelector("#attackform select[name=target]");
  for (const button of document.querySelectorAll("#tracker button.pick")) {
    const picked = target !== null && button.dataset.id === target.value;
    button.setAttribute("aria-pressed", picked ? "true" : "false");
    button.closest("li").classList.toggle("target", picked);
  }
}

// The card of an action's answer: what it did, its first line first, then
// each line of its detail; an error in its place.
function showcard(answer) {
  const place = document.getElementById("actionresult");
  if (answer.status !== 200) {
    place.className = "result error";
    place.replaceChildren(element("p", {}, errortext(answer)));
  } else {
    const lines = answer.data.text.split("\n");
    place.className = "result card";
    place.replaceChildren(
      element("p", { class: "outcome" }, lines[0]),
      ...lines.slice(1).map((line) => element("p", { class: "step" }, line.trim())),
    );
  }
  place.scrollIntoView({ block: "nearest" });
}

// Sends one form's action, asking first before an undo, and draws the
// tracker anew.
async function send(form) {
  if (form.dataset.action === "undo" && !window.confirm("Undo " + form.dataset.undoes + "?")) return;
  const path =
    "/api/encounters/" + encodeURIComponent(document.getElementById("tracker").dataset.encounter) + "/actions";
  const answer = await api("POST", path, formaction(form));
  if (answer.status === 200 && (await redraw(["tracker", "controls"], keepchosen))) bind();
  showcard(answer);
}

// Wires the forms of the controls and the order's buttons as drawn now.
function bind() {
  for (const form of document.querySelectorAll("#controls form[data-action]"))
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      send(form);
    });
  const target = document.querySelector("#attackform select[name=target]");
  if (target) target.addEventListener("change", marktarget);
  marktarget();
}

// A tap or Enter on a combatant's name makes it the target; the arrow
// keys move between the names.
function pick(event) {
  const button = event.target.closest && event.target.closest("#tracker button.pick");
  if (!button) return;
  const target = document.querySelector("#attackform select[name=target]");
  if (target && [...target.options].some((option) => option.value === button.dataset.id)) {
    target.value = button.dataset.id;
    marktarget();
  }
}

function arrows(event) {
  const button = event.target.closest && event.target.closest("#tracker button.pick");
  if (!button || (event.key !== "ArrowDown" && event.key !== "ArrowUp")) return;
  const all = [...document.querySelectorAll("#tracker button.pick")];
  const next = all[all.indexOf(button) + (event.key === "ArrowDown" ? 1 : -1)];
  if (next) next.focus();
  event.preventDefault();
}

// N, A and U anywhere but in a field that takes text.
function shortcut(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const field = event.target.closest && event.target.closest("input, select, textarea");
  if (field && field.type !== "checkbox") return;
  const forms = {
    n: 'form[data-action="next"]:not(:has(input[name=round]))',
    a: "#attackform",
    u: "#undoform",
  };
  const selector = forms[event.key.toLowerCase()];
  const form = selector && document.querySelector("#controls " + selector);
  if (!form) return;
  event.preventDefault();
  const button = form.querySelector("button[type=submit]");
  if (button && !button.disabled) send(form);
}

token();
bind();
document.addEventListener("click", pick);
document.addEventListener("keydown", arrows);
document.addEventListener("keydown", shortcut);
// After a change made elsewhere (another page, the command line) has
// passed the turn, the attack starts on who acts now.
function followturn() {
  const tracker = document.getElementById("tracker"),
    controls = document.getElementById("controls");
  const acting = document.querySelector("#tracker li.acting");
  if (!tracker || !controls || tracker.dataset.turn === controls.dataset.turn) return marktarget();
  controls.dataset.turn = tracker.dataset.turn;
  const attacker = document.querySelector("#attackform select[name=attacker]");
  if (acting && attacker && [...attacker.options].some((option) => option.value === acting.dataset.id))
    attacker.value = acting.dataset.id;
  marktarget();
}

showodds();
listen({
  encounter: (change) => {
    followencounter(change).then(followturn);
    followodds(change);
  },
});
