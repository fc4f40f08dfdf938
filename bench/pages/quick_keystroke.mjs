// A keystroke in the quick-search bar on the real host at 100,000 events: queries typed
// letter by letter into quick.html (window "quick") in Debian's Chromium, each letter waited
// for. For each key, from the key press to the painted frame that shows the rows of that
// text (end to end: the reply's wait and the wait for the frame included), and the page's
// own share of it: handling the key until the query leaves, building the rows once the
// reply has come, and the frame's style, layout and paint. The native side's own time is
// quick_commands_bench's. With VM_BENCH_THUMBS=1 the screenshots those texts find have
// stored thumbnails (thumbnails.mjs), so the rows' pictures are made while the keys come.
//
//   VM_PAGE_HOST=build/release/bin/vm-page-host VM_PAGES_DIR=build/release/desktop/pages \
//     VM_PLAYWRIGHT=third_party/node_modules/playwright-core node bench/pages/quick_keystroke.mjs [events] [rounds]

import { host } from '../../tests/pages/rig.mjs';
import { launch } from './driver.mjs';
import { thumbnail, storeThumbnails } from './thumbnails.mjs';
import { QUICK_QUERIES as QUERIES } from './views.mjs';

const EVENTS = Number(process.argv[2]) || 100000;
const ROUNDS = Number(process.argv[3]) || 3;

// Times the keys in the page: the key press (its event time), the query leaving and its reply
// arriving (the page interface's carrier fetches), and the frame after the rows of that text.
const PROBE = `(() => {
  const base = window.fetch.bind(window);
  const t = window.__keys = { pressed: 0, sent: new Map(), arrived: new Map(), seen: new Set(), done: [] };
  document.addEventListener('keydown', (e) => { t.pressed = e.timeStamp; }, true);
  window.fetch = async (url, init) => {
    let query = null;
    if (String(url).startsWith('/__invoke')) {
      const body = JSON.parse(init.body);
      if (body.cmd === 'quick_query') {
        query = body.args.query;
        t.sent.set(query, { pressed: t.pressed, sent: performance.now() });
      }
    }
    const response = await base(url, init);
    if (query !== null) {
      const read = response.json.bind(response);
      response.json = async () => {
        const value = await read();
        t.arrived.set(query, performance.now());
        // The page handles a reply in the microtasks that follow it: a task queued now runs
        // once that is done. When the rows of that text are the ones already on screen, the
        // list does not change, and this is when they are drawn.
        const after = new MessageChannel();
        after.port1.onmessage = () => {
          if (document.getElementById('q').value === query) drawnFor(query);
        };
        after.port2.postMessage(null);
        return value;
      };
    }
    return response;
  };
  // The list changes once the reply for the field's text is drawn: the frame after that
  // change is the one that shows it.
  const watch = () => new MutationObserver(() => drawnFor(document.getElementById('q').value))
    .observe(document.getElementById('list'), { childList: true, subtree: true, characterData: true });
  function drawnFor(field) {
    const drawn = performance.now();
    const sent = t.sent.get(field);
    if (!sent || t.seen.has(field) || !t.arrived.has(field)) return;
    t.seen.add(field);
    const arrived = t.arrived.get(field);
    requestAnimationFrame(() => {
      const frame = performance.now();
      // A task queued in the frame runs once its style, layout and paint are done.
      const after = new MessageChannel();
      after.port1.onmessage = () => {
        const painted = performance.now();
        const key = sent.sent - sent.pressed;
        const build = drawn - arrived;
        const paint = painted - frame;
        t.done.push({ query: field, total: painted - sent.pressed, own: key + build + paint, key, build, paint, reply: arrived - sent.sent });
      };
      after.port2.postMessage(null);
    });
  }
  document.addEventListener('DOMContentLoaded', watch);
})();`;

const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

const started = Date.now();
const h = await host({ generate: EVENTS });
console.log(`host with ${EVENTS.toLocaleString('en-US')} events ready in ${((Date.now() - started) / 1000).toFixed(0)} s`);
const chrome = await launch();
try {
  if (process.env.VM_BENCH_THUMBS === '1') {
    const shots = new Set();
    const isShot = (e) => e && (e.source_type === 'screenshot' || (e.source_type === 'clipboard' && e.screenshot_reference));
    const home = await h.invoke('quick_home', {}, 'quick');
    for (const e of home.screenshots ?? []) if (isShot(e)) shots.add(e.id);
    for (const query of QUERIES) {
      for (let n = 1; n <= query.length; n++) {
        const r = await h.invoke('quick_query', { query: query.slice(0, n), noTime: false, noSource: false }, 'quick');
        for (const hit of [...(r.pictures_pages ?? []), ...(r.files ?? [])]) if (isShot(hit.event)) shots.add(hit.event.id);
      }
    }
    storeThumbnails(h.dataDir, shots, await thumbnail(chrome.browser, h.origin));
    console.log(`stored thumbnails for ${shots.size} screenshots`);
  }
  const context = await chrome.browser.newContext({ locale: 'en-US', viewport: { width: 760, height: 600 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log('page error:', e.message));
  page.on('console', (m) => { if (m.type() === 'error') console.log('console:', m.text()); });
  await page.addInitScript({ content: await h.bridge('quick') });
  await page.addInitScript({ content: PROBE });
  await page.goto(h.origin + '/quick.html');
  await h.waitListening('quick-show', 'quick');
  const results = [];
  for (let round = 0; round < ROUNDS; round++) {
    for (const query of QUERIES) {
      await h.emit('quick-show', null, 'quick');
      await page.waitForFunction(() => document.getElementById('q').value === '' && document.activeElement.id === 'q');
      await page.evaluate(() => { window.__keys.done.length = 0; window.__keys.sent.clear(); window.__keys.arrived.clear(); window.__keys.seen.clear(); });
      let typed = '';
      for (const letter of query) {
        typed += letter;
        await page.keyboard.press(letter === ' ' ? 'Space' : letter);
        if (!typed.trim()) continue;
        await page.waitForFunction((q) => window.__keys.done.some((d) => d.query === q), typed, { timeout: 30000 });
      }
      results.push(...await page.evaluate(() => window.__keys.done));
    }
  }
  const total = results.map((r) => r.total);
  const own = results.map((r) => r.own);
  const line = (name, xs) => console.log(`  ${name.padEnd(42)} median ${pct(xs, 0.5).toFixed(1).padStart(5)} ms   p95 ${pct(xs, 0.95).toFixed(1).padStart(5)} ms   max ${Math.max(...xs).toFixed(1).padStart(5)} ms`);
  console.log(`keystrokes measured: ${results.length} (${ROUNDS} rounds of ${QUERIES.length} queries)`);
  line('key press to the painted rows', total);
  line('  of which the reply, sent to arrived', results.map((r) => r.reply));
  line("the page's own share", own);
  line('  handling the key until the query leaves', results.map((r) => r.key));
  line('  building the rows from the reply', results.map((r) => r.build));
  line('  style, layout and paint of the frame', results.map((r) => r.paint));
  await context.close();
} finally {
  await chrome.close();
  await h.close();
}
