// What the fields of a skill roll ask (difficulty, modifiers, moving), the
// same on the sheet's dialog and the game master's party roll.

// The modifiers typed ("+10 -5"): a list of whole numbers, or null when a
// word is not one. The server checks their range.
function readmodifiers(input) {
  const typed = input.value
    .trim()
    .split(/[\s,]+/)
    .filter((word) => word !== "");
  if (!typed.every((word) => /^[+-]?[0-9]{1,6}$/.test(word))) return null;
  return typed.map(Number);
}

// What the fields PREFIXdifficulty, PREFIXmodifiers and PREFIXmoving ask
// of a skill roll, or null when the modifiers are not whole numbers (the
// field is marked).
export function skillasked(prefix) {
  const modifiers = document.getElementById(prefix + "modifiers");
  const list = readmodifiers(modifiers);
  modifiers.setAttribute("aria-invalid", list === null ? "true" : "false");
  if (list === null) return null;
  const asked = { modifiers: list, moving: document.getElementById(prefix + "moving").checked };
  const difficulty = document.getElementById(prefix + "difficulty").value;
  if (difficulty) asked.difficulty = difficulty;
  return asked;
}
