// The page test rig: Debian's chromium driven by playwright-core over the assembled pages
// folder. Mode one serves the folder on 127.0.0.1 with the application's policy and no
// shell interface, so the pages answer from their sample data.
//
// Every page opens with the locale en-US and the time zone Europe/Berlin, on Playwright's
// clock (paused: timers run only when a test moves the clock), and fails its test on any
// console error or page error.

import { createServer } from 'node:http';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { chromium } = require(process.env.VM_PLAYWRIGHT ?? 'playwright-core');

export const PAGES_DIR = process.env.VM_PAGES_DIR;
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

// Serves the pages folder; `overrides` maps a path ("/js/site.js") to its own text.
export function serve({ root = PAGES_DIR, overrides = {} } = {}) {
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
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
    const file = normalize(join(root, path === '/' ? '/index.html' : path));
    if (!file.startsWith(normalize(root) + sep)) {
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
// throws when there is any.
export async function open(browser, origin, path = '/index.html', opts = {}) {
  const {
    ua = 'linux', colorScheme = 'light', time = NOW, viewport = { width: 1100, height: 720 },
    storage = null, initScript = null,
  } = opts;
  const context = await browser.newContext({
    locale: 'en-US', timezoneId: 'Europe/Berlin', userAgent: UA[ua] ?? ua, colorScheme, viewport,
  });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push('console: ' + m.text());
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
  if (initScript) await page.addInitScript(initScript);
  await page.goto(origin + path);
  return {
    page,
    context,
    errors,
    check() {
      if (errors.length) throw new Error('errors on the page:\n' + errors.join('\n'));
    },
    async close() {
      await context.close();
    },
  };
}

// Lets the page settle the replies it is waiting for (sample answers resolve at once).
export async function settle(page, ms = 0) {
  if (ms) await page.clock.runFor(ms);
  await page.evaluate(() => new Promise((r) => queueMicrotask(r)));
  await page.evaluate(() => new Promise((r) => queueMicrotask(r)));
}

// Waits until the shell has drawn (the bootstrap answered and the start step ran).
export async function ready(page) {
  await page.waitForSelector('.app .nav-item.active', { timeout: 10000 });
}

// Saves the page as it is, in the light and the dark theme of the system, under the
// build folder's page-shots/, for people to look at.
export async function shot(page, name) {
  if (!SHOTS_DIR) return;
  mkdirSync(SHOTS_DIR, { recursive: true });
  const scheme = await page.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches);
  for (const s of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: s });
    // Colours that change with the theme may be mid-transition: show where they end.
    await page.evaluate(() => {
      for (const a of document.getAnimations()) {
        try {
          if (a instanceof CSSTransition) a.finish();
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
    update_ready: null, version: '2.4.2', platform: 'Linux', consent: true, onboarded: true,
    capturing: true, paused_until: null, data_dir: '/home/u/.local/share/Vellumark', folders: {},
    accessibility: true,
    browsers: [
      { id: 'chrome', name: 'Chrome', installed: true, store_url: 'https://store.example.com/x', connected: true, worked_before: true, ever_seen: true },
      { id: 'edge', name: 'Edge', installed: true, store_url: 'https://addons.example.com/x', connected: false, worked_before: false, ever_seen: false },
      { id: 'firefox', name: 'Firefox', installed: false, store_url: 'https://addons.example.org/x', connected: false, worked_before: false, ever_seen: false },
    ],
    semantic_available: true, support_email: '', shortcut: 'Alt+Space', shortcut_keys: ['Alt', 'Space'],
    autostart: true, notices: [], notes_app: '', launched_secs: 600, ext_later_ms: 0, restart_browser_hint: false, send_selection: false,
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
