// vm-page-host, the page tests' real host: the pages reach the real dispatcher through the
// page interface it serves, events reach the pages that listen, tests hold replies back
// and fail commands, and nothing reaches it without its token, its Host and its origin.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { host, launch, serve, ready } from './rig.mjs';

let h;
let chrome;
let p;
before(async () => {
  h = await host();
  await h.setKv('consent_given_at', '2026-01-01T00:00:00Z');
  await h.setKv('onboarding_done', '1');
  chrome = await launch();
  p = await h.open(chrome.browser);
  await ready(p.page);
});
after(async () => {
  p?.check();
  await p?.close();
  await chrome?.close();
  await h?.close();
});

const inPage = (fn, arg) => p.page.evaluate(fn, arg);

describe('the page interface over the host', () => {
  it('answers a page with the real command and records the call', async () => {
    const boot = await inPage(() => window.__VELLUMARK__.invoke('bootstrap'));
    assert.equal(boot.version, '2.4.2');
    assert.equal(boot.data_dir, h.dataDir);
    assert.equal(boot.onboarded, true);
    const invoked = await h.calls('invoke');
    assert.ok(invoked.some((c) => c.cmd === 'bootstrap' && c.window === 'main'));
  });

  it('rejects with the command\'s text: unknown names, bad arguments, failed on purpose', async () => {
    await h.fail('stats', 'The memory is busy.');
    const out = await inPage(async () => {
      const reason = (cmd, args) => window.__VELLUMARK__.invoke(cmd, args).then(() => 'resolved', (e) => e);
      return [await reason('no_such_command'), await reason('thread_detail', { id: 'seven' }), await reason('stats')];
    });
    await h.fail('stats');
    assert.equal(out[0], 'Command no_such_command not found');
    assert.match(out[1], /invalid args/);
    assert.equal(out[2], 'The memory is busy.');
    assert.equal(typeof (await h.invoke('stats')).events, 'number');
  });

  it('delivers events to the window they are for, and the shell acts on them', async () => {
    await inPage(() => {
      window.__seen = [];
      window.__VELLUMARK__.listen('vm-test', (e) => window.__seen.push(e));
    });
    await h.waitListening('vm-test');
    await h.emit('vm-test', 'for the quick window', 'quick');
    await h.emit('vm-test', { n: 1 }, 'main');
    await h.emit('vm-test', 'for every window');
    await p.page.waitForFunction(() => window.__seen.length === 2);
    assert.deepEqual(await inPage(() => window.__seen), [
      { event: 'vm-test', payload: { n: 1 } },
      { event: 'vm-test', payload: 'for every window' },
    ]);
    // The page's own emit goes out as the application's does.
    await inPage(() => window.__VELLUMARK__.emit('navigate', 'settings/privacy'));
    await p.page.waitForSelector('.nav-item.active[data-view="settings"]');
  });

  it('holds a reply back until it is released, and releases in the order asked', async () => {
    await h.hold('memory_sources');
    // The second call leaves once the first is held: two fetches sent together may reach the
    // host in either order, and the held list is in the order they came.
    await inPage(() => { window.__order = []; });
    for (const n of [1, 2]) {
      await inPage((k) => { window.__VELLUMARK__.invoke('memory_sources').then(() => window.__order.push(k)); }, n);
      await h.waitHeld('memory_sources', n);
    }
    const held = await h.waitHeld('memory_sources', 2);
    assert.deepEqual(held.map((c) => c.window), ['main', 'main']);
    assert.deepEqual(await inPage(() => window.__order), []);
    await h.release(held[1].id);
    await p.page.waitForFunction(() => window.__order.length === 1);
    await h.release('memory_sources');
    await p.page.waitForFunction(() => window.__order.length === 2);
    assert.deepEqual(await inPage(() => window.__order), [2, 1]);
    assert.deepEqual(await h.held('memory_sources'), []);
  });

  it('checks built-ins against the page permissions and records the granted ones', async () => {
    await p.page.click('#theme-switch button[data-theme="dark"]');
    await p.page.click('#theme-switch button[data-theme="system"]');
    const out = await inPage(() => window.__VELLUMARK__.builtin('window', 'set_title', { title: 'x' }).then(() => 'done', (e) => e));
    assert.equal(out, 'window.set_title not allowed by ACL');
    const window = await h.calls('window');
    assert.ok(window.includes('set_theme main "dark"'), window.join('\n'));
    assert.ok(window.includes('set_theme main null'), window.join('\n'));
  });
});

