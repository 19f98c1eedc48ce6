// The game master's page: the dice and treasure rollers, the party roll,
// the table's feed as it comes (every roll and act of any page), the table
// check, the encounters as they are created and removed, the players'
// links, and the attack panel; the lists of the folder's characters follow
// its files. The page's rolls go behind the screen while its switch is on.
import { api, errortext, readnumber, token } from "./api.js";
import { element, freshpage, say } from "./dom.js";
import { listen } from "./events.js";
import { attackpanel } from "./attack.js";
import { amounts, showodds, showroll, showtreasures } from "./hoard.js";
import { attackoutcome, plural, skillblock, skillsummary } from "./render.js";
import { VISIBILITYWORDS, feedline } from "./feed.js";
import { roller } from "./roller.js";
import { skillasked } from "./skillfields.js";

// The table's rolls kept in the feed, newest first.
const FEEDROLLS = 200;
// Files added or removed together are taken in one redraw after this pause.
const SETTLEMILLISECONDS = 300;

const byid = (id) => document.getElementById(id);

// Who sees this page's rolls: the game master alone while the switch is on.
const seenby = () => (byid("secret").checked ? "gm" : "all");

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
          visibility: seenby(),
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

// Who made a roll and who saw it, after its line.
function rolledby(roll) {
  const by = roll.by ? " by " + roll.by : "";
  return roll.visibility && roll.visibility !== "all" ? by + " [" + VISIBILITYWORDS[roll.visibility] + "]" : by;
}

// The head of the feed: the newest entry first, the oldest beyond FEEDROLLS dropped.
function prependfeed(item) {
  const feed = byid("tablefeed");
  feed.prepend(item);
  while (feed.children.length > FEEDROLLS) feed.lastElementChild.remove();
}

// An act of the table that is not a roll (an encounter's action, a
// character's development, a heal), from any event that carries an entry.
function showentry(data) {
  if (data.feed) prependfeed(element("li", { class: "entry " + data.feed.kind }, feedline(data.feed)));
}

// A roll of the table, from any page or client, at the head of the feed.
function showshared(roll) {
  if (roll.hidden) return;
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
            ")" +
            rolledby(roll),
        ),
      );
  } else {
    const what =
      roll.route === "/api/treasure"
        ? "treasure " + asked.codes
        : roll.route === "/api/attack"
          ? (asked.attacker || "OB " + asked.ob) +
            " attacks " +
            (asked.target || "DB " + (asked.db || 0)) +
            " with " +
            asked.weapon
          : "roll " + asked.expr;
    prependfeed(
      element(
        "li",
        {},
        time + " " + what + " (seed " + roll.answer.seed + "): " + summary(roll.answer) + rolledby(roll),
      ),
    );
  }
}

// The list of encounters follows those created and removed, from any page
// or the command line.
function encounterschanged(change) {
  const list = document.querySelector("#encounters ul.encounterlist");
  if (!list) return;
  const items = [...list.querySelectorAll("li[data-encounter]")];
  const known = items.find((item) => item.dataset.encounter === change.name);
  if (change.state === null) {
    if (known) known.remove();
  } else if (!known) {
    const link = "/encounter/" + encodeURIComponent(change.name);
    const item = element("li", { "data-encounter": change.name });
    item.append(
      element("a", { href: link }, change.name),
      " · ",
      element("a", { href: link + "/view" }, "players' view"),
    );
    const after = items.find((each) => each.dataset.encounter > change.name);
    list.insertBefore(item, after || null);
  }
  const none = list.querySelector("li.note");
  if (none && list.querySelector("li[data-encounter]")) none.remove();
}

// The players' links: a new link is shown once, with a button that copies
// it and its QR code to scan at the table; a link ended stops at once.
function playerlinks() {
  for (const item of document.querySelectorAll("#players li[data-file]")) {
    const state = item.querySelector(".keystate"),
      make = item.querySelector(".makelink"),
      end = item.querySelector(".endlink"),
      shown = item.querySelector(".madelink");
    const mark = (has) => {
      item.dataset.haskey = has ? "1" : "0";
      state.textContent = has ? "has a link" : "no link yet";
      make.textContent = has ? "New link" : "Make link";
      end.disabled = !has;
    };
    mark(item.dataset.haskey === "1");
    make.addEventListener("click", async () => {
      const renew = item.dataset.haskey === "1";
      if (renew && !confirm("A new link ends the old one of " + item.dataset.file + ". Make it?")) return;
      const answer = await api("POST", "/api/keys", { character: item.dataset.file, renew: renew });
      if (answer.status !== 201) return say(errortext(answer), "error");
      mark(true);
      const field = element("input", {
        readonly: "",
        value: answer.data.link,
        "aria-label": "Link of " + item.dataset.file,
      });
      const copy = element("button", { type: "button" }, "Copy");
      copy.addEventListener("click", async () => {
        field.select();
        try {
          await navigator.clipboard.writeText(field.value);
        } catch {
          document.execCommand("copy");
        }
        say("The link of " + item.dataset.file + " was copied.");
      });
      const qr = new DOMParser().parseFromString(answer.data.qr, "image/svg+xml").documentElement;
      shown.replaceChildren(
        element("p", { class: "note" }, "Shown only now: give it to the player, or let them scan it."),
        field,
        copy,
        document.adoptNode(qr),
      );
      shown.hidden = false;
    });
    end.addEventListener("click", async () => {
      const answer = await api("DELETE", "/api/keys/" + encodeURIComponent(item.dataset.file));
      if (answer.status !== 200) return say(errortext(answer), "error");
      mark(false);
      shown.replaceChildren();
      shown.hidden = true;
      say("The link of " + item.dataset.file + " was ended.");
    });
  }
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
    () => ({ codes: codes.value.trim(), seed: readnumber(byid("treasureseed")), visibility: seenby() }),
    showtreasures,
  );
  roller(
    byid("diceform"),
    byid("diceresult"),
    "/api/roll",
    () => ({ expr: byid("expr").value.trim(), seed: readnumber(byid("diceseed")), visibility: seenby() }),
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
attackpanel(seenby);
newencounter();
playerlinks();
showcheck();
// Shown again from the browser's cache, the page keeps what was typed and
// rolled; its lists of characters follow the folder.
listen(
  {
    saved: characterschanged,
    changed: characterschanged,
    roll: showshared,
    feed: showentry,
    condition: showentry,
    encounter: encounterschanged,
  },
  characterschanged,
);
