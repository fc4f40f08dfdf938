// The pages in the program's own window: the real program driven through WebKitWebDriver
// (started with --automation and VELLUMARK_ALLOW_AUTOMATION=1, as tests/window_driver.mjs
// does), its replies carried as the shell carries them (the WebKitGTK script message handler
// and the real dispatcher), on a memory of generated events. quick_keystroke.mjs and
// first_paint.mjs measure the same in Debian's Chromium over the test host's carrier.
//
// - Keystrokes in the quick-search bar's page, typed letter by letter (66 keys a round, three
//   rounds): from the key press to the frame that shows the rows of that text, and its parts:
//   the key until the query leaves, the query sent until its rows are in the list (the reply
//   and the rows' building), and the frame's style, layout and paint; then the same queries'
//   replies alone, asked from the page, with their sizes; the slowest keys with their parts;
//   and the processor time the program's processes spent a key (from /proc, the driver's
//   own work included), which the machine's load does not stretch as it stretches the wall
//   clock. WebKitWebDriver drives the main window only, so the bar's page is loaded there:
//   the same page, engine and carrier in a larger window.
// - First paint of every view of the main window (views.mjs), from asking for it to the
//   frame after its content shows.
// - The screenshot card: from the start of its page's load to the frame with the card.
// - A search that shows screenshots with their pictures (40 rows with 40 found): from asking
//   for the view to the frame after every row's picture is on screen, each a stored thumbnail
//   of 480 × 300 (thumbnails.mjs) that the page asks for by its address; then the 40
//   pictures alone, asked by address and as the rows asked before they came by address
//   (a data address from the command "thumbnail" each), until every one is decoded.
//
// The memory: the program makes its store and key on a first start; vm-page-host then
// generates the events into a store of its own with that key, which takes the program's
// place. That is the shortcut of this benchmark: the events go through the engine's own
// recorder, but thousands to a transaction with one full-text segment each, not one by one
// as the collectors hand them over, and without vectors (the program has no model here, so
// its searches are keyword-only). What is measured is the program itself: its windows, its
// scheme and message handlers, its dispatcher and store. Run by real_window.sh, which gives
// it a display, a session bus with a keyring and a HOME (a few minutes at 100,000 events;
// with VM_PERF=<file> perf profiles the program's processes while the keys are typed, and
// with VM_KEYS=x the keys come from the display as a person types them, see BY_X):
//   cmake --preset release && cmake --build build/release --target vellumark vm-page-host
//   bench/pages/real_window.sh build/release/desktop/vellumark build/release/bin/vm-page-host [events] [rounds]
// (events: 100,000 unless given; rounds of the typed texts: 3 unless given). VM_ONLY=views
// (or keys, pictures, card, several with commas) runs only those parts, VM_VIEWS=<name>|…
// only the views of those names, VM_RUNS=n runs each view n times; VM_SPLIT=1 splits each
// view's first paint into its replies (each also timed alone, with its size), the page's
// script and the frame's style, layout and paint (see splitView).

import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:net';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { DRAW_THUMBNAIL, storeThumbnails } from './thumbnails.mjs';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { VIEWS, QUICK_QUERIES } from './views.mjs';

const [program, pageHost, eventsArg, roundsArg] = process.argv.slice(2);
const EVENTS = Number(eventsArg) || 100000;
const ROUNDS = Number(roundsArg) || 3;
// VM_RUNS: runs of each view and of the card (15 unless given).
const RUNS = Number(process.env.VM_RUNS) || 15;
// VM_KEYS=x types the keys on the display (xdotool), KEY_GAP_MS apart, instead of through
// WebDriver one by one with the page asked after each; the keys' times then start in the
// page's key handler, leaving out the key's way from the display to the page.
const BY_X = process.env.VM_KEYS === 'x';
const KEY_GAP_MS = 250;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const freePort = () => new Promise((resolve) => {
  const s = createServer().listen(0, '127.0.0.1', () => {
    const { port } = s.address();
    s.close(() => resolve(port));
  });
});
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const median = (xs) => pct(xs, 0.5);