// A raw request, so that Host and Origin are whatever the case says.
function raw(path, { method = 'GET', headers = {}, body = '' } = {}) {
  return new Promise((resolve, reject) => {
    const r = request({ host: '127.0.0.1', port: h.port, path, method, headers, setHost: false }, (res) => {
      let text = '';
      res.on('data', (c) => (text += c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    r.on('error', reject);
    r.end(body);
  });
}

describe('what the host lets in', () => {
  it('refuses requests without its token, its Host or its origin', async () => {
    const own = `127.0.0.1:${h.port}`;
    const call = JSON.stringify({ cmd: 'bootstrap' });
    const cases = [
      ['no token', '/__invoke', { host: own }],
      ['a wrong token', '/__invoke', { host: own, 'x-vellumark-token': 'f'.repeat(32) }],
      ['another Host', '/__invoke', { host: `localhost:${h.port}`, 'x-vellumark-token': h.token }],
      ['no Host', '/__invoke', { 'x-vellumark-token': h.token }],
      ['another origin', '/__invoke', { host: own, origin: 'http://127.0.0.1:1', 'x-vellumark-token': h.token }],
      ['events without the token', '/__events?window=main', { host: own }],
      ['the token in the query of a call', `/__invoke?token=${h.token}`, { host: own }],
      ['the controls without the token', '/__test/calls', { host: own }],
      ['the bridge without the token', '/__test/bridge.js', { host: own }],
      ['a page for another Host', '/index.html', { host: 'vellumark.example:80' }],
    ];
    for (const [name, path, headers] of cases) {
      const r = await raw(path, { method: path.startsWith('/__invoke') ? 'POST' : 'GET', headers, body: call });
      assert.equal(r.status, 403, name);
    }
    const ok = await raw('/__invoke', { method: 'POST', headers: { host: own, origin: h.origin, 'x-vellumark-token': h.token }, body: call });
    assert.equal(ok.status, 200);
  });

  it('keeps a page of another origin out, even with the token', async () => {
    const other = await serve();
    const ctx = await chrome.browser.newContext();
    try {
      const page = await ctx.newPage();
      await page.goto(other.origin + '/fonts/Inter-LICENSE.txt');
      await h.clearCalls();
      const out = await page.evaluate(async ([origin, token]) => {
        const tries = [];
        try {
          await fetch(origin + '/__invoke', { method: 'POST', headers: { 'X-Vellumark-Token': token }, body: '{"cmd":"resume"}' });
          tries.push('answered');
        } catch {
          tries.push('refused');
        }
        tries.push(await new Promise((resolve) => {
          const s = new EventSource(origin + '/__events?window=main&token=' + token);
          s.onopen = () => resolve('open');
          s.onerror = () => {
            s.close();
            resolve('refused');
          };
        }));
        return tries;
      }, [h.origin, h.token]);
      assert.deepEqual(out, ['refused', 'refused']);
      assert.deepEqual(await h.calls('invoke'), []);
    } finally {
      await ctx.close();
      await other.close();
    }
  });

  it('serves the embedded pages with their types and the policy', async () => {
    const own = { host: `127.0.0.1:${h.port}` };
    const page = await raw('/index.html', { headers: own });
    assert.equal(page.status, 200);
    assert.equal(page.headers['content-type'], 'text/html; charset=utf-8');
    assert.match(page.headers['content-security-policy'], /^default-src 'self'; .*script-src 'self'/);
    assert.equal((await raw('/js/app.js', { headers: own })).headers['content-type'], 'text/javascript; charset=utf-8');
    assert.equal((await raw('/fonts/Inter-Variable.woff2', { headers: own })).headers['content-type'], 'font/woff2');
    assert.equal((await raw('/favicon.ico', { headers: own })).status, 204);
    assert.equal((await raw('/js/nothing.js', { headers: own })).status, 404);
    assert.equal((await raw('/../CMakeLists.txt', { headers: own })).status, 404);
  });
});
