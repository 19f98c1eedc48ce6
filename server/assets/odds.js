// The fight's odds on the tracker: the encounter played from its state many
// times by the server (POST /api/encounters/{name}/simulate), before the
// first round and again after each round or when combatants come or go;
// shown as each side's chance to win, the rounds the fights last and each
// combatant's chance to go out of the fight and to die.
import { api, errortext } from "./api.js";
import { element } from "./dom.js";
import { percent, plural } from "./render.js";

// What the odds shown were played from: the round and the combatants.
let playedfrom = null;
// A request under way, and whether the encounter changed meanwhile.
let asking = false;
let again = false;

// Of a state or of odds: both give the round and each combatant's id.
function fromof(given) {
  return (
    given.round +
    " " +
    given.combatants
      .map((each) => each.id)
      .sort()
      .join(" ")
  );
}

function show(odds) {
  const sides = odds.sides.map((side, i) => side.side + (i === 0 ? " win " : " ") + percent(side.wins, 1));
  if (odds.draws > 0) sides.push("draws " + percent(odds.draws, 1));
  const said = sides.join(", ");
  const played =
    odds.fights.toLocaleString("en") +
    (odds.fights === 1 ? " fight" : " fights") +
    " from round " +
    odds.round +
    (odds.fights < odds.asked ? " (of the " + odds.asked.toLocaleString("en") + " asked)" : "");
  const rounds =
    "the median lasts " +
    plural(odds.rounds.median, "round", "rounds") +
    ", 90% end within " +
    plural(odds.rounds.p90, "round", "rounds");
  document.getElementById("oddsline").textContent =
    said.charAt(0).toUpperCase() + said.slice(1) + ". " + played + ": " + rounds + ".";
  const rows = odds.combatants.map((fate) => {
    const row = element("tr");
    row.append(
      element("th", { scope: "row" }, fate.name),
      element("td", { class: "number" }, percent(fate.out, 1)),
      element("td", { class: "number" }, percent(fate.dead, 1)),
    );
    return row;
  });
  const details = document.querySelector("#odds details");
  details.querySelector("tbody").replaceChildren(...rows);
  details.hidden = false;
}

// Plays the fight from the encounter's state (as the API gives it; read
// when not given) and shows its odds; a state of one side has none.
export async function showodds(state) {
  const tracker = document.getElementById("tracker");
  const line = document.getElementById("oddsline");
  if (!tracker || !line) return;
  if (asking) {
    again = true;
    return;
  }
  asking = true;
  const path = "/api/encounters/" + encodeURIComponent(tracker.dataset.encounter);
  const read = state ? { status: 200, data: state } : await api("GET", path);
  const sides = read.status === 200 ? new Set(read.data.combatants.map((fighter) => fighter.side)).size : 0;
  const answer = sides >= 2 ? await api("POST", path + "/simulate", {}) : read;
  asking = false;
  if (again) {
    again = false;
    showodds();
    return;
  }
  const details = document.querySelector("#odds details");
  if (answer.status !== 200 || sides < 2) {
    playedfrom = read.status === 200 ? fromof(read.data) : null;
    details.hidden = true;
    line.textContent =
      answer.status === 200 ? "Add combatants on two sides to see the odds of the fight." : errortext(answer);
    return;
  }
  playedfrom = fromof(answer.data);
  show(answer.data);
}

// An "encounter" event: the odds played again once the round or the
// combatants differ from those they were played from.
export function followodds(change) {
  const tracker = document.getElementById("tracker");
  if (!tracker || change.name !== tracker.dataset.encounter || change.state === null) return;
  if (fromof(change.state) !== playedfrom) showodds(change.state);
}

document.getElementById("oddsagain")?.addEventListener("click", () => showodds());
