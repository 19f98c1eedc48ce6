// quorlen serve: the little script behind the pages. The server computes
// everything (sheet totals, rolls, odds); this only sends what was typed to
// the API and shows the answer. No framework, no network but this server.
"use strict";

// ---- The API -----------------------------------------------------------------

// The token for saving comes in the address once (#token=...), is kept for
// this browser tab only, and is asked for when a save is refused with 401.
function token() {
  const match = /(?:^#|&)token=([^&]*)/.exec(location.hash);
  if (match) {
    sessionStorage.setItem("token", decodeURIComponent(match[1]));
    history.replaceState(null, "", location.pathname + location.search);
  }
  return sessionStorage.getItem("token") || "";
}

async function api(method, path, body, headers) {
  const options = { method: method, headers: Object.assign({}, headers || {}) };
  const saved = token();
  if (saved) options.headers["Authorization"] = "Bearer " + saved;
  if (body !== undefined) {
    if (typeof body === "string") {
      options.headers["Content-Type"] = "text/plain; charset=utf-8";
      options.body = body;
    } else {
      options.headers["Content-Type"] = "application/json";
      options.body = JSON.stringify(body);
    }
  }
  const response = await fetch(path, options);
  const type = response.headers.get("Content-Type") || "";
  const text = await response.text();
  let data = text;
  if (type.startsWith("application/json")) {
    try {
      data = JSON.parse(text);
    } catch (error) {
      data = { error: "the server's answer is not JSON" };
    }
  }
  if (response.status === 401) asktoken();
  return { status: response.status, etag: response.headers.get("ETag"), data: data, text: text };
}

function asktoken() {
  let form = document.getElementById("tokenform");
  if (!form) {
    form = element("form", { id: "tokenform" });
    const input = element("input", { type: "password", placeholder: "token", "aria-label": "token" });
    form.append(input, element("button", { type: "submit" }, "Use token"));
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      sessionStorage.setItem("token", input.value.trim());
      form.classList.remove("shown");
      say("Token kept for this tab: save again.");
    });
    document.querySelector("nav.top").append(form);
  }
  form.classList.add("shown");
}

// ---- Small helpers -----------------------------------------------------------

function element(name, attributes, text) {
  const made = document.createElement(name);
  for (const [key, value] of Object.entries(attributes || {})) made.setAttribute(key, value);
  if (text !== undefined) made.textContent = text;
  return made;
}

function say(text, kind) {
  const place = document.getElementById("message") || document.getElementById("status");
  place.textContent = text;
  place.className = kind || "";
}

function errortext(answer) {
  return answer.data && answer.data.error ? answer.data.error : "the server answered " + answer.status;
}

// The seed a roll asks for: the field's number, or none (the server draws a
// fresh one for every roll) when the field is empty.
function readseed(input) {
  const text = input.value.trim();
  return text === "" ? undefined : Number(text);
}

// ---- The sheet page ----------------------------------------------------------

// The page holds one version of the file: its ETag and its text. Every
// field's original value and the text editor come from that version, every
// change (a preview, a save of the fields or of the text) names it, and a
// save replaces it with the saved file. A save from an older version is
// refused by the server (412) and the typed values stay.
const held = { etag: "", text: null };

function fileapi(sheet, tail) {
  return "/api/characters/" + encodeURIComponent(sheet.dataset.file) + (tail || "");
}

function fields() {
  return document.querySelectorAll("input.edit");
}

function sourcebox() {
  const box = document.getElementById("sourcetext");
  return box && !box.readOnly ? box : null;
}

// Marks a field as not a whole number (or clears the mark), with the
// message beside it, named as its description.
function markfield(input, problem) {
  let note = input.parentElement.querySelector(".fieldproblem");
  input.setAttribute("aria-invalid", problem ? "true" : "false");
  if (!problem) {
    if (note) note.remove();
    input.removeAttribute("aria-describedby");
    return;
  }
  if (!note) {
    note = element("span", { class: "fieldproblem", id: "problem-" + input.dataset.line + "-" + input.dataset.field });
    input.after(note);
  }
  note.textContent = problem;
  input.setAttribute("aria-describedby", note.id);
}

// The numbers changed in the fields, as the PATCH body lists them, and the
// fields that hold no whole number (marked, never sent).
function changes() {
  const list = [], bad = [];
  for (const input of fields()) {
    const text = input.value.trim();
    const changed = input.validity.badInput || text !== input.dataset.original;
    input.classList.toggle("changed", changed);
    if (input.validity.badInput || !/^-?[0-9]+$/.test(text)) {
      bad.push(input);
      markfield(input, "a whole number is needed");
      continue;
    }
    markfield(input, "");
    if (changed) list.push({ line: Number(input.dataset.line), field: input.dataset.field, value: Number(text) });
  }
  return { list: list, bad: bad };
}

function textchanged() {
  const box = sourcebox();
  return box !== null && held.text !== null && box.value !== held.text;
}

function unsaved() {
  const typed = changes();
  return typed.list.length > 0 || typed.bad.length > 0 || textchanged();
}

// The value at a place of the sheet JSON ("categories.1.skills.0.totalbonus").
function valueat(sheet, place) {
  let value = sheet;
  for (const key of place.split(".")) value = value === null || value === undefined ? value : value[key];
  return value;
}

// Writes every computed number of a sheet JSON into the cell showing it:
// each names its place in the JSON in data-total.
function showtotals(sheet) {
  for (const shown of document.querySelectorAll("[data-total]")) {
    const value = valueat(sheet, shown.dataset.total);
    if (typeof value === "number") shown.textContent = String(value);
  }
}

// The fields of a saved sheet: each takes the file's value as its own.
function takesaved(sheet) {
  for (const input of fields()) {
    const value = valueat(sheet, input.dataset.place);
    if (typeof value === "number") input.value = String(value);
    input.dataset.original = input.value;
  }
  changes();
  showtotals(sheet);
}

