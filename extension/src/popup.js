// The popup shows the state in one sentence, and asks for it afresh when it opens; the
// answer reaches it through the stored state the background keeps.
import { presentation } from "./status.js";

function render(doc, status) {
  const { badge, color, sentence } = presentation(status);
  doc.getElementById("sentence").textContent = sentence;
  const mark = doc.getElementById("badge");
  mark.hidden = badge === "";
  mark.textContent = badge;
  mark.style.background = color;
  doc.body.dataset.state = status?.state ?? "connecting";
}

// `api` is the browser's extension API, `doc` the popup's document.
export function startPopup(api, doc) {
  const session = api.storage.session ?? api.storage.local;
  // The stored state is read once, but a change may be told before that read answers, and
  // the read may have been served before the change: once a change has been told, the read's
  // answer is no newer than what is shown, and is dropped.
  let changed = false;
  api.storage.onChanged.addListener((changes) => {
    if (!changes.status) return;
    changed = true;
    render(doc, changes.status.newValue);
  });
  const read = session.get("status").then((stored) => {
    if (!changed) render(doc, stored.status);
  });
  api.runtime.sendMessage({ type: "status_request" }).catch(() => {});
  return read;
}

if (globalThis.document) startPopup(globalThis.browser ?? globalThis.chrome, globalThis.document);
