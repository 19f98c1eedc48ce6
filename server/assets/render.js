// The one renderer of the API's results that several pages show: skill
// rolls, attacks and encounter actions, as the command line words them.
import { element } from "./dom.js";

// A signed number as a sheet shows a bonus: "+59", "-10", "+0".
export function signed(value) {
  return (value < 0 ? "" : "+") + value;
}

// A chance from 0 to 1 as a percent to two decimals (or digits).
export function percent(chance, digits = 2) {
  return (chance * 100).toFixed(digits) + "%";
}

// A table's text as words ("Espada_corta": "Espada corta"), "--" when missing.
export function words(text) {
  return text === null || text === undefined ? "--" : text.split("_").join(" ");
}

// A count of a thing in words: "1 point", "3 points".
export function plural(count, one, many) {
  return count + " " + (count === 1 || count === -1 ? one : many);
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
  block.append(
    element("p", { class: "note" }, asked.join(", ")),
    element("p", { class: "roll" }, "d100! " + roll.dice.join(", ") + " → " + roll.roll),
    element("p", {}, "Total " + sumline(roll)),
    element("p", { class: "outcome" + (roll.fumble ? " error" : "") }, "Result: " + resultline(roll)),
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

// An attack's outcome in a line: a miss, the hits and the critical, a fumble.
export function attackoutcome(data) {
  if (data.fumble) return "fumble: " + data.fumble.text;
  if (data.hits === 0) return "a miss";
  const hits = plural(data.hits, "hit", "hits");
  return data.critical ? hits + " and a critical " + data.critical.severity + ": " + data.critical.text : hits;
}

// An attack's steps: dice, total, the row and cell, the hits, the critical or fumble.
function attacksteps(data) {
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
      (data.modifiers.length ? ", modifiers " + data.modifiers.join(" ") : ""),
  );
  line("dice " + data.dice.join(", ") + "; roll " + data.roll + ", total " + data.total);
  if (data.fumble) {
    line(
      "fumble: d100 " +
        data.fumble.dice[0] +
        " on " +
        data.fumble.table +
        " row " +
        data.fumble.row +
        ": " +
        data.fumble.text,
    );
    return list;
  }
  line(data.table + " row " + data.row + ", column " + data.armor + ": " + data.cell);
  line(attackoutcome(data));
  if (data.critical) {
    const critical = data.critical;
    line(
      "critical " +
        critical.severity +
        " (" +
        critical.kind +
        "): d100 " +
        critical.dice[0] +
        " on " +
        critical.table +
        " row " +
        critical.row +
        ": " +
        critical.text,
    );
    line("effects: " + effectwords(critical.effects));
  }
  return list;
}

// An attack's answer into place: the odds before the roll, then the steps.
export function showattack(place, data) {
  if (data.odds) place.append(attackodds(data.odds));
  place.append(attacksteps(data));
}

// What an encounter action did, in a line: an attack's total, cell and
// wound, a skill roll's total and result.
export function actionline(action) {
  if (action.action === "skill")
    return (
      action.target +
      " rolls " +
      action.skill.skill +
      ": total " +
      action.skill.total +
      ", " +
      words(action.skill.result.text)
    );
  if (action.action !== "attack") return "Done: " + action.action;
  const attack = action.attack,
    wound = action.wound;
  let text = action.attacker + " attacks " + action.target + ": total " + attack.total;
  if (attack.fumble) return text + ", fumble: " + attack.fumble.text;
  text += attack.cell ? ", " + attack.cell + ", " + plural(wound.hits, "hit", "hits") : ", a miss";
  if (attack.critical) text += ", critical: " + words(attack.critical.text);
  return text;
}