let previewing = 0;
let previewtimer = 0;
async function preview(sheet) {
  const wanted = changes();
  const ticket = ++previewing;
  if (wanted.bad.length) return say(wanted.bad.length + " field(s) hold no whole number: mend them to see the totals.", "error");
  const answer = await api("POST", fileapi(sheet, "/preview"), wanted.list, { "If-Match": held.etag });
  if (ticket !== previewing) return;
  if (answer.status === 412) return stale(sheet);
  if (answer.status !== 200) return say(errortext(answer), "error");
  showtotals(answer.data);
  say(wanted.list.length ? wanted.list.length + " unsaved change(s)" : "");
}

// The lines that differ between the page's version of the file and now.
function difference(before, now) {
  const old = before.split("\n"), current = now.split("\n");
  const list = element("ul", { class: "difference" });
  for (let n = 0; n < Math.max(old.length, current.length) && list.children.length < 50; n++) {
    if (old[n] === current[n]) continue;
    const item = element("li", {}, "Line " + (n + 1) + ": ");
    item.append(element("del", {}, old[n] === undefined ? "(none)" : old[n]), " is now ",
      element("ins", {}, current[n] === undefined ? "(none)" : current[n]));
    list.append(item);
  }
  if (!list.children.length) list.append(element("li", {}, "The text is the same: only the version changed."));
  return list;
}

// The file changed since the page's version: says so (why: who changed it,
// when known), shows what changed and offers the new version with the typed
// values kept, or to keep editing.
async function stale(sheet, why) {
  say((why || "Not saved: this sheet was changed elsewhere since you opened it.") + " Your changes are still here.",
    "error");
  const panel = document.getElementById("conflict");
  const place = document.getElementById("conflictlines");
  const answer = await api("GET", fileapi(sheet, "/source"));
  place.replaceChildren();
  if (answer.status === 200 && held.text !== null) place.append(difference(held.text, answer.text));
  else place.append(element("p", {}, "The file as it is now cannot be shown: " + errortext(answer)));
  if (panel.hidden) {
    panel.hidden = false;
    panel.scrollIntoView({ block: "nearest" });
  }
}

// Keeps the typed values for the reload that takes the file's new version.
function takenew(sheet) {
  const typed = changes().list.map((change) => ({ line: change.line, field: change.field, value: change.value }));
  sessionStorage.setItem("typed:" + sheet.dataset.file, JSON.stringify(typed));
  leave();
}

function restoretyped(sheet) {
  const key = "typed:" + sheet.dataset.file;
  const typed = JSON.parse(sessionStorage.getItem(key) || "[]");
  sessionStorage.removeItem(key);
  for (const change of typed) {
    const input = document.querySelector('input.edit[data-line="' + Number(change.line) + '"][data-field="' +
      CSS.escape(String(change.field)) + '"]');
    if (input) input.value = String(change.value);
  }
  if (typed.length) preview(sheet);
}

// Reloads the page without asking about unsaved changes.
function leave() {
  window.removeEventListener("beforeunload", warnunsaved);
  location.reload();
}

function warnunsaved(event) {
  if (!unsaved()) return;
  event.preventDefault();
  event.returnValue = "";
}

// A save of this page under way: the event of its own save is not news.
let saving = null;
function whilesaving(work) {
  saving = work.finally(() => {
    saving = null;
  });
  return saving;
}

async function savesheet(sheet) {
  // A preview still to come or on its way would show the unsaved state.
  clearTimeout(previewtimer);
  previewing++;
  const wanted = changes();
  if (wanted.bad.length) {
    wanted.bad[0].focus();
    return say("Not saved: " + wanted.bad.length + " field(s) hold no whole number.", "error");
  }
  if (!wanted.list.length) return say("Nothing to save.");
  const answer = await api("PATCH", fileapi(sheet), wanted.list, { "If-Match": held.etag });
  if (answer.status === 412) return stale(sheet);
  if (answer.status !== 200) return say("Not saved: " + errortext(answer), "error");
  held.etag = answer.etag;
  takesaved(answer.data);
  document.getElementById("conflict").hidden = true;
  // The text editor shows the saved file: the server's text of that very version.
  const source = await api("GET", fileapi(sheet, "/source"));
  if (source.status === 200 && source.etag === held.etag) {
    held.text = source.text;
    const box = document.getElementById("sourcetext");
    if (box) box.value = source.text;
    say("Saved.", "saved");
  } else {
    say("Saved, but the file changed again since: reload to see it.", "error");
  }
}

async function savesource(sheet) {
  const box = sourcebox();
  if (!textchanged()) return say("The text is as saved: nothing to save.");
  const answer = await api("PUT", fileapi(sheet, "/source"), box.value, { "If-Match": held.etag });
  if (answer.status === 412) return stale(sheet);
  if (answer.status !== 200) return say("Not saved: " + errortext(answer), "error");
  // The rows may have changed with the text: the page is drawn anew from the saved file.
  sessionStorage.setItem("said:" + sheet.dataset.file, "The text is saved.");
  leave();
}

// Field edits and text edits each start from the page's version: before
// one begins while the other has unsaved changes, the player chooses.
function dropfields() {
  for (const input of fields()) input.value = input.dataset.original;
  changes();
}

