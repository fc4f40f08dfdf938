// Debian's Chromium for the pages' benchmarks, driven over its DevTools pipe with only the
// domains a measurement needs (Page, Runtime, Input, Emulation, Target).
//
// The tests' page driver turns the network domain on in every page, and with it the browser
// hands the driver a copy of every response and socket message: here a page read a reply of
// 3 MB in about 95 ms under it and in about 45 ms without it. The application's windows have
// no such observer, so the benchmarks time the pages without one. This gives them the few
// calls they use, with the same meaning as the tests' driver:
//
//   const chrome = await launch();
//   const context = await chrome.browser.newContext({ locale, timezoneId, viewport, colorScheme });
//   const page = await context.newPage();
//   await page.addInitScript(fnOrSourceOrContent);  // before each document's own scripts
//   await page.goto(url);                           // until its load event
//   await page.evaluate(fn, arg);                   // fn(arg) in the page, awaited, by value
//   await page.waitForFunction(fn, arg, { timeout }); await page.waitForSelector(selector);
//   await page.waitForTimeout(ms); await page.keyboard.press(key); await page.click(selector);
//   page.on('pageerror', (e) => e.message); page.on('console', (m) => [m.type(), m.text()]);
//   await page.close(); await context.close(); await chrome.close();

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const SWITCHES = [
  '--headless', '--disable-gpu', '--font-render-hinting=none', '--hide-scrollbars', '--mute-audio',
  '--no-first-run', '--no-default-browser-check', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--disable-extensions', '--disable-default-apps', '--disable-breakpad', '--password-store=basic',
  // As the tests' driver runs it: no page is slowed for being in the background.
  '--disable-background-timer-throttling', '--disable-backgrounding-occluded-windows', '--disable-renderer-backgrounding',
  '--disable-ipc-flooding-protection', '--disable-hang-monitor', '--allow-pre-commit-input', '--disable-dev-shm-usage',
  '--force-color-profile=srgb', '--remote-debugging-pipe',
];

// The source of an init script or of a call: a function with its argument, or text.
function source(script, arg) {
  if (typeof script === 'function') return `(${script})(${arg === undefined ? '' : JSON.stringify(arg)})`;
  if (typeof script === 'string') return script;
  return script.content;
}

// The one key of a press, as a US keyboard types it.
function keyOf(name) {
  if (name === 'Space') return { key: ' ', code: 'Space', keyCode: 32, text: ' ' };
  const named = { Enter: [13, '\r'], Escape: [27, ''], Backspace: [8, ''], Tab: [9, ''], ArrowDown: [40, ''], ArrowUp: [38, ''] };
  if (Object.hasOwn(named, name)) return { key: name, code: name, keyCode: named[name][0], text: named[name][1] };
  if (/^[a-z]$/i.test(name)) return { key: name, code: 'Key' + name.toUpperCase(), keyCode: name.toUpperCase().charCodeAt(0), text: name };
  if (/^[0-9]$/.test(name)) return { key: name, code: 'Digit' + name, keyCode: name.charCodeAt(0), text: name };
  const signs = { '*': ['Digit8', 56], '+': ['Equal', 187], '-': ['Minus', 189], '/': ['Slash', 191], '.': ['Period', 190], ',': ['Comma', 188], '=': ['Equal', 187] };
  if (Object.hasOwn(signs, name)) return { key: name, code: signs[name][0], keyCode: signs[name][1], text: name };
  throw new Error(`no key named ${name}`);
}

class Page {
  constructor(connection, sessionId, targetId) {
    this.connection = connection;
    this.sessionId = sessionId;
    this.targetId = targetId;
    this.listeners = { pageerror: [], console: [] };
    this.loaded = null;
    this.keyboard = { press: (key) => this.press(key) };
  }

  send(method, params = {}) {
    return this.connection.send(method, params, this.sessionId);
  }

  event(method, params) {
    if (method === 'Page.loadEventFired' && this.loaded) this.loaded();
    if (method === 'Runtime.exceptionThrown') {
      const d = params.exceptionDetails;
      const message = d.exception?.description?.split('\n')[0] ?? d.text;
      for (const f of this.listeners.pageerror) f({ message });
    }
    if (method === 'Runtime.consoleAPICalled') {
      const text = params.args.map((a) => a.value ?? a.description ?? '').join(' ');
      const type = params.type === 'warning' ? 'warning' : params.type;
      for (const f of this.listeners.console) f({ type: () => type, text: () => text });
    }
  }

  on(name, f) {
    this.listeners[name].push(f);
  }

  addInitScript(script) {
    return this.send('Page.addScriptToEvaluateOnNewDocument', { source: source(script) });
  }

  async goto(url) {
    const loaded = new Promise((resolve) => { this.loaded = resolve; });
    const r = await this.send('Page.navigate', { url });
    if (r.errorText) throw new Error(`${url}: ${r.errorText}`);
    await loaded;
    this.loaded = null;
  }

  async evaluate(fn, arg) {
    const r = await this.send('Runtime.evaluate', { expression: source(fn, arg), awaitPromise: true, returnByValue: true, userGesture: true });
    if (r.exceptionDetails) {
      const d = r.exceptionDetails;
      throw new Error(d.exception?.description ?? d.text);
    }
    return r.result.value;
  }

