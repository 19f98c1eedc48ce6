// The party page: its cards and its list of encounters drawn anew from the
// server's page when a character file changes or a fight is added or removed.
import { token } from "./api.js";
import { freshpage } from "./dom.js";
import { listen } from "./events.js";

// The party's cards drawn anew from the page as the server draws it now.
async function partychanged() {
  const page = await freshpage("/");
  const fresh = page && page.querySelector("main");
  const main = document.querySelector("main");
  if (fresh && main) main.replaceWith(document.adoptNode(fresh));
}

// A fight new to the page joins its list of encounters; one removed leaves it.
function encounterchanged(change) {
  const listed = [...document.querySelectorAll("#fights a")].some((link) => link.dataset.encounter === change.name);
  if (listed === (change.state === null)) partychanged();
}

token();
listen({ saved: partychanged, changed: partychanged, encounter: encounterchanged });
