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
  const data = type.startsWith("application/json") ? await response.json() : await response.text();
  if (response.status === 401) asktoken();
  return { status: response.status, etag: response.headers.get("ETag"), data: data };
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

// Shows any JSON value as nested lists: keys in bold, texts as text.
function showvalue(value) {
  if (value === null || typeof value !== "object") return document.createTextNode(String(value));
  const list = element(Array.isArray(value) ? "ol" : "ul");
  for (const [key, item] of Object.entries(value)) {
    const entry = element("li");
    if (!Array.isArray(value)) entry.append(element("b", {}, key + ": "));
    entry.append(showvalue(item));
    list.append(entry);
  }
  return list;
}

function randomseed() {
  const words = new Uint32Array(1);
  crypto.getRandomValues(words);
  return words[0];
}

function readseed(input) {
  if (input.value.trim() === "") input.value = String(randomseed());
  return Number(input.value);
}

// ---- The sheet page ----------------------------------------------------------

// The numbers changed in the sheet's inputs, as the PATCH body lists them.
function changes() {
  const list = [];
  for (const input of document.querySelectorAll("input.edit")) {
    const changed = input.value !== input.dataset.original;
    input.classList.toggle("changed", changed);
    if (changed) list.push({ line: Number(input.dataset.line), field: input.dataset.field, value: Number(input.value) });
  }
  return list;
}

// Writes every number of a sheet JSON that has a line into the elements
// showing it (data-line and data-show), whatever the JSON's nesting.
function showtotals(value) {
  if (value === null || typeof value !== "object") return;
  if (!Array.isArray(value) && typeof value.line === "number") {
    for (const [key, item] of Object.entries(value)) {
      if (typeof item !== "number") continue;
      for (const shown of document.querySelectorAll('[data-line="' + value.line + '"][data-show="' + key + '"]'))
        shown.textContent = String(item);
    }
  }
  for (const item of Object.values(value)) showtotals(item);
}

let previewing = 0;
async function preview(sheet) {
  const wanted = changes();
  const ticket = ++previewing;
  const bad = wanted.find((change) => !Number.isInteger(change.value));
  if (bad) return say("Line " + bad.line + ": a whole number is needed.", "error");
  const answer = await api("POST", "/api/characters/" + encodeURIComponent(sheet.dataset.file) + "/preview", wanted);
  if (ticket !== previewing) return;
  if (answer.status !== 200) return say(errortext(answer), "error");
  showtotals(answer.data);
  say(wanted.length ? wanted.length + " unsaved change(s)" : "");
}

async function savesheet(sheet) {
  const wanted = changes();
  if (!wanted.length) return say("Nothing to save.");
  const answer = await api("PATCH", "/api/characters/" + encodeURIComponent(sheet.dataset.file), wanted, {
    "If-Match": sheet.dataset.etag,
  });
  if (answer.status === 412)
    return say("Not saved: this sheet was changed elsewhere since you opened it. Your changes are still here; " +
      "reload to see the other changes, then make yours again.", "error");
  if (answer.status !== 200) return say("Not saved: " + errortext(answer), "error");
  sheet.dataset.etag = answer.etag;
  for (const input of document.querySelectorAll("input.edit")) input.dataset.original = input.value;
  changes();
  showtotals(answer.data);
  say("Saved.", "saved");
}

async function savesource(sheet) {
  const text = document.getElementById("sourcetext").value;
  const answer = await api("PUT", "/api/characters/" + encodeURIComponent(sheet.dataset.file) + "/source", text, {
    "If-Match": sheet.dataset.etag,
  });
  if (answer.status === 412)
    return say("Not saved: the file was changed elsewhere since you opened it. Copy your text, then reload.", "error");
  if (answer.status !== 200) return say("Not saved: " + errortext(answer), "error");
  location.reload();
}

function sheetpage() {
  const sheet = document.getElementById("sheet");
  if (!sheet) return;
  let timer = 0;
  for (const input of document.querySelectorAll("input.edit")) {
    input.dataset.original = input.value;
    input.addEventListener("input", () => {
      clearTimeout(timer);
      timer = setTimeout(() => preview(sheet), 150);
    });
  }
  const save = document.getElementById("save");
  if (save) save.addEventListener("click", () => savesheet(sheet));
  const print = document.getElementById("print");
  if (print) print.addEventListener("click", () => window.print());
  const source = document.getElementById("savesource");
  if (source) source.addEventListener("click", () => savesource(sheet));
}

// ---- The game master's page --------------------------------------------------

function loadlog() {
  return JSON.parse(sessionStorage.getItem("rolls") || "[]");
}

function showlog() {
  const list = document.getElementById("rolllog");
  list.replaceChildren();
  for (const roll of loadlog().slice().reverse())
    list.append(element("li", {}, roll.time + " " + roll.what + " (seed " + roll.seed + "): " + roll.result));
}

function logroll(what, seed, result) {
  const rolls = loadlog();
  rolls.push({ time: new Date().toLocaleTimeString(), what: what, seed: seed, result: result });
  sessionStorage.setItem("rolls", JSON.stringify(rolls.slice(-200)));
  showlog();
}

// A one-line account of a result for the log: its summary when it has one.
function oneline(data) {
  const text = JSON.stringify(data.summary !== undefined ? data.summary : data.total !== undefined ? data.total : data);
  return text.length > 160 ? text.slice(0, 157) + "..." : text;
}

function roller(formid, resultid, path, read, describe) {
  const form = document.getElementById(formid);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const body = read();
    const place = document.getElementById(resultid);
    const answer = await api("POST", path, body);
    place.replaceChildren();
    if (answer.status !== 200) {
      place.append(element("p", { class: "error" }, errortext(answer)));
      return;
    }
    place.append(element("p", { class: "seed" }, "seed " + body.seed), showvalue(answer.data));
    logroll(describe(body), body.seed, oneline(answer.data));
  });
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
    () => ({ codes: codes.value.trim(), seed: readseed(treasureseed) }), (body) => "treasure " + body.codes);
  const expr = document.getElementById("expr");
  const diceseed = document.getElementById("diceseed");
  roller("diceform", "diceresult", "/api/roll", () => ({ expr: expr.value.trim(), seed: readseed(diceseed) }),
    (body) => "roll " + body.expr);
  document.getElementById("clearlog").addEventListener("click", () => {
    sessionStorage.removeItem("rolls");
    showlog();
  });
  showlog();
  showcheck();
}

document.addEventListener("DOMContentLoaded", () => {
  token();
  sheetpage();
  gmpage();
});
