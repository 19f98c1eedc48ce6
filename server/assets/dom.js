// The pages' DOM helpers: an element made with its attributes and text, the
// page's status line, and a page of the server fetched anew and parsed.

// A new element with its attributes and, when given, its text.
export function element(name, attributes, text) {
  const made = document.createElement(name);
  for (const [key, value] of Object.entries(attributes || {})) made.setAttribute(key, value);
  if (text !== undefined) made.textContent = text;
  return made;
}

// How long a bar shows what went well.
const SAIDMILLISECONDS = 8000;

// Says text in the page's message line (the sheet's bar, else the
// navigation's status), kind "error" or "saved" colouring it; a bar
// holding the line shows while it says something, what went well a few
// seconds only.
export function say(text, kind) {
  const place = document.getElementById("message") || document.getElementById("status");
  place.textContent = text;
  place.className = kind || "";
  const bar = place.closest(".actionbar");
  if (!bar) return;
  bar.toggleAttribute("data-said", Boolean(text));
  // What went well is said for a while; the bar then goes, unless it holds more.
  if (kind === "saved")
    setTimeout(() => {
      if (place.textContent === text) say("");
    }, SAIDMILLISECONDS);
}

// A page of the server as it draws it now, parsed; null when it cannot be had.
export async function freshpage(path) {
  const page = await fetch(path, { cache: "no-store" });
  if (!page.ok) return null;
  return new DOMParser().parseFromString(await page.text(), "text/html");
}
