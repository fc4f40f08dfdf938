// The pieces of the messages: which addresses are sent, the selection's cut, the text the
// host can read, and the browser's name.
import { test } from "node:test";
import assert from "node:assert/strict";
import { browserName, cutSelection, focusMessage, isSendableUrl, pageMessage, wellFormed } from "../src/messages.js";

test("only http and https addresses are sent", () => {
  const cases = [
    ["https://example.com/", true],
    ["HTTP://EXAMPLE.COM/a", true],
    ["http://127.0.0.1:8080/", true], // the application, not the extension, drops loopback pages
    ["https://user:pw@example.com/", true],
    ["chrome://newtab/", false],
    ["edge://settings", false],
    ["brave://rewards", false],
    ["about:config", false],
    ["file:///etc/passwd", false],
    ["data:text/plain,hi", false],
    ["blob:https://example.com/1234", false],
    ["javascript:alert(1)", false],
    ["chrome-extension://abcdef/popup.html", false],
    ["moz-extension://1234/popup.html", false],
    ["https//no-colon", false],
    ["", false],
    [undefined, false],
  ];
  for (const [url, sent] of cases) assert.equal(isSendableUrl(url), sent, String(url));
});

test("the selection: its first 2,000 code points, nothing when blank", () => {
  const cases = [
    { name: "short", text: "a phrase", sent: "a phrase" },
    { name: "kept as selected, not trimmed", text: "  a phrase\n", sent: "  a phrase\n" },
    { name: "exactly 2,000", text: "x".repeat(2000), sent: "x".repeat(2000) },
    { name: "2,001", text: "x".repeat(2001), sent: "x".repeat(2000) },
    { name: "astral characters count once", text: "𝄞".repeat(2500), sent: "𝄞".repeat(2000) },
    { name: "a pair straddling the cut", text: "x".repeat(1999) + "😀😀", sent: "x".repeat(1999) + "😀" },
    { name: "blank", text: " \t\n", sent: null },
    { name: "empty", text: "", sent: null },
    { name: "none", text: null, sent: null },
  ];
  for (const c of cases) assert.equal(cutSelection(c.text), c.sent, c.name);
});

test("lone surrogates become U+FFFD, so the host never drops the visit for bad UTF-8", () => {
  assert.equal(wellFormed("a\uD800b\uDC00c😀"), "a\uFFFDb\uFFFDc😀");
  const message = pageMessage({
    browser: "chrome",
    tab: { id: 1, windowId: 2, url: "https://x.example/", title: "t\uDBFF" },
    selection: "s\uDFFF",
    now: 5,
  });
  assert.equal(message.title, "t\uFFFD");
  assert.equal(message.selection, "s\uFFFD");
  assert.doesNotThrow(() => new TextDecoder("utf-8", { fatal: true }).decode(new TextEncoder().encode(JSON.stringify(message))));
});

test("a page's ids: a tab outside a window (id -1, none) is sent as null", () => {
  const cases = [
    [{ id: 7, windowId: 3 }, 7, 3],
    [{ id: -1, windowId: -1 }, null, null],
    [{}, null, null],
  ];
  for (const [ids, tab, window] of cases) {
    const m = pageMessage({ browser: "chrome", tab: { url: "https://a.example/", ...ids }, now: 1.9 });
    assert.deepEqual([m.tab_id, m.window_id, m.ts, m.title, m.incognito], [tab, window, 1, "", false]);
  }
});

test("the browser's name", () => {
  const edgeUa = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Safari/537.36 Edg/130.0.0.0";
  const cases = [
    [{ firefox: true }, "firefox"],
    [{ brands: [{ brand: "Chromium" }, { brand: "Microsoft Edge" }] }, "edge"],
    [{ userAgent: edgeUa }, "edge"],
    [{ brands: [{ brand: "Brave" }, { brand: "Chromium" }] }, "brave"],
    [{ brave: true }, "brave"],
    [{ brands: [{ brand: "Google Chrome" }, { brand: "Chromium" }] }, "chrome"],
    [{ brands: [{ brand: "Not)A;Brand" }, { brand: "Google Chrome" }, { brand: "Chromium" }] }, "chrome"],
    // Debian's Chromium names no brand but its own.
    [{ brands: [{ brand: "Chromium" }, { brand: "Not)A;Brand" }], userAgent: "… Chrome/156.0 Safari/537.36" }, "chromium"],
    [{}, "chrome"],
  ];
  for (const [facts, name] of cases) assert.equal(browserName(facts), name, JSON.stringify(facts));
});

test("a focus report names the window, or none", () => {
  assert.deepEqual(focusMessage("chromium", 1251412915), { type: "focus", browser: "chromium", window_id: 1251412915 });
  for (const none of [-1, undefined, null, 1.5]) {
    assert.deepEqual(focusMessage("firefox", none), { type: "focus", browser: "firefox", window_id: null }, String(none));
  }
});
