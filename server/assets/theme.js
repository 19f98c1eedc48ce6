// The theme switch of every page: dark or light as the system prefers
// until the player chooses, the choice kept in this browser. A plain
// script in the page's head, so that the choice holds from the first paint.
(() => {
  const KEY = "theme";
  const root = document.documentElement;
  const system = matchMedia("(prefers-color-scheme: dark)");

  let chosen = null;
  try {
    chosen = localStorage.getItem(KEY);
  } catch {
    // A browser that keeps nothing follows the system.
  }
  if (chosen === "dark" || chosen === "light") root.dataset.theme = chosen;

  // Whether the page shows dark now: the choice kept, else the system's.
  const isdark = () => (root.dataset.theme ? root.dataset.theme === "dark" : system.matches);

  document.addEventListener("DOMContentLoaded", () => {
    const button = document.getElementById("theme");
    if (!button) return;
    const show = () => button.setAttribute("aria-pressed", String(isdark()));
    button.hidden = false;
    show();
    button.addEventListener("click", () => {
      root.dataset.theme = isdark() ? "light" : "dark";
      try {
        localStorage.setItem(KEY, root.dataset.theme);
      } catch {
        // The switch still holds for this page.
      }
      show();
    });
    system.addEventListener("change", show);
  });
})();