  // Checked once a frame, as the tests' driver does. The check is written into the
  // expression itself: the pages' policy refuses eval.
  waitForFunction(fn, arg, { timeout = 30000 } = {}) {
    return this.evaluate(`new Promise((resolve, reject) => {
      const t0 = performance.now();
      const tick = () => {
        let value;
        try { value = ${source(fn, arg)}; } catch (e) { reject(e); return; }
        if (value) resolve(true);
        else if (performance.now() - t0 > ${timeout}) reject(new Error('timed out after ${timeout} ms'));
        else requestAnimationFrame(tick);
      };
      tick();
    })`);
  }

  // Until an element matching `selector` is on screen.
  waitForSelector(selector, { timeout = 30000 } = {}) {
    return this.waitForFunction((s) => {
      const el = document.querySelector(s);
      return !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    }, selector, { timeout });
  }

  waitForTimeout(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  async press(name) {
    const k = keyOf(name);
    const common = { key: k.key, code: k.code, windowsVirtualKeyCode: k.keyCode, nativeVirtualKeyCode: k.keyCode };
    await this.send('Input.dispatchKeyEvent', { type: k.text ? 'keyDown' : 'rawKeyDown', text: k.text || undefined, unmodifiedText: k.text || undefined, ...common });
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', ...common });
  }

  async click(selector) {
    await this.waitForSelector(selector);
    const [x, y] = await this.evaluate((s) => {
      const el = document.querySelector(s);
      el.scrollIntoView({ block: 'center', inline: 'center' });
      const r = el.getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    }, selector);
    await this.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
    await this.send('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button: 'left', clickCount: 1 });
    await this.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button: 'left', clickCount: 1 });
  }

  async close() {
    await this.connection.send('Target.closeTarget', { targetId: this.targetId });
    this.connection.pages.delete(this.sessionId);
  }
}

class Context {
  constructor(connection, id, options) {
    this.connection = connection;
    this.id = id;
    this.options = options;
  }

  async newPage() {
    const { targetId } = await this.connection.send('Target.createTarget', { url: 'about:blank', browserContextId: this.id });
    const { sessionId } = await this.connection.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this.connection, sessionId, targetId);
    this.connection.pages.set(sessionId, page);
    const { locale = 'en-US', timezoneId = null, viewport = { width: 1280, height: 720 }, colorScheme = 'light' } = this.options;
    await Promise.all([
      page.send('Page.enable'),
      page.send('Runtime.enable'),
      page.send('Emulation.setDeviceMetricsOverride', { width: viewport.width, height: viewport.height, deviceScaleFactor: 1, mobile: false }),
      page.send('Emulation.setLocaleOverride', { locale }),
      timezoneId ? page.send('Emulation.setTimezoneOverride', { timezoneId }) : null,
      page.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: colorScheme }] }),
    ]);
    return page;
  }

  close() {
    return this.connection.send('Target.disposeBrowserContext', { browserContextId: this.id });
  }
}

class Connection {
  constructor(child) {
    this.child = child;
    this.next = 0;
    this.pending = new Map();
    this.pages = new Map();
    const chunks = [];
    child.stdio[4].on('data', (data) => {
      let at = 0;
      for (let end = data.indexOf(0); end >= 0; at = end + 1, end = data.indexOf(0, at)) {
        chunks.push(data.subarray(at, end));
        this.dispatch(JSON.parse(Buffer.concat(chunks).toString('utf8')));
        chunks.length = 0;
      }
      if (at < data.length) chunks.push(data.subarray(at));
    });
    child.on('exit', () => {
      for (const { reject } of this.pending.values()) reject(new Error('the browser has gone'));
      this.pending.clear();
    });
  }

  dispatch(m) {
    if (m.id !== undefined) {
      const waiting = this.pending.get(m.id);
      if (!waiting) return;
      this.pending.delete(m.id);
      if (m.error) waiting.reject(new Error(`${waiting.method}: ${m.error.message}`));
      else waiting.resolve(m.result);
      return;
    }
    this.pages.get(m.sessionId)?.event(m.method, m.params);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = ++this.next;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.child.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    });
  }
}

// Debian's Chromium (or VM_CHROMIUM) with a fresh HOME and TMPDIR of its own.
export async function launch() {
  const home = mkdtempSync(join(tmpdir(), 'vm-bench-'));
  const args = [...SWITCHES, `--user-data-dir=${join(home, 'profile')}`, 'about:blank'];
  if (process.getuid?.() === 0) args.unshift('--no-sandbox');  // Chromium will not start as root without it
  const child = spawn(process.env.VM_CHROMIUM ?? '/usr/bin/chromium', args, {
    env: { ...process.env, HOME: home, TMPDIR: home },
    stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'],
  });
  const connection = new Connection(child);
  await connection.send('Browser.getVersion');
  return {
    browser: {
      async newContext(options = {}) {
        const { browserContextId } = await connection.send('Target.createBrowserContext', { disposeOnDetach: true });
        return new Context(connection, browserContextId, options);
      },
    },
    async close() {
      const gone = new Promise((resolve) => child.once('exit', resolve));
      child.kill();
      await gone;
      rmSync(home, { recursive: true, force: true });
    },
  };
}
