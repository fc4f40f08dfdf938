// The popup shows the state in one sentence, and asks for it afresh when it opens; the
// answer reaches it through the stored state the background keeps.
import { presentation } from "./status.js";

const api = globalThis.browser ?? globalThis.chrome;
const session = api.storage.session ?? api.storage.local;

function render(status) {
  const { badge, color, sentence } = presentation(status);
  document.getElementById("sentence").textContent = sentence;
  const mark = document.getElementById("badge");
  mark.hidden = badge === "";
  mark.textContent = badge;
  mark.style.background = color;
  document.body.dataset.state = status?.state ?? "connecting";
}

api.storage.onChanged.addListener((changes) => {
  if (changes.status) render(changes.status.newValue);
});
session.get("status").then((stored) => render(stored.status));
api.runtime.sendMessage({ type: "status_request" }).catch(() => {});
