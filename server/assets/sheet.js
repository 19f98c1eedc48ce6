// The sheet page: the condition, the skills found and rolled, the fields
// sent to the preview route as they are typed and the totals the server
// computes shown, the fields or the file's text saved against the page's
// version of the file; a change made elsewhere taken in place, or, where
// the player typed, shown on the field with a choice; a refused action
// kept on screen with a Retry; then development, the roll dialog and the
// attack panel.
import { api, errortext, token } from "./api.js";
import { element, freshpage, say } from "./dom.js";
import { listen } from "./events.js";
import { attackpanel } from "./attack.js";
import { developsection } from "./development.js";
import { plural, signed } from "./render.js";
import { conditionblock, conditionhandler } from "./condition.js";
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
  merge: () => merge(),
  refuse: (reason, retry) => refuse(reason, retry),
  clearrefusal: () => clearrefusal(),
  retry: null,
  editing: false,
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
    if (typeof value === "number") shown.textContent = "signed" in shown.dataset ? signed(value) : String(value);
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
  if (answer.status === 412) return merge();
  if (answer.status !== 200) return say(errortext(answer), "error");
  showtotals(answer.data);
  say(wanted.list.length ? plural(wanted.list.length, "unsaved change", "unsaved changes") : "");
  refreshbar();
}

// The lines that differ between two versions of the file's text.
function difference(before, now) {
  const old = before.split("\n"),
    current = now.split("\n");
  const list = element("ul", { class: "difference" });
  for (let n = 0; n < Math.max(old.length, current.length) && list.children.length < DIFFERENCELINES; n++) {
    if (old[n] === current[n]) continue;
    const item = element("li");
    item.append(
      element("del", {}, old[n] === undefined ? "nothing" : old[n]),
      " is now ",
      element("ins", {}, current[n] === undefined ? "nothing" : current[n]),
    );
    list.append(item);
  }
  return list;
}

// A field typed here that was changed elsewhere too: both values on the
// field and a choice, nothing applied until it is made. Ranks bought
// elsewhere may take the typed difference on top.
function fieldconflict(input, mine, theirs, base) {
  const box = element("div", {
    class: "fieldconflict",
    role: "group",
    "aria-label": input.getAttribute("aria-label") + ": changed elsewhere",
  });
  box.append(element("p", {}, "Changed elsewhere from " + base + " to " + theirs + "; you typed " + mine + "."));
  const choose = (value) => {
    input.value = String(value);
    box.remove();
    input.dispatchEvent(new Event("input"));
    input.focus();
  };
  const button = (text, value) => {
    const made = element("button", { type: "button" }, text);
    made.addEventListener("click", () => choose(value));
    box.append(made);
  };
  button("Keep mine: " + mine, mine);
  button("Take theirs: " + theirs, theirs);
  if (input.dataset.field === "ranks") button("Add my difference: " + (theirs + mine - base), theirs + mine - base);
  input.closest("td").append(box);
}

function conflicts() {
  return document.querySelectorAll(".fieldconflict:not(#textconflict)");
}

// The file's text typed here while the file changed elsewhere: the typed
// text stays in the box, with what the other change did, and a choice.
function textconflict(base, theirs) {
  const box = sourcebox();
  const details = document.getElementById("source");
  const panel = element("div", { id: "textconflict", class: "fieldconflict", role: "group" });
  panel.append(element("p", {}, "The file was changed elsewhere while you typed its text. What the other change did:"));
  panel.append(difference(base, theirs));
  const keep = element("button", { type: "button" }, "Keep my text");
  const take = element("button", { type: "button" }, "Take theirs");
  keep.addEventListener("click", () => {
    panel.remove();
    keepdraft();
    box.focus();
  });
  take.addEventListener("click", () => {
    if (!confirm("Drop the text you typed and take the file as it is now?")) return;
    box.value = page.held.text;
    dropdraft();
    panel.remove();
    refreshbar();
  });
  panel.append(keep, take);
  details.open = true;
  box.before(panel);
}

// The draft of the file's text, kept in the browser until saved or dropped,
// with the text it was typed over.
const draftkey = () => "draft:" + page.file();
function keepdraft() {
  const box = sourcebox();
  if (!box) return;
  try {
    if (box.value === page.held.text) localStorage.removeItem(draftkey());
    else localStorage.setItem(draftkey(), JSON.stringify({ base: page.held.text, text: box.value }));
  } catch {
    // A browser that keeps nothing still has the text in the box.
  }
}
function dropdraft() {
  try {
    localStorage.removeItem(draftkey());
  } catch {
    // Nothing was kept.
  }
}
// Puts a kept draft back in the box; typed over another version than the
// page's, the choice is offered.
function restoredraft() {
  const box = sourcebox();
  if (!box || document.getElementById("textconflict")) return;
  let draft = null;
  try {
    draft = JSON.parse(localStorage.getItem(draftkey()) || "null");
  } catch {
    draft = null;
  }
  if (!draft || typeof draft.text !== "string" || typeof draft.base !== "string" || draft.text === box.value) return;
  box.value = draft.text;
  if (draft.base !== page.held.text) textconflict(draft.base, page.held.text);
  else {
    document.getElementById("source").open = true;
    say("Your unsaved text is back.");
  }
}

