// The extension's background: page visits from the navigation events, the native link, and
// the state on the badge. `api` is the browser's extension API (chrome.* in Chromium-family
// browsers, browser.* in Firefox); every listener is added before the first await, as a
// service worker that is woken by an event must have them at once.
import { NativeLink } from "./native_link.js";
import { PageTracker, isTopLevel } from "./navigation.js";
import {
  NATIVE_HOST,
  browserName,
  focusMessage,
  helloMessage,
  pageMessage,
  statusRequestMessage,
} from "./messages.js";
import { CONNECTING, HOST_MISSING, presentation, statusFromReply } from "./status.js";

export const STATUS_INTERVAL_MS = 5 * 60 * 1000;
const STATUS_KEY = "status";

// The browser this runs in, from what the API and the navigator tell.
export function detectBrowser(api, nav = globalThis.navigator) {
  return browserName({
    firefox: typeof api.runtime.getBrowserInfo === "function",
    brands: nav?.userAgentData?.brands ?? [],
    userAgent: nav?.userAgent ?? "",
    brave: typeof nav?.brave?.isBrave === "function",
  });
}

// `timers` defaults to the global timers; `now` to Date.now. Returns the pieces a test
// looks at.
export function startExtension(api, { timers, now = () => Date.now(), browser } = {}) {
  timers ??= {
    set: (fn, ms) => setTimeout(fn, ms),
    clear: (id) => clearTimeout(id),
    every: (fn, ms) => setInterval(fn, ms),
  };
  browser ??= detectBrowser(api);
  const tracker = new PageTracker();
  const session = api.storage.session ?? api.storage.local;
  let status = CONNECTING;

  function show(next) {
    status = next;
    const { badge, color, sentence } = presentation(next);
    // The badge is a convenience: a browser that refuses a call leaves it as it was.
    const quiet = (call) => Promise.resolve().then(call).catch(() => {});
    quiet(() => api.action.setBadgeText({ text: badge }));
    quiet(() => api.action.setBadgeBackgroundColor({ color }));
    quiet(() => api.action.setTitle({ title: sentence }));
    quiet(() => session.set({ [STATUS_KEY]: next }));
  }

  // Which of its own windows has the focus, for the application to tell a private window
  // in front (one this extension does not see) from one of these. `changes` counts the
  // focus events, so that an answer to an older query does not undo a newer event.
  const windowNone = api.windows?.WINDOW_ID_NONE ?? -1;
  let changes = 0;
  const tellFocus = (windowId) =>
    link.send(focusMessage(browser, windowId === windowNone ? null : windowId), { latest: true });
  async function tellCurrentFocus() {
    const asked = changes;
    let windowId = windowNone;
    try {
      const last = await api.windows.getLastFocused();
      if (last?.focused) windowId = last.id;
    } catch {
      return; // no windows API: the application falls back to its title rules
    }
    if (asked === changes) tellFocus(windowId);
  }

  const link = new NativeLink({
    connect: () => api.runtime.connectNative(NATIVE_HOST),
    timers,
    hello: () =>
      helloMessage({
        browser,
        version: api.runtime.getManifest().version,
        extensionId: api.runtime.id,
      }),
    onOpen: () => void tellCurrentFocus(),
    onReply: (reply) => {
      const next = statusFromReply(reply);
      if (next) show(next);
    },
    onHostMissing: () => show(HOST_MISSING),
    lastError: () => api.runtime.lastError ?? null,
  });

  async function readSelection(tabId) {
    try {
      const [frame] = await api.scripting.executeScript({
        target: { tabId, frameIds: [0] },
        func: () => String(globalThis.getSelection?.() ?? ""),
      });
      return typeof frame?.result === "string" ? frame.result : null;
    } catch {
      return null; // a page the extension may not script
    }
  }

  // Sends the tab's page when `decide` says the navigation is a visit. The selection is
  // read only while the application asks for it.
  async function visit(tab, decide) {
    if (!decide(tab)) return;
    const selection = status.send_selection ? await readSelection(tab.id) : null;
    link.send(pageMessage({ browser, tab, selection, now: now() }));
  }

  async function tabOf(details) {
    try {
      const tab = await api.tabs.get(details.tabId);
      return { ...tab, url: details.url ?? tab.url };
    } catch {
      return null; // the tab is gone, or is no tab of a window (a prerendered page)
    }
  }

  api.webNavigation.onCompleted.addListener(async (details) => {
    if (!isTopLevel(details)) return;
    const tab = await tabOf(details);
    if (tab) await visit(tab, (t) => tracker.loadCompleted(t));
  });
  api.webNavigation.onHistoryStateUpdated.addListener(async (details) => {
    if (!isTopLevel(details)) return;
    const tab = await tabOf(details);
    if (tab) await visit(tab, (t) => tracker.historyStateUpdated(t));
  });
  api.tabs.onUpdated.addListener(async (tabId, change, tab) => {
    if (change.title === undefined) return;
    await visit({ ...tab, id: tabId }, (t) => tracker.titleChanged(t));
  });
  api.tabs.onRemoved.addListener((tabId) => tracker.forget(tabId));
  api.windows?.onFocusChanged.addListener((windowId) => {
    changes += 1;
    tellFocus(windowId);
    // Chromium on Linux also says that none of its windows has the focus when an address
    // typed in its address bar is opened, while its window keeps the focus. Asked again, it
    // names that window as focused; a private window in front leaves the answer at none.
    if (windowId === windowNone) void tellCurrentFocus();
  });

  const askStatus = () => link.send(statusRequestMessage(browser), { queue: false });
  api.runtime.onMessage.addListener((message, sender) => {
    // Only the extension's own popup asks; pages cannot reach this listener.
    if (sender?.id === api.runtime.id && message?.type === "status_request") askStatus();
    return false;
  });
  timers.every(askStatus, STATUS_INTERVAL_MS);

  show(status);
  link.open();
  return { link, tracker, status: () => status };
}
