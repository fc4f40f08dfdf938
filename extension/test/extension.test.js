// The background as the browser runs it, on a stand-in API: which navigations send a page,
// the selection rule and the state the badge shows.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startExtension, STATUS_INTERVAL_MS } from "../src/extension.js";
import { presentation } from "../src/status.js";
import { FakeTimers, fakeBrowser, settle } from "./fake_browser.js";

const CAPTURING = { type: "status", capturing: true, send_selection: false, reason: null, protocol: 1 };
const WITH_SELECTION = { ...CAPTURING, send_selection: true };

// A started background whose port the host has answered as the application would.
async function running(reply = CAPTURING, options = {}) {
  const api = fakeBrowser(options);
  const timers = new FakeTimers();
  const ext = startExtension(api, { timers, now: () => 1_700_000_000_123, browser: options.browser });
  await api.port.reply(reply);
  await settle();
  return { api, timers, ext };
}

const top = (tabId, url) => ({ tabId, frameId: 0, url, frameType: "outermost_frame", documentLifecycle: "active" });

test("hello first, with the browser, the version and the extension's id", async () => {
  const { api } = await running(CAPTURING, { browser: "brave" });
  assert.equal(api.port.name, "app.vellumark.native");
  assert.deepEqual(api.port.posted[0], {
    type: "hello",
    browser: "brave",
    version: "1.2.3",
    extension_id: "ahmdocdngohiodepmklhbaccdnkljhil",
  });
});

test("a finished top-level load sends the page with every member", async () => {
  const { api } = await running(CAPTURING, { browser: "chrome" });
  api.setTab({ id: 4, windowId: 9, url: "https://news.example/a", title: "Morning news" });
  await api.webNavigation.onCompleted.fire(top(4, "https://news.example/a"));
  assert.deepEqual(api.pages(), [
    {
      type: "page",
      browser: "chrome",
      url: "https://news.example/a",
      title: "Morning news",
      tab_id: 4,
      window_id: 9,
      incognito: false,
      ts: 1_700_000_000_123,
      selection: null,
    },
  ]);
});

test("which loads are visits", async () => {
  const cases = [
    { name: "http page", url: "http://shop.example/", sent: true },
    { name: "https page", url: "https://shop.example/cart?x=1", sent: true },
    { name: "browser page", url: "chrome://settings/", sent: false },
    { name: "new tab", url: "about:blank", sent: false },
    { name: "file", url: "file:///home/me/notes.html", sent: false },
    { name: "data", url: "data:text/html,hi", sent: false },
    { name: "extension page", url: "chrome-extension://abc/popup.html", sent: false },
    { name: "firefox's own", url: "moz-extension://abc/popup.html", sent: false },
    { name: "view-source", url: "view-source:https://shop.example/", sent: false },
    { name: "ftp", url: "ftp://files.example/", sent: false },
    { name: "a frame in the page", url: "https://ads.example/", frameId: 3, sent: false },
    { name: "a prerendered page", url: "https://next.example/", lifecycle: "prerender", sent: false },
    { name: "a page in a fenced frame", url: "https://f.example/", frameType: "fenced_frame", sent: false },
    { name: "a private window's page", url: "https://secret.example/", incognito: true, sent: false },
    { name: "a tab that is gone", url: "https://gone.example/", gone: true, sent: false },
  ];
  for (const c of cases) {
    const { api } = await running();
    if (!c.gone) api.setTab({ id: 1, url: c.url, title: "T", incognito: c.incognito ?? false });
    await api.webNavigation.onCompleted.fire({
      tabId: 1,
      frameId: c.frameId ?? 0,
      url: c.url,
      frameType: c.frameType ?? "outermost_frame",
      documentLifecycle: c.lifecycle ?? "active",
    });
    assert.equal(api.pages().length, c.sent ? 1 : 0, c.name);
  }
});