// The page's new version taken where the player typed nothing; where the
// player typed, the typed value kept, and where both changed, the choice.
// Returns whether the new version is shown.
async function merge() {
  const typed = [];
  for (const input of fields())
    if (input.value.trim() !== input.dataset.original)
      typed.push({ place: input.dataset.place, mine: input.value.trim(), base: input.dataset.original });
  keepdraft();
  if (!(await drawanew(() => true))) return false;
  for (const change of typed) {
    const input = document.querySelector('input.edit[data-place="' + CSS.escape(change.place) + '"]');
    if (!input) continue;
    const theirs = input.value;
    input.value = change.mine;
    if (theirs === change.base || theirs === change.mine || !/^-?[0-9]+$/.test(change.mine)) continue;
    fieldconflict(input, Number(change.mine), Number(theirs), Number(change.base));
  }
  if (typed.length) showedit(true);
  changes();
  refreshbar();
  if (typed.length) await preview();
  return true;
}

// A refused action, kept on screen with its reason until it is retried
// with success or dismissed; no later message replaces it.
function refuse(reason, retry) {
  const bar = document.getElementById("actionbar");
  document.getElementById("refusaltext").textContent = reason;
  document.getElementById("refusal").hidden = false;
  bar.toggleAttribute("data-refused", true);
  page.retry = retry;
}
function clearrefusal() {
  document.getElementById("refusal").hidden = true;
  document.getElementById("actionbar").toggleAttribute("data-refused", false);
  page.retry = null;
}

// The bar's Save and Discard show with unsaved changes only.
function refreshbar() {
  const pending = unsaved();
  document.getElementById("save").hidden = !pending;
  document.getElementById("discard").hidden = !pending;
  document.getElementById("actionbar").toggleAttribute("data-unsaved", pending);
}

// The Edit switch shows every number of the file to edit.
function showedit(shown) {
  const area = document.getElementById("editarea");
  const button = document.getElementById("editswitch");
  if (!area || !button) return;
  area.hidden = !shown;
  button.setAttribute("aria-expanded", String(shown));
  button.textContent = shown ? "Done editing" : "Edit";
}

// The skills whose name holds what the filter box holds, accents and case
// aside; every group holding one unfolded, the others hidden.
const folded = (text) =>
  text
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase();
function filterskills() {
  const wanted = folded(document.getElementById("skillfilter").value.trim());
  let any = false;
  for (const group of document.querySelectorAll("details.skillgroup")) {
    let shown = 0;
    for (const line of group.querySelectorAll("li.skillline")) {
      const match = !wanted || folded(line.dataset.name).includes(wanted);
      line.hidden = !match;
      if (match) shown++;
    }
    group.hidden = shown === 0;
    if (wanted && shown) group.open = true;
    any = any || shown > 0;
  }
  document.getElementById("skillnone").hidden = any;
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
  const open = conflicts();
  if (open.length) {
    open[0].querySelector("button").focus();
    return say("Not saved: choose first for each field changed elsewhere.", "error");
  }
  if (!wanted.list.length) return say(textchanged() ? "Save the text with its own button." : "Nothing to save.");
  const answer = await api("PATCH", page.fileapi(), wanted.list, { "If-Match": page.held.etag });
  if (answer.status === 412) {
    await merge();
    return refuse("Not saved: this sheet was changed elsewhere. Your values are kept; choose where both changed.", () =>
      page.whilesaving(savesheet()),
    );
  }
  if (answer.status !== 200) return refuse("Not saved: " + errortext(answer), () => page.whilesaving(savesheet()));
  clearrefusal();
  page.held.etag = answer.etag;
  takesaved(answer.data);
  refreshbar();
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
  if (document.getElementById("textconflict"))
    return say("Not saved: choose first between your text and the change made elsewhere.", "error");
  const answer = await api("PUT", page.fileapi("/source"), box.value, { "If-Match": page.held.etag });
  const again = () => page.whilesaving(savesource());
  if (answer.status === 412) {
    await merge();
    return refuse("Not saved: the file was changed elsewhere while you typed its text.", again);
  }
  if (answer.status !== 200) return refuse("Not saved: " + errortext(answer), again);
  dropdraft();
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
        dropdraft();
      }
      refreshbar();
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
  document.getElementById("print").addEventListener("click", () => window.print());
  const source = document.getElementById("savesource");
  if (source) source.addEventListener("click", () => page.whilesaving(savesource()));
  if (box && !box.readOnly)
    box.addEventListener("input", () => {
      keepdraft();
      refreshbar();
    });
  document.getElementById("editswitch").addEventListener("click", () => {
    page.editing = document.getElementById("editarea").hidden;
    showedit(page.editing);
  });
  // A sheet with findings shows them, and the rows they stand on, at once.
  showedit(page.editing || unsaved() || document.querySelector("#editarea .findings") !== null);
  document.getElementById("skillfilter").addEventListener("input", filterskills);
  for (const button of document.querySelectorAll("button.attackwith"))
    button.addEventListener("click", () => {
      const weapon = document.getElementById("weapon");
      if (!weapon) return;
      weapon.value = button.dataset.weapon;
      document.getElementById("attack").scrollIntoView({ block: "start" });
      weapon.focus({ preventScroll: true });
    });
  conditionblock(page.file(), document.getElementById("condition"));
  restoredraft();
  developsection(page);
  attackpanel();
}