function sheetpage() {
  const sheet = document.getElementById("sheet");
  if (!sheet) return;
  held.etag = sheet.dataset.etag;
  const box = document.getElementById("sourcetext");
  held.text = box ? box.value : null;
  for (const input of fields()) {
    input.dataset.original = input.value;
    input.addEventListener("input", () => {
      if (textchanged()) {
        if (!confirm("The file's text has unsaved changes. Drop them to edit the fields?")) {
          input.value = input.dataset.original;
          return;
        }
        box.value = held.text;
      }
      clearTimeout(previewtimer);
      previewtimer = setTimeout(() => preview(sheet), 150);
    });
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        whilesaving(savesheet(sheet));
      }
    });
  }
  const details = document.getElementById("source");
  if (details && box && !box.readOnly)
    details.addEventListener("toggle", () => {
      if (!details.open || !changes().list.length) return;
      if (confirm("The fields have unsaved changes, which the text does not hold. Drop them to edit the text?")) {
        dropfields();
        preview(sheet);
      } else {
        details.open = false;
      }
    });
  document.getElementById("save").addEventListener("click", () => whilesaving(savesheet(sheet)));
  document.getElementById("print").addEventListener("click", () => window.print());
  document.getElementById("takenew").addEventListener("click", () => takenew(sheet));
  const source = document.getElementById("savesource");
  if (source) source.addEventListener("click", () => whilesaving(savesource(sheet)));
  document.getElementById("keepediting").addEventListener("click", () => {
    document.getElementById("conflict").hidden = true;
  });
  window.addEventListener("beforeunload", warnunsaved);
  const said = sessionStorage.getItem("said:" + sheet.dataset.file);
  sessionStorage.removeItem("said:" + sheet.dataset.file);
  if (said) say(said, "saved");
  restoretyped(sheet);
  developpage(sheet);
}

// A new version of the file, from the event stream. It is taken a moment
// after it arrives, so that a player who goes on typing meanwhile keeps the
// typed values: without local edits by then, the sheet is drawn anew in
// place (the scroll kept); with them, the page says who changed the file
// and offers the new version with the typed values kept, or to keep editing.
const SETTLEMILLISECONDS = 700;
let newest = 0;
async function sheetchanged(file, event, change) {
  if (saving) await saving;
  if (change.file !== file || change.etag === held.etag) return;
  const ticket = ++newest;
  const who = "This sheet was changed elsewhere: " + file +
    (event === "saved" ? " was saved from another page." : " changed on disk.");
  await new Promise((done) => setTimeout(done, SETTLEMILLISECONDS));
  if (ticket !== newest || change.etag === held.etag) return;
  // An event read from the disk before this page's own save can come after
  // it, and a file removed may be back already: the file as it is now
  // decides whether this page is behind.
  const current = await api("GET", fileapi(document.getElementById("sheet"), "/source"));
  if (ticket !== newest) return;
  if (current.status === 404) return say(file + " was removed on disk.", "error");
  if (current.status !== 200 || current.etag === held.etag) return;
  if (unsaved()) return stale(document.getElementById("sheet"), who);
  if (!(await drawanew(() => ticket === newest && !unsaved()))) return;
  say(file + (event === "saved" ? " was saved from another page" : " changed on disk") + ": this is the new version.",
    "saved");
}

// A page of the server as it draws it now, parsed; null when it cannot be had.
async function freshpage(path) {
  const page = await fetch(path, { cache: "no-store" });
  if (!page.ok) return null;
  return new DOMParser().parseFromString(await page.text(), "text/html");
}

// The sheet drawn anew in place from the server's page, the scroll kept,
// when still() holds once the page has come. Returns whether it was drawn.
async function drawanew(still) {
  const page = await freshpage(location.pathname);
  if (!page || !still()) return false;
  const fresh = page.getElementById("sheet");
  if (!fresh) return false;
  const x = window.scrollX, y = window.scrollY;
  document.getElementById("sheet").replaceWith(document.adoptNode(fresh));
  sheetpage();
  window.scrollTo(x, y);
  return true;
}

// ---- Development -----------------------------------------------------------------

function points(count) {
  return count + (count === 1 || count === -1 ? " point" : " points");
}

// What a development answer changed: a level gained die by die, a rank
// bought, a change undone.
function showchanges(place, data) {
  place.replaceChildren();
  let last = "";
  for (const change of data.changes) {
    if (change.action === "level-up") {
      last = "Level " + change.from + " gained: now level " + change.level + ", " + points(change.points) + ".";
      place.append(element("p", {}, last + (change.seed === null ? " Dice rolled at the table:" : " Seed " + change.seed + ":")));
      const gains = element("ul", { class: "gains" });
      for (const stat of change.stats)
        gains.append(element("li", {}, stat.name + ": d100 " + stat.die + ", +" + stat.gain + ": " + stat.score[0] +
          " → " + stat.score[1] + " (potential " + stat.potential + ")"));
      place.append(gains);
    } else if (change.action === "buy") {
      last = "Bought a rank of " + change.name + " for " + points(change.cost) + ": " + change.ranks[0] + " → " +
        change.ranks[1] + ", " + points(change.left) + " left.";
      place.append(element("p", {}, last));
    } else {
      last = "Undid the " + change.undone + " of ledger line " + change.undoes +
        (change.cost < 0 ? ": " + points(-change.cost) + " back" : "") + "; level " + change.level + ", " +
        points(change.left) + " left.";
      place.append(element("p", {}, last));
    }
  }
  return last;
}

// One action of development, against the page's version of the file; the
// sheet is drawn anew from the saved file and the focus kept where it was.
async function develop(sheet, action, focus) {
  if (unsaved()) return say("Save or drop the typed changes first: development changes the file itself.", "error");
  const answer = await api("POST", fileapi(sheet, "/development"), action, { "If-Match": held.etag });
  if (answer.status === 412) return stale(sheet);
  if (answer.status !== 200) return say(errortext(answer), "error");
  held.etag = answer.etag;
  if (!(await drawanew(() => true))) return say("Saved, but the sheet cannot be drawn anew: reload the page.", "error");
  const told = showchanges(document.getElementById("developresult"), answer.data);
  const again = focus ? document.querySelector(focus) : null;
  if (again && !again.disabled) again.focus();
  else document.getElementById("developresult").focus();
  say(told, "saved");
}

