// The sheet page: fields sent to the preview route as they are typed and
// the totals the server computes shown, the fields or the file's text
// saved against the page's version of the file, a change made elsewhere
// taken in place or offered, then development, the roll dialog and the
// attack panel.
import { api, errortext, token } from "./api.js";
import { element, freshpage, say } from "./dom.js";
import { listen } from "./events.js";
import { attackpanel } from "./attack.js";
import { developsection } from "./development.js";
import { plural } from "./render.js";
import { skilldialog } from "./skilldialog.js";

// A change from elsewhere is taken this long after it arrives, so that a
// player who goes on typing meanwhile keeps the typed values.
const SETTLEMILLISECONDS = 700;
// The typed values wait this long for more typing before a preview.
const PREVIEWMILLISECONDS = 150;
// The lines of a difference shown at most.
const DIFFERENCELINES = 50;

// The page's state for its whole life (the sheet's markup may be drawn
// anew under it). It holds one version of the file: its ETag and its text.
// Every field's original value and the text editor come from that version,
// every change (a preview, a save of the fields or of the text) names it,
// and a save replaces it with the saved file. A save from an older version
// is refused by the server (412) and the typed values stay.
const page = {
  held: { etag: "", text: null },
  previewing: 0,
  previewtimer: 0,
  // A save of this page under way: the event of its own save is not news.
  saving: null,
  newest: 0,
  root: () => document.getElementById("sheet"),
  file: () => page.root().dataset.file,
  fileapi: (tail) => "/api/characters/" + encodeURIComponent(page.file()) + (tail || ""),
  unsaved: () => unsaved(),
  stale: (why) => stale(why),
  drawanew: (still) => drawanew(still),
  whilesaving(work) {
    page.saving = work.finally(() => {
      page.saving = null;
    });
    return page.saving;
  },
};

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
  const list = [],
    bad = [];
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
  return box !== null && page.held.text !== null && box.value !== page.held.text;
}

function unsaved() {
  const typed = changes();
  return typed.list.length > 0 || typed.bad.length > 0 || textchanged();
}

const fieldcount = (count) => plural(count, "field", "fields");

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

async function preview() {
  const wanted = changes();
  const ticket = ++page.previewing;
  if (wanted.bad.length)
    return say(fieldcount(wanted.bad.length) + " hold no whole number: mend them to see the totals.", "error");
  const answer = await api("POST", page.fileapi("/preview"), wanted.list, { "If-Match": page.held.etag });
  if (ticket !== page.previewing) return;
  if (answer.status === 412) return stale();
  if (answer.status !== 200) return say(errortext(answer), "error");
  showtotals(answer.data);
  say(wanted.list.length ? plural(wanted.list.length, "unsaved change", "unsaved changes") : "");
}

// The lines that differ between the page's version of the file and now.
function difference(before, now) {
  const old = before.split("\n"),
    current = now.split("\n");
  const list = element("ul", { class: "difference" });
  for (let n = 0; n < Math.max(old.length, current.length) && list.children.length < DIFFERENCELINES; n++) {
    if (old[n] === current[n]) continue;
    const item = element("li", {}, "Line " + (n + 1) + ": ");
    item.append(
      element("del", {}, old[n] === undefined ? "(none)" : old[n]),
      " is now ",
      element("ins", {}, current[n] === undefined ? "(none)" : current[n]),
    );
    list.append(item);
  }
  if (!list.children.length) list.append(element("li", {}, "The text is the same: only the version changed."));
  return list;
}

// The file changed since the page's version: says so (why: who changed it,
// when known), shows what changed and offers the new version with the typed
// values kept, or to keep editing.
async function stale(why) {
  say(
    (why || "Not saved: this sheet was changed elsewhere since you opened it.") + " Your changes are still here.",
    "error",
  );
  const panel = document.getElementById("conflict");
  const place = document.getElementById("conflictlines");
  const answer = await api("GET", page.fileapi("/source"));
  place.replaceChildren();
  if (answer.status === 200 && page.held.text !== null) place.append(difference(page.held.text, answer.text));
  else place.append(element("p", {}, "The file as it is now cannot be shown: " + errortext(answer)));
  if (panel.hidden) {
    panel.hidden = false;
    panel.scrollIntoView({ block: "nearest" });
  }
}

// Keeps the typed values for the reload that takes the file's new version.
function takenew() {
  const typed = changes().list.map((change) => ({ line: change.line, field: change.field, value: change.value }));
  sessionStorage.setItem("typed:" + page.file(), JSON.stringify(typed));
  leave();
}