test("same-document navigations send a page when the address changes", async () => {
  const { api } = await running();
  api.setTab({ id: 2, url: "https://app.example/inbox", title: "Inbox" });
  await api.webNavigation.onCompleted.fire(top(2, "https://app.example/inbox"));
  await api.webNavigation.onHistoryStateUpdated.fire(top(2, "https://app.example/inbox"));
  api.setTab({ id: 2, url: "https://app.example/mail/7", title: "Inbox" });
  await api.webNavigation.onHistoryStateUpdated.fire(top(2, "https://app.example/mail/7"));
  await api.webNavigation.onHistoryStateUpdated.fire(top(2, "https://app.example/mail/7"));
  await api.webNavigation.onHistoryStateUpdated.fire({ ...top(2, "https://app.example/x"), frameId: 5 });
  assert.deepEqual(
    api.pages().map((p) => p.url),
    ["https://app.example/inbox", "https://app.example/mail/7"],
  );
});

test("a title that arrives after the load is sent again as the same page", async () => {
  const { api } = await running();
  const url = "https://docs.example/guide";
  // During the load the title is the load's: nothing is sent before it ends.
  api.setTab({ id: 3, url, title: "", status: "loading" });
  await api.tabs.onUpdated.fire(3, { title: "Loading" }, { id: 3, url, title: "Loading", status: "loading" });
  api.setTab({ id: 3, url, title: "Loading" });
  await api.webNavigation.onCompleted.fire(top(3, url));
  const after = (title) => api.tabs.onUpdated.fire(3, { title }, { id: 3, url, title, status: "complete", windowId: 1 });
  await after("The guide");
  await after("The guide"); // unchanged
  await api.tabs.onUpdated.fire(3, { status: "complete" }, { id: 3, url, title: "The guide", status: "complete" });
  // A reload of the address: its title during the load waits for the load's page.
  await api.tabs.onUpdated.fire(3, { title: "Reloading" }, { id: 3, url, title: "Reloading", status: "loading" });
  // A title for an address that was never sent (a browser page) sends nothing.
  await api.tabs.onUpdated.fire(8, { title: "Settings" }, { id: 8, url: "chrome://settings", title: "Settings", status: "complete" });
  assert.deepEqual(
    api.pages().map((p) => [p.url, p.title]),
    [
      [url, "Loading"],
      [url, "The guide"],
    ],
  );
});

test("the selection is read only while the application asks for it, and cut", async () => {
  const long = "😀".repeat(1500) + "a".repeat(1000); // 2,500 code points, 4,000 UTF-16 units
  const cases = [
    { name: "off", reply: CAPTURING, selection: "kept words", read: false, sent: null },
    { name: "on", reply: WITH_SELECTION, selection: "kept words", read: true, sent: "kept words" },
    { name: "on, long", reply: WITH_SELECTION, selection: long, read: true, sent: "😀".repeat(1500) + "a".repeat(500) },
    { name: "on, blank", reply: WITH_SELECTION, selection: "  \n ", read: true, sent: null },
    { name: "on, nothing selected", reply: WITH_SELECTION, selection: "", read: true, sent: null },
    { name: "on, page not scriptable", reply: WITH_SELECTION, fail: true, read: true, sent: null },
    { name: "on, but paused", reply: { ...WITH_SELECTION, capturing: false, reason: "paused" }, selection: "x", read: true, sent: "x" },
    {
      name: "app not running",
      reply: { type: "status", capturing: false, send_selection: false, reason: "app_not_running", protocol: 1 },
      selection: "x",
      read: false,
      sent: null,
    },
  ];
  for (const c of cases) {
    const { api } = await running(c.reply);
    api.selection = c.selection;
    api.failScripting = c.fail ?? false;
    api.setTab({ id: 5, url: "https://read.example/", title: "Read" });
    await api.webNavigation.onCompleted.fire(top(5, "https://read.example/"));
    assert.equal(api.scripted.length, c.read ? 1 : 0, c.name);
    if (c.read) assert.deepEqual(api.scripted[0].target, { tabId: 5, frameIds: [0] }, c.name);
    assert.equal(api.pages()[0].selection, c.sent, c.name);
  }
});

test("the badge and the stored state follow the answers", async () => {
  const { api } = await running(CAPTURING);
  const shown = () => ({ text: api.badge.text, title: api.badge.title, state: api.stored.status.state });
  const expect = (state) => {
    const p = presentation({ state, reason: "paused" });
    return { text: p.badge, title: p.sentence, state };
  };
  assert.deepEqual(shown(), expect("capturing"));
  await api.port.reply({ type: "ack" }); // an ack tells no state
  assert.deepEqual(shown(), expect("capturing"));
  await api.port.reply({ type: "status", capturing: false, send_selection: false, reason: "paused", protocol: 1 });
  await settle();
  assert.deepEqual(shown(), expect("paused"));
  await api.port.reply({ type: "status", capturing: false, send_selection: false, reason: "app_not_running", protocol: 1 });
  await settle();
  assert.deepEqual(shown(), expect("app_not_running"));
});

