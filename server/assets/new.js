// The new character page: sends the choices to POST /api/characters and
// opens the new sheet, or says why the server refused them.
import { api, errortext, token } from "./api.js";

const form = document.getElementById("newform");
const result = document.getElementById("newresult");

function chosen(name) {
  const input = form.querySelector(`input[name="${name}"]:checked`);
  return input ? input.value : "";
}

// The dice typed at the table: numbers apart by commas or blanks.
function typeddice(text) {
  return text
    .split(/[\s,]+/)
    .filter((part) => part !== "")
    .map(Number);
}

function request() {
  const body = {
    name: document.getElementById("newname").value,
    people: chosen("people"),
    profession: chosen("profession"),
  };
  const file = document.getElementById("newfile").value.trim();
  if (file !== "") body.file = file;
  if (chosen("roll") === "dice") {
    body.dice = typeddice(document.getElementById("newdice").value);
  } else {
    const seed = document.getElementById("newseed").value.trim();
    if (seed !== "") body.seed = Number(seed);
  }
  return body;
}

token();
form.addEventListener("submit", async (event) => {
  event.preventDefault();
  result.textContent = "Making the character…";
  result.className = "result";
  const answer = await api("POST", "/api/characters", request());
  if (answer.status === 201) {
    location.href = "/sheet/" + encodeURIComponent(answer.data.file);
    return;
  }
  result.textContent = errortext(answer);
  result.className = "result bad";
  result.focus();
});
