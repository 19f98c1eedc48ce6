// The one renderer of the API's results that several pages show: skill
// rolls, attacks and encounter actions, as the command line words them.
import { element } from "./dom.js";
import { plural, signed } from "./words.js";

// The numbers in words, for the pages that import them from here.
export { plural, signed };

// A chance from 0 to 1 as a percent to two decimals (or digits).
export function percent(chance, digits = 2) {
  return (chance * 100).toFixed(digits) + "%";
}

// A table's text as words ("Espada_corta": "Espada corta"), "--" when missing.
export function words(text) {
  return text === null || text === undefined ? "--" : text.split("_").join(" ");
}

// The totals a result row covers: "80..119", "up to -21", "170 and above".
function totalsof(row) {
  if (row.low === null) return row.high === null ? "any" : "up to " + row.high;
  return row.high === null ? row.low + " and above" : row.low + ".." + row.high;
}

// The chance of each result of a skill roll's table, the rolled row marked.
export function resultodds(odds, rolled) {
  const table = element("table", { class: "rows odds" });
  const head = element("tr");
  head.append(
    element("th", { scope: "col" }, "Total"),
    element("th", { scope: "col" }, "Chance"),
    element("th", { scope: "col" }, "Result"),
  );
  table.append(head);
  for (const row of odds) {
    const line = element("tr", row.row === rolled ? { class: "rolled" } : {});
    line.append(
      element("td", { class: "number" }, totalsof(row)),
      element("td", { class: "number" }, percent(row.chance)),
      element("td", {}, row.text),
    );
    table.append(line);
  }
  return table;
}

// How a roll went, in words beside its colour.
const OUTCOMES = {
  fumble: "Fumble",
  failure: "Failure",
  partial: "Partial",
  success: "Success",
  notable: "Notable success",
  absolute: "Absolute success",
};

// A result's line coloured by its outcome kind, the kind said in words first.
export function outcomeline(kind, text) {
  const line = element("p", { class: "outcome" + (kind ? " outcome-" + kind : "") });
  if (OUTCOMES[kind]) line.append(element("b", { class: "outcomekind" }, OUTCOMES[kind]), " ");
  line.append(text);
  return line;
}

// The result of a roll as a line: "row 4: Exito: ..." (with the share of a
// moving maneuver done, and a fumble said).
function resultline(roll) {
  const done =
    roll.moving && roll.result.percent !== null && roll.result.percent !== undefined
      ? roll.result.percent + "% done, "
      : "";
  return (roll.fumble ? "fumble (the d100 rolled " + roll.dice[0] + "), " : "") + done + roll.result.text;
}

// The sum of a roll: "27 +59 -10 +5 = 81".
function sumline(roll) {
  const terms = [roll.roll, signed(roll.bonus)];
  if (roll.difficulty) terms.push(signed(roll.difficulty.modifier));
  for (const modifier of roll.modifiers) terms.push(signed(modifier));
  if (roll.penalty) terms.push(signed(roll.penalty));
  return terms.join(" ") + " = " + roll.total;
}

// One skill roll, every die shown: the character, skill and bonus, what
// was asked, the dice, the sum and the result, and its seed.
export function skillblock(roll) {
  const block = element("article", { class: "skillroll" });
  block.append(element("h3", {}, roll.name + ": " + roll.skill + " " + signed(roll.bonus)));
  const asked = [roll.moving ? "moving maneuver" : "static maneuver"];
  if (roll.difficulty) asked.push(roll.difficulty.name + " " + signed(roll.difficulty.modifier));
  if (roll.modifiers.length) asked.push("modifiers " + roll.modifiers.map(signed).join(" "));
  if (roll.penalty) asked.push("penalty " + signed(roll.penalty));
  block.append(
    element("p", { class: "note" }, asked.join(", ")),
    element("p", { class: "roll" }, "d100! " + roll.dice.join(", ") + " → " + roll.roll),
    element("p", {}, "Total " + sumline(roll)),
    outcomeline(roll.result.outcome, "Result: " + resultline(roll)),
    element("p", { class: "seed" }, roll.seed === null ? "dice rolled at the table" : "seed " + roll.seed),
  );
  return block;
}