function developpage(sheet) {
  const levelup = document.getElementById("levelup");
  if (!levelup) return;
  const seed = document.getElementById("developseed");
  levelup.addEventListener("click", () => {
    const action = { action: "level-up" };
    const chosen = readseed(seed);
    if (chosen !== undefined) action.seed = chosen;
    whilesaving(develop(sheet, action, "#levelup"));
  });
  document.getElementById("undo").addEventListener("click", () =>
    whilesaving(develop(sheet, { action: "undo" }, "#undo")));
  for (const button of document.querySelectorAll("button.buy"))
    button.addEventListener("click", () => whilesaving(develop(sheet, { action: "buy", name: button.dataset.name },
      'button.buy[data-name="' + CSS.escape(button.dataset.name) + '"]')));
}

// ---- Skill rolls ------------------------------------------------------------------

// A signed number as a sheet shows a bonus: "+59", "-10", "+0".
function signed(value) {
  return (value < 0 ? "" : "+") + value;
}

// The modifiers typed ("+10 -5"): a list of whole numbers, or null when a
// word is not one. The server checks their range.
function readmodifiers(input) {
  const words = input.value.trim().split(/[\s,]+/).filter((word) => word !== "");
  if (!words.every((word) => /^[+-]?[0-9]{1,6}$/.test(word))) return null;
  return words.map(Number);
}

// What the fields PREFIXdifficulty, PREFIXmodifiers and PREFIXmoving ask
// of a skill roll, or null when the modifiers are not whole numbers (the
// field is marked).
function skillasked(prefix) {
  const modifiers = document.getElementById(prefix + "modifiers");
  const list = readmodifiers(modifiers);
  modifiers.setAttribute("aria-invalid", list === null ? "true" : "false");
  if (list === null) return null;
  const asked = { modifiers: list, moving: document.getElementById(prefix + "moving").checked };
  const difficulty = document.getElementById(prefix + "difficulty").value;
  if (difficulty) asked.difficulty = difficulty;
  return asked;
}

// The totals a result row covers: "80..119", "up to -21", "170 and above".
function totalsof(row) {
  if (row.low === null) return row.high === null ? "any" : "up to " + row.high;
  return row.high === null ? row.low + " and above" : row.low + ".." + row.high;
}

// The chance of each result of the table, as text, the rolled row marked.
function resultodds(odds, rolled) {
  const table = element("table", { class: "rows odds" });
  const head = element("tr");
  head.append(element("th", { scope: "col" }, "Total"), element("th", { scope: "col" }, "Chance"),
    element("th", { scope: "col" }, "Result"));
  table.append(head);
  for (const row of odds) {
    const line = element("tr", row.row === rolled ? { class: "rolled" } : {});
    line.append(element("td", { class: "number" }, totalsof(row)),
      element("td", { class: "number" }, percent(row.chance)), element("td", {}, row.text));
    table.append(line);
  }
  return table;
}

// The result of a roll as a line: "row 4: Exito: ..." (with the share of a
// moving maneuver done, and a fumble said).
function resultline(roll) {
  const done = roll.moving && roll.result.percent !== null && roll.result.percent !== undefined ?
    roll.result.percent + "% done, " : "";
  return (roll.fumble ? "fumble (the d100 rolled " + roll.dice[0] + "), " : "") + done + roll.result.text;
}

// The sum of a roll: "27 +59 -10 +5 = 81".
function sumline(roll) {
  const terms = [roll.roll, signed(roll.bonus)];
  if (roll.difficulty) terms.push(signed(roll.difficulty.modifier));
  for (const modifier of roll.modifiers) terms.push(signed(modifier));
  return terms.join(" ") + " = " + roll.total;
}

// One roll, every die shown: the character, skill and bonus, what was
// asked, the dice, the sum and the result, and its seed.
function skillblock(roll) {
  const block = element("article", { class: "skillroll" });
  block.append(element("h3", {}, roll.name + ": " + roll.skill + " " + signed(roll.bonus)));
  const asked = [roll.moving ? "moving maneuver" : "static maneuver"];
  if (roll.difficulty) asked.push(roll.difficulty.name + " " + signed(roll.difficulty.modifier));
  if (roll.modifiers.length) asked.push("modifiers " + roll.modifiers.map(signed).join(" "));
  block.append(element("p", { class: "note" }, asked.join(", ")),
    element("p", { class: "roll" }, "d100! " + roll.dice.join(", ") + " → " + roll.roll),
    element("p", {}, "Total " + sumline(roll)),
    element("p", { class: "outcome" + (roll.fumble ? " error" : "") }, "Result: " + resultline(roll)),
    element("p", { class: "seed" }, roll.seed === null ? "dice rolled at the table" : "seed " + roll.seed));
  return block;
}

// A skill roll in a line, for the feed and the log: who, skill, total, result.
function skillsummary(roll) {
  return roll.name + ": " + roll.skill + " " + signed(roll.bonus) +
    (roll.difficulty ? ", " + roll.difficulty.name : "") + ", total " + roll.total + ", " + resultline(roll);
}

