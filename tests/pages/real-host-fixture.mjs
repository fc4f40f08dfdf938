// What the page tests on vm-page-host share: waiting for the host's replies while the
// page's clock stands still, and a Chrome profile with a browsing history in the test's
// HOME.

import { mkdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

// Waits until check() gives something, letting the host answer in real time and moving the
// page's clock by `step` between looks (so the page's own short waits move on too).
export async function until(page, check, { step = 20, timeout = 30000, what = 'the page' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 15));
    await page.clock.runFor(step);
  }
}

// What the page's carrier counted: calls posted and answered, events that came.
export const carried = (page) => page.evaluate(() => ({ ...window.__VM_CARRIER__ }));

// Waits until what the page has begun is done, so that what a test then finds absent is not
// merely late: every call of the page's that the host does not hold is answered, and the
// page has run the replies' promises and one task after them. With `events`, also until
// that many events have come in all (see carried).
export async function quiet(h, page, { window = 'main', events = 0 } = {}) {
  await until(page, async () => {
    const c = await carried(page);
    const held = (await h.held()).filter((x) => x.window === window).length;
    return c.posted - c.answered === held && c.events >= events;
  }, { what: 'the page to be quiet', step: 0, timeout: 30000 });
  await page.evaluate(() => new Promise((r) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => r();
    channel.port2.postMessage(0);
  }));
  await page.evaluate(() => new Promise((r) => queueMicrotask(r)));
}

// Waits until the host has seen `n` calls of cmd in all (from the page or a test).
export async function called(h, page, cmd, n) {
  return until(page, async () => {
    const list = (await h.calls('invoke')).filter((c) => c.cmd === cmd);
    return list.length >= n ? list : null;
  }, { what: `${n} calls of ${cmd}`, step: 0 });
}

// Chrome's profile "Default" under the test's HOME, whose History database holds one visit
// per { url, title, ms }. Chrome counts microseconds from 1601.
export function chromeHistory(home, visits) {
  const profile = join(home, '.config', 'google-chrome', 'Default');
  mkdirSync(profile, { recursive: true });
  const time = (ms) => String((BigInt(Math.round(ms)) + 11644473600000n) * 1000n);
  const q = (s) => `'${String(s).replace(/'/g, "''")}'`;
  const sql = [
    'CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT, url LONGVARCHAR, title LONGVARCHAR, visit_count INTEGER DEFAULT 0 NOT NULL, typed_count INTEGER DEFAULT 0 NOT NULL, last_visit_time INTEGER NOT NULL, hidden INTEGER DEFAULT 0 NOT NULL);',
    'CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT, url INTEGER NOT NULL, visit_time INTEGER NOT NULL);',
    ...visits.map((v, i) => `INSERT INTO urls(id, url, title, visit_count, last_visit_time) VALUES(${i + 1}, ${q(v.url)}, ${q(v.title)}, 1, ${time(v.ms)}); INSERT INTO visits(url, visit_time) VALUES(${i + 1}, ${time(v.ms)});`),
  ].join('\n');
  execFileSync('sqlite3', [join(profile, 'History'), sql]);
}

