// The game master's page: the dice and treasure rollers, the party roll,
// the table's rolls as they come, the table check, a new encounter, and
// the attack panel; the lists of the folder's characters follow its files.
import { api, errortext, readnumber, token } from "./api.js";
import { element, freshpage, say } from "./dom.js";
import { listen } from "./events.js";
import { attackpanel } from "./attack.js";
import { amounts, showodds, showroll, showtreasures } from "./hoard.js";
import { attackoutcome, plural, skillblock, skillsummary } from "./render.js";
import { roller } from "./roller.js";
import { skillasked } from "./skillfields.js";

// The table's rolls kept in the feed, newest first.
const FEEDROLLS = 200;
// Files added or removed together are taken in one redraw after this pause.
const SETTLEMILLISECONDS = 300;

const byid = (id) => document.getElementById(id);

// The party roll: one skill, difficulty and modifiers for every character
// checked, the results side by side.
function partyroll() {
  const form = byid("partyform");
  if (!form) return;
  roller(
    form,
    byid("partyresult"),
    "/api/skill",
    () => {
      const asked = skillasked("party");
      if (asked === null) {
        byid("partymodifiers").focus();
        return null;
      }
      const characters = [...form.querySelectorAll("input[name=character]:checked")].map((box) => box.value);
      return Object.assign(
        {
          skill: byid("partyskill").value.trim(),
          characters: characters,
          seed: readnumber(byid("partyseed")),
          nopenalty: byid("partynopenalty").checked,
        },
        asked,
      );
    },
    (place, data) => {
      const side = element("div", { class: "sidebyside" });
      for (const each of data) side.append(skillblock(each));
      place.append(side);
    },
  );
  // A character who cannot roll the skill (lacking it, or a sheet that does
  // not load) would stop the whole roll: once a skill is chosen, each
  // character is asked for its chances alone (not a roll, not shared); those
  // who cannot are unticked and say so, and ticked again when a skill they
  // have is chosen.
  const skill = byid("partyskill");
  let asking = 0;
  skill.addEventListener("change", async () => {
    const name = skill.value.trim();
    const ticket = ++asking;
    const boxes = [...form.querySelectorAll("input[name=character]")];
    const answers = await Promise.all(
      boxes.map((box) =>
        name === "" ? null : api("POST", "/api/skill", { skill: name, characters: [box.value], roll: false }),
      ),
    );
    if (ticket !== asking) return;
    boxes.forEach((box, at) => {
      const lacks = answers[at] !== null && answers[at].status === 400;
      const label = box.closest("label");
      let note = label.querySelector(".lacks");
      if (lacks) {
        if (!note) label.append((note = element("span", { class: "lacks note" }, "")));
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

// The game master's lists of the folder's characters (the party roll's
// boxes, the attacker's choices) follow files added, removed or renamed
// since the page was drawn; what was ticked or chosen stays so.
let charactertimer = 0;
function characterschanged() {
  clearTimeout(charactertimer);
  charactertimer = setTimeout(async () => {
    const fresh = await freshpage("/gm");
    if (!fresh) return;
    const listed = (place) =>
      [...place.querySelectorAll("input[name=character]")]
        .map((box) => box.value + "\n" + (box.nextSibling ? box.nextSibling.nodeValue : ""))
        .join("\n");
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
    const attacker = byid("attacker"),
      choices = fresh.getElementById("attacker");
    if (attacker && choices && attacker.tagName === "SELECT" && attacker.innerHTML !== choices.innerHTML) {
      const value = attacker.value;
      attacker.replaceChildren(...[...choices.options].map((option) => document.adoptNode(option)));
      if ([...attacker.options].some((option) => option.value === value)) attacker.value = value;
    }
  }, SETTLEMILLISECONDS);
}

// A one-line account of a shared result for the feed.
function summary(data) {
  if (data.weapon) return attackoutcome(data);
  if (data.rolls) return data.rolls.map((roll) => String(roll.total)).join(", ");
  const hoard = data.hoard;
  const objects = data.treasures.reduce((count, treasure) => count + treasure.objects.length, 0);
  return (
    plural(objects, "object", "objects") +
    ", " +
    (hoard.total.length ? amounts(hoard.total) : "no money") +
    (hoard.nvaluables ? " (" + plural(hoard.nvaluables, "valuable", "valuables") + ")" : "")
  );
}

// A roll of the table, from any page or client, at the head of the feed.
function showshared(roll) {
  const feed = byid("tablefeed");
  const asked = roll.asked || {};
  const time = roll.time ? new Date(roll.time).toLocaleTimeString() : "";
  if (roll.route === "/api/skill") {
    // A party roll is a line per character, in the order rolled.
    for (const each of roll.answer.slice().reverse())
      feed.prepend(
        element(
          "li",
          { class: "skillfeed" },
          time +
            " " +
            skillsummary(each) +
            " (" +
            (each.seed === null ? "dice rolled at the table" : "seed " + each.seed) +
            ")",
        ),
      );
  } else {
    const what =
      roll.route === "/api/treasure"
        ? "treasure " + asked.codes
        : roll.route === "/api/attack"
          ? "attack with " + asked.weapon
          : "roll " + asked.expr;
    feed.prepend(element("li", {}, time + " " + what + " (seed " + roll.answer.seed + "): " + summary(roll.answer)));
  }
  while (feed.children.length > FEEDROLLS) feed.lastElementChild.remove();
}

async function showcheck() {
  const place = byid("checkresult");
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

// The form that creates an encounter and opens its tracker.
function newencounter() {
  const form = byid("newencounter");
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    let name = form.elements.name.value.trim();
    if (!name.endsWith(".enc")) name += ".enc";
    const answer = await api("POST", "/api/encounters", { name: name });
    if (answer.status === 201) location.href = "/encounter/" + encodeURIComponent(name);
    else say(errortext(answer), "error");
  });
}

function rollers() {
  const codes = byid("codes");
  roller(
    byid("treasureform"),
    byid("treasureresult"),
    "/api/treasure",
    () => ({ codes: codes.value.trim(), seed: readnumber(byid("treasureseed")) }),
    showtreasures,
  );
  roller(
    byid("diceform"),
    byid("diceresult"),
    "/api/roll",
    () => ({ expr: byid("expr").value.trim(), seed: readnumber(byid("diceseed")) }),
    (place, data, body) => {
      showroll(place, data);
      return showodds(place, body.expr, data.rolls[0].total);
    },
  );
  for (const button of document.querySelectorAll("button[data-code]"))
    button.addEventListener("click", () => {
      codes.value += button.dataset.code;
      codes.focus();
    });
}

token();
rollers();
partyroll();
attackpanel();
newencounter();
showcheck();
// Shown again from the browser's cache, the page keeps what was typed and
// rolled; its lists of characters follow the folder.
listen({ saved: characterschanged, changed: characterschanged, roll: showshared }, characterschanged);
