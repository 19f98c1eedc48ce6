// The server's event stream for a page: EventSource reconnects by itself
// and names the last event it had (Last-Event-ID), so the server replays
// what it missed. Each page says which events it follows.
//
// A page the browser keeps for going back (the back-forward cache) closes
// its stream as it is left: a stream kept open by every page left behind
// would take up the browser's few connections to the server, and a new
// request would wait for one. Shown again, the page opens a new stream and
// catches up with what changed while it was away.

// Follows the stream; handlers maps an event's name ("saved", "changed",
// "roll", "encounter") to a function of the event's parsed data and name;
// restored() catches a page up when the browser shows it again from its
// cache (by default, the page is loaded anew).
export function listen(handlers, restored = () => location.reload()) {
  let events = null;
  const open = () => {
    events = new EventSource("/api/events");
    for (const [name, handler] of Object.entries(handlers))
      events.addEventListener(name, (event) => handler(JSON.parse(event.data), event.type));
  };
  open();
  window.addEventListener("pagehide", () => events.close());
  window.addEventListener("pageshow", (event) => {
    if (!event.persisted) return;
    open();
    restored();
  });
}
