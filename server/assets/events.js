// The server's event stream for a page: EventSource reconnects by itself
// and names the last event it had (Last-Event-ID), so the server replays
// what it missed. Each page says which events it follows.

// Opens the stream; handlers maps an event's name ("saved", "changed",
// "roll", "encounter") to a function of the event's parsed data and name.
export function listen(handlers) {
  const events = new EventSource("/api/events");
  for (const [name, handler] of Object.entries(handlers))
    events.addEventListener(name, (event) => handler(JSON.parse(event.data), event.type));
  return events;
}
