// A character's condition as the sheet and the party page show it: hits
// as a bar with the numbers, each condition as a chip with its rounds, the
// penalty; live from the event stream's condition event. Hidden where the server keeps no
// condition (its route answers 404).
import { api } from "./api.js";
import { element } from "./dom.js";
import { plural, signed } from "./words.js";

// Each kind of condition as a player reads it.
const KINDS = { stun: "Stunned", parryonly: "Parry only", bleed: "Bleeding", penalty: "Penalty" };

// One condition as a chip: its kind, its amount, its rounds.
function chip(condition) {
  const words = [KINDS[condition.kind] || String(condition.kind)];
  if (condition.kind === "bleed" && condition.amount) words.push(condition.amount + " a round");
  else if (condition.kind === "penalty" && condition.amount) words.push(signed(condition.amount));
  words.push(
    condition.rounds === null || condition.rounds === undefined
      ? "until healed"
      : plural(condition.rounds, "round", "rounds"),
  );
  return element("li", { class: "chip " + String(condition.kind) }, words.join(" · "));
}

// Draws the condition into place: the hits bar, the chips, the penalty.
export function showcondition(place, condition) {
  const hits = Number(condition.hits),
    most = Math.max(1, Number(condition.maxhits));
  const bar = element("div", { class: "hitsbar" });
  const meter = element("meter", {
    class: "hits",
    min: "0",
    max: String(most),
    low: String(Math.ceil(most / 4)),
    high: String(Math.ceil(most / 2)),
    optimum: String(most),
    value: String(Math.max(0, hits)),
    "aria-label": "Hits",
  });
  bar.append(
    element("span", { class: "hitslabel" }, "Hits"),
    meter,
    element("b", { class: "hitcount" }, hits + " / " + most),
  );
  const chips = element("ul", { class: "chips", "aria-label": "Conditions" });
  if (condition.dead) chips.append(element("li", { class: "chip dead" }, "Dead"));
  else if (condition.out) chips.append(element("li", { class: "chip out" }, "Out of the fight"));
  for (const each of condition.conditions || []) chips.append(chip(each));
  place.replaceChildren(bar);
  if (chips.children.length) place.append(chips);
  if (condition.penalty)
    place.append(element("p", { class: "penalty" }, "Penalty " + signed(condition.penalty) + " to every roll"));
  place.hidden = false;
}

// Fills place with the condition of file and keeps it live; hidden while
// the server has none to give.
export function conditionblock(file, place) {
  if (!place) return;
  const route = "/api/characters/" + encodeURIComponent(file) + "/condition";
  api("GET", route).then((answer) => {
    if (!place.isConnected) return;
    if (answer.status === 200 && answer.data && typeof answer.data === "object") showcondition(place, answer.data);
    else place.hidden = true;
  });
}

// The handler of the condition event for a page's listen(): blocks(file)
// names the places showing file's condition.
export function conditionhandler(blocks) {
  return (data) => {
    if (!data || !data.condition) return;
    for (const place of blocks(data.file)) showcondition(place, data.condition);
  };
}