// The sheet's roll dialog, opened by the roll button of any row (the rows
// may be drawn anew): the chances before the roll follow the fields; Roll
// rolls with a fresh seed or the dice typed, and shows every die.
function skilldialog() {
  const dialog = document.getElementById("skilldialog");
  if (!dialog) return;
  const form = document.getElementById("skillform");
  const odds = document.getElementById("skillodds");
  const result = document.getElementById("skillresult");
  const dice = document.getElementById("skilldice");
  let opener = null, skill = "", asking = 0, timer = 0;
  const file = () => document.getElementById("sheet").dataset.file;
  const chances = async () => {
    const asked = skillasked("skill");
    const ticket = ++asking;
    if (asked === null) return odds.replaceChildren(element("p", { class: "error" }, "The modifiers must be whole numbers."));
    const answer = await api("POST", "/api/skill", Object.assign({ skill: skill, characters: [file()], roll: false }, asked));
    if (ticket !== asking) return;
    if (answer.status !== 200) return odds.replaceChildren(element("p", { class: "error" }, errortext(answer)));
    const one = answer.data[0];
    document.getElementById("skillbonus").textContent = one.skill + " " + signed(one.bonus) + " on the saved sheet" +
      (unsaved() ? " (your unsaved changes are not in it)" : "");
    odds.replaceChildren(element("p", { class: "note" }, "The chance of each result before the roll:"),
      resultodds(one.odds, 0));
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
  for (const id of ["skilldifficulty", "skillmodifiers", "skillmoving"]) {
    document.getElementById(id).addEventListener("input", later);
    document.getElementById(id).addEventListener("change", later);
  }
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const asked = skillasked("skill");
    if (asked === null) return document.getElementById("skillmodifiers").focus();
    const body = Object.assign({ skill: skill, characters: [file()], odds: true }, asked);
    if (dice.value.trim()) body.dice = dice.value.trim();
    // The chances asked before the roll are not to replace the roll's own.
    clearTimeout(timer);
    asking++;
    const answer = await api("POST", "/api/skill", body);
    result.replaceChildren();
    if (answer.status !== 200) return result.append(element("p", { class: "error" }, errortext(answer)));
    const roll = answer.data[0];
    result.dataset.json = answer.text;
    result.append(skillblock(roll));
    odds.replaceChildren(element("p", { class: "note" }, "The chance of each result before this roll:"),
      resultodds(roll.odds, roll.result.row));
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

// The game master's party roll: one skill, difficulty and modifiers for
// every character checked, the results side by side.
function partyroll() {
  const form = document.getElementById("partyform");
  if (!form) return;
  const seed = document.getElementById("partyseed");
  roller("partyform", "partyresult", "/api/skill", () => {
    const asked = skillasked("party");
    if (asked === null) {
      document.getElementById("partymodifiers").focus();
      return null;
    }
    const characters = [...form.querySelectorAll("input[name=character]:checked")].map((box) => box.value);
    return Object.assign({ skill: document.getElementById("partyskill").value.trim(), characters: characters,
      seed: readseed(seed) }, asked);
  }, (place, data) => {
    const side = element("div", { class: "sidebyside" });
    for (const each of data) side.append(skillblock(each));
    place.append(side);
  });
  // A character who cannot roll the skill (lacking it, or a sheet that does
  // not load) would stop the whole roll: once a skill is chosen, each
  // character is asked for its chances alone (not a roll, not shared); those
  // who cannot are unticked and say so, and ticked again when a skill they
  // have is chosen.
  const skill = document.getElementById("partyskill");
  let asking = 0;
  skill.addEventListener("change", async () => {
    const name = skill.value.trim();
    const ticket = ++asking;
    const boxes = [...form.querySelectorAll("input[name=character]")];
    const answers = await Promise.all(boxes.map((box) => name === "" ? null :
      api("POST", "/api/skill", { skill: name, characters: [box.value], roll: false })));
    if (ticket !== asking) return;
    boxes.forEach((box, at) => {
      const lacks = answers[at] !== null && answers[at].status === 400;
      const label = box.closest("label");
      let note = label.querySelector(".lacks");
      if (lacks) {
        if (!note) label.append(note = element("span", { class: "lacks note" }, ""));
        note.textContent = " (cannot roll " + name + ")";
        if (box.checked) {
          box.checked = false;
          box.dataset.unticked = "1";
        }
      } else {
        if (note) note.remove();
        if (box.dataset.unticked) box.checked = true;
        delete box.dataset.unticked;
      }
    });
  });
  form.addEventListener("change", (event) => {
    if (event.target.name === "character") delete event.target.dataset.unticked;
  });
}

// ---- The party page --------------------------------------------------------------

// The party's cards drawn anew from the page when a file changed.
async function partychanged() {
  const page = await freshpage("/");
  const fresh = page && page.querySelector("main");
  const main = document.querySelector("main");
  if (fresh && main) main.replaceWith(document.adoptNode(fresh));
}

// The game master's lists of the folder's characters (the party roll's
// boxes, the attacker's choices) follow files added, removed or renamed
// since the page was drawn; what was ticked or chosen stays so.
let gmtimer = 0;
function gmcharacterschanged() {
  clearTimeout(gmtimer);
  gmtimer = setTimeout(async () => {
    const fresh = await freshpage("/gm");
    if (!fresh) return;
    const listed = (place) => [...place.querySelectorAll("input[name=character]")]
      .map((box) => box.value + "\n" + (box.nextSibling ? box.nextSibling.nodeValue : "")).join("\n");
    const boxes = document.querySelector("#partyform fieldset.characters");
    const next = fresh.querySelector("#partyform fieldset.characters");
    if (boxes && next && listed(boxes) !== listed(next)) {
      const was = new Map([...boxes.querySelectorAll("input[name=character]")].map((box) => [box.value, box]));
      for (const box of next.querySelectorAll("input[name=character]")) {
        const old = was.get(box.value);
        if (!old) continue;
        box.checked = old.checked;
        if (old.dataset.unticked) box.dataset.unticked = old.dataset.unticked;
        const note = old.closest("label").querySelector(".lacks");
        if (note) box.closest("label").append(note.cloneNode(true));
      }
      boxes.replaceWith(document.adoptNode(next));
    }
    const attacker = document.getElementById("attacker"), choices = fresh.getElementById("attacker");
    if (attacker && choices && attacker.tagName === "SELECT" && attacker.innerHTML !== choices.innerHTML) {
      const value = attacker.value;
      attacker.replaceChildren(...[...choices.options].map((option) => document.adoptNode(option)));
      if ([...attacker.options].some((option) => option.value === value)) attacker.value = value;
    }
  }, 300);
}

// ---- The event stream -------------------------------------------------------------

// The server's events for this page: file changes for the party and the
// sheet, rolls for the game master. EventSource reconnects by itself and
// names the last event it had (Last-Event-ID): the server replays what it missed.
function listen() {
  const party = document.getElementById("party") !== null;
  const feed = document.getElementById("tablefeed");
  if (!party && !feed && !document.getElementById("sheet") && !document.getElementById("tracker")) return;
  const events = new EventSource("/api/events");
  const onchange = (event) => {
    const change = JSON.parse(event.data);
    const sheet = document.getElementById("sheet");
    if (sheet) sheetchanged(sheet.dataset.file, event.type, change);
    else if (document.getElementById("party")) partychanged();
    else if (feed) gmcharacterschanged();
  };
  events.addEventListener("saved", onchange);
  events.addEventListener("changed", onchange);
  if (feed) events.addEventListener("roll", (event) => showshared(feed, JSON.parse(event.data)));
  events.addEventListener("encounter", (event) => {
    const tracker = document.getElementById("tracker");
    const change = JSON.parse(event.data);
    if (tracker && change.name === tracker.dataset.encounter) {
      if (change.state !== null) redrawencounter(false);
      else tracker.replaceChildren(element("p", { class: "error", role: "status" }, change.name + " was removed."));
    }
    // A fight new to the party page joins its list of encounters; one removed leaves it.
    else if (party && [...document.querySelectorAll("#fights a")].some((link) => link.dataset.encounter === change.name) ===
      (change.state === null)) partychanged();
  });
}

// ---- Encounters --------------------------------------------------------------

// An action of a tracker's form: its data-action, and each filled field as
// a member (whole numbers as numbers, the weapon always as text).
function formaction(form) {
  const body = { action: form.dataset.action };
  for (const field of form.elements) {
    const text = field.name ? field.value.trim() : "";
    if (text === "") continue;
    if (field.name === "round") body.round = true;
    else if (field.type === "checkbox") { if (field.checked) body[field.name] = true; }
    else if (field.name === "modifier" && /^-?[0-9]+$/.test(text)) body.modifiers = [Number(text)];
    else if (field.tagName === "INPUT" && field.name !== "weapon" && field.name !== "dice" && /^-?[0-9]+$/.test(text)) body[field.name] = Number(text);
    else body[field.name] = text;
  }
  return body;
}


// Draws the tracker anew from the page as the server draws it now; with
// all, the forms too, keeping the combatants chosen in their lists.
async function redrawencounter(all) {
  const fresh = await freshpage(location.pathname + location.search);
  if (!fresh) return;
  for (const id of all ? ["tracker", "controls"] : ["tracker"]) {
    const now = document.getElementById(id);
    const next = fresh.getElementById(id);
    if (!now || !next) continue;
    if (id === "controls") {
      // A combatant the game master picked stays picked; one the page chose
      // (who acts, the first target) follows the turn. The attacker picked
      // is for this turn only: once the turn passes, it is who acts.
      const chosen = (select) => ([...select.options].find((option) => option.defaultSelected) || select.options[0] || {}).value;
      const before = now.querySelectorAll("select"), after = next.querySelectorAll("select");
      before.forEach((select, i) => {
        if (select.value === chosen(select)) return;
        if ("followsTurn" in select.dataset && after[i] && chosen(after[i]) !== chosen(select)) return;
        if (after[i] && [...after[i].options].some((option) => option.value === select.value)) after[i].value = select.value;
      });
    }
    now.replaceWith(document.adoptNode(next));
  }
  if (all) encounterforms();
}

function encounterforms() {
  const tracker = document.getElementById("tracker");
  if (!tracker) return;
  const path = "/api/encounters/" + encodeURIComponent(tracker.dataset.encounter) + "/actions";
  for (const form of document.querySelectorAll("#controls form[data-action]"))
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      if (form.dataset.confirm && !window.confirm(form.dataset.confirm)) return;
      const answer = await api("POST", path, formaction(form));
      // What the action did, in the words the command line prints.
      const line = answer.status === 200 ? answer.data.text : errortext(answer);
      if (answer.status === 200) await redrawencounter(true);
      const result = document.getElementById("actionresult");
      result.textContent = line;
      result.className = answer.status === 200 ? "result" : "result error";
    });
}

