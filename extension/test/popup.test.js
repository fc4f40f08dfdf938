// The popup on a stand-in API and document: it shows the stored state, and a change told
// while its read of the stored state is still out is never overwritten by that read.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startPopup } from "../src/popup.js";
import { CONNECTING } from "../src/status.js";
import { fakeBrowser } from "./fake_browser.js";

const NOT_RUNNING = { state: "app_not_running", reason: "app_not_running", send_selection: false };
const CAPTURING = { state: "capturing", reason: null, send_selection: false };

function fakeDocument() {
  const element = () => ({ textContent: "", hidden: false, style: {} });
  const elements = { sentence: element(), badge: element() };
  return {
    elements,
    body: { dataset: {} },
    getElementById: (id) => elements[id],
    // What the popup shows: its state, and its badge's text.
    shown() {
      return `${this.body.dataset.state} ${elements.badge.textContent}`;
    },
  };
}

// A popup whose read of the stored state answers `stored` when the test says so.
function openPopup(stored) {
  const api = fakeBrowser();
  let answer;
  api.storage.session.get = () => new Promise((resolve) => (answer = () => resolve(stored)));
  const requests = [];
  api.runtime.sendMessage = async (message) => void requests.push(message);
  const doc = fakeDocument();
  const read = startPopup(api, doc);
  return { api, doc, requests, answerRead: () => (answer(), read) };
}

test("the popup shows the stored state and asks for a fresh one", async () => {
  const { doc, requests, answerRead } = openPopup({ status: NOT_RUNNING });
  await answerRead();
  assert.equal(doc.shown(), "app_not_running OFF");
  assert.deepEqual(requests, [{ type: "status_request" }]);
});

test("a change told before the read answers is not overwritten by the read", async () => {
  const cases = [
    { name: "the read saw the state before the change", stored: { status: CONNECTING } },
    { name: "the read saw nothing stored yet", stored: {} },
  ];
  for (const { name, stored } of cases) {
    const { api, doc, answerRead } = openPopup(stored);
    await api.storage.onChanged.fire({ status: { oldValue: CONNECTING, newValue: NOT_RUNNING } }, "session");
    await answerRead();
    assert.equal(doc.shown(), "app_not_running OFF", name);
    // Later changes still show.
    await api.storage.onChanged.fire({ status: { oldValue: NOT_RUNNING, newValue: CAPTURING } }, "session");
    assert.equal(doc.shown(), "capturing ", name);
  }
});

test("changes of other keys leave the popup as it is", async () => {
  const { api, doc, answerRead } = openPopup({ status: NOT_RUNNING });
  await api.storage.onChanged.fire({ other: { newValue: 1 } }, "session");
  await answerRead();
  assert.equal(doc.shown(), "app_not_running OFF");
});
