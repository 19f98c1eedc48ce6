// The new character page: sends the choices to POST /api/characters and
// opens the new sheet, or says why the server refused them.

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

form.addEventListener("submit", async (event) => {
  event.preventDefault();
  const headers = { "Content-Type": "application/json" };
  const token = sessionStorage.getItem("token");
  if (token) headers["Authorization"] = "Bearer " + token;
  result.textContent = "Making the character…";
  const response = await fetch("/api/characters", { method: "POST", headers, body: JSON.stringify(request()) });
  let answer = {};
  try {
    answer = await response.json();
  } catch (error) {
    answer = { error: "the server's answer is not JSON" };
  }
  if (response.status === 201) {
    location.href = "/sheet/" + encodeURIComponent(answer.file);
    return;
  }
  result.textContent = answer.error || "the server answered " + response.status;
  result.className = "result bad";
  result.focus();
});