function encounterlistpage() {
  const form = document.getElementById("newencounter");
  if (!form) return;
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    let name = form.elements.name.value.trim();
    if (!name.endsWith(".enc")) name += ".enc";
    const answer = await api("POST", "/api/encounters", { name: name });
    if (answer.status === 201) location.href = "/encounter/" + encodeURIComponent(name);
    else say(errortext(answer), "error");
  });
}

// ---- The game master's page --------------------------------------------------

// ---- Treasures and dice, drawn from the server's JSON ----------------------

// A table's text as words ("Espada_corta": "Espada corta"), "--" when missing.
function words(text) {
  return text === null || text === undefined ? "--" : text.split("_").join(" ");
}

function amounts(list) {
  return list.map((each) => each.amount + " " + each.metal).join(", ");
}

// The hoard's lines: coins, valuables, other things and the whole.
function hoardlist(hoard) {
  const list = element("ul", { class: "hoard" });
  const line = (label, text) => list.append(element("li", {}, label + ": " + text));
  if (hoard.coins.length) line("coins", amounts(hoard.coins));
  if (hoard.valuables.length)
    line("valuables", hoard.valuables.map((each) => each.item + " (" + each.worth + " " + each.metal + ")").join(", "));
  else if (hoard.nvaluables > 0) line("valuables", hoard.nvaluables + " worth " + amounts(hoard.worth));
  if (hoard.others.length) line("also", hoard.others.join(", "));
  if (hoard.nvaluables > 0) line("in all", amounts(hoard.total));
  if (!list.children.length) list.append(element("li", {}, "no money"));
  return list;
}

