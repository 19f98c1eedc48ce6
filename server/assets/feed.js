// The table's feed for the pages: an entry in one line, and who sees a roll
// in words. Kept apart from render.js so that the players' view loads
// little.

// Who sees a roll, in words, by its visibility.
export const VISIBILITYWORDS = {
  all: "everyone",
  gm: "game master only",
  blind: "blind: the game master sees the result",
  self: "the roller and the game master",
};

// An entry of the table's feed in one line: its time, its words, and who
// sees it when that is not everyone.
export function feedline(entry) {
  const time = entry.time ? new Date(entry.time).toLocaleTimeString() : "";
  const seen = entry.visibility && entry.visibility !== "all" ? " [" + VISIBILITYWORDS[entry.visibility] + "]" : "";
  return time + " " + entry.line + seen;
}
