// A roller's form: each roll asks for the seed of the form's field (a
// fresh one when it is empty), shows the seed used, and offers to roll
// again with it. The game master's rollers and the attack panel use it.
import { api, errortext } from "./api.js";
import { element } from "./dom.js";

// Wires form (an element) to POST path: read() gives the body, or null
// when a field holds what cannot be sent; show(place, data, body) draws
// the answer into place (an element), after the seed's line.
export function roller(form, place, path, read, show) {
  const roll = async (seed) => {
    const body = read();
    if (body === null) return;
    if (seed !== undefined) body.seed = seed;
    if (body.seed === undefined) delete body.seed;
    const answer = await api("POST", path, body);
    place.replaceChildren();
    if (answer.status !== 200) {
      place.append(element("p", { class: "error" }, errortext(answer)));
      return;
    }
    place.dataset.json = answer.text;
    // A party roll answers a list of rolls of one seed.
    const used = Array.isArray(answer.data) ? answer.data[0].seed : answer.data.seed;
    const again = element("button", { type: "button", class: "again" }, "Roll again with this seed");
    again.addEventListener("click", () => roll(used));
    const seedline = element("p", { class: "seed" }, "seed " + used + " ");
    seedline.append(again);
    place.append(seedline);
    await show(place, answer.data, body);
  };
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    roll(undefined);
  });
}
