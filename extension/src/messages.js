// The messages the extension writes on the native port, in the forms the host reads:
// "hello" when the port opens, "page" for a visit, "status_request" to learn the state,
// "focus" when another of its windows, or none of them, has the focus.

export const NATIVE_HOST = "app.vellumark.native";

// The application keeps the first 2,000 Unicode scalar values of a selection; sending more
// would only fill the queues.
export const SELECTION_LIMIT = 2000;

// Only ordinary web pages are visits: the browser's own pages, files, data and extension
// pages never leave the browser.
export function isSendableUrl(url) {
  if (typeof url !== "string") return false;
  try {
    const { protocol } = new URL(url);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

// A page's own script can put lone surrogates into its title or selection; the host takes
// only valid UTF-8 and would drop the whole visit, so they become U+FFFD here.
export function wellFormed(text) {
  return typeof text.toWellFormed === "function"
    ? text.toWellFormed()
    : text.replace(/\p{Surrogate}/gu, "\uFFFD");
}

// The selection as sent: its first SELECTION_LIMIT code points, or null when nothing (or
// only white space) is selected.
export function cutSelection(text) {
  if (typeof text !== "string" || text.trim() === "") return null;
  let end = 0;
  let count = 0;
  for (const character of text) {
    if (count === SELECTION_LIMIT) break;
    end += character.length;
    count += 1;
  }
  return wellFormed(text.slice(0, end));
}

// The browser this build runs in, as the host and the application name it. Chromium-family
// browsers share one build, so Edge and Brave are told apart by their brands (or, where a
// browser gives none, Edge by its user-agent token), and Chrome from the distributions' own
// Chromium, which names no other brand than "Chromium"; the host corrects a "chrome" or a
// "chromium" from the program that started it.
export function browserName({ firefox = false, brands = [], userAgent = "", brave = false }) {
  if (firefox) return "firefox";
  const names = brands.map((b) => b.brand);
  if (names.includes("Microsoft Edge") || / Edg\//.test(userAgent)) return "edge";
  if (names.includes("Brave") || brave) return "brave";
  if (names.includes("Google Chrome")) return "chrome";
  if (names.includes("Chromium")) return "chromium";
  return "chrome";
}

export function helloMessage({ browser, version, extensionId }) {
  return { type: "hello", browser, version, extension_id: extensionId };
}

// A visit of `tab` (its url, title, id, windowId and incognito as the tabs API gives them).
export function pageMessage({ browser, tab, selection = null, now = Date.now() }) {
  return {
    type: "page",
    browser,
    url: tab.url,
    title: wellFormed(tab.title ?? ""),
    tab_id: Number.isInteger(tab.id) && tab.id >= 0 ? tab.id : null,
    window_id: Number.isInteger(tab.windowId) && tab.windowId >= 0 ? tab.windowId : null,
    incognito: tab.incognito === true,
    ts: Math.trunc(now),
    selection: cutSelection(selection),
  };
}

// Which of the extension's own windows has the focus: its id, or null when none of them has
// it (another program is in front, or a private window, where the extension does not run).
export function focusMessage(browser, windowId) {
  return {
    type: "focus",
    browser,
    window_id: Number.isInteger(windowId) && windowId >= 0 ? windowId : null,
  };
}

export function statusRequestMessage(browser) {
  return { type: "status_request", browser };
}
