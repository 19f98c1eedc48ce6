// Numbers as the pages word them, small enough for every page to load:
// a signed bonus and a count of a thing.

// A signed number as a sheet shows a bonus: "+59", "-10", "+0".
export function signed(value) {
  return (value < 0 ? "" : "+") + value;
}

// A count of a thing in words: "1 point", "3 points".
export function plural(count, one, many) {
  return count + " " + (count === 1 || count === -1 ? one : many);
}
