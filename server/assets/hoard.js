// The game master's renderers of the API's treasure, dice and odds
// answers, as quorlen treasure and quorlen roll word them.
import { api, errortext } from "./api.js";
import { element } from "./dom.js";
import { words } from "./render.js";

// Amounts of money in a line: "12 oro, 40 plata".
export function amounts(list) {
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
  let line =
    object.item.line + " (" + words(object.type) + ", " + words(object.composition) + "), bonus " + object.bonus.line;
  if (object.letters === null) return line + ", letters --";
  if (object.letters === "-") return line + ", no letters";
  line += ", letters " + object.letters;
  const properties = object.properties.map((property) => property.letter + ": " + property.line);
  return properties.length ? line + " (" + properties.join("; ") + ")" : line;
}

// A treasure answer into place: each treasure's objects, money rolls and
// hoard, then the whole when there are several.
export function showtreasures(place, data) {
  for (const treasure of data.treasures) {
    const block = element("article", { class: "treasure" });
    block.append(
      element(
        "h3",
        {},
        "Treasure " +
          treasure.code +
          ": " +
          words(treasure.carrier) +
          " (objects " +
          words(treasure.objectkind) +
          ", money " +
          words(treasure.moneykind) +
          ")",
      ),
    );
    const objects = element("ul", { class: "objects" });
    for (const object of treasure.objects) objects.append(element("li", {}, objectline(object)));
    if (!treasure.objects.length) objects.append(element("li", {}, "no objects"));
    const money = element("ul", { class: "money" });
    for (const roll of treasure.money) money.append(element("li", {}, roll.line));
    block.append(
      element("p", {}, "Objects"),
      objects,
      element("p", {}, "Money rolls"),
      money,
      element("p", {}, "Hoard"),
      hoardlist(treasure.hoard),
    );
    place.append(block);
  }
  if (data.treasures.length > 1)
    place.append(element("h3", {}, "All " + data.treasures.length + " treasures"), hoardlist(data.hoard));
}

// Each roll as the command line shows it: "2d10+5: 8 + 3 + 5 = 16".
export function showroll(place, data) {
  for (const roll of data.rolls) place.append(element("p", { class: "roll" }, roll.line));
}

// The odds of each value as text, a bar beside each, in a box that scrolls.
function oddstable(odds, rolled) {
  const most = Math.max(...odds.values.map((value) => value.percent));
  const box = element("div", {
    class: "oddsbox",
    tabindex: "0",
    role: "region",
    "aria-label": "chance of each value of " + odds.expr,
  });
  const table = element("table", { class: "rows odds" });
  const head = element("tr");
  head.append(
    element("th", { scope: "col" }, "Value"),
    element("th", { scope: "col" }, "Chance"),
    element("th", { scope: "col" }, "Bar"),
  );
  table.append(head);
  for (const value of odds.values) {
    const row = element("tr", value.value === rolled ? { class: "rolled" } : {});
    const bar = element("td", { class: "barcell" });
    const meter = element("span", { class: "meter" });
    const fill = element("span", { class: "fill" });
    // The page's policy allows no inline style attribute in the markup, but
    // a script may set a style property.
    fill.style.width = Math.round((value.percent / most) * 100) + "%";
    meter.append(fill);
    bar.append(meter);
    row.append(
      element("td", { class: "number" }, String(value.value)),
      element("td", { class: "number" }, value.percent.toFixed(2) + "%"),
      bar,
    );
    table.append(row);
  }
  box.append(table);
  return box;
}

// The odds of a dice expression into place, the rolled value marked.
export async function showodds(place, expr, rolled) {
  const answer = await api("POST", "/api/roll", { expr: expr, odds: true });
  if (answer.status !== 200) return place.append(element("p", { class: "note" }, errortext(answer)));
  const odds = answer.data;
  place.append(
    element(
      "p",
      { class: "note" },
      "min " +
        odds.min +
        ", max " +
        odds.max +
        ", mean " +
        Number(odds.mean.toFixed(2)) +
        ", standard deviation " +
        Number(odds.deviation.toFixed(2)),
    ),
    oddstable(odds, rolled),
  );
}