function restoretyped() {
  const key = "typed:" + page.file();
  let typed = [];
  try {
    typed = JSON.parse(sessionStorage.getItem(key) || "[]");
  } catch {
    typed = [];
  }
  sessionStorage.removeItem(key);
  if (!Array.isArray(typed)) return;
  for (const change of typed) {
    const input = document.querySelector(
      'input.edit[data-line="' + Number(change.line) + '"][data-field="' + CSS.escape(String(change.field)) + '"]',
    );
    if (input) input.value = String(change.value);
  }
  if (typed.length) preview();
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

async function savesheet() {
  // A preview still to come or on its way would show the unsaved state.
  clearTimeout(page.previewtimer);
  page.previewing++;
  const wanted = changes();
  if (wanted.bad.length) {
    wanted.bad[0].focus();
    return say("Not saved: " + fieldcount(wanted.bad.length) + " hold no whole number.", "error");
  }
  if (!wanted.list.length) return say("Nothing to save.");
  const answer = await api("PATCH", page.fileapi(), wanted.list, { "If-Match": page.held.etag });
  if (answer.status === 412) return stale();
  if (answer.status !== 200) return say("Not saved: " + errortext(answer), "error");
  page.held.etag = answer.etag;
  takesaved(answer.data);
  document.getElementById("conflict").hidden = true;
  // The text editor shows the saved file: the server's text of that very version.
  const source = await api("GET", page.fileapi("/source"));
  if (source.status === 200 && source.etag === page.held.etag) {
    page.held.text = source.text;
    const box = document.getElementById("sourcetext");
    if (box) box.value = source.text;
    say("Saved.", "saved");
  } else {
    say("Saved, but the file changed again since: reload to see it.", "error");
  }
}

async function savesource() {
  const box = sourcebox();
  if (!textchanged()) return say("The text is as saved: nothing to save.");
  const answer = await api("PUT", page.fileapi("/source"), box.value, { "If-Match": page.held.etag });
  if (answer.status === 412) return stale();
  if (answer.status !== 200) return say("Not saved: " + errortext(answer), "error");
  // The rows may have changed with the text: the page is drawn anew from the saved file.
  sessionStorage.setItem("said:" + page.file(), "The text is saved.");
  leave();
}

// Field edits and text edits each start from the page's version: before
// one begins while the other has unsaved changes, the player chooses.
function dropfields() {
  for (const input of fields()) input.value = input.dataset.original;
  changes();
}

// Wires the sheet's markup as drawn now (at the start, and each time it is
// drawn anew), taking the version it shows.
function bind() {
  const sheet = page.root();
  page.held.etag = sheet.dataset.etag;
  const box = document.getElementById("sourcetext");
  page.held.text = box ? box.value : null;
  for (const input of fields()) {
    input.dataset.original = input.value;
    input.addEventListener("input", () => {
      if (textchanged()) {
        if (!confirm("The file's text has unsaved changes. Drop them to edit the fields?")) {
          input.value = input.dataset.original;
          return;
        }
        box.value = page.held.text;
      }
      clearTimeout(page.previewtimer);
      page.previewtimer = setTimeout(preview, PREVIEWMILLISECONDS);
    });
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        page.whilesaving(savesheet());
      }
    });
  }
  const details = document.getElementById("source");
  if (details && box && !box.readOnly)
    details.addEventListener("toggle", () => {
      if (!details.open || !changes().list.length) return;
      if (confirm("The fields have unsaved changes, which the text does not hold. Drop them to edit the text?")) {
        dropfields();
        preview();
      } else {
        details.open = false;
      }
    });
  document.getElementById("save").addEventListener("click", () => page.whilesaving(savesheet()));
  document.getElementById("print").addEventListener("click", () => window.print());
  document.getElementById("takenew").addEventListener("click", takenew);
  const source = document.getElementById("savesource");
  if (source) source.addEventListener("click", () => page.whilesaving(savesource()));
  document.getElementById("keepediting").addEventListener("click", () => {
    document.getElementById("conflict").hidden = true;
  });
  const said = sessionStorage.getItem("said:" + page.file());
  sessionStorage.removeItem("said:" + page.file());
  if (said) say(said, "saved");
  restoretyped();
  developsection(page);
  attackpanel();
}

// The sheet drawn anew in place from the server's page, the scroll kept,
// when still() holds once the page has come. Returns whether it was drawn.
async function drawanew(still) {
  const fresh = await freshpage(location.pathname);
  if (!fresh || !still()) return false;
  const next = fresh.getElementById("sheet");
  if (!next) return false;
  const x = window.scrollX,
    y = window.scrollY;
  page.root().replaceWith(document.adoptNode(next));
  bind();
  window.scrollTo(x, y);
  return true;
}

// A new version of the file, from the event stream. It is taken a moment
// after it arrives: without local edits by then, the sheet is drawn anew in
// place (the scroll kept); with them, the page says who changed the file
// and offers the new version with the typed values kept, or to keep editing.
async function sheetchanged(change, event) {
  const file = page.file();
  if (page.saving) await page.saving;
  if (change.file !== file || change.etag === page.held.etag) return;
  const ticket = ++page.newest;
  const where = event === "saved" ? " was saved from another page" : " changed on disk";
  await new Promise((done) => setTimeout(done, SETTLEMILLISECONDS));
  if (ticket !== page.newest || change.etag === page.held.etag) return;
  // An event read from the disk before this page's own save can come after
  // it, and a file removed may be back already: the file as it is now
  // decides whether this page is behind.
  const current = await api("GET", page.fileapi("/source"));
  if (ticket !== page.newest) return;
  if (current.status === 404) return say(file + " was removed on disk.", "error");
  if (current.status !== 200 || current.etag === page.held.etag) return;
  if (unsaved()) return stale("This sheet was changed elsewhere: " + file + where + ".");
  if (!(await drawanew(() => ticket === page.newest && !unsaved()))) return;
  say(file + where + ": this is the new version.", "saved");
}

token();
bind();
window.addEventListener("beforeunload", warnunsaved);
skilldialog(unsaved);
// Shown again from the browser's cache, the sheet is checked against the
// file as it is now, as when another page changed it.
listen({ saved: sheetchanged, changed: sheetchanged }, () =>
  sheetchanged({ file: page.file(), etag: null }, "changed"),
);
