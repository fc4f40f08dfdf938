// Drives the real program's main window through WebKitWebDriver (the W3C WebDriver protocol
// over HTTP): started with --automation and VELLUMARK_ALLOW_AUTOMATION=1 on a fresh memory,
// the first run is ended through the page's own script, Grab text reads the words of a
// picture, the window's page is read, every sidebar item clicked, the window saved in its
// light and dark look (neither of one colour); then Alt+Space (xdotool) shows the
// quick-search bar, which the X server lists and whose own window shows its painted page;
// after a restart the stored theme is still the one chosen; and started with the argument or
// the environment alone, the program refuses the session. Any "CONSOLE ERROR" the pages print fails it. Run
// by window_driver_test.sh, which gives it a display, a session bus with a keyring and a
// HOME.
//   node window_driver.mjs <vellumark program> <folder for the screenshots>

import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';

const [program, shots] = process.argv.slice(2);
mkdirSync(shots, { recursive: true });

const freePort = () => new Promise((resolve) => {
  const s = createServer().listen(0, '127.0.0.1', () => {
    const { port } = s.address();
    s.close(() => resolve(port));
  });
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const output = [];
// A WebKitWebDriver whose programs get `env`; its address.
async function startDriver(env) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  for (const stream of [driver.stdout, driver.stderr]) stream.on('data', (c) => output.push(String(c)));
  return { driver, base: `http://127.0.0.1:${port}` };
}
async function stopDriver({ driver }) {
  driver.kill('SIGTERM');
  await new Promise((r) => driver.once('exit', r));
}
const allowed = await startDriver({ ...process.env, VELLUMARK_ALLOW_AUTOMATION: '1' });

async function wdAt(base, method, path, body, signal) {
  const r = await fetch(base + path, {
    method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body), signal,
  });
  const m = await r.json();
  if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(m.value)}`);
  return m.value;
}
const wd = (method, path, body) => wdAt(allowed.base, method, path, body);

async function until(what, test, timeout = 30000) {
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

const sessionRequest = (args) => ({
  capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args } } },
});

async function openSession() {
  const s = await wd('POST', '/session', sessionRequest(['--automation']));
  const id = s.sessionId;
  const run = (script, args = []) => wd('POST', `/session/${id}/execute/sync`, { script, args });
  // An async script's result comes through the callback WebDriver passes last.
  const runAsync = (body) => wd('POST', `/session/${id}/execute/async`, {
    script: `const done = arguments[arguments.length - 1]; (async () => { ${body} })().then(done, (e) => done('failed: ' + e));`, args: [],
  });
  const find = async (css) => Object.values(await wd('POST', `/session/${id}/element`, { using: 'css selector', value: css }))[0];
  const findAll = async (css) => (await wd('POST', `/session/${id}/elements`, { using: 'css selector', value: css })).map((e) => Object.values(e)[0]);
  return { id, run, runAsync, find, findAll };
}

// Quits the program the way the desktop does, so its storage is written, then ends the
// session.
async function closeSession(s) {
  execFileSync('gapplication', ['action', 'app.vellumark.desktop', 'quit'], { timeout: 20000 });
  await sleep(1000);
  await wd('DELETE', `/session/${s.id}`).catch(() => {});
}

// Whether the program is running: it owns its application id on the session bus.
function running() {
  const reply = execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.NameHasOwner', 'app.vellumark.desktop'], { timeout: 20000 }).toString();
  return reply.includes('true');
}

// The window titled `name` while it is viewable: its id and size as the X server has them.
function xWindow(name) {
  try {
    const info = execFileSync('xwininfo', ['-name', name], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
    if (!info.includes('Map State: IsViewable')) return null;
    const field = (key) => Number(new RegExp(`^\\s*${key}: (\\d+)`, 'm').exec(info)?.[1] ?? 0);
    return { id: /Window id: (0x[0-9a-f]+)/.exec(info)?.[1], width: field('Width'), height: field('Height') || 1 };
  } catch {
    return null;
  }
}

function colours(file) {
  return Number(execFileSync('identify', ['-format', '%k', file]).toString().trim());
}

const failures = [];
const pictures = mkdtempSync(join(tmpdir(), 'vm-driver-'));
try {
  await until('WebKitWebDriver', async () => (await wd('GET', '/status')).ready);
  let s = await openSession();
  await wd('POST', `/session/${s.id}/url`, { url: 'vellumark://app/index.html' });
  assert.equal(await wd('GET', `/session/${s.id}/url`), 'vellumark://app/index.html');
  // The first run ends as its screens end it, through the page's own interface; the page
  // then opens on the shell.
  const firstRun = await s.runAsync(`
    const v = window.__VELLUMARK__;
    await v.invoke('give_consent');
    await v.invoke('finish_onboarding');
    const b = await v.invoke('bootstrap');
    return [b.consent, b.onboarded];`);
  if (JSON.stringify(firstRun) !== '[true,true]') failures.push('ending the first run answered ' + JSON.stringify(firstRun));
  await wd('POST', `/session/${s.id}/url`, { url: 'vellumark://app/index.html' });
  await until('the shell', () => s.find('.app .nav-item.active'));

  // Grab text on a picture the memory holds no lines for: the words come from the
  // program's own recogniser.
  const words = join(pictures, 'words.png');
  execFileSync('convert', ['-size', '900x160', 'xc:white', '-font', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
    '-pointsize', '56', '-fill', 'black', '-annotate', '+30+100', 'Quiet harbour lanterns', words]);
  const grabbed = await s.runAsync(`
    const r = await window.__VELLUMARK__.invoke('grab_text', { path: ${JSON.stringify(words)} });
    return r.text;`);
  if (!/harbour/.test(String(grabbed))) failures.push('grab_text on a picture of words answered ' + JSON.stringify(grabbed));
  const body = await s.run('return document.body.className');
  for (const c of ['windows', 'no-effects'])
    if (!body.split(' ').includes(c)) failures.push(`the body's classes "${body}" lack ${c}`);

  const expected = [
    ['search', ''], ['collections', 'Collections'], ['history', 'History'], ['tidy', 'Tidy'],
    ['tools', 'Tools'], ['week', 'Your week'], ['settings', 'Settings'],
  ];
  const items = await s.findAll('.nav-item');
  const views = await s.run('return [...document.querySelectorAll(".nav-item")].map((b) => b.dataset.view)');
  assert.deepEqual(views, expected.map(([v]) => v));
  for (const [k, [view, title]] of expected.entries()) {
    await wd('POST', `/session/${s.id}/element/${items[k]}/click`, {});
    const seen = await until(`${view} shown`, async () => {
      const now = await s.run('return [document.querySelector(".nav-item.active")?.dataset.view, document.getElementById("title").textContent]');
      return now[0] === view ? now : null;
    }, 10000).catch(() => null);
    if (!seen) failures.push(`a click on ${view} did not show it`);
    else if (seen[1] !== title) failures.push(`${view} is titled "${seen[1]}"`);
  }

  const saved = [];
  for (const theme of ['light', 'dark']) {
    await wd('POST', `/session/${s.id}/element/${await s.find(`#theme-switch button[data-theme="${theme}"]`)}/click`, {});
    await until(`the ${theme} theme`, async () => (await s.run('return document.documentElement.dataset.theme')) === theme);
    await sleep(500);  // the colours' transitions end
    const file = join(shots, `window-${theme}.png`);
    // What the X server shows of the window, as a user sees it. WebDriver's own screenshot
    // waits for the page's next frame, which a page with nothing left to draw may never make.
    const main = xWindow('Vellumark');
    if (!main?.id) {
      failures.push('the main window was not on the screen to be grabbed');
      break;
    }
    execFileSync('import', ['-window', main.id, file]);
    saved.push(file);
    if (colours(file) < 2) failures.push(`the ${theme} screenshot is one colour`);
  }
  const signature = (file) => execFileSync('identify', ['-format', '%#', file]).toString();
  if (saved.length === 2 && signature(saved[0]) === signature(saved[1])) failures.push('the light and the dark screenshots show the same');

  // The quick-search bar. Until set-up has bound the shortcut a press reaches no one, so it
  // is pressed again while the bar has not shown.
  const bar = 'Vellumark Quick Search';
  // The bar's own window while it is viewable: its id and size as the X server has them.
  const barWindow = () => xWindow(bar);
  // The bar's height on the screen while it is viewable, else 0.
  const viewable = () => barWindow()?.height ?? 0;
  let shown = false;
  for (let i = 0; i < 6 && !shown; i++) {
    execFileSync('xdotool', ['key', 'alt+space']);
    shown = await until('the quick-search bar', viewable, 10000).catch(() => false);
  }
  if (!shown) failures.push('Alt+Space did not show the quick-search bar');
  // Made 72 high, the bar takes its panel's height once its page has drawn itself: the input
  // row and the footer of an empty home.
  const drawn = await until('the bar\'s page to fit the window', () => viewable() > 72, 20000).catch(() => false);
  if (!drawn) failures.push(`the bar's page did not fit its window (${viewable()} px high)`);
  if (!execFileSync('xwininfo', ['-root', '-tree']).toString().includes(`"${bar}"`))
    failures.push(`xwininfo -root -tree does not list "${bar}"`);
  await sleep(500);  // the web view paints its new height a few frames later
  // The bar's window alone: the main window is on the screen too, so a grab of the whole
  // screen has more than one colour whether or not the bar painted anything.
  const shownBar = barWindow();
  if (!shownBar?.id) {
    failures.push('the bar was not on the screen to be grabbed');
  } else {
    const grab = join(shots, 'screen-quick-bar.png');
    execFileSync('import', ['-window', shownBar.id, grab]);
    const size = execFileSync('identify', ['-format', '%w %h', grab]).toString().trim();
    if (size !== `${shownBar.width} ${shownBar.height}` || shownBar.width !== 760)
      failures.push(`the grab of the bar is ${size}, the bar ${shownBar.width} ${shownBar.height} (760 wide)`);
    if (colours(grab) < 2) failures.push('the bar\'s window is one colour: its page did not paint');
  }
  await closeSession(s);

  // Started again, the window takes the stored choice.
  s = await openSession();
  await until('the shell after the restart', () => s.find('.app .nav-item.active'));
  const theme = await s.run('return [document.documentElement.dataset.theme, localStorage.getItem("vm-theme")]');
  if (theme[0] !== 'dark' || theme[1] !== 'dark') failures.push(`after a restart the theme is ${JSON.stringify(theme)}`);
  await closeSession(s);

  // Remote control needs the argument WebDriver passes and the environment alike: started
  // with either alone, the program runs but no session is made with it.
  const { VELLUMARK_ALLOW_AUTOMATION: _, ...unset } = process.env;
  const cases = [
    ['--automation without VELLUMARK_ALLOW_AUTOMATION', unset, ['--automation']],
    ['VELLUMARK_ALLOW_AUTOMATION=1 without --automation', { ...process.env, VELLUMARK_ALLOW_AUTOMATION: '1' }, []],
  ];
  for (const [what, env, args] of cases) {
    await until('the program to end before the next start', () => !running());
    const other = await startDriver(env);
    try {
      await until(`WebKitWebDriver (${what})`, async () => (await wdAt(other.base, 'GET', '/status')).ready);
      // A refused request is never answered: once the program runs, 15 s (many times what a
      // session takes) show that none is made.
      const abort = new AbortController();
      const request = wdAt(other.base, 'POST', '/session', sessionRequest(args), abort.signal).then(
        (session) => session, () => null);
      const started = await until(`the program (${what})`, running, 120000).catch(() => false);
      const made = await Promise.race([request, sleep(started ? 15000 : 0).then(() => null)]);
      abort.abort();
      if (made) {
        failures.push(`${what}: a session was made`);
        await wdAt(other.base, 'DELETE', `/session/${made.sessionId}`).catch(() => {});
      } else if (!started) {
        failures.push(`${what}: the program did not start, so nothing showed that it refused`);
      }
    } finally {
      if (running()) execFileSync('gapplication', ['action', 'app.vellumark.desktop', 'quit'], { timeout: 20000 });
      await stopDriver(other);
    }
  }
} catch (e) {
  failures.push(String(e.stack ?? e));
} finally {
  await stopDriver(allowed);
  rmSync(pictures, { recursive: true, force: true });
}

const printed = output.join('');
for (const line of printed.split('\n')) if (line.includes('CONSOLE ERROR')) failures.push('the page printed: ' + line);
// What the program reported under a sanitizer (the asan and tsan builds), whatever its status.
const sanitizer = /ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|: runtime error: /;
for (const line of printed.split('\n')) if (sanitizer.test(line)) failures.push('a sanitizer reported: ' + line);
if (failures.length) {
  console.error(printed);
  for (const f of failures) console.error('FAIL: ' + f);
  process.exit(1);
}
console.log('ok: the first run ended by the page, Grab text read a picture, every sidebar item, both themes saved, Alt+Space showed the bar, the theme kept over a restart, automation refused without both the argument and the environment, no console errors');
