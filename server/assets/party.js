// The party page: its cards, each with the character's condition, live,
// and its list of encounters drawn anew from the server's page when a
// character file changes or a fight is added or removed.
import { token } from "./api.js";
import { conditionblock, conditionhandler } from "./condition.js";
import { freshpage } from "./dom.js";
import { listen } from "./events.js";

// The party's cards drawn anew from the page as the server draws it now.
async function partychanged() {
  const page = await freshpage("/");
  const fresh = page && page.querySelector("main");
  const main = document.querySelector("main");
  if (fresh && main) main.replaceWith(document.adoptNode(fresh));
  conditions();
}

// Every card's condition block filled from the server.
function conditions() {
  for (const card of document.querySelectorAll("#party .card[data-file]"))
    conditionblock(card.dataset.file, card.querySelector(".condition"));
}

// The condition block of the card of file.
const blocks = (file) =>
  [...document.querySelectorAll("#party .card[data-file]")]
    .filter((card) => card.dataset.file === file)
    .map((card) => card.querySelector(".condition"))
    .filter(Boolean);

// A fight new to the page joins its list of encounters; one removed leaves it.
function encounterchanged(change) {
  const listed = [...document.querySelectorAll("#fights a")].some((link) => link.dataset.encounter === change.name);
  if (listed === (change.state === null)) partychanged();
}

token();
conditions();
listen({
  saved: partychanged,
  changed: partychanged,
  encounter: encounterchanged,
  condition: conditionhandler(blocks),
});
