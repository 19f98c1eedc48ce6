// An encounter's order as the server draws it, for the tracker and the
// players' view: drawn anew in place when the encounter changes.
import { element, freshpage } from "./dom.js";

// The elements of ids drawn anew from the page as the server draws it now;
// keep(now, next) may carry what the page chose from the old element to the
// new one first. Returns whether the page could be had.
export async function redraw(ids, keep) {
  const fresh = await freshpage(location.pathname + location.search);
  if (!fresh) return false;
  for (const id of ids) {
    const now = document.getElementById(id);
    const next = fresh.getElementById(id);
    if (!now || !next) continue;
    if (keep) keep(now, next);
    now.replaceWith(document.adoptNode(next));
  }
  return true;
}

// An "encounter" event: the order drawn anew, or the encounter said
// removed; resolves once it is done.
export async function followencounter(change) {
  const tracker = document.getElementById("tracker");
  if (!tracker || change.name !== tracker.dataset.encounter) return;
  if (change.state === null)
    tracker.replaceChildren(element("p", { class: "error", role: "status" }, change.name + " was removed."));
  else await redraw(["tracker"]);
}