test("a port that fails at once shows the host as not installed", async () => {
  const api = fakeBrowser();
  const timers = new FakeTimers();
  startExtension(api, { timers, browser: "chrome" });
  await settle();
  assert.equal(api.badge.text, presentation({ state: "connecting" }).badge);
  api.runtime.lastError = { message: "Specified native messaging host not found." };
  await api.port.end();
  await settle();
  assert.equal(api.stored.status.state, "host_missing");
  assert.equal(api.badge.text, "!");
});

test("status requests: from the popup and every five minutes, never queued", async () => {
  const { api, timers } = await running(CAPTURING, { browser: "edge" });
  const requests = () => api.ports.flatMap((p) => p.posted).filter((m) => m.type === "status_request");
  await api.runtime.onMessage.fire({ type: "status_request" }, { id: api.runtime.id });
  // Another extension's message is not the popup's.
  await api.runtime.onMessage.fire({ type: "status_request" }, { id: "someone-else" });
  assert.deepEqual(requests(), [{ type: "status_request", browser: "edge" }]);
  assert.deepEqual(timers.intervals.map((i) => i.ms), [STATUS_INTERVAL_MS]);
  timers.intervals[0].fn();
  assert.equal(requests().length, 2);
  await api.port.end();
  timers.intervals[0].fn(); // while the port is closed: dropped, not kept for later
  timers.runNext();
  await api.ports[1].reply(CAPTURING);
  assert.equal(requests().length, 2);
});

// The application tells a private window in front (where the extension never runs) by the
// extension saying that none of its own windows has the focus.
test("the focus is told when a port opens and at every change, the newest only while waiting", async () => {
  const { api, timers } = await running(CAPTURING, { browser: "chromium" });
  const focus = (id) => ({ type: "focus", browser: "chromium", window_id: id });
  assert.deepEqual(api.focusReports(), [focus(1)]);
  api.focusedWindow = null; // a private window, or another program
  await api.windows.onFocusChanged.fire(-1);
  await settle();
  api.focusedWindow = 7;
  await api.windows.onFocusChanged.fire(7);
  assert.deepEqual(api.focusReports().at(-1), focus(7));
  assert.ok(
    api.focusReports().slice(1, -1).every((r) => r.window_id === null),
    JSON.stringify(api.focusReports()),
  );

  // The host goes away; changes meanwhile leave only the newest waiting for the next port.
  await api.port.end();
  await api.windows.onFocusChanged.fire(-1);
  api.focusedWindow = 8;
  await api.windows.onFocusChanged.fire(8);
  timers.runNext();
  await settle();
  await api.port.reply(CAPTURING);
  await settle();
  const second = api.ports[1].posted.filter((m) => m.type === "focus");
  assert.deepEqual(second, [focus(8)]);
});

// Chromium on Linux says that none of its windows has the focus when an address typed in its
// address bar is opened, while its window keeps the focus; asked, it names that window.
test("a loss of the focus that the browser does not confirm is told as the window again", async () => {
  const { api } = await running(CAPTURING, { browser: "chromium" });
  const focus = (id) => ({ type: "focus", browser: "chromium", window_id: id });
  await api.windows.onFocusChanged.fire(-1);
  await settle();
  assert.deepEqual(api.focusReports(), [focus(1), focus(null), focus(1)]);
});

test("a port opened while none of the extension's windows has the focus says so", async () => {
  const api = fakeBrowser();
  api.focusedWindow = null;
  startExtension(api, { timers: new FakeTimers(), browser: "chromium" });
  await api.port.reply(CAPTURING);
  await settle();
  assert.deepEqual(api.focusReports(), [{ type: "focus", browser: "chromium", window_id: null }]);
});

test("Firefox's build names itself firefox", async () => {
  const api = fakeBrowser({ firefox: true });
  startExtension(api, { timers: new FakeTimers() });
  assert.equal(api.port.posted[0].browser, "firefox");
});