function objectline(object) {
  let line = object.item.line + " (" + words(object.type) + ", " + words(object.composition) + "), bonus " +
    object.bonus.line;
  if (object.letters === null) return line + ", letters --";
  if (object.letters === "-") return line + ", no letters";
  line += ", letters " + object.letters;
  const properties = object.properties.map((property) => property.letter + ": " + property.line);
  return properties.length ? line + " (" + properties.join("; ") + ")" : line;
}

function showtreasures(place, data) {
  for (const treasure of data.treasures) {
    const block = element("article", { class: "treasure" });
    block.append(element("h3", {}, "Treasure " + treasure.code + ": " + words(treasure.carrier) + " (objects " +
      words(treasure.objectkind) + ", money " + words(treasure.moneykind) + ")"));
    const objects = element("ul", { class: "objects" });
    for (const object of treasure.objects) objects.append(element("li", {}, objectline(object)));
    if (!treasure.objects.length) objects.append(element("li", {}, "no objects"));
    const money = element("ul", { class: "money" });
    for (const roll of treasure.money) money.append(element("li", {}, roll.line));
    block.append(element("p", {}, "Objects"), objects, element("p", {}, "Money rolls"), money,
      element("p", {}, "Hoard"), hoardlist(treasure.hoard));
    place.append(block);
  }
  if (data.treasures.length > 1) place.append(element("h3", {}, "All " + data.treasures.length + " treasures"),
    hoardlist(data.hoard));
}

// Each roll as the command line shows it: "2d10+5: 8 + 3 + 5 = 16".
function showroll(place, data) {
  for (const roll of data.rolls) place.append(element("p", { class: "roll" }, roll.line));
}

// The odds of each value as text, a bar beside each, in a box that scrolls.
function oddstable(odds, rolled) {
  const most = Math.max(...odds.values.map((value) => value.percent));
  const box = element("div", { class: "oddsbox", tabindex: "0", role: "region", "aria-label": "chance of each value of " + odds.expr });
  const table = element("table", { class: "rows odds" });
  const head = element("tr");
  head.append(element("th", { scope: "col" }, "Value"), element("th", { scope: "col" }, "Chance"), element("th", { scope: "col" }, "Bar"));
  table.append(head);
  for (const value of odds.values) {
    const row = element("tr", value.value === rolled ? { class: "rolled" } : {});
    const bar = element("td", { class: "barcell" });
    const meter = element("span", { class: "meter" });
    meter.append(element("span", { class: "fill", "data-width": String(Math.round((value.percent / most) * 100)) }));
    bar.append(meter);
    row.append(element("td", { class: "number" }, String(value.value)),
      element("td", { class: "number" }, value.percent.toFixed(2) + "%"), bar);
    table.append(row);
  }
  box.append(table);
  // The bars' widths come from data-width: the page's policy allows no inline style attribute in the markup,
  // but a script may set a style property.
  for (const fill of box.querySelectorAll(".fill")) fill.style.width = fill.dataset.width + "%";
  return box;
}

async function showodds(place, expr, rolled) {
  const answer = await api("POST", "/api/roll", { expr: expr, odds: true });
  if (answer.status !== 200) return place.append(element("p", { class: "note" }, errortext(answer)));
  const odds = answer.data;
  place.append(element("p", { class: "note" }, "min " + odds.min + ", max " + odds.max + ", mean " +
    Number(odds.mean.toFixed(2)) + ", standard deviation " + Number(odds.deviation.toFixed(2))), oddstable(odds, rolled));
}

// A roller's form: each roll asks for the seed of the field (a fresh one
// when it is empty), shows the seed used, and offers to roll again with it.
// read gives the body, or null when a field holds what cannot be sent.
function roller(formid, resultid, path, read, show) {
  const form = document.getElementById(formid);
  const place = document.getElementById(resultid);
  const roll = async (seed) => {
    const body = read();
    if (body === null) return;
    if (seed !== undefined) body.seed = seed;
    if (body.seed === undefined) delete body.seed;
    const answer = await api("POST", path, body);
    place.replaceChildren();
    if (answer.status !== 200) {
      place.append(element("p", { class: "error" }, errortext(answer)));
      return;
    }
    place.dataset.json = answer.text;
    // A party roll answers a list of rolls of one seed.
    const used = Array.isArray(answer.data) ? answer.data[0].seed : answer.data.seed;
    const again = element("button", { type: "button", class: "again" }, "Roll again with this seed");
    again.addEventListener("click", () => roll(used));
    const seedline = element("p", { class: "seed" }, "seed " + used + " ");
    seedline.append(again);
    place.append(seedline);
    await show(place, answer.data, body);
  };
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    roll(undefined);
  });
}

// ---- Attacks ----------------------------------------------------------------

// A number field's value, or none when it is empty (the server refuses
// what is not a whole number in range).
function readnumber(input) {
  const text = input.value.trim();
  return text === "" ? undefined : Number(text);
}

function percent(chance) {
  return (chance * 100).toFixed(2) + "%";
}

// The chance of each outcome before the roll, as the command's --odds.
function attackodds(odds) {
  const table = element("table", { class: "rows odds" });
  const head = element("tr");
  head.append(element("th", { scope: "col" }, "Before the roll"), element("th", { scope: "col" }, "Chance"));
  table.append(head);
  const rows = [["miss", odds.miss], ["hits only", odds.hits]];
  for (const [severity, chance] of Object.entries(odds.critical)) rows.push(["critical " + severity, chance]);
  rows.push(["fumble", odds.fumble]);
  for (const [what, chance] of rows) {
    const row = element("tr");
    row.append(element("td", {}, what), element("td", { class: "number" }, percent(chance)));
    table.append(row);
  }
  return table;
}

