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

// Writes the totals of a sheet JSON into the elements showing them: each
// names its place in the JSON in data-total ("categories.1.skills.0.totalbonus").
function showtotals(sheet) {
  for (const shown of document.querySelectorAll("[data-total]")) {
    let value = sheet;
    for (const key of shown.dataset.total.split(".")) value = value === null || value === undefined ? value : value[key];
    if (typeof value === "number") shown.textContent = String(value);
  }
}

let previewing = 0;
let previewtimer = 0;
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
  // A preview still to come or on its way would show the unsaved state.
  clearTimeout(previewtimer);
  previewing++;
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
  for (const input of document.querySelectorAll("input.edit")) {
    input.dataset.original = input.value;
    input.addEventListener("input", () => {
      clearTimeout(previewtimer);
      previewtimer = setTimeout(() => preview(sheet), 150);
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

function showroll(place, data) {
  for (const roll of data.rolls)
    place.append(element("p", { class: "roll" }, roll.expr + ": " + roll.dice.join(" + ") + " → " + roll.total));
}

const SVG = "http://www.w3.org/2000/svg";

function svgelement(name, attributes, text) {
  const made = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) made.setAttribute(key, value);
  if (text !== undefined) made.textContent = text;
  return made;
}

// The odds as a bar per value, the value rolled marked.
function oddschart(odds, rolled) {
  const width = 320, height = 120, most = Math.max(...odds.values.map((value) => value.percent));
  const step = width / odds.values.length;
  const chart = svgelement("svg", { class: "odds", viewBox: "0 0 " + width + " " + (height + 14), role: "img",
    "aria-label": "chance of each value of " + odds.expr });
  odds.values.forEach((value, n) => {
    const tall = (value.percent / most) * height;
    const bar = svgelement("rect", { class: value.value === rolled ? "bar rolled" : "bar", x: n * step,
      y: height - tall, width: Math.max(step - 1, 0.5), height: tall });
    bar.append(svgelement("title", {}, value.value + ": " + value.percent.toFixed(2) + "%"));
    chart.append(bar);
  });
  chart.append(svgelement("text", { x: 0, y: height + 12 }, String(odds.min)),
    svgelement("text", { x: width, y: height + 12, "text-anchor": "end" }, String(odds.max)));
  return chart;
}

async function showodds(place, expr, rolled) {
  const answer = await api("POST", "/api/roll", { expr: expr, odds: true });
  if (answer.status !== 200) return place.append(element("p", { class: "note" }, errortext(answer)));
  const odds = answer.data;
  place.append(element("p", { class: "note" }, "min " + odds.min + ", max " + odds.max + ", mean " +
    Number(odds.mean.toFixed(2)) + ", standard deviation " + Number(odds.deviation.toFixed(2))), oddschart(odds, rolled));
}

function roller(formid, resultid, path, read, describe, show) {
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
    place.dataset.json = answer.text;
    place.append(element("p", { class: "seed" }, "seed " + answer.data.seed));
    await show(place, answer.data, body);
    logroll(describe(body), answer.data.seed, summary(answer.data));
  });
}

// A one-line account of a result for the log.
function summary(data) {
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
    () => ({ codes: codes.value.trim(), seed: readseed(treasureseed) }), (body) => "treasure " + body.codes,
    showtreasures);
  const expr = document.getElementById("expr");
  const diceseed = document.getElementById("diceseed");
  roller("diceform", "diceresult", "/api/roll", () => ({ expr: expr.value.trim(), seed: readseed(diceseed) }),
    (body) => "roll " + body.expr, (place, data, body) => {
      showroll(place, data);
      return showodds(place, body.expr, data.rolls[0].total);
    });
  for (const button of document.querySelectorAll("button[data-code]"))
    button.addEventListener("click", () => {
      codes.value += button.dataset.code;
      codes.focus();
    });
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
