// The sheet's development: a level gained, a rank bought, the last change
// undone, each one action of POST .../development against the page's
// version of the file, the sheet drawn anew from the saved file after it.
import { api, errortext, readnumber } from "./api.js";
import { element, say } from "./dom.js";
import { plural } from "./render.js";

const points = (count) => plural(count, "point", "points");

// A change undone, as a player reads it.
const UNDONE = { "level-up": "the level gained", buy: "the rank bought" };

// What a refused action did not do, in a line.
const WHAT = {
  "level-up": "The level was not gained",
  buy: "The rank was not bought",
  undo: "The last change was not undone",
};

// What a development answer changed, into place: a level gained die by
// die, a rank bought, a change undone. Returns the last change in a line.
function showchanges(place, data) {
  place.replaceChildren();
  let last = "";
  for (const change of data.changes) {
    if (change.action === "level-up") {
      last = "Level " + change.from + " gained: now level " + change.level + ", " + points(change.points) + ".";
      place.append(
        element("p", {}, last + (change.seed === null ? " Dice rolled at the table:" : " Seed " + change.seed + ":")),
      );
      const gains = element("ul", { class: "gains" });
      for (const stat of change.stats)
        gains.append(
          element(
            "li",
            {},
            stat.name +
              ": d100 " +
              stat.die +
              ", +" +
              stat.gain +
              ": " +
              stat.score[0] +
              " → " +
              stat.score[1] +
              " (potential " +
              stat.potential +
              ")",
          ),
        );
      place.append(gains);
    } else if (change.action === "buy") {
      last =
        "Bought a rank of " +
        change.name +
        " for " +
        points(change.cost) +
        ": " +
        change.ranks[0] +
        " → " +
        change.ranks[1] +
        ", " +
        points(change.left) +
        " left.";
      place.append(element("p", {}, last));
    } else {
      last =
        "Undid " +
        (UNDONE[change.undone] || "the last change") +
        (change.cost < 0 ? ": " + points(-change.cost) + " back" : "") +
        "; level " +
        change.level +
        ", " +
        points(change.left) +
        " left.";
      place.append(element("p", {}, last));
    }
  }
  return last;
}

// One action against the page's version of the file; the focus kept on
// the element of focus (a selector) when it is still there.
async function develop(page, action, focus) {
  if (page.unsaved()) return say("Save or drop the typed changes first: development changes the file itself.", "error");
  const answer = await api("POST", page.fileapi("/development"), action, { "If-Match": page.held.etag });
  const retry = () => page.whilesaving(develop(page, action, focus));
  // Refused, the action stays refused on screen, the new version taken under it.
  if (answer.status === 412) {
    await page.merge();
    return page.refuse(WHAT[action.action] + ": the sheet was changed elsewhere first.", retry);
  }
  if (answer.status !== 200) return page.refuse(WHAT[action.action] + ": " + errortext(answer), retry);
  page.clearrefusal();
  page.held.etag = answer.etag;
  if (!(await page.drawanew(() => true)))
    return say("Saved, but the sheet cannot be drawn anew: reload the page.", "error");
  const told = showchanges(document.getElementById("developresult"), answer.data);
  const again = focus ? document.querySelector(focus) : null;
  if (again && !again.disabled) again.focus();
  else document.getElementById("developresult").focus();
  say(told, "saved");
}

// Wires the development section of the sheet as drawn now, when it has one.
export function developsection(page) {
  const levelup = document.getElementById("levelup");
  if (!levelup) return;
  const seed = document.getElementById("developseed");
  levelup.addEventListener("click", () => {
    const action = { action: "level-up" };
    const chosen = readnumber(seed);
    if (chosen !== undefined) action.seed = chosen;
    page.whilesaving(develop(page, action, "#levelup"));
  });
  document
    .getElementById("undo")
    .addEventListener("click", () => page.whilesaving(develop(page, { action: "undo" }, "#undo")));
  for (const button of document.querySelectorAll("button.buy"))
    button.addEventListener("click", () =>
      page.whilesaving(
        develop(
          page,
          { action: "buy", name: button.dataset.name },
          'button.buy[data-name="' + CSS.escape(button.dataset.name) + '"]',
        ),
      ),
    );
}
