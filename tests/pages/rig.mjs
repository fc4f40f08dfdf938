// The page test rig: Debian's chromium driven by playwright-core.
//
// Mode one serves the assembled pages folder on 127.0.0.1 with the application's policy and
// no shell interface, so the pages answer from their sample data (desktop/ui/preview/ of
// the source tree, at /preview/: the program does not hold it):
//   const server = await serve({ overrides, pictures });  // { origin, close() }
//   const chrome = await launch();                   // { browser, close() }
//   const p = await open(chrome.browser, server.origin, '/index.html', opts);
//
// Mode two runs vm-page-host, the pages on the real dispatcher over a fresh encrypted
// memory (VELLUMARK_TEST_STORE_KEY, never the keyring), with recording stand-ins for the
// shell, the opener, the previewer, the clipboard, the dialogs, dragging out and the
// privacy panes:
//   const h = await host({ seed, generate, update, env, dataDir, bridge });
//     seed      a list of Event objects (the form the commands reply), or a JSON file's path,
//               or a function of the home folder (h.home) that puts files there and returns
//               such a list (the library pass that follows the seed then finds the files)
//     generate  that many events shaped like a real memory's
//     update    { version, notes }: a downloaded update waits
//     env       more environment for the host; by default HOME, XDG_DATA_HOME,
//               XDG_CONFIG_HOME and XDG_CACHE_HOME lie in the host's own folder (h.home,
//               made empty), and DISPLAY is unset
//     dataDir   the memory's folder (default: a fresh one, h.dataDir)
//     bridge    true: the browser bridge listens on its socket under HOME, so a
//               native-messaging host started with that HOME connects its browser
//   h.origin, h.port, h.token, h.root (the host's folder), h.home, h.dataDir
//   h.log                       the host's standard error so far (one line per stand-in call)
//   await h.open(browser, path = '/index.html', opts)
//                               open() of that page with the host's page interface as window
//                               opts.window (default: quick.html is "quick", grab-card.html
//                               "grab-card", any other "main"); opts.time defaults to now
//   await h.bridge(window)      the page interface's script, for addInitScript
//   await h.invoke(cmd, args = {}, window = 'main')
//                               the reply's value; a rejection throws an Error whose message
//                               is the command's error text
//   await h.reply(cmd, args, window)    the raw { ok, value } or { ok, error }
//   await h.calls()             every record: { shell, opener, previewer, clipboard, dialogs,
//                               drag, panes: lines as the stand-ins write them ("open_url
//                               https://…", "hide_window main"), window: the window built-ins
//                               ("set_theme main \"dark\"", "minimize main"), invoke:
//                               [{ cmd, args, window }], pictures: the picture addresses
//                               answered ("200 /thumb/7", "404 /lib-thumb/…", "403 …");
//                               and as they are now: visible (the
//                               labels of the visible windows), listening ("main navigate") }
//   await h.calls(name)         one of them
//   await h.clearCalls()        forgets the records (not visible and listening)
//   await h.answer(who, values) what a stand-in answers from now on:
//                               'opener'/'previewer'/'drag' { fail: text|null },
//                               'opener' also { installed: [desktop ids] },
//                               'clipboard' { text, failWrite }, 'dialogs' { open: [paths],
//                               save: path|null }
//   await h.hold(cmd)           keeps every later reply of cmd back
//   await h.held(cmd)           the calls kept back: [{ id, cmd, args, window, answered }]
//   await h.waitHeld(cmd, n = 1)   waits until n calls of cmd are kept back; returns them
//   await h.release(id)         sends one kept-back reply (it goes when it has come)
//   await h.release(cmd)        sends all of them, in order, and stops keeping them
//   await h.fail(cmd, text)     rejects cmd with text without running it; fail(cmd) ends it
//   await h.emit(event, payload = null, to = null)   an event as the application sends it
//                               (to: a window's label; null: every window)
//   await h.waitListening(event, window = 'main')     until that window's page listens
//   await h.showGrabCard(id)    opens the screenshot card's window for the event, as the
//                               enrich worker does; the test then opens grab-card.html?id=…
//   await h.kv(key)             the memory's value of the key, or null
//   await h.setKv(key, value)   sets it (null removes it)
//   await h.close()             stops the host and removes its folder
//
// Every page opens with the locale en-US and the time zone Europe/Berlin, on Playwright's
// clock (paused: timers run only when a test moves the clock), and fails its test on any
// console error or page error.

