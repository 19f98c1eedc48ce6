// The theme switch of every page: dark or light as the system prefers
// until the player chooses, the choice kept in this browser.
const KEY = "theme";

function stored() {
  try {
    return localStorage.getItem(KEY);
  } catch {
    return null;
  }
}

// Whether the page shows dark now: the choice kept, else the system's.
function isdark() {
  const chosen = document.documentElement.dataset.theme;
  if (chosen) return chosen === "dark";
  return matchMedia("(prefers-color-scheme: dark)").matches;
}

function show(button) {
  button.setAttribute("aria-pressed", String(isdark()));
}

const chosen = stored();
if (chosen === "dark" || chosen === "light") document.documentElement.dataset.theme = chosen;
const button = document.getElementById("theme");
if (button) {
  button.hidden = false;
  show(button);
  button.addEventListener("click", () => {
    const theme = isdark() ? "light" : "dark";
    document.documentElement.dataset.theme = theme;
    try {
      localStorage.setItem(KEY, theme);
    } catch {
      // A browser that keeps nothing still switches for this page.
    }
    show(button);
  });
  matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => show(button));
}