// The effects of a critical in words, as the command's text gives them.
function effectwords(effects) {
  const words = [];
  const rounds = (n) => n + (n === 1 ? " round" : " rounds");
  if (effects.hits > 0) words.push(effects.hits + (effects.hits === 1 ? " hit" : " hits") + " more");
  if (effects.stun > 0) words.push("stunned " + rounds(effects.stun));
  if (effects.bleed > 0) words.push("bleeds " + effects.bleed + " a round");
  if (effects.penalty < 0) words.push(effects.penalty + " to every roll");
  if (effects.parryonly > 0) words.push("parry only " + rounds(effects.parryonly));
  if (effects.out) words.push("out of the fight");
  if (effects.dead) words.push("dead");
  return words.length ? words.join(", ") : "no effect";
}

// The result's steps: dice, total, the row and cell, the hits, the critical or fumble.
function attacksteps(data) {
  const list = element("ul", { class: "steps" });
  const line = (text) => list.append(element("li", {}, text));
  line(data.weapon + " against " + data.armor + ": OB " + data.ob + ", DB " + data.db + ", parry " + data.parry +
    (data.modifiers.length ? ", modifiers " + data.modifiers.join(" ") : ""));
  line("dice " + data.dice.join(", ") + "; roll " + data.roll + ", total " + data.total);
  if (data.fumble) {
    line("fumble: d100 " + data.fumble.dice[0] + " on " + data.fumble.table + " row " + data.fumble.row + ": " +
      data.fumble.text);
    return list;
  }
  line(data.table + " row " + data.row + ", column " + data.armor + ": " + data.cell);
  line(attackoutcome(data));
  if (data.critical) {
    const critical = data.critical;
    line("critical " + critical.severity + " (" + critical.kind + "): d100 " + critical.dice[0] + " on " +
      critical.table + " row " + critical.row + ": " + critical.text);
    line("effects: " + effectwords(critical.effects));
  }
  return list;
}

function attackoutcome(data) {
  if (data.fumble) return "fumble: " + data.fumble.text;
  if (data.hits === 0) return "a miss";
  const hits = data.hits + (data.hits === 1 ? " hit" : " hits");
  return data.critical ? hits + " and a critical " + data.critical.severity + ": " + data.critical.text : hits;
}

function showattack(place, data) {
  if (data.odds) place.append(attackodds(data.odds));
  place.append(attacksteps(data));
}

function attackpanel() {
  const form = document.getElementById("attackform");
  if (!form) return;
  const field = (id) => document.getElementById(id);
  roller("attackform", "attackresult", "/api/attack", () => {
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
    body.seed = readseed(field("attackseed"));
    return body;
  }, showattack);
}

// The table's rolls, from every page and client, newest first.
const FEEDROLLS = 200;
function showshared(feed, roll) {
  const asked = roll.asked || {};
  const time = roll.time ? new Date(roll.time).toLocaleTimeString() : "";
  if (roll.route === "/api/skill") {
    // A party roll is a line per character, in the order rolled.
    for (const each of roll.answer.slice().reverse())
      feed.prepend(element("li", { class: "skillfeed" }, time + " " + skillsummary(each) + " (" +
        (each.seed === null ? "dice rolled at the table" : "seed " + each.seed) + ")"));
  } else {
    const what = roll.route === "/api/treasure" ? "treasure " + asked.codes
      : roll.route === "/api/attack" ? "attack with " + asked.weapon : "roll " + asked.expr;
    feed.prepend(element("li", {}, time + " " + what + " (seed " + roll.answer.seed + "): " + summary(roll.answer)));
  }
  while (feed.children.length > FEEDROLLS) feed.lastElementChild.remove();
}

// A one-line account of a result for the log.
function summary(data) {
  if (data.weapon) return attackoutcome(data);
  if (data.rolls) return data.rolls.map((roll) => String(roll.total)).join(", ");
  const hoard = data.hoard;
  const objects = data.treasures.reduce((count, treasure) => count + treasure.objects.length, 0);
  return objects + " object(s), " + (hoard.total.length ? amounts(hoard.total) : "no money") +
    (hoard.nvaluables ? " (" + hoard.nvaluables + " valuable(s))" : "");
}

async function showcheck() {
  const place = document.getElementById("checkresult");
  const answer = await api("GET", "/api/check");
  place.replaceChildren();
  if (answer.status !== 200) return place.append(element("p", { class: "error" }, errortext(answer)));
  const findings = answer.data.findings || [];
  if (!findings.length) return place.append(element("p", { class: "saved" }, "No problem found."));
  const list = element("ul", { class: "findings" });
  for (const finding of findings)
    list.append(element("li", { class: finding.severity || "" }, finding.text || JSON.stringify(finding)));
  place.append(list);
}

function gmpage() {
  if (!document.getElementById("treasureform")) return;
  const codes = document.getElementById("codes");
  const treasureseed = document.getElementById("treasureseed");
  roller("treasureform", "treasureresult", "/api/treasure",
    () => ({ codes: codes.value.trim(), seed: readseed(treasureseed) }), showtreasures);
  const expr = document.getElementById("expr");
  const diceseed = document.getElementById("diceseed");
  roller("diceform", "diceresult", "/api/roll", () => ({ expr: expr.value.trim(), seed: readseed(diceseed) }),
    (place, data, body) => {
      showroll(place, data);
      return showodds(place, body.expr, data.rolls[0].total);
    });
  for (const button of document.querySelectorAll("button[data-code]"))
    button.addEventListener("click", () => {
      codes.value += button.dataset.code;
      codes.focus();
    });
  showcheck();
}

document.addEventListener("DOMContentLoaded", () => {
  token();
  sheetpage();
  skilldialog();
  gmpage();
  partyroll();
  attackpanel();
  encounterlistpage();
  encounterforms();
  listen();
});