// The bar and the dialog stand outside the sheet's markup: wired once.
function bindonce() {
  document.getElementById("save").addEventListener("click", () => page.whilesaving(savesheet()));
  document.getElementById("discard").addEventListener("click", () => {
    if (!confirm("Drop every change you typed on this sheet, the file's text too?")) return;
    for (const panel of document.querySelectorAll(".fieldconflict")) panel.remove();
    dropfields();
    const box = sourcebox();
    if (box && page.held.text !== null) box.value = page.held.text;
    dropdraft();
    refreshbar();
    say("Your changes are dropped.");
  });
  document.getElementById("retry").addEventListener("click", () => {
    const again = page.retry;
    clearrefusal();
    if (again) again();
  });
  document.getElementById("dismiss").addEventListener("click", clearrefusal);
  const said = sessionStorage.getItem("said:" + page.file());
  sessionStorage.removeItem("said:" + page.file());
  if (said) say(said, "saved");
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
  // What the player set on the skills (the filter, the groups folded) stays.
  const filter = document.getElementById("skillfilter").value;
  const closed = [...document.querySelectorAll("details.skillgroup:not([open]) .groupname")].map(
    (name) => name.textContent,
  );
  page.root().replaceWith(document.adoptNode(next));
  for (const group of document.querySelectorAll("details.skillgroup"))
    if (closed.includes(group.querySelector(".groupname").textContent)) group.open = false;
  document.getElementById("skillfilter").value = filter;
  bind();
  if (filter) filterskills();
  window.scrollTo(x, y);
  return true;
}

// A new version of the file, from the event stream. It is taken a moment
// after it arrives and drawn in place, the scroll kept; what the player
// typed is kept, with a choice on each field changed elsewhere too.
async function sheetchanged(change, event) {
  const file = page.file();
  if (page.saving) await page.saving;
  if (change.file !== file || change.etag === page.held.etag) return;
  const ticket = ++page.newest;
  const where = event === "saved" ? "This sheet was saved from another page" : "This sheet's file changed";
  await new Promise((done) => setTimeout(done, SETTLEMILLISECONDS));
  if (ticket !== page.newest || change.etag === page.held.etag) return;
  // An event read from the disk before this page's own save can come after
  // it, and a file removed may be back already: the file as it is now
  // decides whether this page is behind.
  const current = await api("GET", page.fileapi("/source"));
  if (ticket !== page.newest) return;
  if (current.status === 404) return say("This sheet is no longer in the game's folder.", "error");
  if (current.status !== 200 || current.etag === page.held.etag) return;
  if (unsaved()) {
    if (!(await merge())) return;
    const open = conflicts().length + (document.getElementById("textconflict") ? 1 : 0);
    return say(
      where +
        ". Your changes are still here" +
        (open ? "; choose on " + plural(open, "field", "fields") + " changed on both sides." : "."),
      "error",
    );
  }
  if (!(await drawanew(() => ticket === page.newest && !unsaved()))) return;
  say(where + ": this is the new version.", "saved");
}

token();
bind();
bindonce();
window.addEventListener("beforeunload", warnunsaved);
skilldialog(unsaved);
// Shown again from the browser's cache, the sheet is checked against the
// file as it is now, as when another page changed it.
const condition = conditionhandler((file) =>
  file === page.file() && document.getElementById("condition") ? [document.getElementById("condition")] : [],
);
listen({ saved: sheetchanged, changed: sheetchanged, condition: condition }, () =>
  sheetchanged({ file: page.file(), etag: null }, "changed"),
);
