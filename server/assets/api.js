// The API client of the pages: a request with the kept token, its answer
// parsed, and the fields every roll reads (a seed, a number).
import { element, say } from "./dom.js";

// The token for saving comes in the address once (#token=...), is kept for
// this browser tab only, and is asked for when a save is refused with 401.
export function token() {
  const match = /(?:^#|&)token=([^&]*)/.exec(location.hash);
  if (match) {
    sessionStorage.setItem("token", decodeURIComponent(match[1]));
    history.replaceState(null, "", location.pathname + location.search);
  }
  return sessionStorage.getItem("token") || "";
}

// A form in the navigation bar that keeps a token typed for this tab.
function asktoken() {
  let form = document.getElementById("tokenform");
  if (!form) {
    form = element("form", { id: "tokenform" });
    const input = element("input", { type: "password", placeholder: "token", "aria-label": "token" });
    form.append(input, element("button", { type: "submit" }, "Use token"));
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      sessionStorage.setItem("token", input.value.trim());
      form.classList.remove("shown");
      say("Token kept for this tab: save again.");
    });
    document.querySelector("nav.top").append(form);
  }
  form.classList.add("shown");
}

// One request: a string body goes as text, any other as JSON. Answers
// { status, etag, data (parsed JSON, or the text), text }.
export async function api(method, path, body, headers) {
  const options = { method: method, headers: Object.assign({}, headers || {}) };
  const saved = token();
  if (saved) options.headers["Authorization"] = "Bearer " + saved;
  if (body !== undefined) {
    if (typeof body === "string") {
      options.headers["Content-Type"] = "text/plain; charset=utf-8";
      options.body = body;
    } else {
      options.headers["Content-Type"] = "application/json";
      options.body = JSON.stringify(body);
    }
  }
  const response = await fetch(path, options);
  const type = response.headers.get("Content-Type") || "";
  const text = await response.text();
  let data = text;
  if (type.startsWith("application/json")) {
    try {
      data = JSON.parse(text);
    } catch {
      data = { error: "the server's answer is not JSON" };
    }
  }
  if (response.status === 401) asktoken();
  return { status: response.status, etag: response.headers.get("ETag"), data: data, text: text };
}

// The error an answer carries, or its status when it names none.
export function errortext(answer) {
  return answer.data && answer.data.error ? answer.data.error : "the server answered " + answer.status;
}

// A number field's value, or none when it is empty: the server refuses
// what is not a whole number in range. A seed field read so asks for a
// fresh seed on every roll when it is left empty.
export function readnumber(input) {
  const text = input.value.trim();
  return text === "" ? undefined : Number(text);
}