// A skill roll in a line, for the feed: who, skill, total, result.
export function skillsummary(roll) {
  return (
    roll.name +
    ": " +
    roll.skill +
    " " +
    signed(roll.bonus) +
    (roll.difficulty ? ", " + roll.difficulty.name : "") +
    ", total " +
    roll.total +
    ", " +
    resultline(roll)
  );
}

// The chance of each outcome of an attack before the roll, as the command's --odds.
function attackodds(odds) {
  const table = element("table", { class: "rows odds" });
  const head = element("tr");
  head.append(element("th", { scope: "col" }, "Before the roll"), element("th", { scope: "col" }, "Chance"));
  table.append(head);
  const rows = [
    ["miss", odds.miss],
    ["hits only", odds.hits],
  ];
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
  const said = [];
  const rounds = (n) => plural(n, "round", "rounds");
  if (effects.hits > 0) said.push(plural(effects.hits, "hit", "hits") + " more");
  if (effects.stun > 0) said.push("stunned " + rounds(effects.stun));
  if (effects.bleed > 0) said.push("bleeds " + effects.bleed + " a round");
  if (effects.penalty < 0) said.push(effects.penalty + " to every roll");
  if (effects.parryonly > 0) said.push("parry only " + rounds(effects.parryonly));
  if (effects.out) said.push("out of the fight");
  if (effects.dead) said.push("dead");
  return said.length ? said.join(", ") : "no effect";
}

// An attack's outcome in a line: a miss, the hits (the critical's summed
// with the table's, and apart) and the critical, a fumble.
export function attackoutcome(data) {
  if (data.fumble) return "fumble: " + data.fumble.text;
  if (data.hits === 0) return "a miss";
  if (!data.critical) return plural(data.hits, "hit", "hits");
  const more = data.critical.effects.hits;
  const hits =
    more > 0
      ? plural(data.hits + more, "hit", "hits") + " (" + data.hits + " + " + more + " of the critical)"
      : plural(data.hits, "hit", "hits");
  return hits + " and a critical " + data.critical.severity + ": " + words(data.critical.text);
}

// An attack's steps: dice, total, the row and cell, the hits, the critical
// or fumble; with the tables' files named when files is true (the game
// master's tools), without them where a player reads.
function attacksteps(data, files) {
  const on = (table) => (files ? " on " + table : ",");
  const list = element("ul", { class: "steps" });
  const line = (text) => list.append(element("li", {}, text));
  line(
    data.weapon +
      " against " +
      data.armor +
      ": OB " +
      data.ob +
      ", DB " +
      data.db +
      ", parry " +
      data.parry +
      (data.penalty ? ", penalty " + signed(data.penalty) : "") +
      (data.modifiers.length ? ", modifiers " + data.modifiers.join(" ") : ""),
  );
  line("dice " + data.dice.join(", ") + "; roll " + data.roll + ", total " + data.total);
  if (data.fumble) {
    line(
      "fumble: d100 " +
        data.fumble.dice[0] +
        on(data.fumble.table) +
        " row " +
        data.fumble.row +
        ": " +
        data.fumble.text,
    );
    return list;
  }
  line((files ? data.table + " row " : "row ") + data.row + ", column " + data.armor + ": " + data.cell);
  if (data.critical) {
    const critical = data.critical;
    line(
      "critical " +
        critical.severity +
        " (" +
        critical.kind +
        "): d100 " +
        critical.dice[0] +
        on(critical.table) +
        " row " +
        critical.row +
        ": " +
        critical.text,
    );
    line("effects: " + effectwords(critical.effects));
  }
  return list;
}

// An attack's answer into place: how it went first (the odds when they
// were asked with it), then the steps (the tables' files named when files is true).
export function showattack(place, data, files = true) {
  place.append(outcomeline(data.outcome, attackoutcome(data)));
  if (data.odds) place.append(attackodds(data.odds));
  place.append(attacksteps(data, files));
}

// The odds of an attack before its roll into place.
export function showodds(place, odds) {
  place.replaceChildren(attackodds(odds));
}