import { createServer } from 'node:http';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { createInterface } from 'node:readline';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const { chromium } = require(process.env.VM_PLAYWRIGHT ?? 'playwright-core');

export const PAGES_DIR = process.env.VM_PAGES_DIR;
// The design preview's sample data, beside the pages in the source tree.
export const PREVIEW_DIR = fileURLToPath(new URL('../../desktop/ui/preview', import.meta.url));
export const SHOTS_DIR = process.env.VM_SHOTS_DIR;
if (!PAGES_DIR) throw new Error('VM_PAGES_DIR names the assembled pages folder');

// The application's content security policy for its pages.
export const POLICY =
  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; " +
  "font-src 'self' data:; script-src 'self'; connect-src 'self' ipc: http://ipc.localhost";

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
  '.svg': 'image/svg+xml',
};

export const UA = {
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36',
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36',
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36',
};

// A fixed moment: Wednesday 10 June 2026, 10:00 in Berlin.
export const NOW = Date.parse('2026-06-10T08:00:00Z');

// Serves the pages folder; `overrides` maps a path ("/js/site.js") to its own text, and
// `pictures(path)` answers the picture addresses (the path still encoded) with JPEG bytes,
// or null for "not found" (the default for every one).
export function serve({ root = PAGES_DIR, overrides = {}, pictures: picture = () => null } = {}) {
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (isPictureAddress(url.href)) {
      const body = picture(url.pathname);
      if (body) res.writeHead(200, { 'Content-Type': 'image/jpeg', 'X-Content-Type-Options': 'nosniff', 'Cache-Control': 'no-store' }).end(body);
      else res.writeHead(404).end();
      return;
    }
    const path = decodeURIComponent(url.pathname);
    if (path === '/favicon.ico') {
      res.writeHead(204).end();
      return;
    }
    const headers = { 'Content-Security-Policy': POLICY, 'X-Content-Type-Options': 'nosniff', 'Cache-Control': 'no-store' };
    if (Object.hasOwn(overrides, path)) {
      res.writeHead(200, { ...headers, 'Content-Type': TYPES[extname(path)] ?? 'application/octet-stream' });
      res.end(overrides[path]);
      return;
    }
    const preview = root === PAGES_DIR && path.startsWith('/preview/');
    const base = preview ? PREVIEW_DIR : root;
    const file = normalize(join(base, path === '/' ? '/index.html' : preview ? path.slice('/preview'.length) : path));
    if (!file.startsWith(normalize(base) + sep)) {
      res.writeHead(403).end();
      return;
    }
    let body;
    try {
      if (!statSync(file).isFile()) throw new Error('not a file');
      body = readFileSync(file);
    } catch {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { ...headers, 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ origin: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

// Debian's chromium with a fresh HOME and TMPDIR of its own.
export async function launch() {
  const home = mkdtempSync(join(tmpdir(), 'vm-pages-'));
  const browser = await chromium.launch({
    executablePath: process.env.VM_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--font-render-hinting=none'],
    env: { ...process.env, HOME: home, TMPDIR: home },
  });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// A page on the paused clock. `errors` gathers console errors and page errors; `check()`
// throws when there is any. opts.pictures: an answer for the picture addresses, as
// pictures() takes, in place before the page loads (its record is the page's `pictures`).
export async function open(browser, origin, path = '/index.html', opts = {}) {
  const {
    ua = 'linux', colorScheme = 'light', time = NOW, viewport = { width: 1100, height: 720 },
    storage = null, initScript = null, pictures: answerPictures = null,
  } = opts;
  const context = await browser.newContext({
    locale: 'en-US', timezoneId: 'Europe/Berlin', userAgent: UA[ua] ?? ua, colorScheme, viewport,
  });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => {
    // A picture that cannot be had answers "not found", which the browser reports; the page
    // shows its placeholder for it.
    if (m.type() === 'error' && !(m.text().startsWith('Failed to load resource') && isPictureAddress(m.location()?.url))) {
      errors.push('console: ' + m.text());
    }
  });
  page.on('pageerror', (e) => errors.push('page: ' + e.message));
  await page.clock.install({ time: time - 60000 });
  await page.clock.pauseAt(time);
  if (storage) {
    await page.addInitScript((entries) => {
      if (sessionStorage.getItem('vm-rig-seeded')) return;
      sessionStorage.setItem('vm-rig-seeded', '1');
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
  }
  for (const script of [].concat(initScript ?? [])) await page.addInitScript(script);
  const answered = answerPictures ? await pictures(page, answerPictures) : null;
  await page.goto(origin + path);
  return {
    page,
    context,
    errors,
    pictures: answered,
    check() {
      if (errors.length) throw new Error('errors on the page:\n' + errors.join('\n'));
    },
    async close() {
      await context.close();
    },
  };
}

// Whether a URL is one of the page server's picture addresses (/thumb/<id>,
// /lib-thumb/<path>, /icon/<path>).
export function isPictureAddress(url) {
  try {
    return /^\/(thumb|lib-thumb|icon)\//.test(new URL(url).pathname);
  } catch {
    return false;
  }
}

// Answers the picture addresses of a page on sample replies, as the page server would, and
// records what was asked: `answer(path)` (the address's path, still encoded) gives a Buffer
// of PNG bytes, { body, type } for another type, null for "not found", or a promise of any
// of them (a picture that takes its time). Returns { asked: [paths in order], waiting():
// paths asked and not yet answered }.
export async function pictures(page, answer = () => null) {
  const asked = [];
  const open = new Set();
  await page.route((url) => isPictureAddress(url.href), async (route) => {
    const path = new URL(route.request().url()).pathname;
    asked.push(path);
    open.add(path);
    let body = null;
    try {
      body = await answer(path);
    } finally {
      open.delete(path);
    }
    const typed = body && !Buffer.isBuffer(body) ? body : { body, type: 'image/png' };
    // A page that has gone meanwhile takes no answer.
    await route.fulfill(typed.body
      ? { status: 200, contentType: typed.type, body: typed.body, headers: { 'Cache-Control': 'no-store' } }
      : { status: 404, body: '' })
      .catch(() => {});
  });
  return { asked, waiting: () => [...open] };
}

// Lets the page settle the replies it is waiting for (sample answers resolve at once).
export async function settle(page, ms = 0) {
  if (ms) await page.clock.runFor(ms);
  await page.evaluate(() => new Promise((r) => queueMicrotask(r)));
  await page.evaluate(() => new Promise((r) => queueMicrotask(r)));
}

// Waits until the shell has drawn (the bootstrap answered and the start step ran).
export async function ready(page) {
  await page.waitForSelector('.app .nav-item.active', { timeout: 30000 });
}

// Saves the page as it is, in the light and the dark theme of the system, under the
// build folder's page-shots/, for people to look at.
export async function shot(page, name) {
  if (!SHOTS_DIR) return;
  mkdirSync(SHOTS_DIR, { recursive: true });
  // Pictures by address come over the network: show them once they have come (or failed).
  await page.waitForFunction(() => [...document.images].every((i) => i.complete), null, { timeout: 5000 }).catch(() => {});
  const scheme = await page.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches);
  for (const s of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: s });
    // Colours that change with the theme may be mid-transition, and a sheet or a card that
    // has just come may still be rising in: show where they end (endless ones run on).
    await page.evaluate(() => {
      for (const a of document.getAnimations()) {
        try {
          if (a instanceof CSSTransition || a.effect?.getComputedTiming().iterations !== Infinity) a.finish();
        } catch {
          // an animation that cannot finish is left running
        }
      }
    });
    await page.screenshot({ path: join(SHOTS_DIR, `${name}-${s}.png`) });
  }
  await page.emulateMedia({ colorScheme: scheme ? 'dark' : 'light' });
}

// Stand-ins for the view modules that record each drawing (function and parameters) in
// window.__drawn, so the shell's routing can be checked whatever the views draw. The
// first-run screens end when a test calls window.__endOnboarding().
export function recordingViews() {
  const render = (fn) =>
    `export function ${fn}(root, ctx, params) { (window.__drawn ??= []).push({ fn: '${fn}', params: JSON.parse(JSON.stringify(params ?? {})) }); root.textContent = '${fn}'; }\n`;
  const views = {
    search: render('renderSearch') +
      "export function setSearchQuery(q) { (window.__queries ??= []).push(q); }\n" +
      "export function focusSearch() { window.__focused = (window.__focused ?? 0) + 1; }\n",
    collections: render('renderCollections'),
    tidy: render('renderTidy'),
    week: render('renderWeek'),
    settings: render('renderSettings'),
    threads: render('renderThreads'),
    timeline: render('renderTimeline'),
    wwid: render('renderWwid'),
    grab: render('renderGrab'),
    copied: render('renderCopied'),
    tools: render('renderTools'),
    onboarding: "export function startOnboarding(boot, onDone) { window.__onboarding = true; window.__endOnboarding = onDone; }\n",
    tour: "export function maybeStartTour() { window.__tourChecked = (window.__tourChecked ?? 0) + 1; }\nexport function queueTour() { window.__tourQueued = true; }\n",
  };
  return Object.fromEntries(Object.entries(views).map(([k, v]) => [`/js/views/${k}.js`, v]));
}

// A bootstrap reply of a set-up program with one connected browser.
export function bootReply(over = {}) {
  return {
    update_ready: null, update_available: null, version: '2.4.2', platform: 'Linux', consent: true, onboarded: true,
    capturing: true, paused_until: null, data_dir: '/home/u/.local/share/Vellumark', folders: {},
    accessibility: true,
    browsers: [
      { id: 'chrome', name: 'Chrome', installed: true, store_url: 'https://store.example.com/x', connected: true, worked_before: true, ever_seen: true },
      { id: 'edge', name: 'Edge', installed: true, store_url: 'https://addons.example.com/x', connected: false, worked_before: false, ever_seen: false },
      { id: 'firefox', name: 'Firefox', installed: false, store_url: 'https://addons.example.org/x', connected: false, worked_before: false, ever_seen: false },
    ],
    semantic_available: true, support_email: '', shortcut: 'Alt+Space', shortcut_keys: ['Alt', 'Space'],
    autostart: true, notices: [], notes_app: '', launched_secs: 600, ext_later_ms: 0, restart_browser_hint: false, session_limits: {},
    ...over,
  };
}

// An init script that puts a scripted shell interface on the page: every command is
// recorded in window.__rig.calls and answered from window.__rig.answers (a value, or
// { reject: text }; absent names answer null); events are sent with window.__rig.emit;
// calls on the window handle are recorded in window.__rig.window.
export function scriptedShell(answers) {
  return {
    content: `(${(a) => {
      const rig = { calls: [], answers: a, window: [], listeners: {} };
      rig.emit = (event, payload) => {
        for (const cb of rig.listeners[event] ?? []) cb({ event, payload });
      };
      window.__rig = rig;
      const handle = new Proxy({}, {
        get: (_, name) => (...args) => {
          rig.window.push([name, ...args]);
          return Promise.resolve(null);
        },
      });
      window.__VELLUMARK__ = {
        invoke(cmd, args) {
          rig.calls.push([cmd, args]);
          const v = rig.answers[cmd];
          if (v && typeof v === 'object' && 'reject' in v) return Promise.reject(v.reject);
          return Promise.resolve(v === undefined ? null : JSON.parse(JSON.stringify(v)));
        },
        listen(event, cb) {
          (rig.listeners[event] ??= []).push(cb);
          return () => {
            rig.listeners[event] = rig.listeners[event].filter((x) => x !== cb);
          };
        },
        window: { current: () => handle },
      };
    }})(${JSON.stringify(answers)});`,
  };
}

// The commands a scripted page has sent, by name.
export async function calls(page, name) {
  const all = await page.evaluate(() => window.__rig.calls);
  return name ? all.filter(([c]) => c === name).map(([, a]) => a) : all;
}

// ---- Mode two: vm-page-host ----

export const PAGE_HOST = process.env.VM_PAGE_HOST;

const windowOf = (path) => {
  const page = path.split('?')[0].split('/').pop();
  return page === 'quick.html' ? 'quick' : page === 'grab-card.html' ? 'grab-card' : 'main';
};

export async function host({ seed = null, generate = null, update = null, env = {}, dataDir = null, bridge = false } = {}) {
  if (!PAGE_HOST) throw new Error('VM_PAGE_HOST names vm-page-host');
  const root = mkdtempSync(join(tmpdir(), 'vm-host-'));
  const home = join(root, 'home');
  mkdirSync(home);
  const dir = dataDir ?? join(root, 'memory');
  const args = [dir];
  if (typeof seed === 'function') seed = await seed(home);
  if (seed) {
    let file = seed;
    if (typeof seed !== 'string') {
      file = join(root, 'seed.json');
      writeFileSync(file, JSON.stringify(seed));
    }
    args.push('--seed', file);
  }
  if (generate) args.push('--generate', String(generate));
  if (update) args.push('--update', update.version, update.notes ?? '');
  if (bridge) args.push('--browser-bridge');
  const childEnv = {
    ...process.env, HOME: home, XDG_DATA_HOME: join(home, '.local/share'), XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'), VELLUMARK_TEST_STORE_KEY: randomBytes(32).toString('hex'), ...env,
  };
  if (!('DISPLAY' in env)) delete childEnv.DISPLAY;
  const child = spawn(PAGE_HOST, args, { env: childEnv, stdio: ['pipe', 'pipe', 'pipe'] });
  const log = [];
  createInterface({ input: child.stderr }).on('line', (l) => log.push(l));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const first = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`vm-page-host ended (${code}) before it was ready:\n${log.join('\n')}`)));
    child.once('error', reject);
  });
  const { port, token } = JSON.parse(first);
  const origin = `http://127.0.0.1:${port}`;

  const request = async (path, body) => {
    const r = await fetch(origin + path, {
      method: body === undefined ? 'GET' : 'POST',
      headers: { 'X-Vellumark-Token': token, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!r.ok) throw new Error(`vm-page-host answered ${r.status} to ${path}: ${await r.text()}`);
    return r.json();
  };
  const control = async (path, body) => {
    const m = await request(path, body);
    if (!m.ok) throw new Error(m.error);
    return m.value;
  };
  const until = async (what, test, timeout = 30000) => {
    const end = Date.now() + timeout;
    for (;;) {
      const v = await test();
      if (v) return v;
      if (Date.now() > end) throw new Error('timed out waiting for ' + what);
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  const bridges = new Map();
  const h = {
    origin, port, token, root, home, dataDir: dir, log,
    async bridge(window = 'main') {
      if (!bridges.has(window)) {
        const r = await fetch(`${origin}/__test/bridge.js?token=${token}&window=${encodeURIComponent(window)}`);
        if (!r.ok) throw new Error(`no bridge script for ${window}: ${r.status}`);
        bridges.set(window, await r.text());
      }
      return bridges.get(window);
    },
    async open(browser, path = '/index.html', opts = {}) {
      const script = { content: await h.bridge(opts.window ?? windowOf(path)) };
      return open(browser, origin, path, {
        time: Date.now(), ...opts, initScript: [script, ...[].concat(opts.initScript ?? [])],
      });
    },
    reply: (cmd, args = {}, window = 'main') => request('/__invoke', { cmd, args, window }),
    async invoke(cmd, args = {}, window = 'main') {
      const m = await h.reply(cmd, args, window);
      if (m.ok) return m.value;
      const e = new Error(typeof m.error === 'string' ? m.error : JSON.stringify(m.error));
      e.reply = m;
      throw e;
    },
    async calls(name) {
      const all = await control('/__test/calls');
      return name ? all[name] : all;
    },
    clearCalls: () => control('/__test/clear', {}),
    answer: (who, values) => control('/__test/answer', { who, ...values }),
    hold: (cmd) => control('/__test/hold', { cmd }),
    held: (cmd) => control('/__test/held' + (cmd ? '?cmd=' + encodeURIComponent(cmd) : '')),
    waitHeld: (cmd, n = 1) => until(`${n} held ${cmd}`, async () => {
      const list = await h.held(cmd);
      return list.length >= n ? list : null;
    }),
    release: (target) => control('/__test/release', typeof target === 'number' ? { id: target } : { cmd: target }),
    fail: (cmd, error = null) => control('/__test/fail', { cmd, error }),
    emit: (event, payload = null, to = null) => control('/__test/emit', { event, payload, to }),
    waitListening: (event, window = 'main') =>
      until(`${window} to listen to ${event}`, async () => (await h.calls('listening')).includes(`${window} ${event}`)),
    showGrabCard: (id) => control('/__test/grab_card', { id }),
    kv: (key) => control('/__test/kv?key=' + encodeURIComponent(key)),
    setKv: (key, value) => control('/__test/kv', { key, value }),
    async close() {
      child.stdin.end();
      child.kill('SIGTERM');
      await exited;
      rmSync(root, { recursive: true, force: true });
    },
  };
  return h;
}
