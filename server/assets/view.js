// The players' view of an encounter: the order follows every change, and
// "what just happened" lists the table's feed entries of this encounter,
// newest first, as the viewer's key may see them.
import { listen } from "./events.js";
import { element } from "./dom.js";
import { feedline } from "./feed.js";
import { followencounter, redraw } from "./order.js";

// The entries kept in the list.
const HAPPENED = 50;

function happened(data) {
  const entry = data.feed;
  const tracker = document.getElementById("tracker");
  if (!entry || !tracker || entry.encounter !== tracker.dataset.encounter) return;
  const list = document.getElementById("happenedfeed");
  const empty = list.querySelector("li.note");
  if (empty) empty.remove();
  list.prepend(element("li", {}, feedline(entry)));
  while (list.children.length > HAPPENED) list.lastElementChild.remove();
  // A player's key gets no "encounter" event (the creatures' hits are the
  // game master's): the order is drawn anew from the page on each entry.
  redraw(["tracker"]);
}

listen({ encounter: followencounter, feed: happened });