const port = await freePort();
const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
  env: { ...process.env, VELLUMARK_ALLOW_AUTOMATION: '1' }, stdio: ['ignore', 'ignore', 'inherit'],
});
const base = `http://127.0.0.1:${port}`;
async function wd(method, path, body) {
  const r = await fetch(base + path, { method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
  const m = await r.json();
  if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(m.value)}`);
  return m.value;
}
async function until(what, test, timeout = 60000) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      const v = await test();
      if (v) return v;
    } catch {
      // not there yet
    }
    if (Date.now() > end) throw new Error('timed out: ' + what);
    await sleep(100);
  }
}
function running() {
  return execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.NameHasOwner', 'app.vellumark.desktop'], { timeout: 20000 }).toString().includes('true');
}

async function openSession() {
  const s = await wd('POST', '/session', { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } } });
  const id = s.sessionId;
  const run = (script, args = []) => wd('POST', `/session/${id}/execute/sync`, { script, args });
  // An async script's result comes through the callback WebDriver passes last.
  const runAsync = (body, args = []) => wd('POST', `/session/${id}/execute/async`, {
    script: `const done = arguments[arguments.length - 1]; (async (...a) => { ${body} })(...arguments).then(done, (e) => done('failed: ' + e));`, args,
  });
  const go = (url) => wd('POST', `/session/${id}/url`, { url });
  const key = (letter) => wd('POST', `/session/${id}/actions`, {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: letter }, { type: 'keyUp', value: letter }] }],
  });
  return { id, run, runAsync, go, key };
}
async function closeSession(s) {
  execFileSync('gapplication', ['action', 'app.vellumark.desktop', 'quit'], { timeout: 20000 });
  await until('the program to end', () => !running());
  await wd('DELETE', `/session/${s.id}`).catch(() => {});
}
const endFirstRun = (s) => s.runAsync(`
  const v = window.__VELLUMARK__;
  await v.invoke('give_consent');
  await v.invoke('finish_onboarding');
  return (await v.invoke('bootstrap')).data_dir;`);

// The memory: the program's own store, then generated events in its place.
async function generateMemory() {
  let s = await openSession();
  await s.go('vellumark://app/index.html');
  const dataDir = await endFirstRun(s);
  await closeSession(s);
  const key = execFileSync('secret-tool', ['lookup', 'service', 'app.vellumark.desktop', 'account', 'database-key']).toString().trim();
  const made = mkdtempSync(join(tmpdir(), 'vm-real-window-'));
  const host = spawn(pageHost, [made, '--generate', String(EVENTS)], { env: { ...process.env, VELLUMARK_TEST_STORE_KEY: key }, stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    createInterface({ input: host.stdout }).once('line', resolve);
    host.once('exit', (code) => reject(new Error(`vm-page-host ended (${code})`)));
  });
  host.kill('SIGTERM');
  await new Promise((r) => host.once('exit', r));
  for (const suffix of ['-wal', '-shm']) rmSync(join(dataDir, 'memory.sqlite' + suffix), { force: true });
  copyFileSync(join(made, 'memory.sqlite'), join(dataDir, 'memory.sqlite'));
  try {
    copyFileSync(join(made, 'memory.sqlite-wal'), join(dataDir, 'memory.sqlite-wal'));
  } catch {
    // everything was copied into the file at the close
  }
  rmSync(made, { recursive: true, force: true });
  return dataDir;
}

// Times the keys in the page: the key press (its event time), the query leaving through the
// script message handler, its rows in the list, and the frame after them.
const PROBE = `
  const handler = window.webkit.messageHandlers.vellumark;
  const post = handler.postMessage.bind(handler);
  const t = window.__keys = { pressed: 0, sent: new Map(), seen: new Set(), done: [] };
  // A key from the display carries the display's time, not the page's: its time is then
  // when the page's handler runs.
  const fromDisplay = arguments[0];
  document.addEventListener('keydown', (e) => { t.pressed = fromDisplay ? performance.now() : e.timeStamp; }, true);
  handler.postMessage = (message) => {
    const m = JSON.parse(message);
    if (m.cmd === 'quick_query') t.sent.set(JSON.parse(m.args).query, { pressed: t.pressed, sent: performance.now() });
    return post(message);
  };
  new MutationObserver(() => {
    const field = document.getElementById('q').value;
    const sent = t.sent.get(field);
    if (!sent || t.seen.has(field)) return;
    t.seen.add(field);
    const drawn = performance.now();
    requestAnimationFrame(() => {
      const frame = performance.now();
      const after = new MessageChannel();
      after.port1.onmessage = () => {
        const painted = performance.now();
        t.done.push({ query: field, total: painted - sent.pressed, key: sent.sent - sent.pressed, rows: drawn - sent.sent, paint: painted - frame });
      };
      after.port2.postMessage(null);
    });
  }).observe(document.getElementById('list'), { childList: true, subtree: true, characterData: true });
  return typeof handler.postMessage;`;

// Processor time (ms) of the processes under `roots` (the driver's programs, the display),
// by program name, from /proc: what the keys cost whatever the machine's load, the
// driver's own work in the program included.
function processorTime(roots) {
  const parent = new Map();
  const stat = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const text = readFileSync(`/proc/${name}/stat`, 'utf8');
      const close = text.lastIndexOf(')');
      const comm = text.slice(text.indexOf('(') + 1, close);
      const f = text.slice(close + 2).split(' ');
      parent.set(Number(name), Number(f[1]));
      stat.set(Number(name), { comm, ticks: Number(f[11]) + Number(f[12]) });
    } catch {
      // ended meanwhile
    }
  }
  const under = (pid) => {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) if (roots.includes(p)) return true;
    return false;
  };
  const out = {};
  const pids = [];
  for (const [pid, { comm, ticks }] of stat) {
    if (!under(pid)) continue;
    out[comm] = (out[comm] ?? 0) + ticks * 10;
    if (comm === 'vellumark' || comm.startsWith('WebKitWebProces')) pids.push(pid);
  }
  Object.defineProperty(out, 'pids', { value: pids });
  return out;
}

// With VM_PERF=<file>, the keys' processes are profiled by perf while the keys are typed.
function startProfile(pids) {
  if (!process.env.VM_PERF) return null;
  const perf = spawn('perf', ['record', '-F', '999', '-g', '-o', process.env.VM_PERF, '-p', pids.join(',')], { stdio: ['ignore', 'ignore', 'inherit'] });
  return perf;
}
async function stopProfile(perf) {
  if (!perf || perf.exitCode !== null || perf.signalCode !== null) return;
  const ended = new Promise((r) => perf.once('exit', r));
  perf.kill('SIGINT');
  await ended;
}

async function keystrokes(s) {
  await s.go('vellumark://app/quick.html');
  await until('the bar\'s page', () => s.run('return !!document.getElementById("q") && !!document.getElementById("list")'));
  const hooked = await s.run(PROBE, [BY_X]);
  if (hooked !== 'function') throw new Error('the carrier could not be watched: ' + hooked);
  const results = [];
  let unchanged = 0;
  const roots = [driver.pid, Number(process.env.VM_XVFB_PID) || 0];
  const cpuBefore = processorTime(roots);
  const perf = startProfile(cpuBefore.pids);
  for (let round = 0; round < ROUNDS; round++) {
    for (const query of QUICK_QUERIES) {
      await s.run(`const q = document.getElementById('q'); q.value = ''; q.dispatchEvent(new Event('input')); q.focus();
        window.__keys.done.length = 0; window.__keys.sent.clear(); window.__keys.seen.clear();`);
      await sleep(300);  // the home's own rows are drawn
      if (BY_X) {
        // As a person types: key events from the display at a steady pace, nothing asked of
        // the page until the text is typed.
        execFileSync('xdotool', ['type', '--delay', String(KEY_GAP_MS), query]);
        await until(`the rows of "${query}"`, () => s.run('return window.__keys.done.some((d) => d.query === arguments[0])', [query]), 3000).catch(() => false);
        const done = await s.run('return window.__keys.done');
        unchanged += [...query].map((_, n) => query.slice(0, n + 1)).filter((t) => t.trim()).length - done.length;
        results.push(...done);
        continue;
      }
      let typed = '';
      for (const letter of query) {
        typed += letter;
        await s.key(letter);
        if (!typed.trim()) continue;
        // Rows the same as those already shown change nothing in the list: such a key is
        // counted apart, once its reply has surely come.
        const seen = await until(`the rows of "${typed}"`, () => s.run('return window.__keys.done.some((d) => d.query === arguments[0])', [typed]), 3000).catch(() => false);
        if (!seen) unchanged++;
      }
      results.push(...await s.run('return window.__keys.done'));
    }
  }
  const cpuAfter = processorTime(roots);
  await stopProfile(perf);
  // The replies alone, asked from the page through the same carrier.
  const alone = [];
  const aloneTexts = [];
  const sizes = [];
  for (const query of QUICK_QUERIES) {
    for (let n = 1; n <= query.length; n++) {
      const text = query.slice(0, n);
      if (!text.trim()) continue;
      aloneTexts.push(text);
      // The reply's size (its JSON) is taken after its time.
      const [ms, size] = await s.runAsync(`const t0 = performance.now();
        const r = await window.__VELLUMARK__.invoke('quick_query', { query: a[0], noTime: false, noSource: false });
        const ms = performance.now() - t0;
        return [ms, JSON.stringify(r).length];`, [text]);
      alone.push(ms);
      sizes.push(size);
    }
  }
  const line = (name, xs) => console.log(`  ${name.padEnd(42)} median ${median(xs).toFixed(1).padStart(5)} ms   p95 ${pct(xs, 0.95).toFixed(1).padStart(5)} ms   max ${Math.max(...xs).toFixed(1).padStart(5)} ms`);
  console.log(`keystrokes measured: ${results.length} (${ROUNDS} rounds of ${QUICK_QUERIES.length} queries; ${unchanged} left the rows as they were)`);
  line('key press to the painted rows', results.map((r) => r.total));
  line('  handling the key until the query leaves', results.map((r) => r.key));
  line('  query sent until its rows are in the list', results.map((r) => r.rows));
  line('  style, layout and paint of the frame', results.map((r) => r.paint));
  line('the reply alone, asked from the page', alone);
  line("the page's own share (total less the reply alone's median)", results.map((r) => r.total - median(alone)));
  console.log(`  reply size (JSON): median ${(median(sizes) / 1024).toFixed(1)} KiB, max ${(Math.max(...sizes) / 1024).toFixed(1)} KiB`);
  // The slowest keys with their parts and their reply's time alone: which texts make the
  // tail, and whether the reply or the page made them slow.
  const aloneOf = new Map(aloneTexts.map((text, i) => [text, alone[i]]));
  const slowest = [...results].sort((a, b) => b.total - a.total).slice(0, 8);
  console.log(`  slowest keys: ${slowest.map((r) => `"${r.query}" ${r.total.toFixed(0)} ms (key ${r.key.toFixed(0)}, rows ${r.rows.toFixed(0)}, ` +
    `frame ${r.paint.toFixed(0)}; reply alone ${aloneOf.get(r.query)?.toFixed(0) ?? '?'})`).join(', ')}`);
  const keys = ROUNDS * QUICK_QUERIES.join('').length;
  const spent = Object.entries(cpuAfter).map(([name, ms]) => [name, ms - (cpuBefore[name] ?? 0)]).filter(([, ms]) => ms > 0);
  console.log(`  processor time a key, the driver's polling included: ${spent.map(([name, ms]) => `${name} ${(ms / keys).toFixed(1)} ms`).join(', ')}; together ${(spent.reduce((a, [, ms]) => a + ms, 0) / keys).toFixed(1)} ms`);
}

async function views(s) {
  await s.go('vellumark://app/index.html');
  await until('the shell', () => s.run('return !!document.querySelector(".app .nav-item.active") && !!window.__vm'));
  const thread = await s.runAsync(`const t = await window.__VELLUMARK__.invoke('recent_threads', { limit: 120 });
    return t.reduce((a, x) => (x.event_ids.length > a.event_ids.length ? x : a)).id;`);
  console.log(`first paint of the main window's views, median of ${RUNS} runs (ms):`);
  // VM_VIEWS=<name>|<name>… measures only the views of those names.
  const chosen = process.env.VM_VIEWS ? process.env.VM_VIEWS.split('|') : null;
  for (const [name, view, given, sel] of VIEWS) {
    if (chosen && !chosen.includes(name)) continue;
    const params = typeof given === 'function' ? given(thread) : given;
    const times = [];
    for (let r = 0; r < RUNS; r++) {
      await s.run('window.__vm.navigate(arguments[0])', [view.startsWith('settings') ? 'search' : 'settings']);
      await sleep(400);  // that view's own calls are answered first
      const ms = await s.runAsync(`return new Promise((resolve) => {
        const [v, q, sel] = a;
        const t0 = performance.now();
        if (q) window.__vm.navigate(v, q);
        else window.__vm.openRoute(v);
        const tick = () => {
          if (document.querySelector(sel)) requestAnimationFrame(() => resolve(performance.now() - t0));
          else if (performance.now() - t0 > 20000) resolve(null);
          else requestAnimationFrame(tick);
        };
        tick();
      });`, [view, params, sel]);
      if (ms === null) break;
      times.push(ms);
    }
    if (!times.length) console.log(`  ${name.padEnd(28)} not drawn within 20 s`);
    else console.log(`  ${name.padEnd(28)} ${median(times).toFixed(1).padStart(7)}   (min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)})`);
    if (SPLIT && times.length) await splitView(s, view, params, sel);
  }
}

// With VM_SPLIT=1, each view five times more with its calls watched, the medians of: when
// each call left, when the content went into the page (the replies and the page's script
// until then), when the next frame began and when it was painted (the frame's style,
// layout and paint); then each call's reply alone, asked from the page through the same
// carrier (median of five: our engine and the carrier), and its size as JSON text.
const SPLIT = process.env.VM_SPLIT === '1';
async function splitView(s, view, params, sel) {
  const runs = [];
  for (let r = 0; r < 5; r++) {
    await s.run('window.__vm.navigate(arguments[0])', [view.startsWith('settings') ? 'search' : 'settings']);
    await sleep(400);
    const seen = await s.runAsync(`return new Promise((resolve) => {
      const [v, q, sel] = a;
      const handler = window.webkit.messageHandlers.vellumark;
      const post = handler.postMessage;
      const calls = [];
      const at = { inserted: null, frame: null };
      const t0 = performance.now();
      handler.postMessage = (message) => {
        const m = JSON.parse(message);
        calls.push({ cmd: m.cmd, args: JSON.parse(m.args), at: performance.now() - t0 });
        return post.call(handler, message);
      };
      // Called at the end of the task that put the content in, before any frame.
      const watch = new MutationObserver(() => {
        if (at.inserted === null && document.querySelector(sel)) at.inserted = performance.now() - t0;
      });
      watch.observe(document.body, { childList: true, subtree: true });
      if (q) window.__vm.navigate(v, q);
      else window.__vm.openRoute(v);
      const tick = () => {
        if (document.querySelector(sel)) {
          at.frame = performance.now() - t0;
          requestAnimationFrame(() => {
            handler.postMessage = post;
            watch.disconnect();
            resolve({ calls, inserted: at.inserted ?? at.frame, frame: at.frame, painted: performance.now() - t0 });
          });
        } else if (performance.now() - t0 > 20000) resolve(null);
        else requestAnimationFrame(tick);
      };
      tick();
    });`, [view, params, sel]);
    if (!seen) return;
    runs.push(seen);
  }
  const parts = [];
  for (const c of runs[0].calls) {
    const alone = await s.runAsync(`const times = [];
      let size = 0;
      for (let i = 0; i < 5; i++) {
        const t0 = performance.now();
        const r = await window.__VELLUMARK__.invoke(a[0], a[1]);
        times.push(performance.now() - t0);
        size = JSON.stringify(r ?? null).length;
      }
      return { ms: times.sort((x, y) => x - y)[2], size };`, [c.cmd, c.args]);
    const left = median(runs.map((x) => x.calls.find((y) => y.cmd === c.cmd)?.at ?? 0));
    parts.push(`${c.cmd} left at ${left.toFixed(0)}, alone ${alone.ms.toFixed(1)} ms, ${(alone.size / 1024).toFixed(0)} KiB`);
  }
  const m = (k) => median(runs.map((x) => x[k])).toFixed(0);
  console.log(`      content in at ${m('inserted')}, frame at ${m('frame')}, painted at ${m('painted')}; ${parts.join('; ')}`);
}

// The card of a screenshot of the memory: the page loaded anew for each run, the time read
// from its start (the time origin) to the frame after the card shows.
async function card(s) {
  const id = await s.runAsync(`const r = await window.__VELLUMARK__.invoke('quick_query', { query: 'screenshot', noTime: false, noSource: false });
    const e = [...(r.pictures_pages ?? []), ...(r.files ?? [])].map((h) => h.event).find((x) => x && x.source_type === 'screenshot');
    return e ? e.id : null;`);
  if (id == null) {
    console.log('screenshot card: no screenshot found in the memory');
    return;
  }
  const times = [];
  for (let r = 0; r < RUNS; r++) {
    await s.go(`vellumark://app/grab-card.html?id=${id}`);
    const ms = await s.runAsync(`return new Promise((resolve) => {
      const card = document.getElementById('card');
      const tick = () => {
        if (card && !card.hidden) requestAnimationFrame(() => resolve(performance.now()));
        else if (performance.now() > 20000) resolve(null);
        else requestAnimationFrame(tick);
      };
      tick();
    });`);
    if (ms !== null) times.push(ms);
  }
  if (times.length) console.log(`screenshot card, median of ${times.length} runs: ${median(times).toFixed(1)} ms (min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)}); a card already shown when the load ended counts at the frame after`);
}

async function pictures(s, dataDir) {
  const jpeg = Buffer.from(await s.run(DRAW_THUMBNAIL), 'base64');
  const found = await s.runAsync(`const r = await window.__VELLUMARK__.invoke('search', { query: 'screenshot', options: {} });
    return { total: r.results.length, ids: r.results.filter((x) => x.event.source_type === 'screenshot' || (x.event.source_type === 'clipboard' && x.event.screenshot_reference)).map((x) => x.event.id) };`);
  storeThumbnails(dataDir, found.ids, jpeg);
  const times = [];
  for (let r = 0; r < RUNS; r++) {
    await s.run('window.__vm.navigate("settings")');
    await sleep(400);
    const ms = await s.runAsync(`return new Promise((resolve) => {
      const n = a[0];
      const t0 = performance.now();
      window.__vm.openRoute('search?q=screenshot');
      const tick = () => {
        const rows = document.querySelector('#results .result');
        if (rows && !window.__rowsAt) window.__rowsAt = performance.now() - t0;
        const pics = [...document.querySelectorAll('#results .result img.thumb')];
        if (pics.length >= n && pics.every((i) => i.complete && i.naturalWidth > 0)) {
          requestAnimationFrame(() => {
            resolve({ total: performance.now() - t0, rows: window.__rowsAt ?? null });
            window.__rowsAt = undefined;
          });
        } else if (performance.now() - t0 > 20000) resolve(null);
        else requestAnimationFrame(tick);
      };
      window.__rowsAt = undefined;
      tick();
    });`, [found.ids.length]);
    if (ms === null) throw new Error('the pictures did not show within 20 s');
    times.push(ms);
  }
  const of = (k) => times.map((t) => t[k]).filter((x) => x !== null);
  const part = (k) => (of(k).length ? `${median(of(k)).toFixed(1)} ms` : 'never seen');
  console.log(`a search showing ${found.ids.length} of ${found.total} rows with pictures (${jpeg.length} bytes each), median of ${RUNS} runs: ${median(of('total')).toFixed(1)} ms (min ${Math.min(...of('total')).toFixed(1)}, max ${Math.max(...of('total')).toFixed(1)})`);
  console.log(`  of which the rows on screen, their pictures still to come: ${part('rows')}`);
  // The pictures alone, without the view: asked by address as the rows now ask, and as the
  // rows asked before they came by address (the command "thumbnail" answering a data
  // address each), from asking to every one decoded. A build from before the change is not
  // run here: this is its way of carrying the pictures, in this program.
  const ways = { 'by address': [], 'by the "thumbnail" command': [] };
  for (let r = 0; r < RUNS; r++) {
    for (const [way, times] of Object.entries(ways)) {
      times.push(await s.runAsync(`const [ids, byCommand, run] = a;
        const t0 = performance.now();
        await Promise.all(ids.map(async (id) => {
          const img = new Image();
          img.src = byCommand ? await window.__VELLUMARK__.invoke('thumbnail', { id }) : '/thumb/' + id + '?run=' + run;
          await img.decode();
        }));
        return performance.now() - t0;`, [found.ids, way !== 'by address', r]));
    }
  }
  for (const [way, times] of Object.entries(ways))
    console.log(`  the ${found.ids.length} pictures alone, ${way.padEnd(28)} median ${median(times).toFixed(1)} ms (min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)})`);
}

try {
  await until('WebKitWebDriver', async () => (await wd('GET', '/status')).ready);
  const started = Date.now();
  await generateMemory();
  console.log(`memory of ${EVENTS.toLocaleString('en-US')} generated events ready in ${((Date.now() - started) / 1000).toFixed(0)} s`);
  const s = await openSession();
  await s.go('vellumark://app/index.html');
  const dataDir = await endFirstRun(s);
  // VM_ONLY=views (or keys, pictures, card; several with commas) runs only those parts.
  const only = (part) => !process.env.VM_ONLY || process.env.VM_ONLY.split(',').includes(part);
  if (only('keys')) await keystrokes(s);
  if (only('views')) await views(s);
  if (only('pictures')) await pictures(s, dataDir);
  if (only('card')) await card(s);
  await closeSession(s);
} finally {
  driver.kill('SIGTERM');
}
